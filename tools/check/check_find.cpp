// Step 1: where the library is, as Pairscope's search finds it, and the load that
// search makes.
#include "check.h"

#include <cwchar>

namespace check {

namespace {

// The two processors Pairscope is built for are named by their bits alone; another machine gets
// its processor's name and its number, such as "(machine 0xaa64)".
std::wstring BitsText(WORD machine) {
    if (machine == IMAGE_FILE_MACHINE_AMD64) return L"64-bit";
    if (machine == IMAGE_FILE_MACHINE_I386) return L"32-bit";
    // Room enough: a WORD prints as at most four hex digits, and the closing null makes five.
    wchar_t hex[8];
    std::swprintf(hex, 8, L"%04x", machine);
    return Wide(inspect::ProcessorName(machine)) + L" (machine 0x" + hex + L")";
}

std::wstring Describe(const std::wstring& path, const inspect::PeImage& image) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    std::wstring text = L"the one Pairscope uses";
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. If the
    // attributes cannot be read, the size is left out and the rest of the text still follows.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        text += L": " + Number((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) + L" bytes";
    if (image.version.present) {
        const uint16_t* v = image.version.fileVersion;
        text += L", version " + std::to_wstring(v[0]) + L"." + std::to_wstring(v[1]) + L"." + std::to_wstring(v[2]) +
                L"." + std::to_wstring(v[3]);
        const std::wstring company =
            Trimmed(std::wstring(image.version.companyName.begin(), image.version.companyName.end()));
        if (!company.empty()) text += L", " + company;
    } else if (image.isPe) {
        text += L", no version block";
    }
    return text;
}

// What the search found at one place, in the words of the list.
std::wstring PlaceText(const win32::SearchedPlace& place, Found& found) {
    // Besides returning the text, this fills found for a place where the search took or stopped at
    // a file. FindAndLoad depends on that, so each place must pass through here before found.path
    // is read.
    switch (place.finding) {
        case win32::SearchFinding::kNotThere: {
            // The search reports a folder of the library's name as not there, so the attributes
            // are asked for again to tell the user which of the two it is.
            const DWORD attributes = GetFileAttributesW(place.path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return L"a folder, not a file (passed over)";
            return L"not there";
        }
        case win32::SearchFinding::kOtherProcessor:
            if (place.machine == IMAGE_FILE_MACHINE_AMD64 || place.machine == IMAGE_FILE_MACHINE_I386)
                return BitsText(place.machine) + L" library: this is the " + std::to_wstring(kOwnBits) +
                       L"-bit Pairscope; use the " + std::to_wstring(kOtherBits) + L"-bit build";
            return L"a library for another processor, " + BitsText(place.machine) + L": Pairscope cannot load it";
        case win32::SearchFinding::kNotADll:
        case win32::SearchFinding::kLoadFailed:
        case win32::SearchFinding::kLoaded: {
            // Set for a failed load too, so that the later steps can examine the file that stopped
            // the search.
            found.path = place.path;
            found.place = place;
            found.image = ReadImage(place.path);
            const std::wstring odd = OddFileText(place.path, found.image);
            if (odd.empty()) return Describe(place.path, found.image);
            return odd + (place.finding == win32::SearchFinding::kLoaded ? L" (Pairscope takes it)"
                                                                         : L" (Pairscope stops looking here)");
        }
    }
    return std::wstring();
}

// A copy where the user started the program from, which Pairscope never loads.
void NoteCopyInCurrentFolder(const std::vector<win32::SearchedPlace>& looked) {
    // Asked for twice: the first call returns the size with the closing null, the second the
    // length without it. On failure the string ends up empty and no note is made.
    std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
    if (!current.empty()) current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), &current[0]));
    if (current.empty()) return;
    // When the current folder is itself one of the places searched, a copy there may well be used,
    // and the note would be false.
    for (const win32::SearchedPlace& place : looked)
        if (AsFolder(inspect::FolderOf(place.path)) == AsFolder(current)) return;
    const std::wstring stray = inspect::InFolder(current, camera::kLibraryFileName);
    const DWORD attributes = GetFileAttributesW(stray.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        Out().Line(L"A copy in the current folder, " + stray +
                   L", is not used: Pairscope never loads the library from the folder it is started in.");
}

}  // namespace

// Loads first and prints afterwards: the list is drawn from the places the search recorded on its
// way. The same pass fills found, from which the shared findings are then set for the later steps.
Found FindAndLoad(Caller& caller) {
    Out().Line(L"Where Pairscope looks for quelt_CAM.dll, in order:");
    const win32::DllSearchSystem& system = win32::TheDllSearchSystem();
    std::vector<win32::SearchedPlace> looked;
    Found found;
    // The load runs under the caller's deadline, since a DLL's start-up code can hang. The
    // snapshots are taken right around it in the same job, so that their difference is what the
    // load added.
    caller.Run(L"Loading quelt_CAM.dll", [&] {
        found.before = ProcessModules();
        found.module = win32::LoadByPlainName(system, camera::kLibraryFileName, &looked);
        found.after = ProcessModules();
    });
    bool otherProcessor = false;
    int index = 0;
    for (const win32::SearchedPlace& place : looked) {
        otherProcessor = otherProcessor || place.finding == win32::SearchFinding::kOtherProcessor;
        Out().Line(L"  " + std::to_wstring(++index) + L". " + place.path + L": " + PlaceText(place, found));
    }
    NoteCopyInCurrentFolder(looked);

    Findings& findings = TheFindings();
    findings.otherBits = kOtherBits;
    findings.path = found.path;
    findings.loaded = found.module != nullptr;
    if (found.path.empty()) {
        // No file was taken or tried. A copy for the other processor is told apart from none at
        // all, since the user then needs the other build rather than the library.
        findings.library = otherProcessor ? LibraryFound::kOtherProcessorOnly : LibraryFound::kNowhere;
        return found;
    }
    findings.oddFile = OddFileText(found.path, found.image);
    findings.library = findings.oddFile.empty() ? LibraryFound::kFound : LibraryFound::kOddFile;
    // The file name fills the insert in the system's message, so this needs the place that
    // PlaceText stored above.
    if (found.module == nullptr)
        findings.loadError = SystemErrorText(found.place.error, inspect::FileNameOf(found.path));
    return found;
}

}  // namespace check
