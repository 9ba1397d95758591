// pairscope_driver: drives a running Pairscope dialog from outside, for the demo and the
// end-to-end test. It runs its command-line words as a list of commands, in order, in
// one process (starting a Windows process under Wine costs time), prints one
// machine-readable line per result and stops at the first failure.
//
// A control <id> is written by its name in res/resource.h (IDC_START1, IDC_CAMERA2...),
// the one place the dialog's ids are numbered, or as IDOK and IDCANCEL, the dialog
// manager's own ids (Exit is IDCANCEL); `dialog` names the dialog window itself where a
// command takes it.
//
//   wait-window [seconds]        wait for the visible main dialog: class #32770, caption
//                                "Pairscope", holding the pane control IDC_CAMERA1
//                                -> "window hwnd=0x... pid=N"
//   click <id>                   post BM_CLICK to control <id> (a posted click, so a
//                                handler that opens a modal box cannot block us)
//   check <id>                   -> "check <id> <BM_GETCHECK answer>"
//   wait-check <id> <state> [seconds]  wait until control <id> answers <state>
//   rect <id>                    screen rectangle of control <id> (or the dialog)
//                                -> "rect <id> left top right bottom"
//   pane <id> <file.ppm>         copy what control <id> shows on the screen into a
//                                binary PPM, rows top to bottom -> "pane <id> W H file"
//                                (dialog: the whole window, frame and caption too)
//   activate [seconds]           make the dialog the foreground window, its frame drawn
//                                as the active window's
//                                -> "active hwnd=0x..."
//   msgbox [seconds]             wait for a message box (a #32770 window that is not the
//                                main dialog) -> "msgbox caption=\"...\" text=\"...\""
//   msgbox-ok                    press OK on the message box found last (or the first
//                                one there is)
//   msgboxes                     -> "msgboxes <number of message boxes showing now>"
//   press <id>                   a click as a hand makes it: only on an enabled dialog with
//                                no message box open (a posted click reaches a button of
//                                a disabled dialog, which no mouse can), else an error
//   close                        click Exit (IDCANCEL)
//   wait-hidden [seconds]        wait until the dialog found last no longer shows (hidden,
//                                destroyed, or its process ended) -> "hidden"
//   wait-gone [seconds]          wait until the dialog's window no longer exists (not
//                                just hidden: destroyed, or its process ended)
//                                -> "gone"
//   wait-exit [seconds]          wait until the dialog's process has ended
//                                -> "exited code=N"
//   foreign <what>               what a stray program on the desktop may do to the dialog:
//                                send-destroy, send-ncdestroy (SendMessage WM_DESTROY,
//                                WM_NCDESTROY, returning once the dialog has handled it),
//                                post-destroy, post-ncdestroy (PostMessage, returning at
//                                once), user-data (write DWLP_USER), property (set the
//                                window property "Pairscope.DialogProc"), each with a
//                                value no program of ours would hold
//                                -> "foreign <what> done=<1 when the system did it, else 0>"
//   wait-line <file> <text> <n> [seconds]
//                                wait until the file (a Windows path; a test library's
//                                trace) holds n lines that begin with <text>; a message
//                                box that shows meanwhile ends the wait at once with an
//                                error that quotes it -> "lines <n> <text>"
//   sleep <milliseconds>         pause (pacing for the demo, never a check)
//   repeat <n> <commands...> end run the commands n times (the soak's cycles, in one
//                                process)
//
// With the "soak" variant of the test camera library (tests/support/soak_probe.h):
//   wait-count <what> <device> <n> [seconds]
//                                wait until the library has counted n more calls of
//                                <what> (start, stop, resolution, image, drawn) for
//                                device 0 or 1 than when the last click was posted
//   probe idle|streaming [seconds]
//                                have the library measure the process once no worker is
//                                mid-pass -> "probe mode=... handles=N threads=N
//                                workers=N workingset_kb=N peak_workingset_kb=N
//                                heap_blocks=N heap_kb=N
//                                <kind>=N... drawn=N,N"
//                                (the kinds of GDI and USER resources the program holds,
//                                those it imports the calls of)
//
// Exit status: 0 when every command succeeded, 1 on a failed command, 2 on a timeout.
// A failure prints "error <what>" or "timeout <what>" as its line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resource.h"
#include "soak_probe.h"
#include "window_text.h"

