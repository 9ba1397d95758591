// The real main dialog under Wine: made by DialogBoxParamW from the resources linked
// into this program, run modally on the test's thread while a driver thread looks at it
// from outside (window rectangles, check states, the focus, message boxes) and clicks
// and types with posted messages, as a user would.
#include "app/PairscopeApp.h"
#include "app/PairscopeDlg.h"
#include "camlib_client.h"
#include "dialog_scenarios.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "win32_test_support.h"
#include "wait_ceiling.h"
#include "window_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPollMs = 20;
// A guard against a hung dialog, not a timing check (times PAIRSCOPE_TIME_SCALE).
constexpr std::chrono::milliseconds kGiveUp{30000};

using wintext::ClassOf;
using wintext::TextOf;

// This program's own name without folder and extension: the caption of its boxes.
std::wstring ProgramName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return name.substr(0, name.rfind(L'.'));
}

struct SeenBox {
    std::wstring caption;
    std::wstring text;
    HWND owner = nullptr;
};

// Looks at the dialog thread's windows from another thread: finds the main dialog,
// reads and answers (OK) every message box that shows meanwhile.
class Driver {
public:
    explicit Driver(DWORD dialogThread) : dialogThread_(dialogThread) {}

    std::vector<SeenBox> boxes;

    // Waits for the main dialog to show; null if it did not.
    HWND WaitForDialog() {
        Until([this] { return dialog_ != nullptr && IsWindowVisible(dialog_); });
        return dialog_;
    }
    // Answers boxes until `done` holds; false if it never did.
    bool Until(const std::function<bool()>& done) {
        const auto deadline = testwait::DeadlineAfter(kGiveUp);
        for (;;) {
            Scan();
            if (done()) return true;
            if (testwait::Passed(deadline)) return false;
            Sleep(kPollMs);
        }
    }
    HWND Focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        return GetGUIThreadInfo(dialogThread_, &info) ? info.hwndFocus : nullptr;
    }
    HWND Dialog() const { return dialog_; }
    // True once every box seen so far has gone.
    bool NoBoxOpen() const {
        for (HWND box : answered_) {
            if (IsWindow(box)) return false;
        }
        return true;
    }
    // Posts a key press to the focused control of the dialog (or the dialog itself).
    void PressKey(WPARAM key) const {
        const HWND focus = Focus();
        const HWND target = focus != nullptr && (focus == dialog_ || IsChild(dialog_, focus)) ? focus : dialog_;
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    }
    void Click(int id) const { PostMessageW(GetDlgItem(dialog_, id), BM_CLICK, 0, 0); }
    int Check(int id) const {
        DWORD_PTR state = 0;
        SendMessageTimeoutW(GetDlgItem(dialog_, id), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        return static_cast<int>(state);
    }

private:
    static BOOL CALLBACK Visit(HWND window, LPARAM self) {
        reinterpret_cast<Driver*>(self)->Consider(window);
        return TRUE;
    }
    static BOOL CALLBACK ReadStatic(HWND child, LPARAM text) {
        if (ClassOf(child) == L"Static" && IsWindowVisible(child)) {
            const std::wstring t = TextOf(child);
            if (!t.empty()) *reinterpret_cast<std::wstring*>(text) = t;
        }
        return TRUE;
    }
    void Scan() { EnumThreadWindows(dialogThread_, &Visit, reinterpret_cast<LPARAM>(this)); }
    void Consider(HWND window) {
        if (ClassOf(window) != L"#32770") return;
        if (dialog_ == nullptr && TextOf(window) == L"Pairscope") dialog_ = window;
        if (window == dialog_ || !IsWindowVisible(window)) return;
        bool seenBefore = false;
        for (HWND answered : answered_) seenBefore = seenBefore || answered == window;
        if (!seenBefore) {
            SeenBox box;
            // A box whose thread is still busy does not answer yet: read it on the
            // next scan, never take the failed read for an empty caption.
            if (!wintext::ReadText(window, &box.caption)) return;
            box.owner = GetWindow(window, GW_OWNER);
            EnumChildWindows(window, &ReadStatic, reinterpret_cast<LPARAM>(&box.text));
            if (box.text.empty()) return;  // still being built: read it on the next scan
            boxes.push_back(box);
            answered_.push_back(window);
        }
        // Pressed again at every scan while the box is still there, in case the first
        // press came before the box was ready for it.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    }

    DWORD dialogThread_;
    HWND dialog_ = nullptr;
    std::vector<HWND> answered_;
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Runs `body` with a driver on its own thread while `modal` runs on this one. True if
// the body ended the dialog; if it did not, the driver ends it so the test fails
// instead of hanging.
template <typename Modal>
bool WithDriver(Modal modal, const std::function<void(Driver&)>& body, std::vector<SeenBox>* boxes) {
    const DWORD dialogThread = GetCurrentThreadId();
    bool endedByBody = false;
    std::thread driverThread([&] {
        Driver driver(dialogThread);
        const HWND dialog = driver.WaitForDialog();
        if (dialog != nullptr) {
            body(driver);
            endedByBody = driver.Until([dialog] { return !IsWindow(dialog); });
            if (!endedByBody) {
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                driver.Until([dialog] { return !IsWindow(dialog); });
            }
        }
        *boxes = driver.boxes;
    });
    modal();
    driverThread.join();
    return endedByBody;
}

RECT ClientRectOf(HWND dialog, HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// What only Windows' dialog manager shows of the opening (the rest is a scenario of both
// backends, dialog_scenarios_test.cpp): the dialog is centred on the work area, its
// sizing border resizes the dialog alone (no control follows), and the load error's box
// is captioned with the program's name.
TEST(PairscopeDialogUnderWine, OpensCentredResizesAloneAndCaptionsItsBoxWithTheProgramsName) {
    CPairscopeDlg dlg;
    struct Seen {
        RECT pane[2];
        RECT paneAfterResize[2];
        RECT window;
        RECT work;
        bool resized;
    } seen{};
    std::vector<SeenBox> boxes;
    INT_PTR result = 0;
    const bool ended = WithDriver([&] { result = dlg.DoModal(); },
               [&](Driver& d) {
                   const HWND h = d.Dialog();
                   const int paneIds[2] = {IDC_CAMERA1, IDC_CAMERA2};
                   for (int c = 0; c < 2; ++c) seen.pane[c] = ClientRectOf(h, GetDlgItem(h, paneIds[c]));
                   GetWindowRect(h, &seen.window);
                   MONITORINFO monitor{};
                   monitor.cbSize = sizeof(monitor);
                   GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &monitor);
                   seen.work = monitor.rcWork;
                   SetWindowPos(h, nullptr, 0, 0, seen.window.right - seen.window.left + 150,
                                seen.window.bottom - seen.window.top + 90, SWP_NOMOVE | SWP_NOZORDER);
                   RECT resized;
                   GetWindowRect(h, &resized);
                   seen.resized = resized.right - resized.left == seen.window.right - seen.window.left + 150;
                   for (int c = 0; c < 2; ++c) seen.paneAfterResize[c] = ClientRectOf(h, GetDlgItem(h, paneIds[c]));
                   d.PressKey(VK_ESCAPE);
               },
               &boxes);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Load DLL Error!");
    EXPECT_EQ(boxes[0].caption, ProgramName());
    EXPECT_TRUE(seen.resized);
    for (int c = 0; c < 2; ++c) EXPECT_TRUE(EqualRect(&seen.pane[c], &seen.paneAfterResize[c])) << "pane " << c;
    // Centred on the work area (to the pixel, either way of rounding).
    EXPECT_LE(std::abs((seen.window.left + seen.window.right) - (seen.work.left + seen.work.right)), 1);
    EXPECT_LE(std::abs((seen.window.top + seen.window.bottom) - (seen.work.top + seen.work.bottom)), 1);
}

// Tab goes from Start 1 to the QVGA/VGA group of camera 1 and on to Start 2: with common
// controls 6, which the manifest asks for, a radio group is one tab stop, its checked
// button (VGA). Enter there presses Start 2, whose Start without the library says why it
// refuses. (The ways to close, Enter on Start 1 and a stray WM_INITDIALOG are the
// scenarios of both backends, dialog_scenarios_test.cpp.)
TEST(PairscopeDialogUnderWine, TabReachesStartTwoAndEnterPressesIt) {
    CPairscopeDlg dlg;
    INT_PTR result = 0;
    std::vector<SeenBox> boxes;
    const bool ended = WithDriver([&] { result = dlg.DoModal(); },
                                  [](Driver& d) {
                                      for (int i = 0; i < 2; ++i) d.PressKey(VK_TAB);
                                      d.Until([&] { return GetDlgCtrlID(d.Focus()) == IDC_START2; });
                                      d.PressKey(VK_RETURN);
                                      d.Until([&] { return d.boxes.size() == 2 && d.NoBoxOpen(); });
                                      d.PressKey(VK_ESCAPE);
                                  },
                                  &boxes);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(boxes.size(), 2u);
    for (const SeenBox& box : boxes) EXPECT_EQ(box.text, L"Load DLL Error!");
}

// ---- The minimised dialog's painting -------------------------------------------------
// What this program asks of user32 while the dialog paints, seen through its own import
// table: each BeginPaint with the PAINTSTRUCT it filled, each EndPaint, each DrawIcon.
// Only the dialog's thread calls them; the driver reads them once the dialog has ended.
// Each call made inside a message sent from another thread (the driver's WM_PAINT)
// carries the number of the driver's attempt, so that the test tells its own paint from
// the ones Wine's X11 driver asks for when it exposes the window (those carry 0).
struct PaintCalls {
    struct Begun {
        HWND window;
        HDC dc;
        const PAINTSTRUCT* record;
        int attempt;
    };
    struct Icon {
        HDC dc;
        int x;
        int y;
        HICON icon;
        int attempt;
    };
    std::vector<Begun> begun;
    std::vector<Begun> ended;
    std::vector<Icon> icons;
};
PaintCalls g_paintCalls;
// The driver's attempt while it sends WM_PAINT; 0 otherwise.
std::atomic<int> g_paintAttempt{0};
int PaintAttempt() { return InSendMessage() != FALSE ? g_paintAttempt.load() : 0; }

// The real functions, from user32 itself: this program's own calls go to the stand-ins.
template <typename Function>
Function* User32(const char* name) {
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

HDC WINAPI RecordBeginPaint(HWND window, PAINTSTRUCT* record) {
    static auto* const real = User32<decltype(BeginPaint)>("BeginPaint");
    const HDC dc = real(window, record);
    g_paintCalls.begun.push_back({window, dc, record, PaintAttempt()});
    return dc;
}
BOOL WINAPI RecordEndPaint(HWND window, const PAINTSTRUCT* record) {
    static auto* const real = User32<decltype(EndPaint)>("EndPaint");
    g_paintCalls.ended.push_back({window, record->hdc, record, PaintAttempt()});
    return real(window, record);
}
BOOL WINAPI RecordDrawIcon(HDC dc, int x, int y, HICON icon) {
    static auto* const real = User32<decltype(DrawIcon)>("DrawIcon");
    g_paintCalls.icons.push_back({dc, x, y, icon, PaintAttempt()});
    return real(dc, x, y, icon);
}

// Points this program's import of one user32 function at a stand-in for the object's
// life.
class ImportSwap {
public:
    ImportSwap(const char* function, void* standIn) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             dll->Name != 0 && slot_ == nullptr; ++dll) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + dll->Name), "user32.dll") != 0) continue;
            auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
            auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
            for (; name->u1.AddressOfData != 0; ++name, ++slot) {
                if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
                if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                    slot_ = reinterpret_cast<void**>(&slot->u1.Function);
                    break;
                }
            }
        }
        if (slot_ != nullptr) Put(standIn, &original_);
    }
    ImportSwap(const ImportSwap&) = delete;
    ImportSwap& operator=(const ImportSwap&) = delete;
    ~ImportSwap() {
        if (slot_ != nullptr) Put(original_, nullptr);
    }
    bool Swapped() const { return slot_ != nullptr; }

