// The host backend of the dialog services (platform/dialogs.h), the counterpart of
// platform_win32_dialogs.cpp, and the host's stand-in for what Windows gives them: the
// dialog manager (dialogs built from their templates, a dialog procedure per dialog that
// sees every message first, the default processing of the messages the host models,
// automatic buttons and radio groups, the dialog keys, the modal loop, and the steps
// tests take in it as a user would), the resources a program links, painting, icons,
// the work area and the program's registrations. See host_platform.h.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "platform/host/host_platform.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace plat::hostimpl {

ModalRun* FindModalRun(WindowHandle dialog) {
    if (dialog == nullptr) return nullptr;
    for (ModalRun& run : TheHostState().dialogs.runs) {
        if (run.dialog == dialog) return &run;
    }
    return nullptr;
}

}  // namespace plat::hostimpl

namespace plat::host {
namespace {

using hostimpl::FindWindow;
using hostimpl::ModalRun;
using hostimpl::TheHostState;
using hostimpl::WindowRecord;

constexpr uint32_t kButtonTypeMask = 0x0000000F;
constexpr uint32_t kBsDefPushButton = 0x1;

int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

bool IsPushButton(uint32_t style) {
    const uint32_t type = style & kButtonTypeMask;
    return type == dlgtpl::kBsPushButton || type == kBsDefPushButton;
}

// Unchecks the other automatic radio buttons of the radio's group: the controls from
// the group's first (the nearest WS_GROUP at or before it) up to the next WS_GROUP.
void UncheckGroupSiblings(WindowHandle radio) {
    const std::vector<WindowHandle> controls = hostimpl::ControlsOf(FindWindow(radio)->dialog);
    const auto at = std::find(controls.begin(), controls.end(), radio);
    if (at == controls.end()) return;
    auto first = at;
    while (first != controls.begin() && (FindWindow(*first)->style & dlgtpl::kWsGroup) == 0) --first;
    for (auto it = first; it != controls.end(); ++it) {
        if (it != first && (FindWindow(*it)->style & dlgtpl::kWsGroup) != 0) break;
        if (*it != radio && (FindWindow(*it)->style & kButtonTypeMask) == dlgtpl::kBsAutoRadioButton) {
            SetButtonCheck(*it, 0);
        }
    }
}

// A button's response to a click: the automatic kinds change their check state, the
// button takes the focus, and the dialog hears BN_CLICKED.
intptr_t ClickButton(WindowHandle button) {
    const WindowRecord* info = FindWindow(button);
    if (info == nullptr || info->dialog == nullptr) return 0;
    const uint32_t type = info->style & kButtonTypeMask;
    if (type == dlgtpl::kBsGroupBox) return 0;
    if (type == dlgtpl::kBsAutoCheckBox) {
        SetButtonCheck(button, GetButtonCheck(button) != 0 ? 0 : 1);
    } else if (type == dlgtpl::kBsAutoRadioButton) {
        SetButtonCheck(button, 1);
        UncheckGroupSiblings(button);
    }
    const WindowHandle dialog = info->dialog;
    if (ModalRun* run = hostimpl::FindModalRun(dialog)) run->focus = button;
    SendWindowMessage(dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(GetWindowId(button)), kButtonClicked),
                      reinterpret_cast<intptr_t>(button));
    return 0;
}

// The default window procedure, for the messages the host models.
intptr_t DefaultProcessing(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowRecord* info = FindWindow(window);
    switch (message) {
        case kMsgSetIcon: {
            if (info == nullptr) return 0;
            IconHandle& slot = wParam == kIconBig ? info->bigIcon : info->smallIcon;
            const IconHandle previous = slot;
            slot = reinterpret_cast<IconHandle>(lParam);
            return reinterpret_cast<intptr_t>(previous);
        }
        case kMsgButtonSetCheck:
            SetButtonCheck(window, static_cast<int>(wParam));
            return 0;
        case kMsgButtonGetCheck:
            return GetButtonCheck(window);
        case kMsgButtonClick:
            return ClickButton(window);
        case kMsgIconEraseBackground:
            // The desktop behind a minimised window.
            FillSurface(window, kDesktopColour);
            return 1;
        default:
            // WM_PAINT validates, WM_DESTROY and the rest need nothing on the host.
            return 0;
    }
}

// What the dialog manager makes of a key pressed in a modal dialog, decided when the key
// comes out of the queue, as IsDialogMessage does.
void HandleDialogKey(ModalRun& run, Key key) {
    const WindowHandle dialog = run.dialog;
    switch (key) {
        case Key::Escape:
            SendWindowMessage(dialog, kMsgCommand, MakeWParam(kIdCancel, kButtonClicked),
                              reinterpret_cast<intptr_t>(GetDlgItemHandle(dialog, kIdCancel)));
            break;
        case Key::Enter: {
            const WindowRecord* focus = FindWindow(run.focus);
            if (focus != nullptr && IsPushButton(focus->style)) {
                ClickButton(run.focus);
            } else {
                // No push button is the default one, so the default id is IDOK.
                SendWindowMessage(dialog, kMsgCommand, MakeWParam(kIdOk, kButtonClicked),
                                  reinterpret_cast<intptr_t>(GetDlgItemHandle(dialog, kIdOk)));
            }
            break;
        }
        case Key::F1:
            break;  // not a dialog key: only the help-key handler acts on it
    }
}

void Dispatch(const hostimpl::QueuedMessage& m) {
    if (!WindowExists(m.window)) return;
    if (m.message == kMsgKeyDown) {
        ModalRun* run = hostimpl::FindModalRun(m.window);
        if (run == nullptr) return;
        // F1 without Shift, Ctrl or Alt goes to the running modal dialog's help-key handler.
        if (static_cast<Key>(m.wParam) == Key::F1 && m.lParam == 0 && run->onHelpKey != nullptr &&
            run->onHelpKey(m.window)) {
            return;
        }
        HandleDialogKey(*run, static_cast<Key>(m.wParam));
        return;
    }
    SendWindowMessage(m.window, m.message, m.wParam, m.lParam);
}

WindowHandle CreateDialogWindows(const dlgtpl::DialogTemplate& tmpl, DialogProc proc) {
    // No owner position applies: the template's position is on the screen.
    const int x = DialogUnitsToPixelsX(tmpl.x);
    const int y = DialogUnitsToPixelsY(tmpl.y);
    const Rect rect = {x, y, x + DialogUnitsToPixelsX(tmpl.cx), y + DialogUnitsToPixelsY(tmpl.cy)};
    const WindowHandle dialog = CreateHostWindow(nullptr, 0, rect);
    WindowRecord* dialogInfo = FindWindow(dialog);
    dialogInfo->dialogProc = proc;
    dialogInfo->style = tmpl.style & ~dlgtpl::kWsVisible;  // shown once initialised
    dialogInfo->text = tmpl.caption != nullptr ? tmpl.caption : L"";
    for (int i = 0; i < tmpl.controlCount; ++i) {
        const dlgtpl::ControlTemplate& c = tmpl.controls[i];
        const int cx = x + DialogUnitsToPixelsX(c.x);
        const int cy = y + DialogUnitsToPixelsY(c.y);
        const Rect controlRect = {cx, cy, cx + DialogUnitsToPixelsX(c.cx), cy + DialogUnitsToPixelsY(c.cy)};
        WindowRecord* info = FindWindow(CreateHostWindow(dialog, c.id, controlRect));
        info->dialog = dialog;
        info->order = i;
        info->style = c.Style();
        info->text = c.text != nullptr ? c.text : L"";
    }
    return dialog;
}

bool DialogHasEnded(WindowHandle dialog) {
    const ModalRun* run = hostimpl::FindModalRun(dialog);
    return run == nullptr || run->ended;
}

}  // namespace

