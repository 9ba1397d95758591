// The verdict rules over the check's findings.
#include "check_findings.h"

namespace check {

namespace {

// Turns the findings into reasons against the library, and those into the Result line. Reasons is
// the one verdict: an empty list means usable, and ResultLine only words it, so a condition that
// should change the answer belongs in Reasons or AddCameraReasons. Nothing here keeps state, so
// the verdict can be asked in mid-run and covers what has been found so far. The helpers at the
// end shape numbers, lists and system messages for the printed lines.
std::wstring CameraName(int c) { return L"Camera" + std::to_wstring(c + 1); }

// The flags are independent, so one camera can add several reasons; index 0 is worded as Camera1.
void AddCameraReasons(const Findings& f, std::vector<std::wstring>& reasons) {
    for (int c = 0; c < kCameras; ++c) {
        const CameraFindings& camera = f.cameras[c];
        const std::wstring name = CameraName(c);
        if (camera.buffersShort) reasons.push_back(L"memory for the frame buffers is short");
        if (camera.initAnswered0) reasons.push_back(L"InitQueltCam answered 0 for " + name);
        if (camera.noFrame) reasons.push_back(L"no frame came from " + name);
        if (camera.depthNotGray) reasons.push_back(L"the depth header of " + name + L" is not the 24-bit gray view's");
        if (camera.overflows)
            reasons.push_back(L"a header of " + name + L" claims more pixels than a frame buffer holds");
        if (camera.drawsNothing) reasons.push_back(L"Pairscope draws nothing of some frames of " + name);
    }
}

}  // namespace

std::vector<std::wstring> Reasons(const Findings& f) {
    std::vector<std::wstring> reasons;
    // The first two cases return with a single reason, because without a file to load the later
    // findings have nothing to describe.
    switch (f.library) {
        case LibraryFound::kNowhere:
            reasons.push_back(L"quelt_CAM.dll is in none of the places Pairscope looks");
            return reasons;
        case LibraryFound::kOtherProcessorOnly:
            reasons.push_back(L"the only quelt_CAM.dll found is for another processor; take the " +
                              std::to_wstring(f.otherBits) + L"-bit Pairscope");
            return reasons;
        case LibraryFound::kOddFile:
        case LibraryFound::kFound:
            break;
    }
    // The loader has answered: a failed load comes first, then what explains it.
    if (!f.loaded && !f.loadError.empty()) reasons.push_back(L"it does not load: " + f.loadError);
    // Stands whether or not the load succeeded, so an odd file is never judged usable.
    if (f.library == LibraryFound::kOddFile) reasons.push_back(f.path + L" is " + f.oddFile);
    for (const std::wstring& assembly : f.missingAssemblies)
        reasons.push_back(L"it needs the side-by-side assembly " + assembly + L", which is missing");
    // A DLL the walk could not find but the loader mapped is not missing.
    if (!f.loaded && !f.missingDlls.empty())
        reasons.push_back(L"it needs DLLs that are missing: " + JoinNames(f.missingDlls));
    // A file that is no camera library has no entry points to speak of.
    if (f.entriesJudged && f.library != LibraryFound::kOddFile) {
        // Names exported only in decorated form would also count as lacking, so the convention is
        // given as the cause instead of a list of names.
        if (f.calleePopsNames)
            reasons.push_back(L"its entry points use the callee-pops (__stdcall) convention; ask the vendor for the "
                              L"plain C build");
        else if (!f.lackingEntries.empty())
            reasons.push_back(L"it lacks " + JoinNames(f.lackingEntries));
    }
    // A callee-pops library is no reason: Pairscope's calls return to a sound stack either
    // way. A delay-load failure ends the call, and Pairscope gives that camera up.
    if (!f.delayLoadFailed.empty()) {
        const std::wstring named = f.delayLoadDll.empty() ? L"" : L" (" + f.delayLoadDll + L")";
        reasons.push_back(f.delayLoadFailed +
                          (f.delayLoadProcedure ? L" needs a function that a DLL it loads at its first use lacks"
                                                : L" needs a DLL it loads at its first use, which is missing") +
                          named);
    }
    AddCameraReasons(f, reasons);
    if (!f.hungCall.empty()) reasons.push_back(f.hungCall + L" does not return (the library hangs)");
    return reasons;
}

std::wstring ResultLine(const Findings& f) {
    const std::vector<std::wstring> reasons = Reasons(f);
    if (reasons.empty()) return L"Result: Pairscope can use this quelt_CAM.dll.";
    std::wstring line = L"Result: Pairscope cannot use quelt_CAM.dll: ";
    // The separator goes before each reason but the first, so two reasons read "a; b".
    for (std::size_t i = 0; i < reasons.size(); ++i) line += (i ? L"; " : L"") + reasons[i];
    return line + L".";
}

bool ExitAloneMissing(const Findings& f) {
    // A missing ExitQueltCam is not in lackingEntries and gives no reason, so this note can go
    // with a usable verdict.
    return f.loaded && f.entriesJudged && f.exitMissing && f.lackingEntries.empty() && !f.calleePopsNames;
}

std::wstring Number(uint64_t value) {
    std::wstring digits = std::to_wstring(value);
    // Works from the right, so an inserted comma does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. The index is signed because a number under three digits
    // starts below zero.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), L",");
    return digits;
}

std::wstring JoinNames(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? L", " : L"") + names[i];
    return text;
}

std::wstring Trimmed(const std::wstring& text) {
    // Line breaks count as blanks too, since system messages end with one.
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\0' || c == L'\r' || c == L'\n'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    // Text of blanks alone leaves begin equal to end and gives an empty string.
    return text.substr(begin, end - begin);
}

std::wstring FilledMessage(const std::wstring& message, const std::wstring& subject) {
    std::wstring text;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // A percent sign at the very end has nothing to introduce and is copied.
        if (message[i] != L'%' || i + 1 >= message.size()) {
            text.push_back(message[i]);
            continue;
        }
        std::size_t end = i + 1;
        // The bound of 100 stops the reading after three digits at most, so a long run of digits
        // cannot overflow.
        int insert = 0;
        while (end < message.size() && message[end] >= L'0' && message[end] <= L'9' && insert < 100)
            insert = insert * 10 + (message[end++] - L'0');
        // Without a digit the percent sign is plain text, and the character after it is handled in
        // the next round.
        if (end == i + 1) {
            text.push_back(message[i]);
            continue;
        }
        if (insert == 1) text += subject;
        // Stops on the last digit, as the loop's own step moves past it.
        i = end - 1;
        // "%1!s!": the insert's format goes with it.
        if (end < message.size() && message[end] == L'!') {
            // In "%1!s!" at index 0, end is 2 and close is 4, so copying resumes at 5. Without a
            // closing mark only the number is dropped.
            const std::size_t close = message.find(L'!', end + 1);
            if (close != std::wstring::npos) i = close;
        }
    }
    return text;
}

}  // namespace check
