// The headless host backend of the framework: dialogs made of host windows, a message
// queue and a dispatcher that plays the parts of DialogBoxParamW, the dialog manager
// and the default window procedure that Pairscope relies on. See afx_host.h.
#include "platform/host/afx/afx_host.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "dialog_template.h"
#include "platform/afx_common/afx_backend.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "resource.h"

namespace afx {
namespace host {
namespace {

constexpr uint32_t kDsAbsAlign = 0x0001;
constexpr uint32_t kDsCenter = 0x0800;
constexpr uint32_t kDsCenterMouse = 0x1000;
constexpr uint32_t kButtonTypeMask = 0x0000000F;
constexpr uint32_t kBsDefPushButton = 0x1;

// The framework's view of one host window.
struct WindowInfo {
    CWnd* object = nullptr;  // the window object a dialog is attached to
    HWND dialog = nullptr;   // for a control: its dialog
    int order = 0;           // for a control: its place in the template
    uint32_t style = 0;
    std::wstring text;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool iconic = false;
};

struct ModalRun {
    CDialog* dialog = nullptr;
    const dlgtpl::DialogSpec* spec = nullptr;
    HWND focus = nullptr;
    bool ended = false;
    INT_PTR result = kNoUserResult;
};

struct Message {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The icon resource 128 as the host draws it: a square of kIconColour.
struct HostIcon {
    UINT id;
};

struct State {
    std::vector<const dlgtpl::DialogSpec*> templates;
    std::map<HWND, WindowInfo> windows;
    std::vector<std::unique_ptr<ModalRun>> runs;  // innermost last
    std::deque<Message> queue;
    std::function<void(CDialog&)> driver;
    RECT workArea = kDefaultWorkArea;
    std::vector<CommonControlsRequest> commonControls;
    int restartRegistrations = 0;
};

State& TheState() {
    static State state;
    return state;
}

const HostIcon kMainIcon = {IDR_MAINFRAME};

int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

const dlgtpl::DialogSpec* FindTemplate(UINT id) {
    State& s = TheState();
    for (auto it = s.templates.rbegin(); it != s.templates.rend(); ++it) {
        if (static_cast<UINT>((*it)->id) == id) return *it;
    }
    if (static_cast<UINT>(dlgtpl::kMainDialog.id) == id) return &dlgtpl::kMainDialog;
    return nullptr;
}

ModalRun* FindRun(const CDialog& dialog) {
    for (auto& run : TheState().runs) {
        if (run->dialog == &dialog) return run.get();
    }
    return nullptr;
}

WindowInfo* FindInfo(HWND hWnd) {
    auto& windows = TheState().windows;
    const auto it = windows.find(hWnd);
    return it == windows.end() ? nullptr : &it->second;
}

RECT ScreenRectOf(HWND hWnd) { return plat::GetWindowRectScreen(hWnd); }

// The controls of a dialog in template order.
std::vector<HWND> ControlsOf(HWND dialog) {
    std::vector<std::pair<int, HWND>> found;
    for (const auto& entry : TheState().windows) {
        if (entry.second.dialog == dialog) found.emplace_back(entry.second.order, entry.first);
    }
    std::sort(found.begin(), found.end(),
              [](const std::pair<int, HWND>& a, const std::pair<int, HWND>& b) { return a.first < b.first; });
    std::vector<HWND> controls;
    for (const auto& entry : found) controls.push_back(entry.second);
    return controls;
}

bool IsPushButton(uint32_t style) {
    const uint32_t type = style & kButtonTypeMask;
    return type == dlgtpl::kBsPushButton || type == kBsDefPushButton;
}

// Unchecks the other automatic radio buttons of the radio's group: the controls from
// the group's first (the nearest WS_GROUP at or before it) up to the next WS_GROUP.
void UncheckGroupSiblings(HWND radio) {
    const WindowInfo* info = FindInfo(radio);
    const std::vector<HWND> controls = ControlsOf(info->dialog);
    const auto at = std::find(controls.begin(), controls.end(), radio);
    if (at == controls.end()) return;
    auto first = at;
    while (first != controls.begin() && (FindInfo(*first)->style & dlgtpl::kWsGroup) == 0) --first;
    for (auto it = first; it != controls.end(); ++it) {
        if (it != first && (FindInfo(*it)->style & dlgtpl::kWsGroup) != 0) break;
        if (*it != radio && (FindInfo(*it)->style & kButtonTypeMask) == dlgtpl::kBsAutoRadioButton) {
            plat::SetButtonCheck(*it, 0);
        }
    }
}

ModalRun* RunOfWindow(HWND hWnd) {
    for (auto& run : TheState().runs) {
        if (run->dialog->m_hWnd == hWnd) return run.get();
    }
    return nullptr;
}

// A button's response to a click: the automatic kinds change their check state, the
// button takes the focus, and the dialog hears BN_CLICKED.
LRESULT ClickButton(HWND button) {
    WindowInfo* info = FindInfo(button);
    if (info == nullptr || info->dialog == nullptr) return 0;
    const uint32_t type = info->style & kButtonTypeMask;
    if (type == dlgtpl::kBsGroupBox) return 0;
    if (type == dlgtpl::kBsAutoCheckBox) {
        plat::SetButtonCheck(button, plat::GetButtonCheck(button) != 0 ? 0 : 1);
    } else if (type == dlgtpl::kBsAutoRadioButton) {
        plat::SetButtonCheck(button, 1);
        UncheckGroupSiblings(button);
    }
    const HWND dialog = info->dialog;
    if (ModalRun* run = RunOfWindow(dialog)) run->focus = button;
    SendMessage(dialog, WM_COMMAND,
                MAKEWPARAM(static_cast<UINT>(plat::host::GetWindowId(button)), BN_CLICKED),
                reinterpret_cast<LPARAM>(button));
    return 0;
}

// The default window procedure, for the messages the host models.
LRESULT DefaultProcessing(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowInfo* info = FindInfo(hWnd);
    switch (message) {
        case WM_SETICON: {
            if (info == nullptr) return 0;
            HICON& slot = wParam == ICON_BIG ? info->bigIcon : info->smallIcon;
            HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            return reinterpret_cast<LRESULT>(previous);
        }
        case BM_SETCHECK:
            plat::SetButtonCheck(hWnd, static_cast<int>(wParam));
            return 0;
        case BM_GETCHECK:
            return plat::GetButtonCheck(hWnd);
        case BM_CLICK:
            return ClickButton(hWnd);
        case WM_ICONERASEBKGND:
            // The desktop behind a minimised window.
            plat::host::FillSurface(hWnd, kDesktopColour);
            return 1;
        default:
            // WM_PAINT validates, WM_DESTROY and the rest need nothing on the host.
            return 0;
    }
}

LPARAM EncodeModifiers(const Modifiers& m) {
    return (m.shift ? 1 : 0) | (m.control ? 2 : 0) | (m.alt ? 4 : 0);
}

// What the dialog manager (and the framework's F1 filter) makes of a key pressed in a
// modal dialog, decided when the key comes out of the queue, as IsDialogMessage does.
void HandleDialogKey(ModalRun& run, Key key, LPARAM modifiers) {
    HWND hDialog = run.dialog->m_hWnd;
    switch (key) {
        case Key::Escape:
            SendMessage(hDialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(plat::GetDlgItemHandle(hDialog, IDCANCEL)));
            break;
        case Key::Enter: {
            const WindowInfo* focus = FindInfo(run.focus);
            if (focus != nullptr && IsPushButton(focus->style)) {
                ClickButton(run.focus);
            } else {
                // No push button is the default one, so the default id is IDOK.
                SendMessage(hDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                            reinterpret_cast<LPARAM>(plat::GetDlgItemHandle(hDialog, IDOK)));
            }
            break;
        }
        case Key::F1: {
            if (modifiers != 0) break;  // Shift, Ctrl or Alt with F1 is not the help key
            CWinApp* app = AfxGetApp();
            HWND target = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
            SendMessage(target != nullptr ? target : hDialog, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
            break;
        }
    }
}

void Dispatch(const Message& m) {
    if (!plat::host::WindowExists(m.hWnd)) return;
    if (m.message == WM_KEYDOWN) {
        if (ModalRun* run = RunOfWindow(m.hWnd)) HandleDialogKey(*run, static_cast<Key>(m.wParam), m.lParam);
        return;
    }
    SendMessage(m.hWnd, m.message, m.wParam, m.lParam);
}

void CreateDialogWindows(CDialog& dialog, ModalRun& run) {
    State& s = TheState();
    const dlgtpl::DialogSpec& spec = *run.spec;
    // No owner, so the template's position is on the screen. The host draws no frame:
    // the window is all client area.
    const int x = DialogUnitsToPixelsX(spec.x);
    const int y = DialogUnitsToPixelsY(spec.y);
    const RECT rect = {x, y, x + DialogUnitsToPixelsX(spec.cx), y + DialogUnitsToPixelsY(spec.cy)};
    HWND hDialog = plat::host::CreateHostWindow(nullptr, 0, rect);
    WindowInfo& dialogInfo = s.windows[hDialog];
    dialogInfo.style = spec.style & ~dlgtpl::kWsVisible;  // shown once initialised
    dialogInfo.text = spec.caption != nullptr ? spec.caption : L"";
    for (int i = 0; i < spec.controlCount; ++i) {
        const dlgtpl::ControlSpec& c = spec.controls[i];
        const int cx = x + DialogUnitsToPixelsX(c.x);
        const int cy = y + DialogUnitsToPixelsY(c.y);
        const RECT controlRect = {cx, cy, cx + DialogUnitsToPixelsX(c.cx), cy + DialogUnitsToPixelsY(c.cy)};
        HWND hControl = plat::host::CreateHostWindow(hDialog, c.id, controlRect);
        WindowInfo& info = s.windows[hControl];
        info.dialog = hDialog;
        info.order = i;
        info.style = c.Style();
        info.text = c.text != nullptr ? c.text : L"";
    }
    dialog.Attach(hDialog);
    dialogInfo.object = &dialog;
}

void CentreOnWorkArea(HWND hWnd) {
    const RECT window = ScreenRectOf(hWnd);
    const RECT& work = TheState().workArea;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = work.left + ((work.right - work.left) - width) / 2;
    int y = work.top + ((work.bottom - work.top) - height) / 2;
    x = std::max(x, static_cast<int>(work.left));
    y = std::max(y, static_cast<int>(work.top));
    plat::MoveWindowTo(hWnd, RECT{x, y, x + width, y + height}, true);
}

// WM_INITDIALOG as the framework handles it: OnInitDialog, then centring of a dialog
// that the template places at 0, 0 and OnInitDialog left where it was; then the focus
// goes to the first tab stop if OnInitDialog asked for it, and the dialog shows.
void InitialiseDialog(CDialog& dialog, ModalRun& run) {
    const RECT before = ScreenRectOf(dialog.m_hWnd);
    const BOOL setFocus = dialog.OnInitDialog();
    const RECT after = ScreenRectOf(dialog.m_hWnd);
    WindowInfo* info = FindInfo(dialog.m_hWnd);
    const bool placedAtOrigin = run.spec->x == 0 && run.spec->y == 0;
    const bool centringAsked = (run.spec->style & (kDsCenter | kDsCenterMouse | kDsAbsAlign)) != 0;
    const bool moved = after.left != before.left || after.top != before.top;
    const bool shown = (info->style & dlgtpl::kWsVisible) != 0;
    if (placedAtOrigin && !centringAsked && !moved && !shown) CentreOnWorkArea(dialog.m_hWnd);
    if (setFocus) {
        for (HWND control : ControlsOf(dialog.m_hWnd)) {
            if ((FindInfo(control)->style & dlgtpl::kWsTabStop) != 0) {
                run.focus = control;
                break;
            }
        }
    }
    if ((run.spec->style & dlgtpl::kWsVisible) != 0) info->style |= dlgtpl::kWsVisible;
}

void ForgetWindowsOf(HWND hDialog) {
    auto& windows = TheState().windows;
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->first == hDialog || it->second.dialog == hDialog) {
            it = windows.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

// ---- Test controls ----------------------------------------------------------------------
void ResetAfxHostState() {
    State& s = TheState();
    s.templates.clear();
    s.windows.clear();
    s.runs.clear();
    s.queue.clear();
    s.driver = nullptr;
    s.workArea = kDefaultWorkArea;
    s.commonControls.clear();
    s.restartRegistrations = 0;
}

void AddDialogTemplate(const dlgtpl::DialogSpec& spec) { TheState().templates.push_back(&spec); }

void SetWorkArea(RECT workArea) { TheState().workArea = workArea; }
RECT GetWorkArea() { return TheState().workArea; }

int DialogUnitsToPixelsX(int x) { return MulDivRounded(x, kBaseUnitX, 4); }
int DialogUnitsToPixelsY(int y) { return MulDivRounded(y, kBaseUnitY, 8); }

void SetModalDriver(std::function<void(CDialog&)> driver) { TheState().driver = std::move(driver); }

bool BeginModal(CDialog& dialog) {
    const dlgtpl::DialogSpec* spec = FindTemplate(dialog.GetTemplateId());
    if (spec == nullptr) return false;
    auto run = std::make_unique<ModalRun>();
    run->dialog = &dialog;
    run->spec = spec;
    ModalRun& current = *run;
    TheState().runs.push_back(std::move(run));
    CreateDialogWindows(dialog, current);
    InitialiseDialog(dialog, current);
    return true;
}

bool PumpMessages(CDialog& dialog) {
    State& s = TheState();
    while (!s.queue.empty()) {
        if (HasEnded(dialog)) break;
        const Message m = s.queue.front();
        s.queue.pop_front();
        Dispatch(m);
    }
    return HasEnded(dialog);
}

bool HasEnded(const CDialog& dialog) {
    const ModalRun* run = FindRun(dialog);
    return run == nullptr || run->ended;
}

INT_PTR FinishModal(CDialog& dialog) {
    PumpMessages(dialog);
    ModalRun* run = FindRun(dialog);
    if (run == nullptr) return kNoUserResult;
    const INT_PTR result = run->ended ? run->result : kNoUserResult;
    HWND hDialog = dialog.m_hWnd;
    // The window goes: the dialog hears WM_DESTROY while its controls still exist, then
    // WM_NCDESTROY once they are gone.
    SendMessage(hDialog, WM_DESTROY);
    plat::host::DestroyHostWindow(hDialog);
    SendMessage(hDialog, WM_NCDESTROY);
    dialog.Detach();
    ForgetWindowsOf(hDialog);
    auto& runs = TheState().runs;
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const std::unique_ptr<ModalRun>& r) { return r->dialog == &dialog; }),
               runs.end());
    return result;
}

void PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TheState().queue.push_back(Message{hWnd, message, wParam, lParam});
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowInfo* info = FindInfo(hWnd);
    CWnd* object = info != nullptr ? info->object : nullptr;
    if (object != nullptr) {
        LRESULT result = 0;
        if (object->OnWndMsg(message, wParam, lParam, &result)) return result;
    }
    return DefaultProcessing(hWnd, message, wParam, lParam);
}

void PostClick(CDialog& dialog, int controlId) {
    PostMessage(plat::GetDlgItemHandle(dialog.m_hWnd, controlId), BM_CLICK);
}

void PressKey(CDialog& dialog, Key key, Modifiers modifiers) {
    PostMessage(dialog.m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(key), EncodeModifiers(modifiers));
}

int GetFocusId(const CDialog& dialog) {
    const ModalRun* run = FindRun(dialog);
    return run != nullptr && run->focus != nullptr ? plat::host::GetWindowId(run->focus) : 0;
}

void SetIconic(HWND hWnd, bool iconic) {
    if (WindowInfo* info = FindInfo(hWnd)) info->iconic = iconic;
}

HICON GetWindowIcon(HWND hWnd, bool big) {
    const WindowInfo* info = FindInfo(hWnd);
    if (info == nullptr) return nullptr;
    return big ? info->bigIcon : info->smallIcon;
}

std::vector<CommonControlsRequest> TakeCommonControlsRequests() {
    std::vector<CommonControlsRequest> requests;
    requests.swap(TheState().commonControls);
    return requests;
}

int RestartRegistrationCount() { return TheState().restartRegistrations; }

}  // namespace host

// ---- The framework's host backend ---------------------------------------------------------
void CWnd::GetClientRect(LPRECT lpRect) const {
    const RECT window = plat::GetWindowRectScreen(m_hWnd);
    *lpRect = RECT{0, 0, window.right - window.left, window.bottom - window.top};
}

BOOL CWnd::IsIconic() const {
    const host::WindowInfo* info = host::FindInfo(m_hWnd);
    return info != nullptr && info->iconic ? TRUE : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return host::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (hIcon != &host::kMainIcon || m_hDC == nullptr) return FALSE;
    // A bottom-up 24-bit bitmap of the icon's colour, drawn at its own size.
    const plat::BitmapInfoHeader header = {40, host::kIconSize, host::kIconSize, 1, 24, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bits(static_cast<std::size_t>(host::kIconSize) * host::kIconSize * 3);
    for (std::size_t i = 0; i < bits.size(); i += 3) {
        bits[i] = static_cast<uint8_t>(host::kIconColour & 0xFF);
        bits[i + 1] = static_cast<uint8_t>((host::kIconColour >> 8) & 0xFF);
        bits[i + 2] = static_cast<uint8_t>((host::kIconColour >> 16) & 0xFF);
    }
    return plat::StretchDibToDc(m_hDC, x, y, host::kIconSize, host::kIconSize, 0, 0, host::kIconSize,
                                host::kIconSize, bits.data(), &header) != 0;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd), m_paintState(nullptr) {
    m_hDC = plat::GetWindowDc(m_hWnd);
}

CPaintDC::~CPaintDC() { plat::ReleaseWindowDc(m_hWnd, m_hDC); }

INT_PTR CDialog::DoModal() {
    if (!host::BeginModal(*this)) return host::kNoUserResult;
    if (host::TheState().driver) {
        // The driver may replace itself; run the one that was set when the dialog opened.
        const std::function<void(CDialog&)> driver = host::TheState().driver;
        driver(*this);
    }
    return host::FinishModal(*this);
}

void CDialog::EndDialog(int nResult) {
    if (host::ModalRun* run = host::FindRun(*this)) {
        run->ended = true;
        run->result = nResult;
    }
}

HICON AfxLoadIcon(UINT nIDResource) {
    // The executable's only icon resource.
    if (nIDResource != host::kMainIcon.id) return nullptr;
    return const_cast<host::HostIcon*>(&host::kMainIcon);
}

int AfxGetSystemMetrics(int nIndex) {
    return nIndex == SM_CXICON || nIndex == SM_CYICON ? host::kIconSize : 0;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    if (picce == nullptr) return FALSE;
    host::TheState().commonControls.push_back(host::CommonControlsRequest{picce->dwSize, picce->dwICC});
    return picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

namespace backend {

void RegisterApplicationRestart() { ++host::TheState().restartRegistrations; }

}  // namespace backend
}  // namespace afx