int DialogUnitsToPixelsX(int x) { return MulDivRounded(x, kBaseUnitX, 4); }
int DialogUnitsToPixelsY(int y) { return MulDivRounded(y, kBaseUnitY, 8); }

WindowHandle BeginDialog(int templateId, WindowHandle /*owner*/, DialogProc proc, intptr_t param) {
    const dlgtpl::DialogTemplate* tmpl = FindDialogResource(templateId);
    if (tmpl == nullptr || proc == nullptr) return nullptr;
    const WindowHandle dialog = CreateDialogWindows(*tmpl, proc);
    TheHostState().dialogs.runs.push_back(ModalRun{dialog, nullptr, false, kNoUserResult, nullptr});
    const bool setFocus = SendWindowMessage(dialog, kMsgInitDialog, 0, param) != 0;
    ModalRun* run = hostimpl::FindModalRun(dialog);
    if (run == nullptr) return dialog;
    if (setFocus) {
        for (WindowHandle control : hostimpl::ControlsOf(dialog)) {
            if ((FindWindow(control)->style & dlgtpl::kWsTabStop) != 0) {
                run->focus = control;
                break;
            }
        }
    }
    if ((tmpl->style & dlgtpl::kWsVisible) != 0) FindWindow(dialog)->style |= dlgtpl::kWsVisible;
    return dialog;
}