namespace {

// Any control only the main dialog holds tells it from a message box.
constexpr int kPaneControl = IDC_CAMERA1;
// Stands for the dialog window itself in the commands that take a control.
constexpr int kDialogItself = 0;

struct NamedControl {
    const char* name;
    int id;
};

#define PAIRSCOPE_NAMED(id) {#id, id}
constexpr NamedControl kNamedControls[] = {
    {"dialog", kDialogItself},
    PAIRSCOPE_NAMED(IDC_CAMERA1),    PAIRSCOPE_NAMED(IDC_CAMERA2),    PAIRSCOPE_NAMED(IDC_START1),
    PAIRSCOPE_NAMED(IDC_START2),     PAIRSCOPE_NAMED(IDC_QVGA1),      PAIRSCOPE_NAMED(IDC_VGA1),
    PAIRSCOPE_NAMED(IDC_QVGA2),      PAIRSCOPE_NAMED(IDC_VGA2),       PAIRSCOPE_NAMED(IDC_DEPTHMAP1),
    PAIRSCOPE_NAMED(IDC_DEPTHMAP2),  PAIRSCOPE_NAMED(IDC_DEPTHONLY1), PAIRSCOPE_NAMED(IDC_DEPTHONLY2),
    PAIRSCOPE_NAMED(IDOK),           PAIRSCOPE_NAMED(IDCANCEL),
};
#undef PAIRSCOPE_NAMED
constexpr double kDefaultTimeoutSeconds = 30.0;
constexpr DWORD kPollMs = 50;
// The soak's waits for the library's counts come thousands of times a run.
constexpr DWORD kCountPollMs = 2;
constexpr UINT kTextTimeoutMs = 2000;

struct Failure {
    int status;
    std::string line;
};

HWND g_dialog = nullptr;
DWORD g_dialogPid = 0;  // kept once found, so wait-exit works after the window is gone
HANDLE g_dialogProcess = nullptr;
HWND g_msgbox = nullptr;
// The soak probe's block in the dialog's process, and the counts at the last click.
TestCamSoakBlock* g_soak = nullptr;
DWORD g_soakPid = 0;
LONG g_countsAtClick[TESTCAM_COUNTS][2] = {};

void Say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& what) { throw Failure{1, "error " + what}; }
[[noreturn]] void TimeOut(const std::string& what) { throw Failure{2, "timeout " + what}; }

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

// Quotes a text for a result line: backslash and double quote escaped, line breaks as \n.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        if (ch == '\r') continue;
        if (ch == '\n') {
            out += "\\n";
            continue;
        }
        out += ch;
    }
    return out + "\"";
}

