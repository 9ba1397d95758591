// PairscopeCheck.exe: a console program, shipped beside Pairscope.exe, that tells a user
// in one step why the camera library does or does not work. It finds quelt_CAM.dll with
// the program's own search (dll_search.h) and says what it found in each place, lists
// the DLLs the library needs that are missing (read from the files, never loaded:
// inspect/dependencies.h), loads the library as Pairscope does, checks the eight entry
// points by name, and with --stream runs both cameras as Pairscope's Start does and says
// what Pairscope will show of their frames, by the pane drawing's own rule. One summary
// line and the exit code end it: 0 when Pairscope can use the library, 1 when it cannot,
// 2 for bad usage.
//
// Every call into the library (its load included) runs on a thread of its own under a
// deadline, kCallDeadlineMs: a call that does not return is reported and the process
// still ends.
#include "platform/win32/windows_lean.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera/camera_library.h"
#include "control/camera_commands.h"
#include "frames/frame_buffer.h"
#include "inspect/dependencies.h"
#include "inspect/pe_image.h"
#include "pairscope_version.h"
#include "platform/dib.h"
#include "platform/win32/dll_search.h"

#define PAIRSCOPE_WIDE_(text) L##text
#define PAIRSCOPE_WIDE(text) PAIRSCOPE_WIDE_(text)

namespace {

namespace win32 = plat::win32;

// How long any one library call may take before the library counts as hanging: the
// bound Pairscope itself gives a call before it calls the camera not answering (a slow
// camera takes seconds, a hung one never returns).
constexpr DWORD kCallDeadlineMs = control::kLibraryCallBoundMs;
constexpr int kDefaultStreamSeconds = 5;
constexpr int kMaxStreamSeconds = 600;

#if defined(_WIN64)
constexpr int kOwnBits = 64;
constexpr int kOtherBits = 32;
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr int kOwnBits = 32;
constexpr int kOtherBits = 64;
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
#endif

constexpr int kExitUsable = 0;
constexpr int kExitNotUsable = 1;
constexpr int kExitUsage = 2;

// ---- Output --------------------------------------------------------------------------

// Lines to the console as UTF-16 (WriteConsoleW), or, when the output is redirected to
// a file or a pipe, as UTF-8 with Windows line ends.
class Output {
public:
    Output() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        DWORD mode = 0;
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode) != 0;
    }

    bool ToConsole() const { return console_; }

    void Line(const std::wstring& text) {
        const std::wstring line = text + L"\r\n";
        if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        if (console_) {
            WriteConsoleW(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            return;
        }
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0,
                                              nullptr, nullptr);
        if (bytes <= 0) return;
        std::string utf8(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &utf8[0], bytes, nullptr,
                            nullptr);
        WriteFile(handle_, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }

private:
    HANDLE handle_;
    bool console_ = false;
};

Output& Out() {
    static Output output;
    return output;
}

std::wstring Number(uint64_t value) {
    // Thousands separated, as "921,640 bytes".
    std::wstring digits = std::to_wstring(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), L",");
    return digits;
}

std::wstring Wide(const std::string& text) { return inspect::Widen(text); }

// A started program that owns its console alone was started from Explorer (a
// double-click): its window closes when it ends, so it waits for Enter. Only when the
// output goes to that console: a redirected run is read elsewhere.
void WaitForEnterIfOwnConsole() {
    DWORD processes[2] = {};
    if (!Out().ToConsole() || GetConsoleProcessList(processes, 2) != 1) return;
    Out().Line(L"");
    Out().Line(L"Press Enter to close this window.");
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t key[16];
    DWORD read = 0;
    ReadConsoleW(input, key, 16, &read, nullptr);
}

// ---- The verdict ---------------------------------------------------------------------

struct Verdict {
    std::vector<std::wstring> reasons;  // why Pairscope cannot use the library, in the order found
    void CannotUse(const std::wstring& reason) { reasons.push_back(reason); }
};

