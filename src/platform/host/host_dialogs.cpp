// The host's dialog manager: dialogs built from their templates, a dialog procedure per
// dialog that sees every message first, the default processing of the messages the
// host models, automatic buttons and radio groups, the dialog keys, and the modal loop.
// See host_dialogs.h.
#include "platform/host/host_dialogs.h"

#include <algorithm>
#include <utility>

#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat::host {
namespace detail {

DialogState& TheDialogState() {
    static DialogState state;
    return state;
}

DialogWindow* FindDialogWindow(WindowHandle window) {
    auto& windows = TheDialogState().windows;
    const auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
}

ModalRun* FindModalRun(WindowHandle dialog) {
    if (dialog == nullptr) return nullptr;
    for (ModalRun& run : TheDialogState().runs) {
        if (run.dialog == dialog) return &run;
    }
    return nullptr;
}

}  // namespace detail

namespace {

using detail::DialogWindow;
using detail::FindDialogWindow;
using detail::ModalRun;
using detail::TheDialogState;

constexpr uint32_t kButtonTypeMask = 0x0000000F;
constexpr uint32_t kBsDefPushButton = 0x1;

int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// The controls of a dialog in template order.
std::vector<WindowHandle> ControlsOf(WindowHandle dialog) {
    std::vector<std::pair<int, WindowHandle>> found;
    for (const auto& entry : TheDialogState().windows) {
        if (entry.second.dialog == dialog) found.emplace_back(entry.second.order, entry.first);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WindowHandle> controls;
    for (const auto& entry : found) controls.push_back(entry.second);
    return controls;
}

bool IsPushButton(uint32_t style) {
    const uint32_t type = style & kButtonTypeMask;
    return type == dlgtpl::kBsPushButton || type == kBsDefPushButton;
}

// Unchecks the other automatic radio buttons of the radio's group: the controls from
// the group's first (the nearest WS_GROUP at or before it) up to the next WS_GROUP.
void UncheckGroupSiblings(WindowHandle radio) {
    const std::vector<WindowHandle> controls = ControlsOf(FindDialogWindow(radio)->dialog);
    const auto at = std::find(controls.begin(), controls.end(), radio);
    if (at == controls.end()) return;
    auto first = at;
    while (first != controls.begin() && (FindDialogWindow(*first)->style & dlgtpl::kWsGroup) == 0) --first;
    for (auto it = first; it != controls.end(); ++it) {
        if (it != first && (FindDialogWindow(*it)->style & dlgtpl::kWsGroup) != 0) break;
        if (*it != radio && (FindDialogWindow(*it)->style & kButtonTypeMask) == dlgtpl::kBsAutoRadioButton) {
            SetButtonCheck(*it, 0);
        }
    }
}

// A button's response to a click: the automatic kinds change their check state, the
// button takes the focus, and the dialog hears BN_CLICKED.
intptr_t ClickButton(WindowHandle button) {
    const DialogWindow* info = FindDialogWindow(button);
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
    if (ModalRun* run = detail::FindModalRun(dialog)) run->focus = button;
    SendWindowMessage(dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(GetWindowId(button)), kButtonClicked),
                reinterpret_cast<intptr_t>(button));
    return 0;
}

// The default window procedure, for the messages the host models.
intptr_t DefaultProcessing(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    DialogWindow* info = FindDialogWindow(window);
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
            const DialogWindow* focus = FindDialogWindow(run.focus);
            if (focus != nullptr && IsPushButton(focus->style)) {
                ClickButton(run.focus);
            } else {
                // No push button is the default one, so the default id is kIdOk.
                SendWindowMessage(dialog, kMsgCommand, MakeWParam(kIdOk, kButtonClicked),
                            reinterpret_cast<intptr_t>(GetDlgItemHandle(dialog, kIdOk)));
            }
            break;
        }
        case Key::F1:
            break;  // not a dialog key: only the help-key handler acts on it
    }
}

