// The simulated camera library's state: two devices, which of them is initialised and
// streaming, their resolutions, the selected device and the frame clock. Every entry
// point of quelt_CAM.dll is one method here; one lock guards the state, and images are
// rendered outside it from a snapshot, so a fetch never waits for another's rendering.
//
// Frames are time-based: a streaming device has a new frame every 1/30 s of the clock.
// IsNewFrame answers non-zero once for each new frame (a caller that polls late gets one
// answer, not a backlog), and 0 for a device that is not streaming. The clock is given
// at construction so that tests can drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "sim_scene.h"

namespace quelt_sim {

// Microseconds from any fixed origin; never goes backwards.
using Clock = std::function<int64_t()>;

// The steady clock of the machine.
int64_t SteadyClockMicros();

constexpr int32_t kFramesPerSecond = 30;

class SimCamera {
public:
    explicit SimCamera(Clock clock = SteadyClockMicros);

    // Camera code -1 initialises device 0 and 11 device 1 (answer 1); any other code
    // answers 0 and changes nothing.
    int32_t Init(int32_t cameraCode);
    // Stops and forgets both devices and goes back to the state after loading.
    void Exit();
    // Start and stop act on an initialised device only.
    void Start(int32_t device);
    void Stop(int32_t device);
    void SwitchDevice(int32_t device);
    // Writes the selected device's current image of `kind` (7 or 8) into `buffer`;
    // nothing for a null buffer, another kind or an uninitialised device.
    void GetImage(void* buffer, int32_t kind);
    // Accepts 320 x 240 and 640 x 480 for an initialised device; ignores anything else.
    void SetResolution(int32_t device, int32_t width, int32_t height);
    int32_t IsNewFrame(int32_t device);

    // For tests: the frame number a device is at now.
    uint32_t CurrentFrame(int32_t device);

    static int32_t DeviceOfCode(int32_t cameraCode);

private:
    struct Device {
        bool initialised = false;
        bool streaming = false;
        int32_t width = 640;
        int32_t height = 480;
        int64_t startMicros = 0;   // clock when streaming last began
        uint32_t frameBase = 0;    // frame number reached before that
        int64_t lastAnswered = -1; // last frame number IsNewFrame answered
    };

    static bool ValidDevice(int32_t device) { return device >= 0 && device < kDeviceCount; }
    uint32_t FrameLocked(const Device& dev, int64_t now) const;

    Clock clock_;
    std::mutex lock_;
    Device devices_[kDeviceCount];
    int32_t selected_ = 0;
};

}  // namespace quelt_sim