private:
    void Put(void* value, void** previous) {
        DWORD protection = 0;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
        if (previous != nullptr) *previous = *slot_;
        *slot_ = value;
        VirtualProtect(slot_, sizeof(void*), protection, &protection);
    }
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

// The minimised dialog's paint, as the driver makes it: which attempt painted minimised
// throughout, in which client area, and the dialog's own icon.
struct PaintAttemptSeen {
    HWND dialog = nullptr;
    int attempt = 0;
    RECT client{};
    bool answered = false;
    DWORD_PTR bigIcon = 0;
};

// Minimised as far as the dialog can tell (IsIconic reads this style): Xvfb has no
// window manager, and Wine's X11 driver puts back a window minimised by SC_MINIMIZE that
// no window manager iconified. The dialog box's own loop shows the dialog normally the
// first time its queue goes empty, which restores a dialog minimised before that moment:
// the attempt is made again until the dialog was minimised before its paint and still is
// after it.
//
// The paint is sent rather than asked for with RedrawWindow: Wine's X11 driver exposes
// the window when a box goes and asks for paints of its own at moments no test controls,
// and a sent paint is told apart from those. The answer comes once the paint is over.
void PaintMinimisedFromTheDriver(Driver& d, PaintAttemptSeen& seen) {
    const HWND h = d.Dialog();
    seen = PaintAttemptSeen();
    seen.dialog = h;
    SendMessageTimeoutW(h, WM_GETICON, ICON_BIG, 0, SMTO_ABORTIFHUNG, 5000, &seen.bigIcon);
    const DWORD ceiling = static_cast<DWORD>(testwait::Ceiling(std::chrono::milliseconds(5000)).count());
    const auto deadline = testwait::DeadlineAfter(kGiveUp);
    for (int attempt = 1; seen.attempt == 0 && !testwait::Passed(deadline); ++attempt) {
        SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) | WS_MINIMIZE);
        const bool iconicBefore = IsIconic(h) != FALSE;
        GetClientRect(h, &seen.client);
        g_paintAttempt.store(attempt);
        DWORD_PTR answer = 0;
        seen.answered = SendMessageTimeoutW(h, WM_PAINT, 0, 0, SMTO_ABORTIFHUNG, ceiling, &answer) != 0;
        g_paintAttempt.store(0);
        if (!seen.answered) break;
        if (iconicBefore && IsIconic(h)) seen.attempt = attempt;
    }
    SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) & ~WS_MINIMIZE);
}