std::string Hex(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

std::wstring ClassOf(HWND hwnd) { return wintext::ClassOf(hwnd); }

// A window's text read with a timeout, so a busy owner cannot hang the driver.
std::wstring TextOf(HWND hwnd) { return wintext::TextOf(hwnd, kTextTimeoutMs); }

bool IsDialogClass(HWND hwnd) { return ClassOf(hwnd) == L"#32770"; }

bool IsMainDialog(HWND hwnd) {
    return IsDialogClass(hwnd) && GetDlgItem(hwnd, kPaneControl) != nullptr && TextOf(hwnd) == L"Pairscope";
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    return all;
}

HWND FindMainDialog() {
    for (HWND hwnd : TopLevelWindows())
        if (IsWindowVisible(hwnd) && IsMainDialog(hwnd)) return hwnd;
    return nullptr;
}

std::vector<HWND> FindMessageBoxes() {
    std::vector<HWND> boxes;
    for (HWND hwnd : TopLevelWindows())
        if (IsWindowVisible(hwnd) && IsDialogClass(hwnd) && GetDlgItem(hwnd, kPaneControl) == nullptr)
            boxes.push_back(hwnd);
    return boxes;
}

double Seconds(const std::vector<std::string>& args, std::size_t& i) {
    if (i < args.size()) {
        char* end = nullptr;
        const double value = std::strtod(args[i].c_str(), &end);
        if (end != args[i].c_str() && *end == '\0') {
            ++i;
            return value;
        }
    }
    return kDefaultTimeoutSeconds;
}

std::string Next(const std::vector<std::string>& args, std::size_t& i, const char* what) {
    if (i >= args.size()) Fail(std::string("missing ") + what);
    return args[i++];
}

// A control named as in res/resource.h; a number is refused, so that no script keeps a
// copy of the numbering.
struct ControlArg {
    int id;
    std::string name;
};

ControlArg ControlId(const std::vector<std::string>& args, std::size_t& i) {
    const std::string name = Next(args, i, "control name");
    for (const NamedControl& control : kNamedControls)
        if (name == control.name) return ControlArg{control.id, name};
    Fail("unknown control " + name + " (a name from res/resource.h, or dialog)");
}

int IntArg(const std::vector<std::string>& args, std::size_t& i, const char* what) {
    const std::string text = Next(args, i, what);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0') Fail(std::string("bad ") + what + " " + text);
    return static_cast<int>(value);
}

// Polls `ready` every `pollMs` (50 ms unless said) until it answers true or `seconds`
// pass.
template <typename Ready>
bool WaitFor(double seconds, Ready ready, DWORD pollMs = kPollMs) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    for (;;) {
        if (ready()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(pollMs);
    }
}

void Remember(HWND dialog) {
    g_dialog = dialog;
    if (dialog == nullptr) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    if (pid == g_dialogPid && g_dialogProcess != nullptr) return;
    if (g_dialogProcess != nullptr) CloseHandle(g_dialogProcess);
    g_dialogPid = pid;
    // Opened now, while the process surely exists: a close may end it before wait-exit
    // comes to look, and the handle still tells its end and exit code then.
    g_dialogProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

HWND Dialog() {
    if (g_dialog != nullptr && IsWindow(g_dialog)) return g_dialog;
    Remember(FindMainDialog());
    if (g_dialog == nullptr) Fail("no Pairscope dialog");
    return g_dialog;
}

HWND Control(const ControlArg& control) {
    if (control.id == kDialogItself) return Dialog();
    HWND hwnd = GetDlgItem(Dialog(), control.id);
    if (hwnd == nullptr) Fail("no control " + control.name);
    return hwnd;
}

LRESULT CheckState(HWND control) {
    DWORD_PTR state = 0;
    if (!SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kTextTimeoutMs, &state))
        Fail("BM_GETCHECK did not answer");
    return static_cast<LRESULT>(state);
}

void WaitWindow(double seconds) {
    if (!WaitFor(seconds, [] {
            Remember(FindMainDialog());
            return g_dialog != nullptr;
        }))
        TimeOut("wait-window");
    Say("window hwnd=" + Hex(g_dialog) + " pid=" + std::to_string(g_dialogPid));
}

void RememberCountsAtClick();

void Click(const ControlArg& control) {
    RememberCountsAtClick();
    if (!PostMessageW(Control(control), BM_CLICK, 0, 0)) Fail("could not post a click to " + control.name);
    Say("clicked " + control.name);
}

// Makes the dialog the foreground window and has its frame drawn as the active
// window's. Windows sends WM_NCACTIVATE to the window that becomes active; Wine on a
// bare X server does not always, and the caption would keep the inactive colours.
void Activate(double seconds) {
    HWND dialog = Dialog();
    if (!WaitFor(seconds, [dialog] {
            if (GetForegroundWindow() == dialog) return true;
            SetForegroundWindow(dialog);
            return false;
        }))
        TimeOut("activate");
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(dialog, WM_NCACTIVATE, TRUE, 0, SMTO_ABORTIFHUNG, kTextTimeoutMs,
                             &ignored))
        Fail("WM_NCACTIVATE did not answer");
    Say("active hwnd=" + Hex(dialog));
}