Verdict& TheVerdict() {
    static Verdict verdict;
    return verdict;
}

// The last line of every run.
[[noreturn]] void Finish() {
    const Verdict& v = TheVerdict();
    Out().Line(L"");
    if (v.reasons.empty()) {
        Out().Line(L"Result: Pairscope can use this quelt_CAM.dll.");
    } else {
        std::wstring line = L"Result: Pairscope cannot use quelt_CAM.dll: ";
        for (std::size_t i = 0; i < v.reasons.size(); ++i) line += (i ? L"; " : L"") + v.reasons[i];
        Out().Line(line + L".");
    }
    WaitForEnterIfOwnConsole();
    const UINT code = v.reasons.empty() ? kExitUsable : kExitNotUsable;
    // Ends at once, without the DLL detach notifications of an orderly exit: a library
    // left inside a call that never returned may hold what they would wait for.
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

// ---- Library calls under a deadline --------------------------------------------------

// Runs each call on one thread of its own and waits for it at most kCallDeadlineMs. A
// call past its deadline cannot be taken back: its thread cannot be joined, nor safely
// ended while inside the library (it may hold the loader lock or the library's own),
// so the program reports it and ends the process (Finish).
class Caller {
public:
    Caller() {
        request_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &Caller::Main, this, 0, nullptr);
    }

    void Run(const std::wstring& name, const std::function<void()>& call) {
        if (thread_ == nullptr || request_ == nullptr || done_ == nullptr) {
            call();  // no thread to spare: the call runs here, without its deadline
            return;
        }
        job_ = call;
        SetEvent(request_);
        if (WaitForSingleObject(done_, kCallDeadlineMs) == WAIT_OBJECT_0) return;
        Out().Line(name + L" did not return within " + std::to_wstring(kCallDeadlineMs / 1000) +
                   L" s: the library hangs.");
        TheVerdict().CannotUse(name + L" does not return (the library hangs)");
        Finish();
    }

private:
    static DWORD WINAPI Main(void* self) {
        Caller& caller = *static_cast<Caller*>(self);
        for (;;) {
            WaitForSingleObject(caller.request_, INFINITE);
            caller.job_();
            SetEvent(caller.done_);
        }
    }

    HANDLE request_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
    std::function<void()> job_;
};

// ---- Files ---------------------------------------------------------------------------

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

std::unique_ptr<inspect::ByteReader> OpenFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<inspect::ByteReader>(new FileReader(file));
}

inspect::PeImage ReadImage(const std::wstring& path) {
    const std::unique_ptr<inspect::ByteReader> file = OpenFile(path);
    return file ? inspect::ReadPeImage(*file) : inspect::PeImage();
}

std::wstring SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) message = L"no text for this error";
    return message + L" (error " + std::to_wstring(error) + L")";
}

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

// ---- The system as the loader sees it ----------------------------------------------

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

