// What only host windows show: their parents and ids, surfaces, repaint flags,
// device-context counts and destruction, and a worker drawing while the dialog's thread
// moves the pane. Finding controls by id, their rectangles, moves and check states are
// held to Win32's by the contract tests (tests/contract/windows_contract_test.cpp).
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

bool SameRect(const plat::Rect& a, const plat::Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A dialog with its top left corner at (100, 50) on the screen and two controls in it, created
// anew for each test. The creation rectangles are in screen coordinates, while MoveWindowTo takes
// them relative to the parent. The pane starts at 320 by 240: 430 - 110 and 310 - 70.
class HostWindows : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        dialog_ = plat::host::CreateHostWindow(nullptr, 0, plat::Rect{100, 50, 500, 350});
        pane_ = plat::host::CreateHostWindow(dialog_, 1000, plat::Rect{110, 70, 430, 310});
        button_ = plat::host::CreateHostWindow(dialog_, 1002, plat::Rect{120, 320, 180, 340});
    }
    plat::WindowHandle dialog_ = nullptr;
    plat::WindowHandle pane_ = nullptr;
    plat::WindowHandle button_ = nullptr;
};

TEST_F(HostWindows, KnowsEachWindowsParentAndControlId) {
    EXPECT_EQ(plat::host::GetParentWindow(pane_), dialog_);
    EXPECT_EQ(plat::host::GetParentWindow(dialog_), nullptr);
    EXPECT_EQ(plat::host::GetWindowId(pane_), 1000);
    EXPECT_EQ(plat::host::GetWindowId(button_), 1002);
}

TEST_F(HostWindows, MoveTakesParentClientCoordinatesAndResizesTheSurface) {
    plat::host::SurfaceDims dims = plat::host::SurfaceSize(pane_);
    EXPECT_EQ(dims.width, 320);
    EXPECT_EQ(dims.height, 240);
    // The parent's corner (100, 50) is added to each edge: 12 + 100 = 112, 24 + 50 = 74, 212 + 100
    // = 312 and 174 + 50 = 224. The surface becomes 200 by 150.
    plat::MoveWindowTo(pane_, plat::Rect{12, 24, 212, 174}, true);
    EXPECT_TRUE(SameRect(plat::GetWindowRectScreen(pane_), plat::Rect{112, 74, 312, 224}));
    EXPECT_TRUE(plat::host::LastMoveRepainted(pane_));
    dims = plat::host::SurfaceSize(pane_);
    EXPECT_EQ(dims.width, 200);
    EXPECT_EQ(dims.height, 150);
    // The same rectangle again: the repaint flag follows the latest call even when nothing moves.
    plat::MoveWindowTo(pane_, plat::Rect{12, 24, 212, 174}, false);
    EXPECT_FALSE(plat::host::LastMoveRepainted(pane_));
}

TEST_F(HostWindows, SurfacesStartBlackAndCanBeFilled) {
    EXPECT_EQ(plat::host::ReadPixel(pane_, 0, 0), 0u);
    plat::host::FillSurface(pane_, 0x00123456);
    // The last pixel of a 320 by 240 surface, so the fill reached the far corner.
    EXPECT_EQ(plat::host::ReadPixel(pane_, 319, 239), 0x00123456u);
    // One column too far reads 0 although the whole surface is filled, so coordinates outside are
    // neither clamped nor wrapped.
    EXPECT_EQ(plat::host::ReadPixel(pane_, 320, 0), 0u);
    EXPECT_EQ(plat::host::ReadPixel(pane_, -1, 0), 0u);
}

