// A helper program for the Windows tests, copied into scratch folders (under various
// names) and started there:
//   load_probe load   loads quelt_CAM.dll through plat::LoadModule; exits 0 if it came
//                     from this program's own folder, 1 if it did not load, 2 if it
//                     came from anywhere else
//   load_probe box    shows a message box through plat::ShowMessageBox; exits 0
#include "win32_test_support.h"

#include <shellapi.h>

#include <string>

#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring mode = arguments != nullptr && count > 1 ? arguments[1] : L"";
    LocalFree(arguments);

    if (mode == L"load") {
        const plat::ModuleHandle module = plat::LoadModule(L"quelt_CAM.dll");
        if (module == nullptr) return 1;
        const std::wstring folder = w32test::FolderOf(w32test::ModulePath(static_cast<HMODULE>(module)));
        return w32test::SamePath(folder, w32test::ExeFolder()) ? 0 : 2;
    }
    if (mode == L"box") {
        plat::ShowMessageBox(L"Load DLL Error!");
        return 0;
    }
    return 64;
}
