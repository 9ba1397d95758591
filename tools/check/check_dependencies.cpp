// Step 2: what the library needs. When it loaded, the loader has answered: the list is
// what the load mapped. When it did not, the file-based walk (inspect/dependencies.h),
// resolving names as the loader does, says what is missing and who brings it.
#include "check.h"

#include <algorithm>

#include "inspect/dependencies.h"

namespace check {

namespace {

constexpr DWORD kSxsCannotMakeContext = 14001;  // ERROR_SXS_CANT_GEN_ACTCTX

// "x86" or "amd64", as the side-by-side store's folder names start.
std::string StoreProcessor(const inspect::PeAssembly& assembly, uint16_t machine) {
    // A processor of "*" or none at all falls back on the library's own machine: for "*" in an
    // amd64 image the result is "amd64", and for every machine other than amd64 it is "x86".
    const std::string named = assembly.processor;
    if (!named.empty() && named != "*") return named;
    return machine == inspect::kMachineAmd64 ? "amd64" : "x86";
}

// The side-by-side store's folders of an assembly ("<processor>_<name>_*"), any version.
std::vector<std::wstring> StoreFolders(const inspect::PeAssembly& assembly, uint16_t machine) {
    // An empty result means that no folder matched or that the store could not be searched;
    // ListDependencies takes both as the assembly not being in the store.
    std::vector<std::wstring> folders;
    const std::wstring store = win32::WindowsFolder() + L"winsxs\\";
    const std::wstring pattern = store + Wide(StoreProcessor(assembly, machine) + "_" + assembly.name + "_*");
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return folders;
    do {
        // The pattern can match plain files as well, so only directories are kept. cFileName is
        // the bare name, hence the store's path in front of it.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) folders.push_back(store + data.cFileName + L"\\");
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return folders;
}

std::wstring AssemblyText(const inspect::PeAssembly& a, uint16_t machine) {
    std::wstring text = Wide(a.name);
    if (!a.version.empty()) text += L" " + Wide(a.version);
    if (!a.processor.empty()) text += L" (" + Wide(a.processor) + L")";
    const std::string provider = inspect::AssemblyProvider(a.name, machine);
    if (!provider.empty()) text += L", from " + Wide(provider);
    return text;
}

// Takes a folder already in AsFolder's form, as each entry is put into that form before the two
// are compared. The entries come from LibraryFolders, given empty strings for its first two
// arguments and the PATH value for its third.
bool OnPath(const std::wstring& folder) {
    for (const std::wstring& entry : win32::LibraryFolders(std::wstring(), std::wstring(), [] {
             // The first call, given no buffer, returns the length with the closing null, and the
             // second the length without it. For a PATH of 4 characters the string is made 5 long
             // and then cut to 4; an unset PATH gives 0 and stays empty.
             std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
             if (!path.empty())
                 path.resize(GetEnvironmentVariableW(L"PATH", &path[0], static_cast<DWORD>(path.size())));
             return path;
         }()))
        if (AsFolder(entry) == folder) return true;
    return false;
}

// The loader's answer: the modules the load added to the process, each with its path.
void ListMapped(const Found& found) {
    Out().Line(L"What the load mapped for quelt_CAM.dll (each module it added to the process):");
    const std::wstring store = AsFolder(win32::WindowsFolder() + L"winsxs");
    const std::wstring own = AsFolder(inspect::FolderOf(found.path));
    const std::wstring system = AsFolder(win32::SystemFolder());
    const std::wstring windows = AsFolder(win32::WindowsFolder());
    std::vector<std::wstring> listed;
    bool any = false;
    // What the load brought is the difference between the two snapshots, less the library itself.
    // A DLL that the process held before the load is therefore not listed, even if the library
    // needs it.
    for (HMODULE module : found.after) {
        if (module == found.module ||
            std::find(found.before.begin(), found.before.end(), module) != found.before.end())
            continue;
        const std::wstring path = ModulePath(module);
        const std::wstring name = inspect::FileNameOf(path);
        const std::wstring folder = AsFolder(inspect::FolderOf(path));
        std::wstring mark;
        std::string narrow;
        // IsApiSetName takes narrow text, so each character outside ASCII becomes "?". Only this
        // test uses the narrowed name; the line printed keeps the real one.
        for (wchar_t c : name) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        // The first match decides the mark. The store is compared as a prefix because each
        // assembly has a folder of its own below it. PATH comes last and only for folders other
        // than the library's, the system's and Windows' own, since PATH commonly names the system
        // folders too and their DLLs would all be marked.
        if (Lower(folder).compare(0, store.size(), store) == 0)
            mark = L" (from a side-by-side assembly)";
        else if (inspect::IsApiSetName(narrow))
            mark = L" (an API set)";
        else if (folder != own && folder != system && folder != windows && OnPath(folder))
            mark = L" (from PATH)";
        Out().Line(L"  " + name + L": " + path + mark);
        // Kept in lower case, as the search through the import names below compares lower-case
        // text.
        listed.push_back(Lower(name));
        any = true;
    }
    // API sets that Windows resolves to a module of another name (or one already here).
    for (const std::string& name : found.image.imports)
        if (inspect::IsApiSetName(name) && std::find(listed.begin(), listed.end(), Lower(Wide(name))) == listed.end()) {
            Out().Line(L"  " + Wide(name) + L": resolved by Windows (an API set)");
            any = true;
        }
    if (!any) Out().Line(L"  nothing the process did not already hold");
}

// The file-based walk, for a load that failed.
void ListWalked(const Found& found) {
    Out().Line(L"What quelt_CAM.dll needs (each DLL once, resolved as the loader resolves it):");
    const std::set<std::string> known = KnownDlls();
    // Gathered once, before the walk, in the order of the manifest's assemblies. The callbacks
    // below hold this list, the known DLLs and the library's folder by reference, so they may be
    // used only while this function runs.
    std::vector<std::wstring> assemblyFolders;
    for (const inspect::PeAssembly& a : found.image.assemblies)
        for (const std::wstring& f : StoreFolders(a, found.image.machine)) assemblyFolders.push_back(f);
    inspect::DependencySystem world;
    world.systemFolder = win32::SystemFolder();
    world.windowsFolder = win32::WindowsFolder();
    const std::wstring libraryFolder = inspect::FolderOf(found.path);
    // One load: every DLL it brings in is looked for from the camera library's folder.
    world.searchFolders = [&](const std::wstring&) { return win32::LibraryDependencyFolders(libraryFolder); };
    // KnownDlls() holds lower-case names, while an import table may spell a name in any case:
    // "KERNEL32.dll" has to be looked up as "kernel32.dll". Only A to Z are changed, so the result
    // does not depend on the locale.
    world.isKnownDll = [&](const std::string& name) {
        std::string lower;
        for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        return known.count(lower) != 0;
    };
    world.apiSetPresent = &ApiSetPresent;
    // The first folder that holds a file of this name wins; an empty string says that no assembly
    // brings it.
    world.fromAssembly = [&](const std::string& name) {
        for (const std::wstring& folder : assemblyFolders) {
            const std::wstring file = inspect::InFolder(folder, Wide(name));
            if (OpenFile(file)) return file;
        }
        return std::wstring();
    };
    world.open = &OpenFile;
    const inspect::DependencyReport report = inspect::FindDependencies(world, found.path, found.image);

    Findings& findings = TheFindings();
    for (const inspect::Dependency& d : report.dlls) {
        const std::wstring name = Wide(d.name);
        // A delay-loaded DLL is marked in each kind of line below, as its absence shows only when
        // the library first calls into it.
        const std::wstring later = d.delayLoaded ? L" (loaded at its first use)" : L"";
        switch (d.state) {
            case inspect::DependencyState::kFound:
                Out().Line(L"  " + name + later + L": " + d.path +
                           (d.fromAssembly ? L" (from a side-by-side assembly)" : L""));
                break;
            case inspect::DependencyState::kApiSet:
                Out().Line(L"  " + name + later + L": resolved by Windows (an API set)");
                break;
            case inspect::DependencyState::kMissing:
            // Both kinds of missing DLL share this branch and differ only in the reason printed.
            case inspect::DependencyState::kApiSetMissing: {
                Out().Line(L"  MISSING: " + name + L", needed by " + Wide(d.neededBy) + later +
                           (d.state == inspect::DependencyState::kApiSetMissing ? L": an API set this Windows lacks"
                                                                                : L": found nowhere the loader looks"));
                // A file of the right name was met but is for another processor; naming it
                // explains why a DLL the user can see on disk is still reported as missing.
                if (!d.passedOver.empty())
                    Out().Line(L"    (" + d.passedOver + L" is for another processor and was passed over)");
                const std::string provider = inspect::RuntimeProvider(d.name, found.image.machine);
                if (!provider.empty()) Out().Line(L"    It comes with " + Wide(provider) + L".");
                // A missing delay-loaded DLL is printed but not recorded, because it is not needed
                // at load time and so cannot be what made this load fail.
                if (!d.delayLoaded) findings.missingDlls.push_back(name);
                break;
            }
        }
    }
    if (report.dlls.empty()) Out().Line(L"  no DLL at all");
    // A capped walk stopped at its limits, so the list may be incomplete and a missing DLL beyond
    // them would not appear.
    if (report.capped)
        Out().Line(L"  (more DLLs, or deeper, than are looked at: " + std::to_wstring(inspect::kMaxDependencies) +
                   L" DLLs, " + std::to_wstring(inspect::kMaxDependencyDepth) + L" levels)");
    if (found.image.truncated) Out().Line(L"  (its tables are damaged or cut short: what could be read is shown)");
}

}  // namespace

// Relies on FindAndLoad having run: it reads the image, the load's error and the module snapshots
// from found, and oddFile from the shared findings. The manifest's assemblies come first, whether
// or not the library loaded.
void ListDependencies(const Found& found) {
    Out().Line(L"");
    Findings& findings = TheFindings();
    for (const inspect::PeAssembly& a : found.image.assemblies) {
        // The store search accepts any version, so a folder found here does not prove that the
        // version asked for is present. That is why, after a failed load, error 14001 records the
        // assembly as missing even when this is true.
        const bool inStore = !StoreFolders(a, found.image.machine).empty();
        Out().Line(L"Its manifest asks for the side-by-side assembly " + AssemblyText(a, found.image.machine) +
                   (inStore ? L": in the side-by-side store" : L": not in the side-by-side store"));
        // Windows fails such a load for want of the activation context (14001); Wine goes
        // on without it and fails for the DLL the assembly would have brought.
        if (found.module == nullptr && (found.place.error == kSxsCannotMakeContext || !inStore))
            findings.missingAssemblies.push_back(AssemblyText(a, found.image.machine));
    }
    if (!found.image.assemblies.empty()) Out().Line(L"");
    // A loaded module is judged by what was really mapped. Without one, the odd-file test must
    // come before the walk, which would otherwise follow the import tables of a file that is not a
    // whole DLL.
    if (found.module != nullptr) {
        ListMapped(found);
    } else if (!findings.oddFile.empty()) {
        Out().Line(L"What quelt_CAM.dll needs: not read, as the file is " + findings.oddFile + L".");
    } else {
        ListWalked(found);
    }
}

}  // namespace check
