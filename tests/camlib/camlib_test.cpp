// The recording test camera library on its own: which entry points each variant
// exports, what the log records, the images GetImage writes, the new-frame answers,
// the hold that stops a fetch mid-call and the unload notice. Loaded by full path
// through the platform contract, so the same program runs natively and under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "camera/camera_library.h"
#include "camlib_client.h"

namespace {

using testcam::Call;
using testcam::TestCamClient;

// The eight entry points a variant may export, spelled as the library exports them. VariantTest
// looks up each one by name, so the spelling of a missing entry in kVariants must match one of
// these exactly.
const char* const kEntryNames[] = {"InitQueltCam",       "ExitQueltCam",   "QUELT_StartCam",
                                   "QUELT_StopCam",      "QUELT_SwitchDevice", "QUELT_GetImage",
                                   "QUELT_SetResolution", "QUELT_IsNewFrame"};

// One row per built variant. The variant name both picks the library through VariantPath and
// becomes the test's name suffix.
struct VariantCase {
    const char* variant;
    const char* missing;  // the one entry point it lacks, or null
    int32_t initResult;   // what InitQueltCam answers, when present
};

// The initResult of no_init is a filler: with no init to call, the test never reads it. fail_init
// is the opposite case, exporting every entry but answering 0.
const VariantCase kVariants[] = {
    {"complete", nullptr, 1},          {"no_init", "InitQueltCam", 0},
    {"no_exit", "ExitQueltCam", 1},    {"fail_init", nullptr, 0},
    {"no_start", "QUELT_StartCam", 1},
};

class VariantTest : public ::testing::TestWithParam<VariantCase> {};

// Checks both directions for each name: the lacking entry must resolve to null and every other one
// must not. With no_exit, ExitQueltCam must be null while the seven others are found.
TEST_P(VariantTest, ExportsEveryEntryButTheOneItLacksAndInitAnswersAsNamed) {
    const VariantCase& v = GetParam();
    TestCamClient lib;
    ASSERT_TRUE(lib.Open(testcam::VariantPath(v.variant))) << v.variant;
    // Starts from an empty log, which the count of one call further down depends on.
    lib.Reset();
    for (const char* name : kEntryNames) {
        // The null test must come first, because complete and fail_init have no missing name to
        // hand to strcmp.
        const bool lacking = v.missing != nullptr && std::strcmp(name, v.missing) == 0;
        EXPECT_EQ(lib.Symbol(name) == nullptr, lacking) << v.variant << " " << name;
    }
    // In no_init the lookup gives null and the whole block is skipped.
    if (auto init = reinterpret_cast<PFN_InitQueltCam>(lib.Symbol("InitQueltCam"))) {
        EXPECT_EQ(init(0, 0, -1, 30, nullptr, nullptr, nullptr, 0), v.initResult);
        // Holds for fail_init too: an init that answers 0 must still leave its one entry in the
        // log.
        ASSERT_EQ(lib.Calls().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, VariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             return std::string(info.param.variant);
                         });

// The complete variant with every entry resolved and a clean log.
class CompleteLibrary : public ::testing::Test {
protected:
    // An ASSERT inside Resolve leaves only Resolve, so the later lookups still run. GoogleTest
    // then skips the test body after a fatal failure in SetUp, so no test calls through a null
    // pointer.
    void SetUp() override {
        ASSERT_TRUE(lib.Open(testcam::VariantPath("complete")));
        lib.Reset();
        Resolve(init, "InitQueltCam");
        Resolve(exitCam, "ExitQueltCam");
        Resolve(start, "QUELT_StartCam");
        Resolve(stop, "QUELT_StopCam");
        Resolve(switchDevice, "QUELT_SwitchDevice");
        Resolve(getImage, "QUELT_GetImage");
        Resolve(setResolution, "QUELT_SetResolution");
        Resolve(isNewFrame, "QUELT_IsNewFrame");
    }
    void TearDown() override { lib.Reset(); }

    // Fn is deduced from the field passed in, so the cast takes the field's own declared type. The
    // function returns void because ASSERT_NE needs that.
    template <typename Fn>
    void Resolve(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(lib.Symbol(name));
        ASSERT_NE(fn, nullptr) << name;
    }

    // Reads four little-endian bytes from the highest down, whatever the host's byte order. Bytes
    // 80 02 00 00 give 0x280, which is 640. The sum is unsigned until the final cast, so 20 FE FF
    // FF comes out as -480.
    static int32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
        return static_cast<int32_t>(v);
    }

    // Checks the 40-byte BITMAPINFOHEADER field by field: size, width, height, planes, bits per
    // pixel, compression and image size, then the four remaining fields, which must be zero.
    static void ExpectHeader(const std::vector<uint8_t>& b, int32_t w, int32_t h) {
        EXPECT_EQ(Le32(b, 0), 40);
        EXPECT_EQ(Le32(b, 4), w);
        EXPECT_EQ(Le32(b, 8), h);
        EXPECT_EQ(b[12] | (b[13] << 8), 1);
        EXPECT_EQ(b[14] | (b[15] << 8), 24);
        EXPECT_EQ(Le32(b, 16), 0);
        // No row padding enters the size, because the rows used here are multiples of four bytes
        // already: 320 * 3 = 960 and 640 * 3 = 1920.
        EXPECT_EQ(Le32(b, 20), w * h * 3);
        for (std::size_t at = 24; at < 40; at += 4) EXPECT_EQ(Le32(b, at), 0) << at;
    }

    // The pointers below come from this client's library and are usable only while it stays
    // loaded.
    TestCamClient lib;
    PFN_InitQueltCam init = nullptr;
    PFN_ExitQueltCam exitCam = nullptr;
    PFN_QUELT_StartCam start = nullptr;
    PFN_QUELT_StopCam stop = nullptr;
    PFN_QUELT_SwitchDevice switchDevice = nullptr;
    PFN_QUELT_GetImage getImage = nullptr;
    PFN_QUELT_SetResolution setResolution = nullptr;
    PFN_QUELT_IsNewFrame isNewFrame = nullptr;
    // Room for the header and the largest image fetched here: 40 + 640 * 480 * 3 = 921640 bytes.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(921640, 0);
};

TEST_F(CompleteLibrary, LogsEveryCallWithItsArgumentsInOrderAndItsThread) {
    // Three separate variables give three different addresses, so swapped pointer arguments would
    // show in the log.
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(init(0, 0, 11, 30, &a, &b, &c, 0), 1);
    setResolution(1, 320, 240);
    start(1);
    std::thread worker([&] {
        EXPECT_EQ(isNewFrame(1), 1);
        switchDevice(1);
        getImage(buffer.data(), 7, 0, 0, 0, 0, 0, 0);
    });
    // Joining before the next call fixes the order of the log: the worker's three calls must come
    // before the stop.
    worker.join();
    stop(1);
    exitCam();

    const auto ptr = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); };
    // The 0 closing each entry fills the thread field. Real ids are not known beforehand, so they
    // are checked separately below.
    const std::vector<Call> expected = {
        {"InitQueltCam", {0, 0, 11, 30, ptr(&a), ptr(&b), ptr(&c), 0}, 0},
        {"QUELT_SetResolution", {1, 320, 240}, 0},
        {"QUELT_StartCam", {1}, 0},
        {"QUELT_IsNewFrame", {1}, 0},
        {"QUELT_SwitchDevice", {1}, 0},
        {"QUELT_GetImage", {ptr(buffer.data()), 7, 0, 0, 0, 0, 0, 0}, 0},
        {"QUELT_StopCam", {1}, 0},
        {"ExitQueltCam", {}, 0},
    };
    const std::vector<Call> calls = lib.Calls();
    ASSERT_EQ(calls, expected);
    const uint64_t me = lib.CurrentThreadId();
    // Entries 3 to 5 are the worker's calls; the others come from the test's thread. The
    // comparison above has already proved that there are eight entries.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const bool fromWorker = i >= 3 && i <= 5;
        EXPECT_EQ(calls[i].thread == me, !fromWorker) << i;
    }
    // The loop shows only that the worker's calls were not made on this thread. This ties the
    // first and last of them to one thread.
    EXPECT_EQ(calls[3].thread, calls[5].thread);

    const std::string text = lib.LogText();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. It
    // stops after 0x because the address changes from run to run.
    EXPECT_EQ(text.rfind("InitQueltCam(0,0,11,30,0x", 0), 0u) << text;
    EXPECT_NE(text.find("QUELT_SetResolution(1,320,240)@" + std::to_string(me) + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("ExitQueltCam()@"), std::string::npos) << text;
}