// What the attempt's calls did, read once the dialog has ended. Beside what both
// backends check, only Windows shows that the paint was begun once, on the dialog, that
// the icon drawn is the dialog's own and drawn on the paint's device context.
scenario::MinimisedPaint MinimisedPaintOf(const PaintAttemptSeen& seen) {
    scenario::MinimisedPaint paint;
    paint.painted = seen.answered && seen.attempt != 0;
    paint.clientWidth = seen.client.right - seen.client.left;
    paint.clientHeight = seen.client.bottom - seen.client.top;
    paint.iconWidth = GetSystemMetrics(SM_CXICON);
    paint.iconHeight = GetSystemMetrics(SM_CYICON);
    std::vector<PaintCalls::Begun> begun;
    for (const PaintCalls::Begun& b : g_paintCalls.begun) {
        if (b.attempt == seen.attempt) begun.push_back(b);
    }
    if (begun.size() != 1) {
        paint.faults.push_back("the minimised dialog's paint began " + std::to_string(begun.size()) + " paints");
        return paint;
    }
    if (begun[0].window != seen.dialog) paint.faults.push_back("the paint began on another window");
    const auto endedThat = [&](const PaintCalls::Begun& e) {
        return e.attempt == seen.attempt && e.window == begun[0].window && e.record == begun[0].record &&
               e.dc == begun[0].dc;
    };
    paint.everyPaintEnded = std::count_if(g_paintCalls.ended.begin(), g_paintCalls.ended.end(), endedThat) == 1 &&
                            g_paintCalls.ended.size() == g_paintCalls.begun.size();
    for (const PaintCalls::Icon& i : g_paintCalls.icons) {
        if (i.attempt != seen.attempt) continue;
        paint.icons.push_back({i.x, i.y});
        if (i.dc != begun[0].dc) paint.faults.push_back("an icon drawn on another device context");
        if (reinterpret_cast<DWORD_PTR>(i.icon) != seen.bigIcon) paint.faults.push_back("not the dialog's own icon");
    }
    return paint;
}

