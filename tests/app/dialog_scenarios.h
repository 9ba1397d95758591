// The main dialog's scenarios that both backends run, written once
// (dialog_scenarios_test.cpp) and compiled into app_host_test and app_win32_test, as
// tests/contract is into the platform tests: what each backend's driver gives them. The
// host's acts on the dialog's own thread through the host's dialog manager, each step
// handled before the next; the Win32 one acts from a thread of its own on the real
// dialog under Wine, with posted messages as a user would, and waits for what a step
// brings where the scenario says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PairscopeDlg.h"

namespace scenario {

enum class Key { kEscape, kEnter, kF1 };

// A rectangle in the dialog's client pixels, and a point.
struct Box {
    int left, top, right, bottom;
};
struct Point {
    int x, y;
};

// What the paint of the minimised dialog did, as the backend saw it (PaintMinimised).
struct MinimisedPaint {
    bool painted = false;  // a paint was answered while the dialog was minimised throughout
    int clientWidth = 0, clientHeight = 0;  // its client area then
    int iconWidth = 0, iconHeight = 0;      // the size the system draws icons at
    std::vector<Point> icons;               // where each icon drawn went
    bool everyPaintEnded = false;           // no paint begun was left unended
    std::vector<std::string> faults;        // what else only this backend sees amiss
};

class User;
using Steps = std::function<void(User&)>;

// The user's side of the running dialog.
class User {
public:
    virtual ~User() = default;
    // A click on one of the dialog's controls.
    virtual void Click(int controlId) = 0;
    // A key pressed where the focus is.
    virtual void Press(Key key) = 0;
    // WM_COMMAND with `id` posted to the dialog, as another program may.
    virtual void PostCommand(int id) = 0;
    // WM_INITDIALOG with `lParam` sent, and posted, to the dialog, as any program on the
    // desktop can. Send answers whether the dialog answered.
    virtual bool SendInitDialog(intptr_t lParam) = 0;
    virtual void PostInitDialog(intptr_t lParam) = 0;
    // Waits until `done` holds; false if it never did. (On the host every step has been
    // handled already, so it only looks.)
    virtual bool Until(const std::function<bool()>& done) = 0;
    // The control that has the focus (0 when none of the dialog's has).
    virtual int FocusId() = 0;
    virtual int Check(int controlId) = 0;
    // The boxes shown so far, each answered with OK; and whether every one has gone.
    virtual std::size_t BoxesSeen() = 0;
    virtual bool NoBoxOpen() = 0;
    // Clicks `controlId` and acts with `during` while the click's handler waits with the
    // dialog's messages flowing (a Start waiting for its camera's previous worker): on
    // the host `during` runs inside that wait's message loop, on the dialog's thread;
    // under Wine it acts from the driver's thread once the click is posted, and is inside
    // the wait for as long as what the handler waits for is held. False if `during` never
    // ran.
    virtual bool ClickAndActInItsWait(int controlId, const Steps& during) = 0;
    // Whether the dialog has taken a close: on the host its modal loop has ended; under
    // Wine its window no longer shows (Windows hides it at once and destroys it once the
    // handler that runs the wait has returned).
    virtual bool Closed() = 0;
    // Where a control is, and where a rectangle of the template's dialog units lies, in
    // the dialog's client pixels.
    virtual Box ControlBox(int controlId) = 0;
    virtual Box DialogUnitsToPixels(Box units) = 0;
    // Whether the dialog's window has an icon, one for both sizes.
    virtual bool IconSet() = 0;
    // Minimises the dialog as far as the dialog can tell, has it paint, and restores it;
    // the backend tells what the paint did once the run has ended (LastMinimisedPaint).
    virtual void PaintMinimised() = 0;
};

// What one run of the dialog showed.
struct Run {
    bool endedBySteps = false;  // the steps ended the dialog (else the driver ended it)
    intptr_t result = 0;        // what the modal call returned (DoModal's, InitInstance's)
    std::vector<std::wstring> boxes;  // the texts of the boxes shown, in order
    bool lastBoxOwnedByTheDialog = false;
};

// The ways a user closes the dialog, as the steps of a run, and the result each ends it
// with.
struct WayToClose {
    const char* what;
    Steps close;
    intptr_t result;
};
const std::vector<WayToClose>& WaysToClose();

class Backend {
public:
    virtual ~Backend() = default;
    // Puts the test library's `variant` where the dialog's plain-name load finds it
    // ("absent": nowhere), until the backend goes.
    virtual void UseLibrary(const std::string& variant) = 0;
    // Runs `modal` on this thread, which shows the main dialog modally (its DoModal, or
    // the application's InitInstance), while `steps` act in that dialog.
    virtual Run RunModal(const std::function<intptr_t()>& modal, const Steps& steps) = 0;
    Run RunDialog(CPairscopeDlg& dialog, const Steps& steps) {
        return RunModal([&dialog] { return dialog.DoModal(); }, steps);
    }
    // The ways to close the dialog that only this backend has (beside WaysToClose()).
    virtual std::vector<WayToClose> WaysToCloseOnlyHere() { return {}; }
    // After a run: what the backend can see of a teardown that left nothing behind.
    virtual void ExpectNothingHeld() = 0;
    // After a run: what its last PaintMinimised did.
    virtual MinimisedPaint LastMinimisedPaint() = 0;
};

std::unique_ptr<Backend> MakeBackend();

}  // namespace scenario