TEST_F(CompleteLibrary, ImagesFollowTheResolutionOfTheSelectedDevice) {
    // The size is set for device 1 before that device is selected, so the library must keep it by
    // device number and not by current selection.
    setResolution(1, 320, 240);
    switchDevice(1);
    getImage(buffer.data(), 7, 0, 0, 0, 0, 0, 0);
    ExpectHeader(buffer, 320, 240);
    // Pixel (x = 160, stored row 60): B = x*128/W, G = y*128/H, R = device 1's red.
    const std::size_t at = 40 + 3 * (60 * 320 + 160);
    // Worked for this pixel: 160 * 128 / 320 = 64 here, and 60 * 128 / 240 = 32 for the green byte
    // that follows.
    EXPECT_EQ(buffer[at], 64);
    EXPECT_EQ(buffer[at + 1], 32);
    EXPECT_EQ(buffer[at + 2], TESTCAM_CAMERA_RED(1));

    // A known fill lets the test see where the next, shorter image stops.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    switchDevice(0);  // device 0 keeps the default 640 x 480
    getImage(buffer.data(), 8, 0, 0, 0, 0, 0, 0);
    // The header claims 24 bits for the depth map as well, although its pixels take one byte each.
    ExpectHeader(buffer, 640, 480);
    EXPECT_EQ(buffer[40 + 0], TESTCAM_DEPTH_BASE(0));
    // Column 320 of the last row: 320 * 128 / 640 = 64 above the base. The row adds nothing to the
    // value.
    EXPECT_EQ(buffer[40 + 479 * 640 + 320], TESTCAM_DEPTH_BASE(0) + 64);
    // The map covers 307200 bytes after the header, so the byte just past them must keep the fill.
    EXPECT_EQ(buffer[40 + 640 * 480], 0xEE) << "a depth map is one byte per pixel";

    setResolution(0, 1000, 240);  // out of range: ignored
    getImage(buffer.data(), 8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Le32(buffer, 4), 640);
}

