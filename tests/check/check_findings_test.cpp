// The check's verdict rules as a table: from a run's findings to the Result line, the
// loader's answer first, and the small text rules the lines rely on.
#include "check_findings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using check::Findings;
using check::LibraryFound;

// The baseline each case starts from: a library found at a fixed path and loaded, with the
// remaining fields left at the defaults of Findings. The tables lean on those defaults, so
// changing one there can shift many expected lines at once.
Findings Usable() {
    Findings f;
    f.library = LibraryFound::kFound;
    f.path = L"C:\\app\\quelt_CAM.dll";
    f.loaded = true;
    return f;
}

// One row: `find` alters the baseline, and `result` is either a whole line beginning "Result: " or
// only the reasons, which the loop puts after the common "cannot use" opening.
struct VerdictCase {
    const char* what;
    std::function<void(Findings&)> find;
    const wchar_t* result;
};

TEST(CheckVerdict, ResultLineFromFindings) {
    const std::wstring no = L"Result: Pairscope cannot use quelt_CAM.dll: ";
    const VerdictCase cases[] = {
        {"everything found", [](Findings&) {}, L"Result: Pairscope can use this quelt_CAM.dll."},
        {"nowhere", [](Findings& f) { f = Findings(); },
         L"quelt_CAM.dll is in none of the places Pairscope looks."},
        {"only the other processor's, whatever else was seen",
         [](Findings& f) {
             // This verdict stands alone: the lacking entry set below must not show up in the
             // line.
             f.library = LibraryFound::kOtherProcessorOnly;
             f.otherBits = 32;
             f.lackingEntries = {L"InitQueltCam"};
         },
         L"the only quelt_CAM.dll found is for another processor; take the 32-bit Pairscope."},
        {"the load's cause comes before the walk's",
         [](Findings& f) {
             // The load error opens the reasons, then "; " and the missing DLLs joined by ", ". In
             // the next case the DLL list is set while `loaded` stays true, and it yields no
             // reason.
             f.loaded = false;
             f.loadError = L"Module not found. (error 126)";
             f.missingDlls = {L"a.dll", L"b.dll"};
         },
         L"it does not load: Module not found. (error 126); it needs DLLs that are missing: a.dll, b.dll."},
        {"a DLL the walk misses but the loader mapped is not missing",
         [](Findings& f) { f.missingDlls = {L"msvcr90.dll"}; }, L"Result: Pairscope can use this quelt_CAM.dll."},
        {"a missing assembly, after the load's cause",
         [](Findings& f) {
             f.loaded = false;
             f.loadError = L"Side-by-side error. (error 14001)";
             f.missingAssemblies = {L"Microsoft.VC90.CRT (x86), from X"};
         },
         L"it does not load: Side-by-side error. (error 14001); it needs the side-by-side assembly "
         L"Microsoft.VC90.CRT (x86), from X, which is missing."},
        {"an odd file that did not load",
         [](Findings& f) {
             // Both reasons are expected here, the failed load first and then what the file is,
             // with the path taken from Usable().
             f.library = LibraryFound::kOddFile;
             f.oddFile = L"an empty file";
             f.loaded = false;
             f.loadError = L"Bad EXE format for quelt_CAM.dll. (error 193)";
         },
         L"it does not load: Bad EXE format for quelt_CAM.dll. (error 193); C:\\app\\quelt_CAM.dll is an empty "
         L"file."},
        {"an odd file that loaded, its entry points not counted",
         [](Findings& f) {
             // `loaded` stays true, so only the odd file is reported; the lacking InitQueltCam is
             // dropped.
             f.library = LibraryFound::kOddFile;
             f.oddFile = L"a program, not a DLL";
             f.lackingEntries = {L"InitQueltCam"};
         },
         L"C:\\app\\quelt_CAM.dll is a program, not a DLL."},
        {"callee-pops names win over the names lacking",
         [](Findings& f) {
             f.calleePopsNames = true;
             f.lackingEntries = {L"InitQueltCam"};
         },
         L"its entry points use the callee-pops (__stdcall) convention; ask the vendor for the plain C build."},
        {"entries lacking, in order",
         [](Findings& f) { f.lackingEntries = {L"InitQueltCam", L"QUELT_GetImage"}; },
         L"it lacks InitQueltCam, QUELT_GetImage."},
        {"entries not judged say nothing", [](Findings& f) {
             // Clearing this flag silences lackingEntries. The case before leaves it at its
             // default and does get its entries reported, so that default has to be true.
             f.entriesJudged = false;
             f.lackingEntries = {L"InitQueltCam"};
         },
         L"Result: Pairscope can use this quelt_CAM.dll."},
        {"ExitQueltCam alone does not count", [](Findings& f) { f.exitMissing = true; },
         L"Result: Pairscope can use this quelt_CAM.dll."},
        {"cameras in order, then the hang",
         [](Findings& f) {
             // Index 0 is printed as Camera1 and index 1 as Camera2. Reasons go camera by camera,
             // with the zero answer ahead of the overflow within Camera2, and the hung call closes
             // the line.
             f.cameras[0].depthNotGray = true;
             f.cameras[1].initAnswered0 = true;
             f.cameras[1].overflows = true;
             f.hungCall = L"QUELT_GetImage";
         },
         L"the depth header of Camera1 is not the 24-bit gray view's; InitQueltCam answered 0 for Camera2; a "
         L"header of Camera2 claims more pixels than a frame buffer holds; QUELT_GetImage does not return (the "
         L"library hangs)."},
        {"an entry that popped its own arguments is no reason: Pairscope copes",
         [](Findings& f) {
             // Unlike calleePopsNames, which makes the library unusable, these two fields add no
             // reason at all.
             f.calleePopsEntry = L"InitQueltCam";
             f.calleePopsBytes = 32;
         },
         L"Result: Pairscope can use this quelt_CAM.dll."},
        {"a delay-load failure, before what it did to the cameras",
         [](Findings& f) {
             f.delayLoadFailed = L"InitQueltCam";
             f.cameras[0].initAnswered0 = true;
         },
         L"InitQueltCam needs a DLL it loads at its first use, which is missing; InitQueltCam answered 0 for "
         L"Camera1."},
        {"a delay-loaded DLL without the function",
         [](Findings& f) {
             // The flag switches the wording from a missing DLL to a DLL that lacks the function.
             f.delayLoadFailed = L"QUELT_GetImage";
             f.delayLoadProcedure = true;
         },
         L"QUELT_GetImage needs a function that a DLL it loads at its first use lacks."},
        {"a delay-load failure names the DLL its helper named",
         [](Findings& f) {
             // A known DLL name is added in parentheses; the earlier delay-load case leaves it
             // unset and expects no parentheses.
             f.delayLoadFailed = L"InitQueltCam";
             f.delayLoadDll = L"vendor_transport.dll";
         },
         L"InitQueltCam needs a DLL it loads at its first use, which is missing (vendor_transport.dll)."},
        {"every camera finding",
         [](Findings& f) {
             // Although stored per camera, the shortage of buffers is worded without a camera
             // number and comes first.
             f.cameras[0].buffersShort = true;
             f.cameras[0].noFrame = true;
             f.cameras[0].drawsNothing = true;
         },
         L"memory for the frame buffers is short; no frame came from Camera1; Pairscope draws nothing of some "
         L"frames of Camera1."},
    };
    for (const VerdictCase& c : cases) {
        // Names the row in a failure message, since a failed EXPECT lets the loop run on.
        SCOPED_TRACE(c.what);
        // A fresh baseline for each row, so nothing set by one case leaks into the next.
        Findings f = Usable();
        c.find(f);
        // rfind with position 0 can match only at the start, so this is a "begins with" test: "it
        // lacks InitQueltCam, ..." gets the opening put before it, while a full "Result: ..." line
        // is compared as it stands.
        const std::wstring want = std::wstring(c.result).rfind(L"Result: ", 0) == 0 ? c.result : no + c.result;
        EXPECT_EQ(check::ResultLine(f), want);
        // Ties the two functions together: the reasons are empty exactly when the line says the
        // library can be used.
        EXPECT_EQ(check::Reasons(f).empty(), want == L"Result: Pairscope can use this quelt_CAM.dll.");
    }
}

