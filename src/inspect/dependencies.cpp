// The dependency walk and the table of well-known runtimes.
#include "inspect/dependencies.h"

#include <deque>

namespace inspect {

namespace {

// Folds only A to Z, so the result does not depend on the locale and bytes above ASCII pass
// through unchanged. The tables below are compared with names folded this way, so their entries
// must be written in lower case.
std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return lower;
}

std::wstring LowerWide(const std::wstring& text) {
    std::wstring lower;
    for (wchar_t c : text) lower.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
    return lower;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// True when `path` lies directly in `folder` (compared without case, as Windows does).
bool InThisFolder(const std::wstring& path, const std::wstring& folder) {
    // An unset folder matches nothing, not even a path without a folder part.
    if (folder.empty()) return false;
    std::wstring f = LowerWide(folder);
    // FolderOf keeps the trailing separator, so the folder needs one too before the two can be
    // equal. With path "C:\Windows\System32\a.dll" and folder "c:/windows/system32", both sides
    // end as "c:\windows\system32\". A file in a subfolder does not match.
    if (!IsSeparator(f.back())) f.push_back(L'\\');
    std::wstring p = LowerWide(FolderOf(path));
    for (wchar_t& c : p)
        if (c == L'/') c = L'\\';
    for (wchar_t& c : f)
        if (c == L'/') c = L'\\';
    return p == f;
}

// One DLL whose imports still have to be listed. It carries its parsed image, so the file is not
// opened again when its turn comes.
struct Pending {
    std::wstring path;     // the importing DLL
    PeImage image;
    int depth;             // of its imports
};

}  // namespace

// An empty folder gives the bare file name, not a name with a leading backslash that would point
// at the root of the drive.
std::wstring InFolder(const std::wstring& folder, const std::wstring& fileName) {
    if (folder.empty()) return fileName;
    return IsSeparator(folder.back()) ? folder + fileName : folder + L"\\" + fileName;
}

// Keeps the separator, so FolderOf and FileNameOf together give back the whole path: "C:\a\b.dll"
// splits into "C:\a\" and "b.dll". Without a separator the folder is empty and the file name is
// the whole text.
std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring FileNameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Widen(const std::string& name) {
    std::wstring wide;
    // The step through unsigned char prevents sign extension where char is signed: byte 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (char c : name) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// Walks the imports breadth first, so a DLL is listed once, at the shallowest depth that reaches
// it and under the first importer that names it. The list of seen names also ends import cycles.
DependencyReport FindDependencies(const DependencySystem& system, const std::wstring& libraryPath,
                                  const PeImage& library) {
    DependencyReport report;
    std::vector<std::string> seen;  // lower-case names already listed
    std::deque<Pending> pending;
    pending.push_back({libraryPath, library, 1});
    while (!pending.empty()) {
        // Taken out of the queue before the loops, because entries are pushed onto the queue while
        // the import names are still being read from this image.
        const Pending importer = std::move(pending.front());
        pending.pop_front();
        const std::string importerName = [&] {
            std::string narrow;
            for (wchar_t c : FileNameOf(importer.path)) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            return narrow;
        }();
        const std::vector<std::wstring> folders = system.searchFolders(FolderOf(importer.path));
        // Ordinary imports go first, so a name that one importer has in both lists is recorded as
        // not delay-loaded.
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<std::string>& names = pass == 0 ? importer.image.imports : importer.image.delayImports;
            for (const std::string& name : names) {
                const std::string key = Lower(name);
                bool known = false;
                for (const std::string& s : seen) known = known || s == key;
                if (known) continue;
                // Tested only once a new name turns up, so a report that is exactly full with
                // nothing left to add is not marked as capped.
                if (report.dlls.size() >= kMaxDependencies) {
                    report.capped = true;
                    return report;
                }
                seen.push_back(key);
                Dependency d;
                d.name = name;
                d.neededBy = importerName;
                d.depth = importer.depth;
                d.delayLoaded = pass == 1;
                if (IsApiSetName(name)) {
                    // Resolved by the system's own map, not by a file in a folder.
                    d.state = system.apiSetPresent(name) ? DependencyState::kApiSet : DependencyState::kApiSetMissing;
                    report.dlls.push_back(d);
                    continue;
                }
                // This callback may be unset, in which case no DLL is taken from an assembly.
                const std::wstring inAssembly = system.fromAssembly ? system.fromAssembly(name) : std::wstring();
                if (!inAssembly.empty()) {
                    d.state = DependencyState::kFound;
                    d.path = inAssembly;
                    d.fromAssembly = true;
                    report.dlls.push_back(d);
                    continue;  // the assembly's own DLLs are the system's business
                }
                std::vector<std::wstring> where = folders;
                // A known DLL is looked for in the system folder before the importer's own search
                // folders, so a copy beside the importer does not win.
                if (system.isKnownDll(name)) where.insert(where.begin(), system.systemFolder);
                PeImage found;
                for (const std::wstring& folder : where) {
                    if (folder.empty()) continue;
                    const std::wstring candidate = InFolder(folder, Widen(name));
                    const std::unique_ptr<ByteReader> file = system.open(candidate);
                    if (!file) continue;
                    PeImage image = ReadPeImage(*file);
                    // The loader passes over a DLL built for another processor and goes on
                    // looking, as it does for the camera library itself.
                    if (image.isPe && image.machine != library.machine) {
                        // Keeps the first mismatched candidate only, and keeps it even when a
                        // later folder supplies a matching file.
                        if (d.passedOver.empty()) d.passedOver = candidate;
                        continue;
                    }
                    d.state = DependencyState::kFound;
                    d.path = candidate;
                    found = std::move(image);
                    break;
                }
                // Added whether or not a file was found; an entry without one has an empty path,
                // which InThisFolder never matches.
                report.dlls.push_back(d);
                const bool systemOwn = InThisFolder(d.path, system.systemFolder) ||
                                       InThisFolder(d.path, system.windowsFolder);
                // DLLs directly in the system or Windows folder are listed, but their own imports
                // are not followed.
                if (d.state == DependencyState::kFound && !systemOwn) {
                    if (importer.depth >= kMaxDependencyDepth) {
                        // At the depth limit the DLL itself is still listed. The report counts as
                        // capped only if that DLL has imports that are now left out.
                        if (!found.imports.empty() || !found.delayImports.empty()) report.capped = true;
                    } else {
                        pending.push_back({d.path, std::move(found), importer.depth + 1});
                    }
                }
            }
        }
    }
    return report;
}

std::string RuntimeProvider(const std::string& dllName, uint16_t machine) {
    std::string name = Lower(dllName);
    // The extension is dropped so that names with and without it match the same entry:
    // "MSVCP140.dll" becomes "msvcp140".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
    const std::string processor = ProcessorName(machine);
    if (name.rfind("api-ms-win-crt-", 0) == 0 || name == "ucrtbase")
        return "the Universal C Runtime: part of Windows 10 and later; on Windows Vista, 7, 8 and 8.1 install "
               "Windows Update KB2999226, or the Microsoft Visual C++ 2015-2022 Redistributable (" +
               processor + "), which brings it";
    struct Runtime {
        const char* name;
        const char* release;
    };
    static const Runtime kRuntimes[] = {
        {"msvcr80", "2005"},  {"msvcp80", "2005"},  {"msvcr90", "2008"},      {"msvcp90", "2008"},
        {"msvcr100", "2010"}, {"msvcp100", "2010"}, {"msvcr110", "2012"},      {"msvcp110", "2012"},
        {"msvcr120", "2013"}, {"msvcp120", "2013"}, {"msvcp140", "2015-2022"}, {"msvcp140_1", "2015-2022"},
        {"msvcp140_2", "2015-2022"}, {"msvcp140_atomic_wait", "2015-2022"}, {"msvcp140_codecvt_ids", "2015-2022"},
        {"vcruntime140", "2015-2022"}, {"vcruntime140_1", "2015-2022"}, {"concrt140", "2015-2022"},
        {"vcomp140", "2015-2022"},
    };
    for (const Runtime& r : kRuntimes) {
        const std::string base = r.name;
        // Compares whole names, so "msvcp140_1" is not taken for "msvcp140" and the order of the
        // table does not matter.
        if (name == base) {
            std::string text = "the Microsoft Visual C++ " + std::string(r.release) + " Redistributable (" + processor + ")";
            // The release text doubles as the key for adding the download address, so a changed
            // label in the table must be changed here too. An unknown processor gets the text
            // without an address.
            if (std::string(r.release) == "2015-2022" && processor != "unknown")
                text += ", https://aka.ms/vs/17/release/vc_redist." + Lower(processor) + ".exe";
            return text;
        }
        // The debug runtimes (msvcp140d.dll...) come only with Visual Studio itself.
        if (name == base + "d")
            return "the debug Visual C++ runtime, which only Visual Studio installs and no one may redistribute: "
                   "the library is a debug build; ask its vendor for the release build";
    }
    // Needs its own test, since "ucrtbase" is matched exactly above and is not in the table, so
    // the added "d" is not covered there.
    if (name == "ucrtbased")
        return "the debug Universal C Runtime, which only Visual Studio installs: the library is a debug build; "
               "ask its vendor for the release build";
    // An empty result means the name is none of the runtimes known here.
    return std::string();
}

std::string AssemblyProvider(const std::string& assemblyName, uint16_t machine) {
    const std::string name = Lower(assemblyName);
    const std::string processor = ProcessorName(machine);
    struct Family {
        const char* prefix;
        const char* release;
    };
    // Entries are prefixes matched at the start of the name. The last one ends in a dot and covers
    // every assembly of its family, while the 2005 ones are listed by component.
    static const Family kFamilies[] = {
        {"microsoft.vc80.crt", "2005"}, {"microsoft.vc80.mfc", "2005"}, {"microsoft.vc80.atl", "2005"},
        {"microsoft.vc80.openmp", "2005"}, {"microsoft.vc90.", "2008"},
    };
    for (const Family& f : kFamilies)
        if (name.rfind(f.prefix, 0) == 0)
            return "the Microsoft Visual C++ " + std::string(f.release) + " Redistributable (" + processor + ")";
    return std::string();
}

}  // namespace inspect
