// The system as the loader sees it: files read for the PE reader, what an odd file is,
// error messages, the known DLLs, the API sets and the modules in the process.
#include "check.h"

#include <tlhelp32.h>

namespace check {

namespace {

class FileReader : public inspect::ByteReader {
public:
    explicit FileReader(HANDLE file) : file_(file) {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file_, &size)) size_ = static_cast<uint64_t>(size.QuadPart);
    }
    ~FileReader() override { CloseHandle(file_); }
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* out, std::size_t count) const override {
        if (offset > size_ || count > size_ - offset) return false;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        return ReadFile(file_, out, static_cast<DWORD>(count), &read, &at) && read == count;
    }

private:
    HANDLE file_;
    uint64_t size_ = 0;
};

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring AsFolder(std::wstring folder) {
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';
    if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
    return Lower(folder);
}

std::wstring Wide(const std::string& text) { return inspect::Widen(text); }

std::unique_ptr<inspect::ByteReader> OpenFile(const std::wstring& path) {
    if (!IsFile(path)) return nullptr;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<inspect::ByteReader>(new FileReader(file));
}

inspect::PeImage ReadImage(const std::wstring& path) {
    const std::unique_ptr<inspect::ByteReader> file = OpenFile(path);
    return file ? inspect::ReadPeImage(*file) : inspect::PeImage();
}

std::wstring OddFileText(const std::wstring& path, const inspect::PeImage& image) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return L"a folder";
    const std::unique_ptr<inspect::ByteReader> file = OpenFile(path);
    const uint64_t size = file ? file->Size() : 0;
    if (file && size == 0) return L"an empty file";
    if (!image.isPe) return L"not a DLL";
    if (!image.isDll) return L"a program, not a DLL";
    if (file && size < image.claimedSize)
        return L"cut short: " + Number(size) + L" bytes of the " + Number(image.claimedSize) +
               L" its headers claim";
    return std::wstring();
}

std::wstring SystemErrorText(DWORD error, const std::wstring& subject) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    message = Trimmed(FilledMessage(message, subject));
    if (message.empty()) message = L"no text for this error";
    return message + L" (error " + std::to_wstring(error) + L")";
}

// The known DLLs: names the loader maps from the system folder, whatever the search
// order (the registry's list, which the system reads at boot).
std::set<std::string> KnownDlls() {
    std::set<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0; i < 1024; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        BYTE data[512];
        DWORD dataLength = sizeof data - 2;
        DWORD type = 0;
        const LONG read = RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, data, &dataLength);
        if (read == ERROR_MORE_DATA) continue;  // no DLL name is that long
        if (read != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        data[dataLength] = 0;
        data[dataLength + 1] = 0;
        std::string name;
        for (const wchar_t* c = reinterpret_cast<const wchar_t*>(data); *c != 0; ++c)
            name.push_back(*c >= L'A' && *c <= L'Z' ? static_cast<char>(*c - L'A' + 'a') : static_cast<char>(*c));
        names.insert(name);
    }
    RegCloseKey(key);
    return names;
}

// An API set is present when the loader resolves it here. The system's API set map says
// so where it can be asked (ApiSetQueryApiSetPresence, looked up, not imported: Windows
// 7 and Wine lack it); else the name is resolved as the loader resolves it, from the
// system folder (as a file on Windows 7 with the Universal C Runtime update; as the
// system's own module under Wine), and let go again.
bool ApiSetPresent(const std::string& name) {
    struct CountedString {
        USHORT length;
        USHORT maximumLength;
        PWSTR buffer;
    };
    using Query = BOOL(WINAPI*)(const CountedString*, BOOLEAN*);
    static const Query query = [] {
        const HMODULE kernelBase = GetModuleHandleW(L"kernelbase.dll");
        return kernelBase == nullptr ? nullptr
                                     : reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
                                           GetProcAddress(kernelBase, "ApiSetQueryApiSetPresence")));
    }();
    const std::wstring wide = Wide(name);
    if (query != nullptr) {
        std::wstring bare = Lower(wide);
        if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, L".dll") == 0) bare.resize(bare.size() - 4);
        CountedString text{static_cast<USHORT>(bare.size() * 2), static_cast<USHORT>(bare.size() * 2), &bare[0]};
        BOOLEAN present = FALSE;
        if (query(&text, &present) && present) return true;
    }
    if (GetModuleHandleW(wide.c_str()) != nullptr) return true;
    const std::wstring inSystem = inspect::InFolder(win32::SystemFolder(), wide);
    if (IsFile(inSystem)) return true;
    // By plain name from the system folder alone; a system without that flag (Windows 7
    // before its loader update) searches as usual, the current folder already left out.
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryW(wide.c_str());
    if (module == nullptr) return false;
    FreeLibrary(module);
    return true;
}

// The modules by kernel32's own snapshot (Windows XP and later), which needs no DLL
// beyond the system's core.
std::vector<HMODULE> ProcessModules() {
    std::vector<HMODULE> modules;
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    // A snapshot taken while a module loads may fail at once; the next one succeeds.
    for (int attempt = 0; attempt < 8 && snapshot == INVALID_HANDLE_VALUE; ++attempt) {
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
        if (snapshot == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH) break;
    }
    if (snapshot == INVALID_HANDLE_VALUE) return modules;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
        modules.push_back(entry.hModule);
    CloseHandle(snapshot);
    return modules;
}

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

}  // namespace check