void Rect(const ControlArg& control) {
    RECT rc;
    if (!GetWindowRect(Control(control), &rc)) Fail("no rectangle for " + control.name);
    Say("rect " + control.name + " " + std::to_string(rc.left) + " " + std::to_string(rc.top) +
        " " + std::to_string(rc.right) + " " + std::to_string(rc.bottom));
}

// Copies the control's rectangle from the screen into a top-down 24-bit DIB section and
// writes it as a binary PPM (RGB, rows top to bottom).
void Pane(const ControlArg& control, const std::string& file) {
    RECT rc;
    if (!GetWindowRect(Control(control), &rc)) Fail("no rectangle for " + control.name);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (width <= 0 || height <= 0) Fail("empty control " + control.name);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memory != nullptr && dib != nullptr) {
        HGDIOBJ old = SelectObject(memory, dib);
        copied = BitBlt(memory, 0, 0, width, height, screen, rc.left, rc.top, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, old);
    }
    std::string failure;
    if (!copied) {
        failure = "could not copy the screen";
    } else {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) {
            failure = "cannot write " + file;
        } else {
            std::fprintf(out, "P6\n%d %d\n255\n", width, height);
            const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
            std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
            for (int y = 0; y < height; ++y) {
                const unsigned char* src = static_cast<const unsigned char*>(bits) + y * stride;
                for (int x = 0; x < width; ++x) {
                    row[3 * x + 0] = src[3 * x + 2];
                    row[3 * x + 1] = src[3 * x + 1];
                    row[3 * x + 2] = src[3 * x + 0];
                }
                std::fwrite(row.data(), 1, row.size(), out);
            }
            if (std::fclose(out) != 0) failure = "cannot write " + file;
        }
    }
    if (dib != nullptr) DeleteObject(dib);
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!failure.empty()) Fail(failure);
    Say("pane " + control.name + " " + std::to_string(width) + " " + std::to_string(height) +
        " " + file);
}

// Reads the box's caption and text; false while its thread does not answer yet (a box
// shows before its thread next asks for a message, and a thread that has not asked
// for some seconds, as on a slow machine, counts as hung and is not asked at all) or
// while its text is still empty.
bool ReadMessageBox(HWND box, std::string* caption, std::string* text) {
    std::wstring title;
    if (!wintext::ReadText(box, &title, kTextTimeoutMs)) return false;
    text->clear();
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") != 0) continue;
        std::wstring part;
        if (!wintext::ReadText(child, &part, kTextTimeoutMs)) return false;
        if (part.empty()) continue;
        if (!text->empty()) *text += "\n";
        *text += Utf8(part);
    }
    *caption = Utf8(title);
    return !text->empty();
}

void WaitMessageBox(double seconds) {
    std::string caption;
    std::string text;
    if (!WaitFor(seconds, [&] {
            const std::vector<HWND> boxes = FindMessageBoxes();
            g_msgbox = boxes.empty() ? nullptr : boxes.front();
            return g_msgbox != nullptr && ReadMessageBox(g_msgbox, &caption, &text);
        }))
        TimeOut("msgbox");
    Say("msgbox caption=" + Quoted(caption) + " text=" + Quoted(text));
}

void MessageBoxOk() {
    if (g_msgbox == nullptr || !IsWindow(g_msgbox)) {
        const std::vector<HWND> boxes = FindMessageBoxes();
        if (boxes.empty()) Fail("no message box");
        g_msgbox = boxes.front();
    }
    HWND ok = GetDlgItem(g_msgbox, IDOK);
    if (ok == nullptr) Fail("message box without OK");
    if (!PostMessageW(ok, BM_CLICK, 0, 0)) Fail("could not press OK");
    g_msgbox = nullptr;
    Say("msgbox-ok");
}

void WaitExit(double seconds) {
    if (g_dialogPid == 0) Dialog();
    HANDLE process = g_dialogProcess;
    if (process == nullptr) Fail("cannot open process " + std::to_string(g_dialogPid));
    const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(seconds * 1000.0));
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (waited != WAIT_OBJECT_0) TimeOut("wait-exit");
    Say("exited code=" + std::to_string(code));
}