// ---- The scenarios' backend (dialog_scenarios.h) under Wine ---------------------------

// A user of the real dialog: the driver's posted clicks and keys, and its waits.
class Win32User : public scenario::User {
public:
    // `paint` receives what PaintMinimised made.
    Win32User(Driver& driver, PaintAttemptSeen* paint) : d_(driver), paint_(paint) {}
    void Click(int controlId) override { d_.Click(controlId); }
    void Press(scenario::Key key) override {
        d_.PressKey(key == scenario::Key::kEscape ? VK_ESCAPE : key == scenario::Key::kEnter ? VK_RETURN : VK_F1);
    }
    void PostCommand(int id) override { PostMessageW(d_.Dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    bool SendInitDialog(intptr_t lParam) override {
        DWORD_PTR answer = 0;
        return SendMessageTimeoutW(d_.Dialog(), WM_INITDIALOG, 0, lParam, SMTO_ABORTIFHUNG, 5000, &answer) != 0;
    }
    void PostInitDialog(intptr_t lParam) override { PostMessageW(d_.Dialog(), WM_INITDIALOG, 0, lParam); }
    bool Until(const std::function<bool()>& done) override { return d_.Until(done); }
    int FocusId() override {
        const HWND focus = d_.Focus();
        return focus != nullptr && IsChild(d_.Dialog(), focus) ? GetDlgCtrlID(focus) : 0;
    }
    int Check(int controlId) override { return d_.Check(controlId); }
    std::size_t BoxesSeen() override { return d_.boxes.size(); }
    bool NoBoxOpen() override { return d_.NoBoxOpen(); }
    bool ClickAndActInItsWait(int controlId, const scenario::Steps& during) override {
        d_.Click(controlId);
        during(*this);
        return true;
    }
    bool Closed() override { return IsWindowVisible(d_.Dialog()) == FALSE; }
    scenario::Box ControlBox(int controlId) override {
        const RECT rect = ClientRectOf(d_.Dialog(), GetDlgItem(d_.Dialog(), controlId));
        return {rect.left, rect.top, rect.right, rect.bottom};
    }
    scenario::Box DialogUnitsToPixels(scenario::Box units) override {
        RECT rect = {units.left, units.top, units.right, units.bottom};
        MapDialogRect(d_.Dialog(), &rect);
        return {rect.left, rect.top, rect.right, rect.bottom};
    }
    bool IconSet() override {
        DWORD_PTR big = 0;
        DWORD_PTR small = 0;
        SendMessageTimeoutW(d_.Dialog(), WM_GETICON, ICON_BIG, 0, SMTO_ABORTIFHUNG, 5000, &big);
        SendMessageTimeoutW(d_.Dialog(), WM_GETICON, ICON_SMALL, 0, SMTO_ABORTIFHUNG, 5000, &small);
        return big != 0 && big == small;
    }
    void PaintMinimised() override {
        PaintAttemptSeen seen;
        PaintMinimisedFromTheDriver(d_, seen);
        if (paint_ != nullptr) *paint_ = seen;
    }
    Driver& driver() { return d_; }

private:
    Driver& d_;
    PaintAttemptSeen* paint_;
};

// The dialog's load finds the library in a folder put in front of PATH; a run is DoModal
// with the steps on the driver's thread. While the backend lives, this program's own
// BeginPaint, EndPaint and DrawIcon are recorded (PaintCalls).
class Win32ScenarioBackend : public scenario::Backend {
public:
    Win32ScenarioBackend() {
        g_paintCalls = PaintCalls();
        g_paintAttempt.store(0);
    }
    void UseLibrary(const std::string& variant) override {
        path_.reset();
        if (variant != "absent") path_ = std::make_unique<w32test::PathInFront>(Wide(testcam::VariantDir(variant)));
    }
    scenario::Run RunModal(const std::function<intptr_t()>& modal, const scenario::Steps& steps) override {
        scenario::Run run;
        std::vector<SeenBox> boxes;
        HWND dialog = nullptr;
        run.endedBySteps = WithDriver([&] { run.result = modal(); },
                                      [&](Driver& d) {
                                          dialog = d.Dialog();
                                          Win32User user(d, &lastPaint_);
                                          steps(user);
                                      },
                                      &boxes);
        for (const SeenBox& box : boxes) run.boxes.push_back(box.text);
        run.lastBoxOwnedByTheDialog = !boxes.empty() && boxes.back().owner == dialog;
        return run;
    }
    // The caption's close command, which only Windows' dialog manager knows.
    std::vector<scenario::WayToClose> WaysToCloseOnlyHere() override {
        return {{"the caption's close command",
                 [](scenario::User& u) {
                     PostMessageW(static_cast<Win32User&>(u).driver().Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
                 },
                 IDCANCEL}};
    }
    // This program cannot count what the system holds for it; the end-to-end and soak
    // tests look at that from outside.
    void ExpectNothingHeld() override {}
    scenario::MinimisedPaint LastMinimisedPaint() override {
        scenario::MinimisedPaint paint = MinimisedPaintOf(lastPaint_);
        // (A program that imports no EndPaint ends no paint: the swap says so.)
        if (!begin_.Swapped() || !end_.Swapped() || !draw_.Swapped())
            paint.faults.push_back("this program's BeginPaint, EndPaint or DrawIcon could not be watched");
        return paint;
    }

private:
    std::unique_ptr<w32test::PathInFront> path_;
    const ImportSwap begin_{"BeginPaint", reinterpret_cast<void*>(&RecordBeginPaint)};
    const ImportSwap end_{"EndPaint", reinterpret_cast<void*>(&RecordEndPaint)};
    const ImportSwap draw_{"DrawIcon", reinterpret_cast<void*>(&RecordDrawIcon)};
    PaintAttemptSeen lastPaint_;
};

// The real dialog, except that a close that left a worker behind does not end this test
// program: it counts the request. (The end-to-end tests see the real program end.)
class ProcessKeptDlg : public CPairscopeDlg {
public:
    int processEndRequests = 0;

protected:
    void EndProcessLeavingWorkerBehind() override { ++processEndRequests; }
};

// Start's wait for the camera's previous worker runs a message loop of its own. It
// handles messages as the dialog's modal loop does, the dialog's keys too (a close
// there is a scenario of both backends, dialog_scenarios_test.cpp).
// Camera 1 streams; its worker is held inside a fetch; Start stops it and Start again
// waits for that worker. `during` acts in the wait; the hold is let go once `done`.
struct WaitingStart {
    testcam::TestCamClient& camlib;
    std::function<void(Driver&)> during;
    std::function<bool(Driver&)> done;
    std::function<void(Driver&)> after;
};

struct WaitingStartSeen {
    bool ended = false;
    INT_PTR result = 0;
    bool doneInTheWait = false;
    std::vector<testcam::Call> callsFromTheWait;  // the dialog thread's, from the second Start on
    std::vector<SeenBox> boxes;
    int processEndRequests = 0;
};

WaitingStartSeen ActDuringStartsWait(const WaitingStart& run) {
    ProcessKeptDlg dlg;
    WaitingStartSeen seen;
    const uint64_t dialogThread = run.camlib.CurrentThreadId();
    std::size_t callsBefore = 0;
    seen.ended = WithDriver([&] { seen.result = dlg.DoModal(); },
                            [&](Driver& d) {
                                d.Click(IDC_START1);
                                run.camlib.HoldNextGetImage(0);
                                if (!run.camlib.WaitUntilHeld()) return;
                                d.Click(IDC_START1);  // stop; the worker stays inside the fetch
                                const testcam::Call stop = {"QUELT_StopCam", {0}, 0};
                                if (!d.Until([&] {
                                        const std::vector<testcam::Call> calls = run.camlib.Calls();
                                        return !calls.empty() && calls.back() == stop;
                                    }))
                                    return;
                                callsBefore = run.camlib.Calls().size();
                                // Queued behind the Start, so handled by its wait or not at all.
                                d.Click(IDC_START1);  // waits for the held worker
                                run.during(d);
                                seen.doneInTheWait = d.Until([&] { return run.done(d); });
                                run.camlib.ReleaseHeld();
                                if (run.after) run.after(d);
                            },
                            &seen.boxes);
    run.camlib.ReleaseHeld();
    const std::vector<testcam::Call> calls = run.camlib.Calls();
    for (std::size_t i = callsBefore; i < calls.size(); ++i) {
        if (calls[i].thread == dialogThread) seen.callsFromTheWait.push_back(calls[i]);
    }
    seen.processEndRequests = dlg.processEndRequests;
    return seen;
}

TEST(PairscopeDialogUnderWine, TabMovesTheFocusDuringStartsWait) {
    testcam::TestCamClient camlib;
    ASSERT_TRUE(camlib.Open(testcam::VariantPath("complete")));
    camlib.Reset();
    w32test::PathInFront path(Wide(testcam::VariantDir("complete")));
    HWND start1 = nullptr;
    const WaitingStartSeen seen = ActDuringStartsWait(
        {camlib,
         [&](Driver& d) {
             start1 = GetDlgItem(d.Dialog(), IDC_START1);
             d.PressKey(VK_TAB);
         },
         // Another of the dialog's controls: a refusal box would take the focus too.
         [&](Driver& d) {
             const HWND focus = d.Focus();
             return focus != start1 && IsChild(d.Dialog(), focus);
         },
         [](Driver& d) { d.Click(IDCANCEL); }});
    EXPECT_TRUE(seen.doneInTheWait) << "Tab did not move the focus off Start during the wait";
    EXPECT_TRUE(seen.ended);
}

// Closing while the camera library misbehaves in ways that only Windows' own machinery
// shows: the close ends within the call bound plus room for a loaded machine and
// for Wine, whose own window teardown has been seen to take up to 2 s more while a
// thread holds the loader. The margin, like every ceiling here, grows with
// PAIRSCOPE_TIME_SCALE; the test libraries hold out for 25 s, so a close that waits for
// them still fails.
// Each case loads its own variant; a variant's module stays loaded for good once a
// worker has been left behind with it, and a plain-name load would find that module
// again, so the case that leaves one behind comes last in this program.
constexpr std::chrono::milliseconds kCloseMargin{2500};
ULONGLONG CloseCeilingMs() {
    return control::kLibraryCallBoundMs + static_cast<ULONGLONG>(testwait::Ceiling(kCloseMargin).count());
}

struct CloseTiming {
    INT_PTR result = 0;
    bool ended = false;
    ULONGLONG tookMs = 0;
    int processEndRequests = 0;
};


// Starts camera 1, waits for its worker's first fetch, clicks Exit and measures from
// the click to the end of DoModal (the teardown included). `afterModal` runs on the
// dialog's thread right after DoModal.
CloseTiming StreamThenClose(testcam::TestCamClient& camlib, const std::function<void()>& afterModal) {
    ProcessKeptDlg dlg;
    CloseTiming timing;
    std::atomic<ULONGLONG> clickedAt{0};
    std::vector<SeenBox> boxes;
    timing.ended = WithDriver(
        [&] {
            timing.result = dlg.DoModal();
            const ULONGLONG returnedAt = GetTickCount64();
            afterModal();
            timing.tookMs = returnedAt - clickedAt.load();
        },
        [&](Driver& d) {
            d.Click(IDC_START1);
            camlib.HoldNextGetImage(0);
            if (camlib.WaitUntilHeld()) camlib.ReleaseHeld();
            clickedAt.store(GetTickCount64());
            d.Click(IDCANCEL);
        },
        &boxes);
    EXPECT_TRUE(boxes.empty());
    timing.processEndRequests = dlg.processEndRequests;
    return timing;
}

TEST(PairscopeTeardownUnderWine, ClosingEndsInTimeWhileTheLibrarysWindowPostsToItself) {
    testcam::TestCamClient camlib;
    ASSERT_TRUE(camlib.Open(testcam::VariantPath("self_posting")));
    camlib.Reset();
    w32test::PathInFront path(Wide(testcam::VariantDir("self_posting")));
    const CloseTiming timing = StreamThenClose(camlib, [] {});
    EXPECT_TRUE(timing.ended);
    EXPECT_EQ(timing.result, IDCANCEL);
    EXPECT_LT(timing.tookMs, CloseCeilingMs());
    EXPECT_EQ(timing.processEndRequests, 0) << "every worker ended: the process ends as usual";
    const std::vector<testcam::Call> calls = camlib.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().entry, "ExitQueltCam") << camlib.LogText();
}

TEST(PairscopeTeardownUnderWine, ClosingLeavesAWorkerWhoseThreadEndHangsBehindInTime) {
    testcam::TestCamClient camlib;
    ASSERT_TRUE(camlib.Open(testcam::VariantPath("block_detach")));
    camlib.Reset();
    w32test::PathInFront path(Wide(testcam::VariantDir("block_detach")));
    int32_t inDetach = -1;
    // Released right after the close, before any other thread of this program ends: the
    // blocked thread end holds the loader, which every thread's end waits for.
    const CloseTiming timing = StreamThenClose(camlib, [&] {
        inDetach = camlib.ThreadsInDetach();
        camlib.ReleaseThreadDetach();
    });
    EXPECT_TRUE(timing.ended);
    EXPECT_EQ(timing.result, IDCANCEL);
    EXPECT_LT(timing.tookMs, CloseCeilingMs());
    EXPECT_EQ(inDetach, 1) << "the worker was left behind in its thread's end";
    EXPECT_EQ(timing.processEndRequests, 1);
    for (const testcam::Call& call : camlib.Calls()) EXPECT_NE(call.entry, "ExitQueltCam");
    const auto deadline = testwait::DeadlineAfter(kGiveUp);
    while (camlib.ThreadsInDetach() != 0 && !testwait::Passed(deadline)) Sleep(kPollMs);
}

}  // namespace

std::unique_ptr<scenario::Backend> scenario::MakeBackend() { return std::make_unique<Win32ScenarioBackend>(); }
