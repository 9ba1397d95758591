// The simulated camera library's state machine and frame clock (see sim_camera.h).
#include "sim_camera.h"

#include <chrono>

namespace quelt_sim {

namespace {
constexpr int64_t kMicrosPerSecond = 1000000;
}

int64_t SteadyClockMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

SimCamera::SimCamera(Clock clock) : clock_(std::move(clock)) {}

int32_t SimCamera::DeviceOfCode(int32_t cameraCode) {
    switch (cameraCode) {
    case -1: return 0;
    case 11: return 1;
    default: return -1;
    }
}

// The caller holds lock_. Whole frames since the start are added to frameBase, rounded down: with
// frameBase 10, 100,000 microseconds of streaming give 10 + 3 = 13, and 33,333 microseconds still
// give 10.
uint32_t SimCamera::FrameLocked(const Device& dev, int64_t now) const {
    if (!dev.streaming) return dev.frameBase;
    // Callers read the clock before they take the lock, so another thread's Start can store a
    // later startMicros than this now; without the floor of 0 the frame number could fall below
    // frameBase.
    const int64_t elapsed = now > dev.startMicros ? now - dev.startMicros : 0;
    return dev.frameBase + static_cast<uint32_t>(elapsed * kFramesPerSecond / kMicrosPerSecond);
}

int32_t SimCamera::Init(int32_t cameraCode) {
    const int32_t device = DeviceOfCode(cameraCode);
    if (device < 0) return 0;
    std::lock_guard<std::mutex> hold(lock_);
    devices_[device].initialised = true;
    return 1;
}

void SimCamera::Exit() {
    std::lock_guard<std::mutex> hold(lock_);
    for (Device& dev : devices_) dev = Device{};
    selected_ = 0;
}

void SimCamera::Start(int32_t device) {
    if (!ValidDevice(device)) return;
    const int64_t now = clock_();
    std::lock_guard<std::mutex> hold(lock_);
    Device& dev = devices_[device];
    // A second Start must not move startMicros: the frames counted since the first one would be
    // lost.
    if (!dev.initialised || dev.streaming) return;
    dev.streaming = true;
    dev.startMicros = now;
    // The frame the device stopped at is new again to the next poll.
    dev.lastAnswered = static_cast<int64_t>(dev.frameBase) - 1;
}

void SimCamera::Stop(int32_t device) {
    if (!ValidDevice(device)) return;
    const int64_t now = clock_();
    std::lock_guard<std::mutex> hold(lock_);
    Device& dev = devices_[device];
    if (!dev.streaming) return;
    // Has to come before streaming is cleared, since FrameLocked answers the old frameBase for a
    // stopped device. The unfinished part of a frame is dropped: stopping after 50,000
    // microseconds adds 1.
    dev.frameBase = FrameLocked(dev, now);
    dev.streaming = false;
}

void SimCamera::SwitchDevice(int32_t device) {
    if (!ValidDevice(device)) return;
    std::lock_guard<std::mutex> hold(lock_);
    selected_ = device;
}

void SimCamera::GetImage(void* buffer, int32_t kind) {
    if (buffer == nullptr || (kind != kImgCamera && kind != kImgDepth)) return;
    const int64_t now = clock_();
    int32_t device, width, height;
    uint32_t frame;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const Device& dev = devices_[selected_];
        // Streaming is not required: a stopped device gives the picture of frameBase. lastAnswered
        // stays as it is, so a fetch does not use up IsNewFrame's answer.
        if (!dev.initialised) return;
        device = selected_;
        width = dev.width;
        height = dev.height;
        frame = FrameLocked(dev, now);
    }
    RenderImage(buffer, kind, device, frame, width, height);
}

void SimCamera::SetResolution(int32_t device, int32_t width, int32_t height) {
    if (!ValidDevice(device)) return;
    const bool qvga = width == 320 && height == 240;
    const bool vga = width == 640 && height == 480;
    if (!qvga && !vga) return;
    std::lock_guard<std::mutex> hold(lock_);
    Device& dev = devices_[device];
    if (!dev.initialised) return;
    dev.width = width;
    dev.height = height;
}

int32_t SimCamera::IsNewFrame(int32_t device) {
    if (!ValidDevice(device)) return 0;
    const int64_t now = clock_();
    std::lock_guard<std::mutex> hold(lock_);
    Device& dev = devices_[device];
    if (!dev.streaming) return 0;
    const int64_t frame = FrameLocked(dev, now);
    // With lastAnswered at 3, a poll at frame 7 answers 1 and stores 7, which skips 4 to 6. The
    // initial -1 makes frame 0 count as new.
    if (frame <= dev.lastAnswered) return 0;
    dev.lastAnswered = frame;
    return 1;
}

uint32_t SimCamera::CurrentFrame(int32_t device) {
    if (!ValidDevice(device)) return 0;
    const int64_t now = clock_();
    std::lock_guard<std::mutex> hold(lock_);
    return FrameLocked(devices_[device], now);
}

}  // namespace quelt_sim