void Dispatch(const detail::QueuedMessage& m) {
    if (!WindowExists(m.window)) return;
    if (m.message == kMsgKeyDown) {
        ModalRun* run = detail::FindModalRun(m.window);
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

WindowHandle CreateDialogWindows(const dlgtpl::DialogSpec& spec, DialogProc proc) {
    auto& windows = TheDialogState().windows;
    // No owner position applies: the template's position is on the screen.
    const int x = DialogUnitsToPixelsX(spec.x);
    const int y = DialogUnitsToPixelsY(spec.y);
    const Rect rect = {x, y, x + DialogUnitsToPixelsX(spec.cx), y + DialogUnitsToPixelsY(spec.cy)};
    const WindowHandle dialog = CreateHostWindow(nullptr, 0, rect);
    DialogWindow& dialogInfo = windows[dialog];
    dialogInfo.proc = proc;
    dialogInfo.style = spec.style & ~dlgtpl::kWsVisible;  // shown once initialised
    dialogInfo.text = spec.caption != nullptr ? spec.caption : L"";
    for (int i = 0; i < spec.controlCount; ++i) {
        const dlgtpl::ControlSpec& c = spec.controls[i];
        const int cx = x + DialogUnitsToPixelsX(c.x);
        const int cy = y + DialogUnitsToPixelsY(c.y);
        const Rect controlRect = {cx, cy, cx + DialogUnitsToPixelsX(c.cx), cy + DialogUnitsToPixelsY(c.cy)};
        const WindowHandle control = CreateHostWindow(dialog, c.id, controlRect);
        DialogWindow& info = windows[control];
        info.dialog = dialog;
        info.order = i;
        info.style = c.Style();
        info.text = c.text != nullptr ? c.text : L"";
    }
    return dialog;
}

bool DialogHasEnded(WindowHandle dialog) {
    const ModalRun* run = detail::FindModalRun(dialog);
    return run == nullptr || run->ended;
}

void ForgetWindowsOf(WindowHandle dialog) {
    auto& windows = TheDialogState().windows;
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->first == dialog || it->second.dialog == dialog) {
            it = windows.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

// ---- Resources -------------------------------------------------------------------------------
void AddDialogResource(const dlgtpl::DialogSpec& spec) {
    auto& resources = TheDialogState().dialogResources;
    std::replace_if(resources.begin(), resources.end(),
                    [&](const dlgtpl::DialogSpec* r) { return r->id == spec.id; }, &spec);
    if (FindDialogResource(spec.id) != &spec) resources.push_back(&spec);
}

const dlgtpl::DialogSpec* FindDialogResource(int id) {
    for (const dlgtpl::DialogSpec* spec : TheDialogState().dialogResources) {
        if (spec->id == id) return spec;
    }
    return nullptr;
}

void AddIconResource(int id) {
    if (LoadIconResource(id) == nullptr) TheDialogState().iconResources.push_back(detail::HostIcon{id});
}

// ---- The dialog manager ----------------------------------------------------------------------
int DialogUnitsToPixelsX(int x) { return MulDivRounded(x, kBaseUnitX, 4); }
int DialogUnitsToPixelsY(int y) { return MulDivRounded(y, kBaseUnitY, 8); }

WindowHandle BeginDialog(int templateId, WindowHandle /*owner*/, DialogProc proc, intptr_t param) {
    const dlgtpl::DialogSpec* spec = FindDialogResource(templateId);
    if (spec == nullptr || proc == nullptr) return nullptr;
    const WindowHandle dialog = CreateDialogWindows(*spec, proc);
    TheDialogState().runs.push_back(ModalRun{dialog, spec, nullptr, false, kNoUserResult, nullptr});
    const bool setFocus = SendWindowMessage(dialog, kMsgInitDialog, 0, param) != 0;
    ModalRun* run = detail::FindModalRun(dialog);
    if (run == nullptr) return dialog;
    if (setFocus) {
        for (WindowHandle control : ControlsOf(dialog)) {
            if ((FindDialogWindow(control)->style & dlgtpl::kWsTabStop) != 0) {
                run->focus = control;
                break;
            }
        }
    }
    if ((spec->style & dlgtpl::kWsVisible) != 0) FindDialogWindow(dialog)->style |= dlgtpl::kWsVisible;
    return dialog;
}

bool PumpDialog(WindowHandle dialog) {
    auto& queue = TheDialogState().queue;
    while (!queue.empty()) {
        if (DialogHasEnded(dialog)) break;
        const detail::QueuedMessage m = queue.front();
        queue.pop_front();
        Dispatch(m);
    }
    return DialogHasEnded(dialog);
}

intptr_t FinishDialog(WindowHandle dialog) {
    PumpDialog(dialog);
    const ModalRun* run = detail::FindModalRun(dialog);
    if (run == nullptr) return kNoUserResult;
    const intptr_t result = run->ended ? run->result : kNoUserResult;
    // The window goes: the dialog hears WM_DESTROY while its controls still exist, then
    // WM_NCDESTROY once they are gone.
    SendWindowMessage(dialog, kMsgDestroy, 0, 0);
    DestroyHostWindow(dialog);
    SendWindowMessage(dialog, kMsgNcDestroy, 0, 0);
    ForgetWindowsOf(dialog);
    auto& runs = TheDialogState().runs;
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const ModalRun& r) { return r.dialog == dialog; }),
               runs.end());
    return result;
}