namespace {

// Takes the posted messages off the queue, oldest first, and dispatches each until the
// queue is empty or `stop` answers true; returns how many it took.
template <typename Stop>
int DispatchQueued(Stop stop) {
    auto& queue = TheHostState().dialogs.queue;
    int taken = 0;
    while (!queue.empty() && !stop()) {
        const hostimpl::QueuedMessage m = queue.front();
        queue.pop_front();
        ++taken;
        Dispatch(m);
    }
    return taken;
}

}  // namespace

bool PumpDialog(WindowHandle dialog) {
    DispatchQueued([dialog] { return DialogHasEnded(dialog); });
    return DialogHasEnded(dialog);
}

int DispatchPostedMessages() {
    return DispatchQueued([] { return false; });
}

intptr_t FinishDialog(WindowHandle dialog) {
    PumpDialog(dialog);
    const ModalRun* run = hostimpl::FindModalRun(dialog);
    if (run == nullptr) return kNoUserResult;
    const intptr_t result = run->ended ? run->result : kNoUserResult;
    // The window goes: the dialog hears WM_DESTROY while its controls still exist, then
    // WM_NCDESTROY once they are gone, and only then is the dialog's own record gone.
    FindWindow(dialog)->ending = WindowRecord::Ending::kDestroying;
    SendWindowMessage(dialog, kMsgDestroy, 0, 0);
    for (WindowHandle control : hostimpl::ControlsOf(dialog)) DestroyHostWindow(control);
    SendWindowMessage(dialog, kMsgNcDestroy, 0, 0);
    DestroyHostWindow(dialog);
    auto& runs = TheHostState().dialogs.runs;
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const ModalRun& r) { return r.dialog == dialog; }),
               runs.end());
    return result;
}

void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    TheHostState().dialogs.queue.push_back(hostimpl::QueuedMessage{window, message, wParam, lParam});
}

void SetModalDriver(std::function<void(WindowHandle)> driver) { TheHostState().dialogs.driver = std::move(driver); }

void PostClick(WindowHandle dialog, int controlId) {
    PostMessage(GetDlgItemHandle(dialog, controlId), kMsgButtonClick);
}

void PressKey(WindowHandle dialog, Key key, Modifiers modifiers) {
    const intptr_t down = (modifiers.shift ? 1 : 0) | (modifiers.control ? 2 : 0) | (modifiers.alt ? 4 : 0);
    PostMessage(dialog, kMsgKeyDown, static_cast<uintptr_t>(key), down);
}

int GetFocusId(WindowHandle dialog) {
    const ModalRun* run = hostimpl::FindModalRun(dialog);
    return run != nullptr && run->focus != nullptr ? GetWindowId(run->focus) : 0;
}