// An API set (api-ms-win-..., ext-ms-...) counts as present when the system's API set
// map names it (ApiSetQueryApiSetPresence, Windows 8 and later, looked up rather than
// imported), else when a file of that name lies in the system folder (Windows 7 and
// Vista with the Universal C Runtime update, and Wine, have them as files). Neither
// loads anything.
bool ApiSetPresent(const std::string& name, const std::wstring& systemFolder) {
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
    std::wstring wide = Wide(name);
    if (query != nullptr) {
        std::wstring bare = Lower(wide);
        if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, L".dll") == 0) bare.resize(bare.size() - 4);
        CountedString text{static_cast<USHORT>(bare.size() * 2), static_cast<USHORT>(bare.size() * 2), &bare[0]};
        BOOLEAN present = FALSE;
        if (query(&text, &present) && present) return true;
    }
    const DWORD attributes = GetFileAttributesW(inspect::InFolder(systemFolder, wide).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// ---- 1. Where the library is ---------------------------------------------------------

std::wstring BitsText(WORD machine) {
    if (machine == IMAGE_FILE_MACHINE_AMD64) return L"64-bit";
    if (machine == IMAGE_FILE_MACHINE_I386) return L"32-bit";
    return Wide(inspect::ProcessorName(machine)) + L" (machine 0x" + [machine] {
        wchar_t hex[8];
        std::swprintf(hex, 8, L"%04x", machine);
        return std::wstring(hex);
    }() + L")";
}

std::wstring Describe(const std::wstring& path, const inspect::PeImage& image) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    std::wstring text = L"the one Pairscope uses";
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        text += L": " + Number((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) + L" bytes";
    if (image.version.present) {
        const uint16_t* v = image.version.fileVersion;
        text += L", version " + std::to_wstring(v[0]) + L"." + std::to_wstring(v[1]) + L"." + std::to_wstring(v[2]) +
                L"." + std::to_wstring(v[3]);
        if (!image.version.companyName.empty())
            text += L", " + std::wstring(image.version.companyName.begin(), image.version.companyName.end());
    } else {
        text += L", no version block";
    }
    return text;
}

struct Found {
    HMODULE module = nullptr;
    std::wstring path;              // the file Pairscope takes (loaded or not); empty if none
    win32::SearchedPlace place{};   // what the search found there
    inspect::PeImage image;         // read from it
};

Found FindAndLoad(Caller& caller) {
    Out().Line(L"Where Pairscope looks for quelt_CAM.dll, in order:");
    const win32::DllSearchSystem& system = win32::TheDllSearchSystem();
    std::vector<win32::SearchedPlace> looked;
    Found found;
    caller.Run(L"Loading quelt_CAM.dll", [&] {
        found.module = win32::LoadByPlainName(system, camera::kLibraryFileName, &looked);
    });
    bool otherProcessor = false;
    int index = 0;
    for (const win32::SearchedPlace& place : looked) {
        std::wstring what;
        switch (place.finding) {
            case win32::SearchFinding::kNotThere:
                what = L"not there";
                break;
            case win32::SearchFinding::kOtherProcessor:
                otherProcessor = true;
                if (place.machine == IMAGE_FILE_MACHINE_AMD64 || place.machine == IMAGE_FILE_MACHINE_I386)
                    what = BitsText(place.machine) + L" library: this is the " + std::to_wstring(kOwnBits) +
                           L"-bit Pairscope; use the " + std::to_wstring(kOtherBits) + L"-bit build";
                else
                    what = L"a library for another processor, " + BitsText(place.machine) +
                           L": Pairscope cannot load it";
                break;
            case win32::SearchFinding::kNotADll:
                what = L"not a DLL (Pairscope stops looking here)";
                found.path = place.path;
                found.place = place;
                break;
            case win32::SearchFinding::kLoadFailed:
            case win32::SearchFinding::kLoaded:
                found.path = place.path;
                found.place = place;
                found.image = ReadImage(place.path);
                what = Describe(place.path, found.image);
                break;
        }
        Out().Line(L"  " + std::to_wstring(++index) + L". " + place.path + L": " + what);
    }

    // A copy where the user started the program from, which Pairscope never loads.
    std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
    if (!current.empty()) current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), &current[0]));
    bool searched = false;
    for (const win32::SearchedPlace& place : looked)
        searched = searched || AsFolder(inspect::FolderOf(place.path)) == AsFolder(current);
    const std::wstring stray = inspect::InFolder(current, camera::kLibraryFileName);
    const DWORD strayAttributes = GetFileAttributesW(stray.c_str());
    if (!current.empty() && !searched && strayAttributes != INVALID_FILE_ATTRIBUTES &&
        (strayAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        Out().Line(L"A copy in the current folder, " + stray +
                   L", is not used: Pairscope never loads the library from the folder it is started in.");

    if (found.path.empty()) {
        if (otherProcessor)
            TheVerdict().CannotUse(L"the only quelt_CAM.dll found is for another processor; take the " +
                                   std::to_wstring(kOtherBits) + L"-bit Pairscope");
        else
            TheVerdict().CannotUse(L"quelt_CAM.dll is in none of the places Pairscope looks");
    } else if (found.place.finding == win32::SearchFinding::kNotADll) {
        TheVerdict().CannotUse(found.path + L" is not a DLL");
    }
    return found;
}

// ---- 2. What it needs ----------------------------------------------------------------

void ListDependencies(const Found& found) {
    Out().Line(L"");
    Out().Line(L"What quelt_CAM.dll needs (each DLL once, resolved as the loader resolves it):");
    const std::set<std::string> known = KnownDlls();
    inspect::DependencySystem world;
    world.systemFolder = win32::SystemFolder();
    world.windowsFolder = win32::WindowsFolder();
    const std::wstring libraryFolder = inspect::FolderOf(found.path);
    // One load: every DLL it brings in is looked for from the camera library's folder.
    world.searchFolders = [&](const std::wstring&) { return win32::LibraryDependencyFolders(libraryFolder); };
    world.isKnownDll = [&](const std::string& name) {
        std::string lower;
        for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        return known.count(lower) != 0;
    };
    world.apiSetPresent = [&](const std::string& name) { return ApiSetPresent(name, world.systemFolder); };
    world.open = &OpenFile;
    const inspect::DependencyReport report = inspect::FindDependencies(world, found.path, found.image);

    std::vector<std::wstring> missing;
    for (const inspect::Dependency& d : report.dlls) {
        const std::wstring name = Wide(d.name);
        const std::string provider = inspect::RuntimeProvider(d.name, found.image.machine);
        const std::wstring from = provider.empty() ? L"" : L" (from " + Wide(provider) + L")";
        const std::wstring later = d.delayLoaded ? L" (loaded at its first use)" : L"";
        switch (d.state) {
            case inspect::DependencyState::kFound:
                Out().Line(L"  " + name + later + L": " + d.path + from);
                break;
            case inspect::DependencyState::kApiSet:
                Out().Line(L"  " + name + later + L": resolved by Windows (an API set)" + from);
                break;
            case inspect::DependencyState::kMissing:
            case inspect::DependencyState::kApiSetMissing: {
                Out().Line(L"  MISSING: " + name + L", needed by " + Wide(d.neededBy) + later +
                           (d.state == inspect::DependencyState::kApiSetMissing ? L": an API set this Windows lacks"
                                                                                : L": found nowhere the loader looks"));
                if (!d.passedOver.empty())
                    Out().Line(L"    (" + d.passedOver + L" is for another processor and was passed over)");
                if (!provider.empty()) Out().Line(L"    It comes with " + Wide(provider) + L".");
                if (!d.delayLoaded) missing.push_back(name);
                break;
            }
        }
    }
    if (report.dlls.empty()) Out().Line(L"  no DLL at all");
    if (report.capped)
        Out().Line(L"  (more DLLs, or deeper, than are looked at: " + std::to_wstring(inspect::kMaxDependencies) +
                   L" DLLs, " + std::to_wstring(inspect::kMaxDependencyDepth) + L" levels)");
    if (found.image.truncated) Out().Line(L"  (its tables are damaged or cut short: what could be read is shown)");
    if (!missing.empty()) {
        std::wstring names;
        for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? L", " : L"") + missing[i];
        TheVerdict().CannotUse(L"it needs DLLs that are missing: " + names);
    }
}