void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    TheDialogState().queue.push_back(detail::QueuedMessage{window, message, wParam, lParam});
}

}  // namespace plat::host

namespace plat {

// ---- The dialog services of the contract (platform/dialogs.h) ---------------------------------
using host::detail::DialogWindow;
using host::detail::FindDialogWindow;
using host::detail::ModalRun;
using host::detail::TheDialogState;

intptr_t RunModalDialog(int templateId, WindowHandle owner, DialogProc proc, intptr_t param,
                        HelpKeyHandler onHelpKey) {
    const WindowHandle dialog = host::BeginDialog(templateId, owner, proc, param);
    if (dialog == nullptr) return host::kNoUserResult;
    if (ModalRun* run = host::detail::FindModalRun(dialog)) run->onHelpKey = onHelpKey;
    // The driver may replace itself; run the one that was set when the dialog opened.
    if (const std::function<void(WindowHandle)> driver = TheDialogState().driver) driver(dialog);
    return host::FinishDialog(dialog);
}

void EndModalDialog(WindowHandle dialog, intptr_t result) {
    if (ModalRun* run = host::detail::FindModalRun(dialog)) {
        run->ended = true;
        run->result = result;
    }
}

void* GetDialogUserData(WindowHandle dialog) {
    const DialogWindow* info = FindDialogWindow(dialog);
    return info != nullptr ? info->userData : nullptr;
}

void SetDialogUserData(WindowHandle dialog, void* data) {
    if (DialogWindow* info = FindDialogWindow(dialog)) info->userData = data;
}

void SetDialogMessageResult(WindowHandle dialog, intptr_t result) {
    if (DialogWindow* info = FindDialogWindow(dialog)) info->msgResult = result;
}

TemplatePlacement ReadTemplatePlacement(int templateId) {
    const dlgtpl::DialogSpec* spec = host::FindDialogResource(templateId);
    if (spec == nullptr) return TemplatePlacement{false, 0, 0, 0};
    return TemplatePlacement{true, spec->style, spec->x, spec->y};
}

// SendMessageW: a dialog's procedure first; what it leaves (answers FALSE) gets the
// default processing of the messages the host models.
intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    DialogWindow* info = FindDialogWindow(window);
    if (info != nullptr && info->proc != nullptr) {
        const intptr_t answer = info->proc(window, message, wParam, lParam);
        if (answer != 0) {
            if (DialogProcAnswersDirectly(message)) return answer;
            // The procedure may have gone with its window (WM_NCDESTROY).
            info = FindDialogWindow(window);
            return info != nullptr ? info->msgResult : 0;
        }
        if (message == kMsgInitDialog) return 0;
    }
    return host::DefaultProcessing(window, message, wParam, lParam);
}

uint32_t GetWindowStyle(WindowHandle window) {
    const DialogWindow* info = FindDialogWindow(window);
    return info != nullptr ? info->style : 0;
}

// The host's dialogs have no owner that stays enabled: a modal dialog's owner is disabled
// before WM_INITDIALOG.
bool HasEnabledOwner(WindowHandle /*window*/) { return false; }

Rect GetWorkArea(WindowHandle /*window*/) { return TheDialogState().workArea; }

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
    const DialogWindow* info = FindDialogWindow(window);
    return info != nullptr && info->iconic;
}

// The host paints through the window's own device context; there is no paint record.
PaintSession BeginWindowPaint(WindowHandle window) { return PaintSession{GetWindowDc(window), nullptr}; }

void EndWindowPaint(WindowHandle window, const PaintSession& session) { ReleaseWindowDc(window, session.dc); }

IconHandle LoadIconResource(int id) {
    for (host::detail::HostIcon& icon : TheDialogState().iconResources) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

bool DrawIconAt(DcHandle dc, int x, int y, IconHandle icon) {
    bool known = false;
    for (const host::detail::HostIcon& resource : TheDialogState().iconResources) known = known || &resource == icon;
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

// Logged; true when the structure has the size of INITCOMMONCONTROLSEX (two DWORDs).
bool InitCommonControlsFor(uint32_t structSize, uint32_t classes) {
    TheDialogState().commonControls.push_back(host::CommonControlsRequest{structSize, classes});
    return structSize == sizeof(host::CommonControlsRequest);
}

void RegisterForRestart() { ++TheDialogState().restartRegistrations; }

}  // namespace plat
