// The built quelt_CAM.dll through its exported entry points, as the program reaches
// them: export names, camera codes, images of both kinds in exact-size buffers, the
// capacity limit, concurrent callers and the trace file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dib_header_matchers.h"
#include "image_view.h"
#include "wait_ceiling.h"
#include "sim_library.h"

using quelt_sim::kImgCamera;
using quelt_sim::kImgDepth;

namespace {

// Each test gets its own fixture and so its own library handle. TearDown calls ExitQueltCam before
// lib_ is destroyed and unloads the module, so state such as resolutions does not leak into the
// next test.
class SimLibraryTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lib_.Complete()) << "library " << QUELT_SIM_LIBRARY; }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp failed, so the check keeps it from calling an
        // entry that was not resolved.
        if (lib_.Complete()) lib_.ExitQueltCam();
    }
    // Code -1 gives device 0 and code 11 device 1. Null buffers are enough here, as the tests pass
    // their own buffer to each fetch.
    void InitBoth() {
        ASSERT_NE(lib_.InitQueltCam(0, 0, -1, 30, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_NE(lib_.InitQueltCam(0, 0, 11, 30, nullptr, nullptr, nullptr, 0), 0);
    }

    simtest::SimLibrary lib_;
};

TEST_F(SimLibraryTest, AcceptsOnlyTheTwoCameraCodes) {
    // Full-capacity buffers are passed with the refused codes, so that the code is the one thing
    // wrong with those calls.
    std::vector<uint8_t> a(quelt_sim::kBufferCapacity), b(a.size()), c(a.size());
    for (int32_t code : {0, 1, 10, 12, -2, 30, INT32_MAX})
        EXPECT_EQ(lib_.InitQueltCam(0, 0, code, 30, a.data(), b.data(), c.data(), 0), 0) << code;
    EXPECT_NE(lib_.InitQueltCam(0, 0, -1, 30, a.data(), b.data(), c.data(), 0), 0);
    EXPECT_NE(lib_.InitQueltCam(0, 0, 11, 30, nullptr, b.data(), c.data(), 0), 0)
        << "a null first buffer is fine";
}

// The device is not part of a case, because the test runs each row for both devices and compares
// them.
struct ImageCase {
    int32_t kind;
    int32_t width;
    int32_t height;
};

// Each kind at each resolution for each device, written into a heap block of exactly
// the image's size (a sanitizer build catches any byte past it): header, marker corner
// and the device's own look.
TEST_F(SimLibraryTest, ImagesFitExactSizeBuffersAndCarryTheMarker) {
    InitBoth();
    const ImageCase table[] = {{kImgCamera, 640, 480}, {kImgDepth, 640, 480},
                               {kImgCamera, 320, 240}, {kImgDepth, 320, 240}};
    for (const ImageCase& ic : table) {
        std::vector<uint8_t> firstPixel[2];
        for (int32_t device = 0; device < 2; ++device) {
            SCOPED_TRACE(testing::Message() << "kind " << ic.kind << " " << ic.width << "x"
                                            << ic.height << " device " << device);
            // Resolution is kept per device, so it is set for each one before its fetch.
            lib_.QUELT_SetResolution(device, ic.width, ic.height);
            // A 640x480 picture takes 40 + 3 * 307200 = 921640 bytes, a 320x240 depth map 40 +
            // 76800 = 76840.
            const std::size_t bytes = simtest::ImageBytes(ic.kind, ic.width, ic.height);
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
            lib_.QUELT_SwitchDevice(device);
            lib_.Fetch(buffer.get(), ic.kind);
            const simtest::Header h = simtest::ReadHeader(buffer.get());
            // Both kinds are held to the same 24-bit header, although the depth map stores one
            // byte per pixel. Code that sizes a depth buffer from the header's bit count would get
            // it wrong.
            EXPECT_THAT(h, dibtest::IsPacked24BitHeader(ic.width, ic.height));
            // Marker: scene top-left = depth's first stored row, picture's last one.
            const int32_t w = ic.width, last = ic.height - 1;
            if (ic.kind == kImgDepth) {
                EXPECT_EQ(simtest::DepthAt(buffer.get(), w, 0, 0), 255);
                EXPECT_NE(simtest::DepthAt(buffer.get(), w, 0, last), 255);
                EXPECT_NE(simtest::DepthAt(buffer.get(), w, w - 1, 0), 255);
                // The scene's top-right pixel is kept for both kinds: stored row 0 for depth, the
                // last stored row for the picture.
                firstPixel[device] = {simtest::DepthAt(buffer.get(), w, w - 1, 0)};
            } else {
                const quelt_sim::Bgr white{255, 255, 255};
                EXPECT_TRUE(simtest::CameraAt(buffer.get(), w, 0, last) == white);
                EXPECT_FALSE(simtest::CameraAt(buffer.get(), w, 0, 0) == white);
                EXPECT_FALSE(simtest::CameraAt(buffer.get(), w, w - 1, last) == white);
                const quelt_sim::Bgr px = simtest::CameraAt(buffer.get(), w, w - 1, last);
                firstPixel[device] = {px.b, px.g, px.r};
            }
        }
        EXPECT_NE(firstPixel[0], firstPixel[1]) << "the two devices look different";
    }
}

TEST_F(SimLibraryTest, NeverWritesPastTheFrameBufferCapacity) {
    InitBoth();
    // A 640x480 picture fills the capacity exactly, so one byte too many lands in the guard. The
    // last three kinds are unknown and must leave the buffer alone.
    for (int32_t kind : {kImgCamera, kImgDepth, 0, 9, -7}) {
        simtest::GuardedBuffer buffer;
        lib_.QUELT_SwitchDevice(1);
        // Non-zero values in the six trailing arguments, where Fetch passes zeros, check that they
        // do not lead to a write past the capacity.
        lib_.QUELT_GetImage(buffer.data(), kind, 1, 2, 3, 4, 5, 6);
        EXPECT_TRUE(buffer.GuardIntact()) << "kind " << kind;
        if (kind != kImgCamera && kind != kImgDepth) {
            EXPECT_TRUE(buffer.Untouched()) << kind;
        }
    }
    // There is nothing to compare for a null buffer; the test passes if the calls return.
    lib_.Fetch(nullptr, kImgCamera);
    lib_.Fetch(nullptr, kImgDepth);
}

TEST_F(SimLibraryTest, StreamingDeviceAnnouncesFramesStoppedOneDoesNot) {
    InitBoth();
    EXPECT_EQ(lib_.QUELT_IsNewFrame(0), 0) << "not started";
    lib_.QUELT_StartCam(0);
    // Polls as the program's worker does until a frame comes, with a generous bound.
    bool answered = false;
    const auto deadline = testwait::DeadlineAfter(std::chrono::seconds(10));
    // The poll comes before the deadline check, so a frame found at the last moment still counts.
    while (!(answered = lib_.QUELT_IsNewFrame(0) != 0) && !testwait::Passed(deadline)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(lib_.QUELT_IsNewFrame(1), 0);
    lib_.QUELT_StopCam(0);
    EXPECT_EQ(lib_.QUELT_IsNewFrame(0), 0);
}

// Two workers stream and fetch while the dialog's thread changes resolutions and stops
// and starts cameras: every image is whole and consistent with its own header.
TEST_F(SimLibraryTest, ConcurrentCallersGetWholeImages) {
    InitBoth();
    lib_.QUELT_StartCam(0);
    lib_.QUELT_StartCam(1);
    std::atomic<bool> stop{false};
    // Failures are counted here and checked after the joins. A fatal assertion while the threads
    // are joinable would return from the test and terminate the process.
    std::atomic<int32_t> broken{0}, fetched{0};
    auto worker = [&](int32_t device) {
        // Each worker owns its buffers, so a torn image can come from the library alone and not
        // from the other worker.
        simtest::GuardedBuffer picture, depth;
        while (!stop.load()) {
            lib_.QUELT_IsNewFrame(device);
            lib_.QUELT_SwitchDevice(device);
            lib_.Fetch(picture.data(), kImgCamera);
            lib_.Fetch(depth.data(), kImgDepth);
            // Picture and depth are judged by their own headers, because the resolution may change
            // between the two fetches.
            const simtest::Header hp = simtest::ReadHeader(picture.data());
            const simtest::Header hd = simtest::ReadHeader(depth.data());
            // The size test comes first, so a bad header stops the expression before its values
            // index the buffer. For 640x480 the ratio test is 480 * 4 = 1920 = 640 * 3. The marker
            // pixel then shows that the rows match the header's size.
            const bool pictureOk =
                (hp.biWidth == 640 || hp.biWidth == 320) && hp.biHeight * 4 == hp.biWidth * 3 &&
                simtest::CameraAt(picture.data(), hp.biWidth, 0, hp.biHeight - 1).g == 255;
            const bool depthOk = (hd.biWidth == 640 || hd.biWidth == 320) &&
                                 hd.biHeight * 4 == hd.biWidth * 3 &&
                                 simtest::DepthAt(depth.data(), hd.biWidth, 0, 0) == 255;
            broken += !pictureOk || !depthOk || !picture.GuardIntact() || !depth.GuardIntact();
            ++fetched;
        }
    };
    std::thread w0(worker, 0), w1(worker, 1);
    for (int round = 0; round < 200; ++round) {
        const int32_t device = round % 2;
        // Rounds 0 and 1 set devices 0 and 1 to 320x240, rounds 2 and 3 set them to 640x480, and
        // so on, so each device changes size on each of its turns.
        lib_.QUELT_SetResolution(device, round % 4 < 2 ? 320 : 640, round % 4 < 2 ? 240 : 480);
        // This happens twenty times, in rounds 0 to 190; these are even, so the device is 0.
        if (round % 10 == 0) {
            lib_.QUELT_StopCam(device);
            lib_.QUELT_StartCam(device);
        }
        std::this_thread::yield();
    }
    // The workers are given the time to fetch at least twenty pairs, up to a ceiling.
    const auto deadline = testwait::DeadlineAfter(std::chrono::seconds(10));
    while (fetched.load() < 20 && !testwait::Passed(deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must be set before the joins, since the workers loop until they see it.
    stop = true;
    w0.join();
    w1.join();
    EXPECT_GE(fetched.load(), 20) << "the workers stopped fetching";
    EXPECT_EQ(broken.load(), 0);
}

// A file that cannot be opened gives an empty list, which the caller's size check then reports.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Returns all that follows the last occurrence of the prefix, so it suits the final field of a
// line: " tid=" on "QUELT_StartCam 1 tid=42" gives "42". A missing prefix gives an empty string.
std::string Field(const std::string& line, const char* prefix) {
    const std::size_t at = line.rfind(prefix);
    return at == std::string::npos ? std::string() : line.substr(at + std::strlen(prefix));
}

// Cuts the part that varies between runs: "QUELT_StartCam 1 tid=42" becomes "QUELT_StartCam 1". A
// line without it is returned whole.
std::string WithoutThread(const std::string& line) {
    const std::size_t at = line.rfind(" tid=");
    return at == std::string::npos ? line : line.substr(0, at);
}

TEST_F(SimLibraryTest, TraceHasOneLinePerCallWithArgumentsAndThread) {
    std::ostringstream name;
    // The clock's tick count gives each run its own file name in the working directory.
    name << "sim_trace_" << std::chrono::steady_clock::now().time_since_epoch().count() << ".txt";
    const std::string path = name.str();
    std::remove(path.c_str());
    // The fixture has already loaded the library by now, so the variable has to be picked up after
    // loading for the calls below to be traced.
    simtest::SetEnv("QUELT_SIM_TRACE", path.c_str());

    EXPECT_EQ(lib_.InitQueltCam(0, 0, 7, 30, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_NE(lib_.InitQueltCam(0, 0, 11, 30, nullptr, nullptr, nullptr, 0), 0);
    lib_.QUELT_SetResolution(1, 320, 240);
    lib_.QUELT_StartCam(1);
    // These two calls run on another thread so that their lines carry a different thread id.
    // Joining before StopCam fixes their place in the trace.
    std::thread worker([&] {
        lib_.QUELT_SwitchDevice(1);
        lib_.Fetch(nullptr, kImgDepth);
    });
    worker.join();
    lib_.QUELT_StopCam(1);
    lib_.QUELT_IsNewFrame(1);
    lib_.ExitQueltCam();
    simtest::UnsetEnv("QUELT_SIM_TRACE");
    lib_.QUELT_StartCam(0);  // after ExitQueltCam with the variable gone: not traced

    const std::vector<std::string> lines = ReadLines(path);
    std::remove(path.c_str());
    // The refused Init is traced as well. Null pointers are passed throughout, so their text is
    // the same in each run.
    const std::vector<std::string> expected = {
        "InitQueltCam 0 0 7 30 0x0 0x0 0x0 0 -> 0",
        "InitQueltCam 0 0 11 30 0x0 0x0 0x0 0 -> 1",
        "QUELT_SetResolution 1 320 240",
        "QUELT_StartCam 1",
        "QUELT_SwitchDevice 1",
        "QUELT_GetImage 0x0 8 0 0 0 0 0 0",
        "QUELT_StopCam 1",
        "QUELT_IsNewFrame 1 -> 0",
        "ExitQueltCam",
    };
    // Fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size());
    // Maps from thread id to number of lines. Entries 4 and 5 are the worker's SwitchDevice and
    // GetImage; the rest belong to the main thread.
    std::map<std::string, int> threadsOfMain, threadsOfWorker;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(WithoutThread(lines[i]), expected[i]);
        const std::string tid = Field(lines[i], " tid=");
        EXPECT_FALSE(tid.empty()) << lines[i];
        (i == 4 || i == 5 ? threadsOfWorker : threadsOfMain)[tid]++;
    }
    EXPECT_EQ(threadsOfMain.size(), 1u);
    EXPECT_EQ(threadsOfWorker.size(), 1u);
    // Both maps have an entry by now, as the nine asserted lines include some of each thread.
    EXPECT_NE(threadsOfMain.begin()->first, threadsOfWorker.begin()->first);
}

}  // namespace