TEST_F(HostWindows, CountsDeviceContextsUntilReleased) {
    plat::DcHandle first = plat::GetWindowDc(pane_);
    plat::DcHandle second = plat::GetWindowDc(pane_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two contexts on one window are separate handles, and each needs its own release.
    EXPECT_NE(first, second);
    EXPECT_EQ(plat::host::OpenDcCount(), 2);
    plat::ReleaseWindowDc(dialog_, first);  // not this window's: stays open
    EXPECT_EQ(plat::host::OpenDcCount(), 2);
    plat::ReleaseWindowDc(pane_, first);
    plat::ReleaseWindowDc(pane_, second);
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
}

TEST_F(HostWindows, DestroyingADialogDestroysItsControls) {
    plat::host::DestroyHostWindow(dialog_);
    EXPECT_FALSE(plat::host::WindowExists(dialog_));
    EXPECT_FALSE(plat::host::WindowExists(pane_));
    EXPECT_FALSE(plat::host::WindowExists(button_));
    // Handles of destroyed windows may still be passed in; the lookups answer null.
    EXPECT_EQ(plat::GetDlgItemHandle(dialog_, 1000), nullptr);
    EXPECT_EQ(plat::GetWindowDc(pane_), nullptr);
}

// Shared by the test and its worker. The pane is set before the thread starts and only read after
// that; draws is atomic. The job lives on the test's stack, so the worker must be joined before
// the test returns.
struct DrawJob {
    plat::WindowHandle pane;
    std::atomic<int> draws{0};
};

// A display worker in miniature: its own device context, one blit per frame.
uint32_t DrawFrames(void* param) {
    DrawJob* job = static_cast<DrawJob*>(param);
    // A bitmap header written as ten 32-bit words, 40 bytes in all. The fourth word packs two
    // 16-bit fields: planes (1) in the low half and bits per pixel (24) in the high half, which is
    // their order in little-endian memory.
    const uint32_t header[10] = {40, 1, 1, 1u | (24u << 16), 0, 0, 0, 0, 0, 0};
    // One pixel stored as blue, green, red, which reads back as 0x00112233. The fourth byte pads
    // the row to a multiple of four.
    const uint8_t bits[4] = {0x33, 0x22, 0x11, 0};
    plat::DcHandle dc = plat::GetWindowDc(job->pane);
    for (int frame = 0; frame < 50; ++frame) {
        // The single source pixel is stretched over 320 by 240, so one blit colours the whole pane
        // at its starting size.
        plat::StretchDibToDc(dc, 0, 0, 320, 240, 0, 0, 1, 1, bits, header);
        ++job->draws;
    }
    plat::ReleaseWindowDc(job->pane, dc);
    return 0;
}

TEST_F(HostWindows, AWorkerDrawsWhileTheDialogThreadMovesAndReads) {
    DrawJob job;
    job.pane = pane_;
    plat::ThreadHandle worker = plat::BeginThread(DrawFrames, &job);
    ASSERT_NE(worker, nullptr);
    int moves = 0;
    while (!plat::ThreadHasEnded(worker)) {
        // Alternates between 0 and 8, so the pane switches between 320 by 240 and 328 by 248 and
        // its surface changes size while the worker draws.
        const int32_t grow = (moves++ % 2) * 8;
        plat::MoveWindowTo(pane_, plat::Rect{10, 20, 330 + grow, 260 + grow}, false);
        (void)plat::host::ReadPixel(pane_, 5, 5);
        std::this_thread::yield();
    }
    plat::JoinThread(worker);
    EXPECT_EQ(job.draws.load(), 50);
    // How the moves and blits interleaved is unknown, so the pixels are not checked yet. The pane
    // goes back to 320 by 240, is cleared, and a second worker draws with nobody moving it, which
    // makes the corner pixel below predictable.
    plat::MoveWindowTo(pane_, plat::Rect{10, 20, 330, 260}, false);
    plat::host::FillSurface(pane_, 0);
    job.draws = 0;
    worker = plat::BeginThread(DrawFrames, &job);
    ASSERT_NE(worker, nullptr);
    plat::JoinThread(worker);
    EXPECT_EQ(plat::host::ReadPixel(pane_, 319, 239), 0x00112233u);
    // Both workers have released their contexts, the first one although its window was moved while
    // the context was open.
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
}

}  // namespace