// ---- 3. Loading and 4. the entry points ----------------------------------------------

const char* const kEntryNames[] = {"InitQueltCam",       "ExitQueltCam",   "QUELT_StartCam",
                                   "QUELT_StopCam",      "QUELT_SwitchDevice", "QUELT_GetImage",
                                   "QUELT_SetResolution", "QUELT_IsNewFrame"};

// "_Name@N" among the exports, the callee-pops (__stdcall) spelling of Name.
std::string Decorated(const inspect::PeImage& image, const std::string& name) {
    const std::string prefix = "_" + name + "@";
    for (const std::string& e : image.exports) {
        if (e.size() <= prefix.size() || e.compare(0, prefix.size(), prefix) != 0) continue;
        bool digits = true;
        for (std::size_t i = prefix.size(); i < e.size(); ++i) digits = digits && e[i] >= '0' && e[i] <= '9';
        if (digits) return e;
    }
    return std::string();
}

void ReportLoad(const Found& found) {
    Out().Line(L"");
    if (found.module != nullptr) {
        Out().Line(L"Loading it as Pairscope does: loaded.");
    } else {
        Out().Line(L"Loading it as Pairscope does: it fails: " + SystemErrorText(found.place.error));
        if (found.place.finding == win32::SearchFinding::kLoadFailed)
            TheVerdict().CannotUse(L"it does not load: " + SystemErrorText(found.place.error));
    }
}

