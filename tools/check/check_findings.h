// What PairscopeCheck.exe finds about the camera library, as plain data, and the rules
// that turn it into the verdict: which findings make the library unusable, in which
// order the Result line names them (the loader's own answer first), and that line's
// wording. Portable (no Windows header), so the rules are tested natively; the Win32
// steps fill the findings and print the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace check {

enum class LibraryFound {
    kNowhere,             // in none of the places Pairscope looks
    kOtherProcessorOnly,  // only copies built for the other processor
    kOddFile,             // the file Pairscope takes is no usable DLL (`oddFile` says what it is)
    kFound,               // a DLL for this processor
};

// What the stream found of one camera.
struct CameraFindings {
    bool buffersShort = false;   // its frame buffers could not be allocated
    bool initAnswered0 = false;  // InitQueltCam said no
    bool noFrame = false;        // started, but no frame came
    bool depthNotGray = false;   // the depth header is not the 24-bit gray view's
    bool overflows = false;      // a header claims more pixels than a frame buffer holds
    bool drawsNothing = false;   // Pairscope draws nothing of some frame
};

constexpr int kCameras = 2;

struct Findings {
    LibraryFound library = LibraryFound::kNowhere;
    int otherBits = 64;      // the other Pairscope's bits (kOtherProcessorOnly)
    std::wstring path;       // the file Pairscope takes
    std::wstring oddFile;    // what that file is (kOddFile): "an empty file", "a program, not a DLL"...

    // The load, as Pairscope loads it: its answer decides.
    bool loaded = false;
    std::wstring loadError;  // a failed load's message with its number; empty when it loaded or was not tried
    // What the file-based walk names as the cause of a failed load.
    std::vector<std::wstring> missingAssemblies;  // "Microsoft.VC90.CRT (x86, from ...)"
    std::vector<std::wstring> missingDlls;        // DLLs loaded with the library and found nowhere

    // The entry points, by name (judged only from an export table inside the file).
    bool entriesJudged = true;
    bool calleePopsNames = false;              // exported only under "_Name@N"
    std::vector<std::wstring> lackingEntries;  // missing, but ExitQueltCam (Pairscope goes on without it)
    bool exitMissing = false;

    // --stream: every call goes through the stack-checked call Pairscope makes.
    std::wstring calleePopsEntry;  // an entry that removed its own arguments: Pairscope copes with it
    uint32_t calleePopsBytes = 0;  // how many bytes it removed
    std::wstring delayLoadFailed;  // the entry whose call a delay-load failure ended
    bool delayLoadProcedure = false;  // the DLL was there but lacked the function
    std::wstring delayLoadDll;     // the DLL the delay-load helper named, if it named one
    CameraFindings cameras[kCameras];
    std::wstring hungCall;         // the call that did not return; empty when all did
};

// Why Pairscope cannot use the library, in the Result line's order; empty when it can.
std::vector<std::wstring> Reasons(const Findings& findings);

// The run's last line: "Result: Pairscope can use this quelt_CAM.dll." or "Result:
// Pairscope cannot use quelt_CAM.dll: <reasons>."
std::wstring ResultLine(const Findings& findings);

// The ExitQueltCam note is shown when that entry alone is missing from a loaded library.
bool ExitAloneMissing(const Findings& findings);

// "921,640": thousands separated.
std::wstring Number(uint64_t value);

// "a, b, c".
std::wstring JoinNames(const std::vector<std::wstring>& names);

// Leading and trailing blanks (spaces, tabs, NULs) taken off: version strings come padded.
std::wstring Trimmed(const std::wstring& text);

// A system message with its inserts ("%1" and the like) filled: %1 by `subject`, any
// other by nothing, so that no line shows a placeholder.
std::wstring FilledMessage(const std::wstring& message, const std::wstring& subject);

}  // namespace check