void WaitHidden(double seconds) {
    const HWND dialog = Dialog();
    if (!WaitFor(seconds, [dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }))
        TimeOut("wait-hidden");
    Say("hidden");
}

void WaitGone(double seconds) {
    const HWND dialog = Dialog();
    if (!WaitFor(seconds, [dialog] { return !IsWindow(dialog); })) TimeOut("wait-gone");
    Say("gone");
}


// ---- The soak probe -------------------------------------------------------------------

// The probe's block in the dialog's process, opened once per process; null without the
// soak variant of the test library (or before it was initialised).
TestCamSoakBlock* SoakBlock() {
    Dialog();
    if (g_soak != nullptr && g_soakPid == g_dialogPid) return g_soak;
    wchar_t name[64];
    std::swprintf(name, 64, TESTCAM_SOAK_BLOCK_NAME, static_cast<unsigned long>(g_dialogPid));
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr) return nullptr;
    g_soak = static_cast<TestCamSoakBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TestCamSoakBlock)));
    g_soakPid = g_dialogPid;
    return g_soak;
}

TestCamSoakBlock& NeedSoakBlock() {
    TestCamSoakBlock* block = SoakBlock();
    if (block == nullptr) Fail("no soak probe in the dialog's process (the soak variant of the test library)");
    return *block;
}

// Before the library's first InitQueltCam there is no block yet, and nothing counted.
void RememberCountsAtClick() {
    const TestCamSoakBlock* block = SoakBlock();
    for (int what = 0; what < TESTCAM_COUNTS; ++what)
        for (int device = 0; device < 2; ++device)
            g_countsAtClick[what][device] = block != nullptr ? block->counts[what][device] : 0;
}

int CountKind(const std::string& what) {
    static const char* const names[TESTCAM_COUNTS] = {"start", "stop", "resolution", "image", "drawn"};
    for (int i = 0; i < TESTCAM_COUNTS; ++i)
        if (what == names[i]) return i;
    Fail("unknown count " + what + " (start, stop, resolution, image or drawn)");
}

void WaitCount(const std::string& what, int device, int more, double seconds) {
    const int kind = CountKind(what);
    if (device != 0 && device != 1) Fail("device must be 0 or 1");
    const LONG target = g_countsAtClick[kind][device] + more;
    // The block may come only with the click waited for (the first Start initialises
    // the library).
    TestCamSoakBlock* block = nullptr;
    if (!WaitFor(seconds, [&] {
            block = SoakBlock();
            return block != nullptr && block->counts[kind][device] >= target;
        }, kCountPollMs))
        TimeOut("wait-count " + what + " " + std::to_string(device) + " " + std::to_string(more) + " (have " +
                std::to_string(block != nullptr ? block->counts[kind][device] - g_countsAtClick[kind][device] : 0) + ")");
    Say("count " + what + " " + std::to_string(device) + " " + std::to_string(block->counts[kind][device]));
}

HANDLE OpenSoakEvent(const wchar_t* format) {
    wchar_t name[64];
    std::swprintf(name, 64, format, static_cast<unsigned long>(g_dialogPid));
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
    if (event == nullptr) Fail("no soak probe event");
    return event;
}