// The entry points by name: through the loaded module as the binding resolves them,
// else (a library that does not load) from the file's export table.
void CheckEntryPoints(const Found& found, camera::CameraLibrary& lib) {
    Out().Line(L"");
    Out().Line(L"The eight entry points, by name:");
    if (found.module != nullptr) camera::ResolveCameraEntries(lib, found.module);
    void* const slots[] = {reinterpret_cast<void*>(lib.InitQueltCam),       reinterpret_cast<void*>(lib.ExitQueltCam),
                           reinterpret_cast<void*>(lib.QUELT_StartCam),     reinterpret_cast<void*>(lib.QUELT_StopCam),
                           reinterpret_cast<void*>(lib.QUELT_SwitchDevice), reinterpret_cast<void*>(lib.QUELT_GetImage),
                           reinterpret_cast<void*>(lib.QUELT_SetResolution),
                           reinterpret_cast<void*>(lib.QUELT_IsNewFrame)};
    bool calleePops = false;
    std::vector<std::wstring> lacking;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string name = kEntryNames[i];
        bool present = slots[i] != nullptr;
        if (found.module == nullptr) {
            present = false;
            for (const std::string& e : found.image.exports) present = present || e == name;
        }
        if (present) {
            Out().Line(L"  " + Wide(name) + L": present");
            continue;
        }
        const std::string decorated = Decorated(found.image, name);
        if (!decorated.empty()) {
            calleePops = true;
            Out().Line(L"  " + Wide(name) + L": MISSING; it is exported as " + Wide(decorated) +
                       L": the library uses the callee-pops (__stdcall) convention, while Pairscope calls plain C "
                       L"functions");
        } else {
            Out().Line(L"  " + Wide(name) + L": MISSING");
        }
        // Pairscope goes on without the shut-down call alone.
        if (name != "ExitQueltCam") lacking.push_back(Wide(name));
    }
    if (found.module != nullptr && lib.ExitQueltCam == nullptr)
        Out().Line(L"  Without ExitQueltCam Pairscope streams, but keeps the library loaded until it ends.");
    if (calleePops)
        TheVerdict().CannotUse(L"its entry points use the callee-pops (__stdcall) convention; ask the vendor for "
                               L"the plain C build");
    else if (!lacking.empty()) {
        std::wstring names;
        for (std::size_t i = 0; i < lacking.size(); ++i) names += (i ? L", " : L"") + lacking[i];
        TheVerdict().CannotUse(L"it lacks " + names);
    }
}

// ---- --stream ------------------------------------------------------------------------

std::wstring HeaderText(const frames::BitmapInfoHeader& h) {
    return std::to_wstring(h.biWidth) + L" x " + std::to_wstring(h.biHeight) + L", " + std::to_wstring(h.biBitCount) +
           L" bits, image size " + Number(h.biSizeImage) + L" bytes";
}

