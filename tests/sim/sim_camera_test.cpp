// The simulated cameras' state and frame clock, driven by a fake clock: which codes
// initialise which device, the frame rate counted over simulated time, resolution
// changes, device selection, and what stopping and shutting down leave behind.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "image_view.h"
#include "sim_camera.h"

using quelt_sim::kImgCamera;
using quelt_sim::kImgDepth;

namespace {

// Integer division drops the remainder, and the added 1 makes up for it, so advancing n periods
// reaches at least frame n. At 30 frames a second this is 33333 + 1 = 33334 µs, and ten periods
// give 333340 µs, just past the start of frame 10.
constexpr int64_t kFramePeriodMicros = 1000000 / quelt_sim::kFramesPerSecond + 1;

class SimCameraTest : public testing::Test {
protected:
    // The camera reads time through this lambda, which uses now_. Keep now_ declared before
    // camera_, so that it is constructed first and destroyed last.
    SimCameraTest() : camera_([this] { return now_.load(); }) {}
    void Advance(int64_t micros) { now_ += micros; }
    // ASSERT_NE returns from this helper only; the calling test carries on after a failed
    // initialisation.
    void InitBoth() {
        ASSERT_NE(camera_.Init(-1), 0);
        ASSERT_NE(camera_.Init(11), 0);
    }
    // GetImage takes no device, so the header belongs to the selected one. If nothing is written,
    // the header read is whatever buffer_ held before.
    simtest::Header FetchHeader(int32_t kind) {
        camera_.GetImage(buffer_.data(), kind);
        return simtest::ReadHeader(buffer_.data());
    }