void Probe(const std::string& modeName, double seconds) {
    LONG mode = TESTCAM_SOAK_IDLE;
    if (modeName == "streaming")
        mode = TESTCAM_SOAK_STREAMING;
    else if (modeName != "idle")
        Fail("probe mode must be idle or streaming");
    TestCamSoakBlock& block = NeedSoakBlock();
    const HANDLE ask = OpenSoakEvent(TESTCAM_SOAK_ASK_NAME);
    const LONG before = block.probes;
    block.askMode = mode;
    block.askWaitMs = static_cast<LONG>(seconds * 1000.0);
    SetEvent(ask);
    // The probe's own wait for the workers is bounded by the same time; a little more
    // for the measuring.
    const bool answered = WaitFor(seconds + 10.0, [&] { return block.probes != before; }, kCountPollMs);
    CloseHandle(ask);
    if (!answered) TimeOut("probe");
    static const char* const heldNames[] = TESTCAM_HELD_NAMES;
    std::string line = "probe mode=" + modeName + " handles=" + std::to_string(block.handles) +
                       " threads=" + std::to_string(block.threads) + " workers=" + std::to_string(block.workersLeft) +
                       " workingset_kb=" + std::to_string(block.workingSetKb) +
                       " peak_workingset_kb=" + std::to_string(block.peakWorkingSetKb) +
                       " heap_blocks=" + std::to_string(block.heapBlocks) + " heap_kb=" + std::to_string(block.heapKb);
    for (int kind = 0; kind < TESTCAM_HELD_KINDS; ++kind)
        if (block.heldCounted[kind]) line += std::string(" ") + heldNames[kind] + "=" + std::to_string(block.heldAtProbe[kind]);
    line += " drawn=" + std::to_string(block.counts[TESTCAM_COUNT_DRAWN][0]) + "," +
            std::to_string(block.counts[TESTCAM_COUNT_DRAWN][1]);
    Say(line);
}

// Lines of the file that begin with `text`; 0 while the file does not exist.
int LinesBeginningWith(const std::string& file, const std::string& text) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return 0;
    int count = 0;
    bool lineStart = true;
    std::size_t matched = 0;
    for (int ch; (ch = std::fgetc(in)) != EOF;) {
        if (ch == '\n') {
            lineStart = true;
            matched = 0;
            continue;
        }
        if (!lineStart) continue;
        if (static_cast<char>(ch) == text[matched]) {
            if (++matched == text.size()) {
                ++count;
                lineStart = false;
            }
        } else {
            lineStart = false;
        }
    }
    std::fclose(in);
    return count;
}

void WaitLines(const std::string& file, const std::string& text, int count, double seconds) {
    if (text.empty()) Fail("wait-line needs a text");
    std::string boxText;
    int have = 0;
    const bool done = WaitFor(seconds, [&] {
        have = LinesBeginningWith(file, text);
        if (have >= count) return true;
        const std::vector<HWND> boxes = FindMessageBoxes();
        std::string caption;
        if (!boxes.empty() && ReadMessageBox(boxes.front(), &caption, &boxText)) return true;
        boxText.clear();
        return false;
    });
    if (!boxText.empty()) Fail("wait-line: a message box is open: " + Quoted(boxText));
    if (!done) TimeOut("wait-line " + text + " (have " + std::to_string(have) + ")");
    Say("lines " + std::to_string(have) + " " + text);
}

// A hand's click: the dialog enabled and no box open, as a mouse needs them.
void Press(const ControlArg& control) {
    const std::vector<HWND> boxes = FindMessageBoxes();
    if (!boxes.empty()) {
        std::string caption, text;
        ReadMessageBox(boxes.front(), &caption, &text);
        Fail("press " + control.name + ": a message box is open: " + Quoted(text));
    }
    if (!IsWindowEnabled(Dialog())) Fail("press " + control.name + ": the dialog is disabled");
    Click(control);
}

// Writes into the dialog's window or sends it a message as any program on the desktop
// may. The value written is an address in the kernel's half of a 32-bit process, and not
// a canonical address in a 64-bit one: a call through it, or a read of an object there,
// fails at once.
void Foreign(const std::string& what) {
    const HWND dialog = Dialog();
    const LONG_PTR garbage = static_cast<LONG_PTR>(static_cast<ULONG_PTR>(0x8BADF00D8BADF00Dull));
    bool done = false;
    if (what == "send-destroy" || what == "send-ncdestroy") {
        DWORD_PTR answer = 0;
        done = SendMessageTimeoutW(dialog, what == "send-destroy" ? WM_DESTROY : WM_NCDESTROY, 0, 0,
                                   SMTO_ABORTIFHUNG, kTextTimeoutMs, &answer) != 0;
    } else if (what == "post-destroy" || what == "post-ncdestroy") {
        done = PostMessageW(dialog, what == "post-destroy" ? WM_DESTROY : WM_NCDESTROY, 0, 0) != FALSE;
    } else if (what == "user-data") {
        SetWindowLongPtrW(dialog, DWLP_USER, garbage);
        done = GetWindowLongPtrW(dialog, DWLP_USER) == garbage;
    } else if (what == "property") {
        done = SetPropW(dialog, L"Pairscope.DialogProc", reinterpret_cast<HANDLE>(garbage)) != FALSE &&
               GetPropW(dialog, L"Pairscope.DialogProc") == reinterpret_cast<HANDLE>(garbage);
    } else {
        Fail("unknown foreign action " + what);
    }
    Say("foreign " + what + " done=" + (done ? "1" : "0"));
}