// What a pane shows of a frame with this header, by the pane drawing's rule.
std::wstring PaneText(const frames::BitmapInfoHeader& header, const wchar_t* picture) {
    frames::BitmapInfoHeader drawn{};
    if (!frames::HeaderAsDrawn(header, &drawn))
        return L"nothing: the pane keeps what it showed, as Pairscope draws no bitmap with such a header";
    const int32_t rows = drawn.biHeight < 0 ? -drawn.biHeight : drawn.biHeight;
    if (drawn.biHeight != header.biHeight)
        return L"only the first " + std::to_wstring(rows) + L" rows of " + picture +
               L" (the rest does not fit a frame buffer)";
    return std::wstring(picture) + L", " + std::to_wstring(drawn.biWidth) + L" x " + std::to_wstring(rows) +
           L", mirrored";
}

bool SameHeader(const frames::BitmapInfoHeader& a, const frames::BitmapInfoHeader& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct CameraRun {
    frames::FrameBuffer* slot[frames::kSlotCount] = {};
    bool ready = false;
    uint64_t frames = 0;
    frames::BitmapInfoHeader camera{};  // the first frame's headers
    frames::BitmapInfoHeader depth{};
    frames::BitmapInfoHeader depthView{};
    bool headersChanged = false;
};

void Stream(Caller& caller, camera::CameraLibrary& lib, int seconds) {
    Out().Line(L"");
    Out().Line(L"Streaming both cameras for " + std::to_wstring(seconds) +
               L" s as Pairscope's Start does (Depth Only, VGA); every library call must return within " +
               std::to_wstring(kCallDeadlineMs / 1000) + L" s.");
    CameraRun runs[camera::kCameraCount];
    int32_t state[camera::kCameraCount] = {camera::CAM_UNINIT, camera::CAM_UNINIT};
    for (int c = 0; c < camera::kCameraCount; ++c) {
        if (frames::AllocateFrameBuffers(runs[c].slot) != 0) {
            Out().Line(L"Camera" + std::to_wstring(c + 1) + L": its frame buffers cannot be allocated.");
            TheVerdict().CannotUse(L"memory for the frame buffers is short");
            continue;
        }
        int32_t answer = 0;
        caller.Run(L"InitQueltCam", [&] {
            answer = control::InitializeCamera(lib, c, control::kStartDefaults.depthOnly, runs[c].slot);
        });
        runs[c].ready = answer != 0;
        if (!runs[c].ready) continue;
        state[c] = camera::CAM_STOPPED;
        caller.Run(L"QUELT_SetResolution", [&] { control::ApplyResolution(lib, c, control::kStartDefaults.qvga); });
        caller.Run(L"QUELT_StartCam", [&] { lib.QUELT_StartCam(c); });
        state[c] = camera::CAM_RUNNING;
    }

    // The fetch of one frame, each call on its own deadline (so a hang names its call):
    // the display worker's sequence, then its depth-to-gray conversion.
    const uint64_t start = GetTickCount64();
    const uint64_t end = start + static_cast<uint64_t>(seconds) * 1000;
    while (GetTickCount64() < end) {
        for (int c = 0; c < camera::kCameraCount; ++c) {
            if (state[c] != camera::CAM_RUNNING) continue;
            CameraRun& run = runs[c];
            int32_t fresh = 0;
            caller.Run(L"QUELT_IsNewFrame", [&] { fresh = lib.QUELT_IsNewFrame(c); });
            if (fresh == 0) continue;
            caller.Run(L"QUELT_SwitchDevice", [&] { lib.QUELT_SwitchDevice(c); });
            caller.Run(L"QUELT_GetImage", [&] {
                lib.QUELT_GetImage(run.slot[frames::kSlotCamera], camera::IMG_CAMERA, 0, 0, 0, 0, 0, 0);
            });
            caller.Run(L"QUELT_GetImage", [&] {
                lib.QUELT_GetImage(run.slot[frames::kSlotDepth], camera::IMG_DEPTH, 0, 0, 0, 0, 0, 0);
            });
            frames::ConvertDepthToGray(run.slot[frames::kSlotDepth], run.slot[frames::kSlotDepthView]);
            const frames::BitmapInfoHeader cameraHeader = frames::ReadHeaderOnce(run.slot[frames::kSlotCamera]);
            const frames::BitmapInfoHeader depthHeader = frames::ReadHeaderOnce(run.slot[frames::kSlotDepth]);
            if (run.frames == 0) {
                run.camera = cameraHeader;
                run.depth = depthHeader;
                run.depthView = frames::ReadHeaderOnce(run.slot[frames::kSlotDepthView]);
            } else if (!SameHeader(cameraHeader, run.camera) || !SameHeader(depthHeader, run.depth)) {
                run.headersChanged = true;
            }
            ++run.frames;
        }
        Sleep(1);
    }
    const double elapsed = static_cast<double>(GetTickCount64() - start) / 1000.0;

    for (int c = 0; c < camera::kCameraCount; ++c) {
        const CameraRun& run = runs[c];
        const std::wstring name = L"Camera" + std::to_wstring(c + 1);
        Out().Line(L"");
        Out().Line(name + L":");
        if (!run.ready) {
            if (run.slot[0] == nullptr) continue;
            Out().Line(L"  InitQueltCam answered 0: the camera could not be set up (Pairscope says \"Error "
                       L"Initilizing Camera!\")");
            TheVerdict().CannotUse(L"InitQueltCam answered 0 for " + name);
            continue;
        }
        Out().Line(L"  InitQueltCam: ready");
        wchar_t rate[64];
        std::swprintf(rate, 64, L"%.1f", elapsed > 0 ? static_cast<double>(run.frames) / elapsed : 0.0);
        Out().Line(L"  frames: " + Number(run.frames) + L" in " + std::to_wstring(static_cast<int>(elapsed + 0.5)) +
                   L" s, " + rate + L" per second");
        if (run.frames == 0) {
            Out().Line(L"  no frame came: Pairscope's pane stays empty");
            TheVerdict().CannotUse(L"no frame came from " + name);
            continue;
        }
        Out().Line(L"  camera picture header (kind 7): " + HeaderText(run.camera));
        Out().Line(L"  depth map header (kind 8): " + HeaderText(run.depth));
        if (run.headersChanged) Out().Line(L"  (the headers changed from frame to frame; the first frame's are shown)");
        // The depth header is reused whole as the gray view's: it must describe an
        // uncompressed 24-bit bitmap for the gray pixels to be drawn as they are.
        const bool grayView = run.depth.biBitCount == 24 && run.depth.biCompression == plat::kBiRgb &&
                              frames::HeaderAsDrawn(run.depth, nullptr);
        if (grayView) {
            Out().Line(L"  the depth header describes the 24-bit gray view that Pairscope draws from the depth map");
        } else {
            Out().Line(L"  the depth header does NOT describe the 24-bit gray view that Pairscope draws from the "
                       L"depth map (it says " +
                       std::to_wstring(run.depth.biBitCount) + L" bits)");
            TheVerdict().CannotUse(L"the depth header of " + name + L" is not the 24-bit gray view's");
        }
        std::wstring overflowing;
        if (frames::HeaderOverflowsPixelArea(run.camera)) overflowing += L"the camera picture header";
        if (frames::HeaderOverflowsPixelArea(run.depth))
            overflowing += std::wstring(overflowing.empty() ? L"" : L" and ") + L"the depth map header";
        if (overflowing.empty()) {
            Out().Line(L"  no header claims more pixels than a frame buffer holds (640 x 480 at 24 bits)");
        } else {
            Out().Line(L"  " + overflowing + L" claims more pixels than a frame buffer holds (640 x 480 at 24 bits)");
            TheVerdict().CannotUse(L"a header of " + name + L" claims more pixels than a frame buffer holds");
        }
        Out().Line(L"  Pairscope will show, with Depth Map ticked (as it starts): " +
                   PaneText(run.depthView, L"the depth map in gray"));
        Out().Line(L"  and with Depth Map unticked: " + PaneText(run.camera, L"the camera picture"));
        if (!frames::HeaderAsDrawn(run.depthView, nullptr) || !frames::HeaderAsDrawn(run.camera, nullptr))
            TheVerdict().CannotUse(L"Pairscope draws nothing of some frames of " + name);
    }

    // Stopped and shut down as Pairscope's teardown does it.
    caller.Run(L"QUELT_StopCam or ExitQueltCam", [&] { camera::UnloadCameraLibrary(lib, state); });
    for (int c = 0; c < camera::kCameraCount; ++c) frames::ReleaseFrameBuffers(runs[c].slot);
}

void Usage() {
    Out().Line(L"Usage: PairscopeCheck.exe [--stream [SECONDS]]");
    Out().Line(L"  Checks the camera library quelt_CAM.dll as the Pairscope.exe in this folder finds, loads and");
    Out().Line(L"  uses it, and says why it cannot when it cannot.");
    Out().Line(L"  --stream [SECONDS]  also starts both cameras as Pairscope's Start does and fetches their");
    Out().Line(L"                      frames for SECONDS (1 to " + std::to_wstring(kMaxStreamSeconds) +
               L", default " + std::to_wstring(kDefaultStreamSeconds) + L").");
    Out().Line(L"Exit code: 0 Pairscope can use the library, 1 it cannot, 2 bad usage.");
}

// The stream's length, or 0 for a run without --stream, or -1 for bad usage.
int ParseArguments(int argc, wchar_t** argv, bool& help) {
    if (argc <= 1) return 0;
    const std::wstring first = argv[1];
    if (argc == 2 && (first == L"--help" || first == L"-h" || first == L"/?")) {
        help = true;
        return 0;
    }
    if (first != L"--stream" || argc > 3) return -1;
    if (argc == 2) return kDefaultStreamSeconds;
    const std::wstring text = argv[2];
    if (text.empty() || text.size() > 3) return -1;
    int seconds = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        seconds = seconds * 10 + (c - L'0');
    }
    return seconds >= 1 && seconds <= kMaxStreamSeconds ? seconds : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The search as Pairscope.exe makes it before anything else, so that the library,
    // and what it loads, come from where they would come from there.
    win32::MakeDllSearchSafe(win32::TheDllSearchSystem(), win32::ProgramFolder());

    bool help = false;
    const int seconds = ParseArguments(argc, argv, help);
    if (help || seconds < 0) {
        if (seconds < 0) Out().Line(L"PairscopeCheck: unknown arguments.");
        Usage();
        WaitForEnterIfOwnConsole();
        return help ? kExitUsable : kExitUsage;
    }

    Out().Line(std::wstring(L"PairscopeCheck " PAIRSCOPE_WIDE(PAIRSCOPE_VERSION_TEXT) L" (") + std::to_wstring(kOwnBits) +
               L"-bit): checks quelt_CAM.dll as the Pairscope.exe beside it uses it.");
    Out().Line(L"");
    Caller caller;
    const Found found = FindAndLoad(caller);
    camera::CameraLibrary& lib = camera::TheCameraLibrary();
    if (!found.path.empty() && found.place.finding != win32::SearchFinding::kNotADll) {
        ListDependencies(found);
        ReportLoad(found);
        CheckEntryPoints(found, lib);
    }
    if (seconds > 0) {
        if (TheVerdict().reasons.empty() && found.module != nullptr && lib.InitQueltCam != nullptr && lib.CanStream()) {
            lib.hModule = found.module;
            Stream(caller, lib, seconds);
        } else {
            Out().Line(L"");
            Out().Line(L"Not streaming: Pairscope cannot use this library.");
        }
    } else if (found.module != nullptr) {
        caller.Run(L"Releasing quelt_CAM.dll", [&] { FreeLibrary(found.module); });
    }
    Finish();
}