    std::atomic<int64_t> now_{1000000};
    quelt_sim::SimCamera camera_;
    simtest::GuardedBuffer buffer_;
};

TEST_F(SimCameraTest, CameraCodesSelectTheDevice) {
    // The two accepted codes stand among their neighbours, so a range check or an off-by-one would
    // fail here.
    const struct {
        int32_t code;
        int32_t device;
    } table[] = {{-1, 0}, {11, 1}, {0, -1}, {1, -1}, {10, -1}, {12, -1}, {-2, -1}, {INT32_MIN, -1}};
    for (const auto& row : table) {
        EXPECT_EQ(quelt_sim::SimCamera::DeviceOfCode(row.code), row.device) << row.code;
        EXPECT_EQ(camera_.Init(row.code) != 0, row.device >= 0) << row.code;
    }
}

TEST_F(SimCameraTest, OnlyAnInitialisedDeviceStreams) {
    // Starting before Init must not make the device stream, which is why Start(0) is repeated once
    // Init has succeeded.
    camera_.Start(0);
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    ASSERT_NE(camera_.Init(-1), 0);
    camera_.Start(1);  // device 1 was not initialised
    EXPECT_EQ(camera_.IsNewFrame(1), 0);
    camera_.Start(0);
    EXPECT_NE(camera_.IsNewFrame(0), 0);
}

TEST_F(SimCameraTest, AnswersEachNewFrameOnce) {
    InitBoth();
    camera_.Start(0);
    EXPECT_NE(camera_.IsNewFrame(0), 0) << "the first frame is there at start";
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    // Half a period is still frame 0, already answered. The full period below brings the clock to
    // about 1.5 periods, which is frame 1.
    Advance(kFramePeriodMicros / 2);
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    Advance(kFramePeriodMicros);
    EXPECT_NE(camera_.IsNewFrame(0), 0);
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    // A late poll gets one answer, not a backlog.
    Advance(5 * kFramePeriodMicros);
    EXPECT_NE(camera_.IsNewFrame(0), 0);
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    EXPECT_EQ(camera_.IsNewFrame(1), 0) << "device 1 is not streaming";
}

TEST_F(SimCameraTest, AboutThirtyFramesASecondPerStreamingDevice) {
    InitBoth();
    camera_.Start(0);
    camera_.Start(1);
    int32_t answers[2] = {0, 0};
    // A thousand polls, one per simulated millisecond, cover frames 0 to 29 at 30 a second. That
    // is 30 answers, and the bounds leave one frame either way for rounding.
    for (int64_t t = 0; t < 1000000; t += 1000) {
        for (int32_t device = 0; device < 2; ++device) answers[device] += camera_.IsNewFrame(device) != 0;
        Advance(1000);
    }
    for (int32_t device = 0; device < 2; ++device) {
        EXPECT_GE(answers[device], 29) << device;
        EXPECT_LE(answers[device], 31) << device;
    }
}

TEST_F(SimCameraTest, StopFreezesTheFrameAndRestartGoesOn) {
    InitBoth();
    camera_.Start(0);
    Advance(10 * kFramePeriodMicros);
    EXPECT_EQ(camera_.CurrentFrame(0), 10u);
    camera_.Stop(0);
    // Frame 10 was never asked for, yet a stopped device must not announce it.
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    Advance(50 * kFramePeriodMicros);
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    EXPECT_EQ(camera_.CurrentFrame(0), 10u);
    camera_.Start(0);
    EXPECT_NE(camera_.IsNewFrame(0), 0);
    // Counting resumes from the frozen frame: the 50 periods spent stopped are left out, so 10 + 3
    // gives 13.
    Advance(3 * kFramePeriodMicros);
    EXPECT_EQ(camera_.CurrentFrame(0), 13u);
}

TEST_F(SimCameraTest, FetchedPictureFollowsTheFrame) {
    InitBoth();
    camera_.SwitchDevice(0);
    camera_.Start(0);
    camera_.GetImage(buffer_.data(), kImgDepth);
    // Copied because the next GetImage writes into the same buffer. The size is 40 + 307200 =
    // 307240 bytes, header included.
    std::vector<uint8_t> first(buffer_.data(), buffer_.data() + 40 + 640 * 480);
    Advance(20 * kFramePeriodMicros);
    camera_.GetImage(buffer_.data(), kImgDepth);
    EXPECT_NE(0, std::memcmp(first.data(), buffer_.data(), first.size())) << "the object moves";
    std::unique_ptr<uint8_t[]> expected(new uint8_t[40 + 640 * 480]);
    // Rendering frame 20 directly ties GetImage to the clock: 20 periods must yield exactly the
    // bytes of that frame.
    quelt_sim::RenderImage(expected.get(), kImgDepth, 0, 20, 640, 480);
    EXPECT_EQ(0, std::memcmp(expected.get(), buffer_.data(), 40 + 640 * 480));
}

TEST_F(SimCameraTest, ResolutionAcceptsQvgaAndVgaOnly) {
    InitBoth();
    // The rows run in order on one device, and a refused size keeps the previous one. So 800x600
    // still expects 320x240 from the row before, and 320x480 expects the 640x480 set just above
    // it.
    const struct {
        int32_t width, height, expectWidth, expectHeight;
    } table[] = {{320, 240, 320, 240}, {800, 600, 320, 240}, {640, 240, 320, 240},
                 {640, 480, 640, 480}, {320, 480, 640, 480}, {0, 0, 640, 480},
                 {-320, -240, 640, 480}, {320, 240, 320, 240}};
    for (const auto& row : table) {
        camera_.SetResolution(1, row.width, row.height);
        camera_.SwitchDevice(1);
        for (int32_t kind : {kImgCamera, kImgDepth}) {
            const simtest::Header h = FetchHeader(kind);
            EXPECT_EQ(h.biWidth, row.expectWidth) << row.width << "x" << row.height;
            EXPECT_EQ(h.biHeight, row.expectHeight) << row.width << "x" << row.height;
        }
        // Each device keeps its own resolution.
        camera_.SwitchDevice(0);
        EXPECT_EQ(FetchHeader(kImgDepth).biWidth, 640);
    }
    EXPECT_TRUE(buffer_.GuardIntact());
}

TEST_F(SimCameraTest, SwitchDeviceSelectsWhoseImagesComeNext) {
    InitBoth();
    // The sequence switches in both directions, and it ends on device 1, which the check after the
    // invalid switch relies on.
    for (int32_t device : {1, 0, 1}) {
        camera_.SwitchDevice(device);
        camera_.GetImage(buffer_.data(), kImgCamera);
        // Any non-marker pixel carries the device's red.
        EXPECT_EQ(simtest::CameraAt(buffer_.data(), 640, 639, 0).r, quelt_sim::kCameraRed[device]);
    }
    camera_.SwitchDevice(5);  // no such device: the selection stays
    camera_.GetImage(buffer_.data(), kImgCamera);
    EXPECT_EQ(simtest::CameraAt(buffer_.data(), 640, 639, 0).r, quelt_sim::kCameraRed[1]);
}

TEST_F(SimCameraTest, ExitForgetsEverything) {
    InitBoth();
    camera_.SetResolution(0, 320, 240);
    camera_.Start(0);
    camera_.Exit();
    EXPECT_EQ(camera_.IsNewFrame(0), 0);
    camera_.GetImage(buffer_.data(), kImgDepth);
    // This must come before any successful fetch in the test, since Untouched looks at the whole
    // buffer, image area and guard alike.
    EXPECT_TRUE(buffer_.Untouched()) << "no image from an uninitialised device";
    ASSERT_NE(camera_.Init(-1), 0);
    EXPECT_EQ(FetchHeader(kImgDepth).biWidth, 640) << "resolution back to VGA";
}

TEST_F(SimCameraTest, FetchesStillWorkAfterStop) {
    InitBoth();
    camera_.Start(1);
    // Stopping ends the announcements but not the initialisation, so images can still be fetched.
    camera_.Stop(1);
    camera_.SwitchDevice(1);
    EXPECT_EQ(FetchHeader(kImgCamera).biWidth, 640);
    EXPECT_EQ(simtest::CameraAt(buffer_.data(), 640, 639, 0).r, quelt_sim::kCameraRed[1]);
}

}  // namespace
