// What the contract tests of the OS layer need from the backend under test, beyond
// platform.h itself: a surface to draw on through a device context, its pixels read
// back, frameless windows to hang controls on, and messages for a waiting thread to
// handle. Each backend's test program supplies them: the host's on host windows and the
// pump hook, the Win32 ones on a DIB section selected into a memory device context, on
// real windows and on a window's message queue.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace contract {

class TestSurface {
public:
    virtual ~TestSurface() = default;
    // A device context that draws on the surface; null if the surface could not be made.
    virtual plat::DcHandle Dc() const = 0;
    // The pixel at x, y (from the top left) as 0x00RRGGBB.
    virtual uint32_t Pixel(int x, int y) const = 0;
    // Paints the whole surface in one colour.
    virtual void Fill(uint32_t rgb) = 0;
};

// A width x height surface, filled with `rgb`.
std::unique_ptr<TestSurface> MakeTestSurface(int width, int height, uint32_t rgb);

// A frameless top-level window, so its client area starts at its own top-left corner on
// the screen; destroyed with its controls when the object goes.
class TestWindow {
public:
    virtual ~TestWindow() = default;
    virtual plat::WindowHandle Handle() const = 0;
    // A check box, or a plain pane, with control id `id` at `clientRect` in this window's
    // client coordinates; null if it could not be made.
    virtual plat::WindowHandle AddCheckBox(int id, plat::Rect clientRect) = 0;
    virtual plat::WindowHandle AddRadioButton(int id, plat::Rect clientRect) = 0;
    virtual plat::WindowHandle AddPane(int id, plat::Rect clientRect) = 0;
};

std::unique_ptr<TestWindow> MakeTestWindow(plat::Rect screenRect);

// Messages for the thread that makes the object (its owner), handled only where that
// thread handles its messages: in the wait that keeps them flowing
// (plat::WaitForThreadEndPumping) or in HandlePending. On Windows they go to a window
// of the owner's; on the host, whose wait knows no queue, the pump hook the wait calls
// is the owner handling its messages, and the hook takes them from the object's queue.
class OwnerMessages {
public:
    virtual ~OwnerMessages() = default;
    // From another thread: a message to the owner; returns once the owner has handled it.
    virtual void Send() = 0;
    // From any thread: a message for the owner to handle later; returns at once.
    virtual void Post() = 0;
    // Messages handled so far on the owner's thread (any thread may ask).
    virtual int Handled() const = 0;
    // On the owner: handles what is waiting, as the owner's own loop would (a test whose
    // wait handled nothing lets its thread go with it).
    virtual void HandlePending() = 0;
};

std::unique_ptr<OwnerMessages> MakeOwnerMessages();

// What another module on the calling thread may leave there: a hook that sees the window
// system's notifications of windows being made, activated and destroyed (WH_CBT on
// Windows) and passes none of them on. It goes when the object goes. The host has no
// such notifications, and its object holds nothing.
class ThreadHook {
public:
    virtual ~ThreadHook() = default;
    // Whether the hook was set.
    virtual bool Set() const = 0;
};

std::unique_ptr<ThreadHook> SetHookThatPassesNothingOn();

// The id of a dialog template without controls that plat::RunModalDialog runs: linked
// into the Win32 test program from contract_dialog.rc, given to the host's dialog
// manager by the call.
constexpr int kContractDialogId = 900;
int ContractDialogId();

}  // namespace contract