void AddDialogResource(const dlgtpl::DialogTemplate& tmpl) {
    auto& dialogs = TheHostState().resources.dialogs;
    std::replace_if(dialogs.begin(), dialogs.end(),
                    [&](const dlgtpl::DialogTemplate* r) { return r->id == tmpl.id; }, &tmpl);
    if (FindDialogResource(tmpl.id) != &tmpl) dialogs.push_back(&tmpl);
}

const dlgtpl::DialogTemplate* FindDialogResource(int id) {
    for (const dlgtpl::DialogTemplate* tmpl : TheHostState().resources.dialogs) {
        if (tmpl->id == id) return tmpl;
    }
    return nullptr;
}

void AddIconResource(int id) {
    if (LoadIconResource(id) == nullptr) TheHostState().resources.icons.push_back(hostimpl::HostIcon{id});
}

void SetWorkArea(Rect workArea) { TheHostState().system.workArea = workArea; }

std::vector<CommonControlsRequest> TakeCommonControlsRequests() {
    return std::exchange(TheHostState().system.commonControls, {});
}

int RestartRegistrationCount() { return TheHostState().system.restartRegistrations; }

void SetIconic(WindowHandle window, bool iconic) {
    if (WindowRecord* w = FindWindow(window)) w->iconic = iconic;
}

IconHandle GetWindowIcon(WindowHandle window, bool big) {
    const WindowRecord* w = FindWindow(window);
    if (w == nullptr) return nullptr;
    return big ? w->bigIcon : w->smallIcon;
}

}  // namespace plat::host

namespace plat {

using hostimpl::FindWindow;
using hostimpl::ModalRun;
using hostimpl::WindowRecord;

intptr_t RunModalDialog(int templateId, WindowHandle owner, DialogProc proc, intptr_t param,
                        HelpKeyHandler onHelpKey) {
    const WindowHandle dialog = host::BeginDialog(templateId, owner, proc, param);
    if (dialog == nullptr) return host::kNoUserResult;
    if (ModalRun* run = hostimpl::FindModalRun(dialog)) run->onHelpKey = onHelpKey;
    // The driver may replace itself; run the one that was set when the dialog opened.
    if (const std::function<void(WindowHandle)> driver = hostimpl::TheHostState().dialogs.driver) {
        driver(dialog);
    }
    return host::FinishDialog(dialog);
}

void EndModalDialog(WindowHandle dialog, intptr_t result) {
    if (ModalRun* run = hostimpl::FindModalRun(dialog)) {
        run->ended = true;
        run->result = result;
    }
}

void SetDialogMessageResult(WindowHandle dialog, intptr_t result) {
    if (WindowRecord* info = FindWindow(dialog)) info->msgResult = result;
}

// SendMessageW: a dialog's procedure first; what it leaves (answers FALSE) gets the
// default processing of the messages the host models.
intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowRecord* info = FindWindow(window);
    if (info != nullptr && info->dialogProc != nullptr) {
        if (message == kMsgDestroy || message == kMsgNcDestroy) {
            // Only the dialog manager's own, one of each and in order, reach the
            // procedure; somebody else's go nowhere, not even to the default processing.
            using Ending = WindowRecord::Ending;
            const bool destroy = message == kMsgDestroy;
            if (info->ending != (destroy ? Ending::kDestroying : Ending::kDestroyed)) return 0;
            info->ending = destroy ? Ending::kInDestroy : Ending::kGone;
        }
        const intptr_t answer = info->dialogProc(window, message, wParam, lParam);
        if (message == kMsgDestroy) {
            if (WindowRecord* still = FindWindow(window)) still->ending = WindowRecord::Ending::kDestroyed;
        }
        if (answer != 0) {
            if (DialogProcAnswersDirectly(message)) return answer;
            // The procedure may have gone with its window.
            info = FindWindow(window);
            return info != nullptr ? info->msgResult : 0;
        }
        if (message == kMsgInitDialog) return 0;
    }
    return host::DefaultProcessing(window, message, wParam, lParam);
}