TEST_F(CompleteLibrary, NewFrameAnswersFollowTheModeOfEachDevice) {
    struct Case {
        int32_t mode;
        std::vector<int32_t> answers;
    };
    const Case cases[] = {
        {TESTCAM_FRAMES_ALWAYS, {1, 1, 1}},
        {TESTCAM_FRAMES_NEVER, {0, 0, 0}},
        {TESTCAM_FRAMES_ONCE, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        lib.SetNewFrameMode(0, c.mode);
        // Device 1 stays on ALWAYS while device 0 goes through each mode, so a mode leaking across
        // devices would show as a 0 from device 1.
        lib.SetNewFrameMode(1, TESTCAM_FRAMES_ALWAYS);
        std::vector<int32_t> answers;
        for (std::size_t i = 0; i < c.answers.size(); ++i) answers.push_back(isNewFrame(0));
        EXPECT_EQ(answers, c.answers) << "mode " << c.mode;
        EXPECT_EQ(isNewFrame(1), 1) << "device 1 keeps its own mode";
    }
}

TEST_F(CompleteLibrary, HeldGetImageIsLoggedAndWritesNothingUntilReleased) {
    // Arms the hold for device 1 only. The fetch from device 0 that follows runs on this thread
    // and would block the test if it were caught.
    lib.HoldNextGetImage(1);
    switchDevice(0);
    getImage(buffer.data(), 8, 0, 0, 0, 0, 0, 0);  // device 0: not held
    // Wipes the header written by the fetch from device 0; otherwise the check for an untouched
    // buffer below would read that one.
    std::fill(buffer.begin(), buffer.end(), 0);
    switchDevice(1);
    std::atomic<bool> returned{false};
    std::thread fetcher([&] {
        getImage(buffer.data(), 7, 0, 0, 0, 0, 0, 0);
        returned = true;
    });
    ASSERT_TRUE(lib.WaitUntilHeld());
    EXPECT_FALSE(returned.load());
    // The call is already in the log while it is held, so logging must come before the wait.
    EXPECT_EQ(lib.Calls().back().entry, "QUELT_GetImage");
    EXPECT_EQ(Le32(buffer, 0), 0) << "nothing written while held";
    lib.ReleaseHeld();
    // The join makes it sound to read the buffer here, since the fetcher was writing to it until
    // then.
    fetcher.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(Le32(buffer, 0), 40);

    // The hold was for one call only: the next fetch of the same device returns by
    // itself, well within the ceiling.
    std::atomic<bool> nextReturned{false};
    std::thread next([&] {
        getImage(buffer.data(), 7, 0, 0, 0, 0, 0, 0);
        nextReturned = true;
    });
    const auto deadline = testwait::DeadlineAfter(std::chrono::seconds(10));
    // Polls a flag instead of joining at once, so a second hold fails the test after ten seconds
    // and does not hang it.
    while (!nextReturned.load() && !testwait::Passed(deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken before any release, because ReleaseHeld would let the call finish and hide the
    // failure.
    const bool returnedByItself = nextReturned.load();
    if (!returnedByItself) lib.ReleaseHeld();
    next.join();
    EXPECT_TRUE(returnedByItself) << "the hold caught a second call";
}

// The chaos header modes, which the dialog stress test relies on for hostile headers.
// Over a run of fetches each mode must write the headers it promises: sizes of either
// sign, sizes beyond the pixel area, an empty size and 32-bit headers, never only true
// ones. HOSTILE leaves the pixels alone; CHANGING writes the true image under its
// cycling header.
struct ChaosCase {
    const char* name;
    int32_t mode;
    bool writesPixels;
};

// Makes GoogleTest print the case's name in messages in place of the raw bytes of the struct.
void PrintTo(const ChaosCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base next
// to the one from CompleteLibrary.
class ChaosHeaders : public CompleteLibrary, public ::testing::WithParamInterface<ChaosCase> {};

TEST_P(ChaosHeaders, WriteTheHeadersTheModePromises) {
    const ChaosCase& c = GetParam();
    lib.SetChaos(20261215, 0, c.mode);
    switchDevice(0);
    // An even number of fetches gives camera and depth images an equal share, 48 each.
    constexpr int kFetches = 96;
    int untrue = 0, negative = 0, beyondArea = 0, empty = 0, wide = 0;
    std::set<std::tuple<int32_t, int32_t, int>> shapes;
    for (int i = 0; i < kFetches; ++i) {
        // Refilled before each fetch, so bytes from an earlier image cannot pass for a new write.
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        getImage(buffer.data(), i % 2 == 0 ? 7 : 8, 0, 0, 0, 0, 0, 0);
        const int32_t w = Le32(buffer, 4), h = Le32(buffer, 8);
        const int bits = buffer[14] | (buffer[15] << 8);
        shapes.insert({w, h, bits});
        // Adds one per fetch at most, however many header fields differ from the true ones.
        untrue += !(Le32(buffer, 0) == 40 && w == 640 && h == 480 && bits == 24 && Le32(buffer, 16) == 0);
        negative += w < 0 || h < 0;
        // The product is taken in 64 bits because a hostile width and height can overflow 32. Both
        // must be positive, or two negative sizes would count as a large area.
        beyondArea += w > 0 && h > 0 && int64_t{w} * h > 640 * 480;
        empty += w == 0 || h == 0;
        wide += bits == 32;
        if (c.writesPixels) {
            // The third byte after the header is the red of the first camera pixel. In a depth map
            // it is the pixel at x = 2, where 2 * 128 / 640 rounds down to 0 and leaves the base
            // value.
            EXPECT_EQ(buffer[40 + 2], i % 2 == 0 ? TESTCAM_CAMERA_RED(0) : TESTCAM_DEPTH_BASE(0)) << "fetch " << i;
        } else {
            EXPECT_EQ(buffer[40], 0xEE) << "fetch " << i << " wrote pixels";
            EXPECT_EQ(buffer[buffer.size() - 1], 0xEE) << "fetch " << i << " wrote pixels";
        }
    }
    EXPECT_GE(untrue, kFetches / 2);
    EXPECT_GT(negative, 0);
    EXPECT_GT(beyondArea, 0);
    EXPECT_GT(empty, 0);
    EXPECT_GT(wide, 0);
    if (c.mode == TESTCAM_HEADERS_CHANGING) {
        // Compared as a whole set, so a shape left out and a shape too many both fail. The entries
        // cover each count above: 640 x 4800 exceeds the area, 0 x 0 is empty, -480 is negative
        // and the last has 32 bits.
        const std::set<std::tuple<int32_t, int32_t, int>> cycle = {
            {640, 480, 24}, {320, 240, 24}, {640, 4800, 24}, {0, 0, 24}, {640, -480, 24}, {640, 480, 32}};
        EXPECT_EQ(shapes, cycle);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ChaosHeaders,
                         ::testing::Values(ChaosCase{"hostile", TESTCAM_HEADERS_HOSTILE, false},
                                           ChaosCase{"changing", TESTCAM_HEADERS_CHANGING, true}),
                         [](const ::testing::TestParamInfo<ChaosCase>& info) {
                             return std::string(info.param.name);
                         });

int g_unloadNotices = 0;
void CountUnload(void*) { ++g_unloadNotices; }

TEST(TestCamUnload, CallbackRunsOnlyWhenTheLastHandleIsReleased) {
    TestCamClient lib;
    ASSERT_TRUE(lib.Open(testcam::VariantPath("no_exit")));
    lib.Reset();
    const std::wstring path = testcam::VariantPath("no_exit");
    // Loading the same path again adds a reference to the module already loaded, so two handles
    // now keep it in memory.
    plat::ModuleHandle second = plat::LoadModule(path.c_str());
    ASSERT_NE(second, nullptr);
    g_unloadNotices = 0;
    lib.SetUnloadCallback(&CountUnload, nullptr);
    // Gives back one of the two references. The library stays loaded, so the notice must not have
    // come yet.
    plat::UnloadModule(second);
    EXPECT_EQ(g_unloadNotices, 0);
    lib.Close();
    EXPECT_EQ(g_unloadNotices, 1);
}

}  // namespace