TEST(CheckVerdict, ExitNoteOnlyWhenExitAloneIsMissing) {
    struct Case {
        bool loaded, exitMissing, otherLacking, calleePops;
        bool note;
    };
    // Only the first row expects the note; each other row flips one of its four inputs, so each
    // condition is shown to be needed by itself.
    const Case cases[] = {
        {true, true, false, false, true},   {true, false, false, false, false}, {true, true, true, false, false},
        {true, true, false, true, false},   {false, true, false, false, false},
    };
    for (const Case& c : cases) {
        Findings f = Usable();
        f.loaded = c.loaded;
        f.exitMissing = c.exitMissing;
        f.calleePopsNames = c.calleePops;
        if (c.otherLacking) f.lackingEntries = {L"QUELT_GetImage"};
        // On failure the four inputs print as digits in field order, such as 1100 for the first
        // row.
        EXPECT_EQ(check::ExitAloneMissing(f), c.note)
            << c.loaded << c.exitMissing << c.otherLacking << c.calleePops;
    }
}

TEST(CheckText, MessagesNumbersAndPadding) {
    // The name replaces %1, with or without a !s! format; another insert such as %2 becomes empty;
    // a percent sign without a digit after it stays.
    const struct {
        const wchar_t* message;
        const wchar_t* filled;
    } messages[] = {
        {L"Bad EXE format for %1.", L"Bad EXE format for quelt_CAM.dll."},
        {L"%1 is not a valid Win32 application.", L"quelt_CAM.dll is not a valid Win32 application."},
        {L"The file %1!s! needs %2.", L"The file quelt_CAM.dll needs ."},
        {L"100% sure, %", L"100% sure, %"},
        {L"Module not found.", L"Module not found."},
    };
    for (const auto& m : messages) EXPECT_EQ(check::FilledMessage(m.message, L"quelt_CAM.dll"), m.filled);
    EXPECT_EQ(check::Number(0), L"0");
    EXPECT_EQ(check::Number(999), L"999");
    // Commas group the digits in threes from the right; 999 above is the largest number without
    // one.
    EXPECT_EQ(check::Number(921600), L"921,600");
    EXPECT_EQ(check::Number(1234567), L"1,234,567");
    // The explicit length of 18 keeps the two trailing zeros in the string (2 spaces, 13
    // characters, 1 space, 2 zeros); built from the pointer alone it would end before them, and
    // their trimming would go untested.
    EXPECT_EQ(check::Trimmed(std::wstring(L"  Quelt Imaging \0\0", 18)), L"Quelt Imaging");
    EXPECT_EQ(check::Trimmed(L"   "), L"");
    EXPECT_EQ(check::JoinNames({L"a", L"b", L"c"}), L"a, b, c");
}

}  // namespace