// ---- Windows as dialogs see them ------------------------------------------------------

uint32_t GetWindowStyle(WindowHandle window) {
    const WindowRecord* w = FindWindow(window);
    return w != nullptr ? w->style : 0;
}

// The host's dialogs have no owner that stays enabled: a modal dialog's owner is disabled
// before WM_INITDIALOG.
bool HasEnabledOwner(WindowHandle /*window*/) { return false; }

Rect GetWorkArea(WindowHandle /*window*/) { return hostimpl::TheHostState().system.workArea; }

void MoveWindowOrigin(WindowHandle window, int x, int y) {
    const Rect rect = GetWindowRectScreen(window);
    MoveWindowTo(window, Rect{x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)}, true);
}

Rect GetClientRectOf(WindowHandle window) {
    // No frame on the host: the client area is the whole window.
    const Rect rect = GetWindowRectScreen(window);
    return Rect{0, 0, rect.right - rect.left, rect.bottom - rect.top};
}

bool IsIconic(WindowHandle window) {
    const WindowRecord* w = FindWindow(window);
    return w != nullptr && w->iconic;
}

// ---- Painting ---------------------------------------------------------------------------

// The host paints through the window's own device context; there is no paint record.
PaintSession BeginWindowPaint(WindowHandle window) { return PaintSession{GetWindowDc(window), nullptr}; }

void EndWindowPaint(WindowHandle window, const PaintSession& session) { ReleaseWindowDc(window, session.dc); }

// ---- Resources: a template's placement, icons ------------------------------------------

TemplatePlacement ReadTemplatePlacement(int templateId) {
    const dlgtpl::DialogTemplate* tmpl = host::FindDialogResource(templateId);
    if (tmpl == nullptr) return TemplatePlacement{false, 0, 0, 0};
    return TemplatePlacement{true, tmpl->style, tmpl->x, tmpl->y};
}

IconHandle LoadIconResource(int id) {
    for (hostimpl::HostIcon& icon : hostimpl::TheHostState().resources.icons) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

bool DrawIconAt(DcHandle dc, int x, int y, IconHandle icon) {
    bool known = false;
    for (const hostimpl::HostIcon& resource : hostimpl::TheHostState().resources.icons) {
        known = known || &resource == icon;
    }
    if (!known || dc == nullptr) return false;
    // A bottom-up 24-bit bitmap of the icon's colour, drawn at its own size.
    constexpr int kSize = host::kIconSize;
    const BitmapInfoHeader header = {40, kSize, kSize, 1, 24, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bits(static_cast<std::size_t>(kSize) * kSize * 3);
    for (std::size_t i = 0; i < bits.size(); i += 3) {
        bits[i] = static_cast<uint8_t>(host::kIconColour & 0xFF);
        bits[i + 1] = static_cast<uint8_t>((host::kIconColour >> 8) & 0xFF);
        bits[i + 2] = static_cast<uint8_t>((host::kIconColour >> 16) & 0xFF);
    }
    return StretchDibToDc(dc, x, y, kSize, kSize, 0, 0, kSize, kSize, bits.data(), &header) != 0;
}

// SM_CXICON and SM_CYICON; the host knows no other metric.
int GetSystemMetric(int index) {
    constexpr int kSmCxIcon = 11;
    constexpr int kSmCyIcon = 12;
    return index == kSmCxIcon || index == kSmCyIcon ? host::kIconSize : 0;
}

// ---- The program's registrations: each logged -------------------------------------------

// True when the structure has the size of INITCOMMONCONTROLSEX (two DWORDs).
bool InitCommonControlsFor(uint32_t structSize, uint32_t classes) {
    hostimpl::TheHostState().system.commonControls.push_back(host::CommonControlsRequest{structSize, classes});
    return structSize == sizeof(host::CommonControlsRequest);
}

void RegisterForRestart() { ++hostimpl::TheHostState().system.restartRegistrations; }

}  // namespace plat