// The words from `i` up to the "end" that closes a repeat (repeats may nest).
std::vector<std::string> RepeatBody(const std::vector<std::string>& args, std::size_t& i) {
    std::vector<std::string> body;
    int depth = 1;
    while (i < args.size()) {
        const std::string& word = args[i++];
        if (word == "repeat") ++depth;
        if (word == "end" && --depth == 0) return body;
        body.push_back(word);
    }
    Fail("repeat without end");
}

void Run(const std::vector<std::string>& args);

void Run(const std::vector<std::string>& args) {
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string command = args[i++];
        if (command == "wait-window") {
            WaitWindow(Seconds(args, i));
        } else if (command == "click") {
            Click(ControlId(args, i));
        } else if (command == "check") {
            const ControlArg control = ControlId(args, i);
            Say("check " + control.name + " " + std::to_string(CheckState(Control(control))));
        } else if (command == "wait-check") {
            const ControlArg control = ControlId(args, i);
            const int state = IntArg(args, i, "check state");
            HWND hwnd = Control(control);
            if (!WaitFor(Seconds(args, i), [&] { return CheckState(hwnd) == state; }))
                TimeOut("wait-check " + control.name);
            Say("check " + control.name + " " + std::to_string(state));
        } else if (command == "activate") {
            Activate(Seconds(args, i));
        } else if (command == "rect") {
            Rect(ControlId(args, i));
        } else if (command == "pane") {
            const ControlArg control = ControlId(args, i);
            Pane(control, Next(args, i, "file"));
        } else if (command == "msgbox") {
            WaitMessageBox(Seconds(args, i));
        } else if (command == "msgbox-ok") {
            MessageBoxOk();
        } else if (command == "msgboxes") {
            Say("msgboxes " + std::to_string(FindMessageBoxes().size()));
        } else if (command == "close") {
            Click(ControlArg{IDCANCEL, "IDCANCEL"});
        } else if (command == "wait-hidden") {
            WaitHidden(Seconds(args, i));
        } else if (command == "wait-gone") {
            WaitGone(Seconds(args, i));
        } else if (command == "wait-exit") {
            WaitExit(Seconds(args, i));
        } else if (command == "press") {
            Press(ControlId(args, i));
        } else if (command == "wait-count") {
            const std::string what = Next(args, i, "count");
            const int device = IntArg(args, i, "device");
            const int more = IntArg(args, i, "count");
            WaitCount(what, device, more, Seconds(args, i));
        } else if (command == "probe") {
            const std::string mode = Next(args, i, "probe mode");
            Probe(mode, Seconds(args, i));
        } else if (command == "repeat") {
            const int times = IntArg(args, i, "repeat count");
            const std::vector<std::string> body = RepeatBody(args, i);
            for (int n = 0; n < times; ++n) Run(body);
        } else if (command == "foreign") {
            Foreign(Next(args, i, "foreign action"));
        } else if (command == "wait-line") {
            const std::string file = Next(args, i, "file");
            const std::string text = Next(args, i, "text");
            const int count = IntArg(args, i, "line count");
            WaitLines(file, text, count, Seconds(args, i));
        } else if (command == "sleep") {
            Sleep(static_cast<DWORD>(IntArg(args, i, "milliseconds")));
        } else {
            Fail("unknown command " + command);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        Say("error usage: pairscope_driver <command> [arguments] [<command> ...]");
        return 1;
    }
    try {
        Run(args);
    } catch (const Failure& failure) {
        Say(failure.line);
        return failure.status;
    }
    return 0;
}
