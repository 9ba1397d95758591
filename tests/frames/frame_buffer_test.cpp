// Allocation, release and the depth-to-gray conversion of the frame buffers. Buffers
// come from the host's calloc of exactly 921,640 bytes, so the address sanitizer stops
// any access past a pixel area.
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frames/frame_buffer.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

using frames::FrameBuffer;
using frames::kSlotCount;

// Two cameras' slots, as the dialog holds them.
constexpr int kCameraCount = 2;
using FrameSet = FrameBuffer* [kCameraCount][kSlotCount];

// The header every fresh buffer carries, byte for byte (little-endian).
const uint8_t kFreshHeader[40] = {
    40, 0, 0, 0,         // biSize
    0x80, 0x02, 0, 0,    // biWidth 640
    0xE0, 0x01, 0, 0,    // biHeight 480
    1, 0,                // biPlanes
    24, 0,               // biBitCount
    0, 0, 0, 0,          // biCompression BI_RGB
    0x00, 0x10, 0x0E, 0, // biSizeImage 921,600
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Compares the 40 header bytes as one block, then checks each of the 921,600 pixel bytes for zero.
// The pointer is read without a null check, so callers assert that it is set first.
bool IsFresh(const FrameBuffer* buffer) {
    if (std::memcmp(buffer, kFreshHeader, sizeof(kFreshHeader)) != 0) return false;
    for (uint32_t i = 0; i < frames::kPixelAreaBytes; ++i) {
        if (buffer->pixels[i] != 0) return false;
    }
    return true;
}

// Pairs each test with a leak check: the live allocation count is noted before the body and must
// be back at that value once both cameras' slots are released.
class FrameBuffers : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        // Read after the base SetUp, so that anything allocated there is part of the baseline and
        // not taken for a frame buffer.
        baseline_ = plat::host::LiveAllocationCount();
    }
    void TearDown() override {
        // The release comes before the count is compared, so a test may leave buffers in its
        // slots. It also runs after a failed ASSERT, which ends only the test body.
        for (auto& slots : set_) frames::ReleaseFrameBuffers(slots);
        EXPECT_EQ(plat::host::LiveAllocationCount(), baseline_);
        HostStateTest::TearDown();
    }
    // Must start out null: a set first slot makes AllocateFrameBuffers skip that camera.
    FrameSet set_ = {};
    long baseline_ = 0;
};

TEST_F(FrameBuffers, FreshBuffersCarryTheStandardHeaderAndZeroPixels) {
    // The return value counts failed slots, not buffers made, so 0 means full success.
    EXPECT_EQ(frames::AllocateFrameBuffers(set_[0]), 0);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        ASSERT_NE(set_[0][slot], nullptr) << slot;
        EXPECT_TRUE(IsFresh(set_[0][slot])) << slot;
        EXPECT_EQ(set_[1][slot], nullptr) << slot;
    }
    EXPECT_TRUE(frames::CameraBuffersComplete(set_[0]));
    EXPECT_FALSE(frames::CameraBuffersComplete(set_[1]));
    EXPECT_EQ(plat::host::LiveAllocationCount(), baseline_ + kSlotCount);
    EXPECT_TRUE(plat::host::PeekMessageBoxes().empty());
}

TEST_F(FrameBuffers, ACameraWhoseFirstSlotIsSetGetsNoNewBuffers) {
    // Only slot 0 is filled by hand. The allocation then reports no failure yet leaves slots 1 to
    // 4 null, so a return of 0 does not prove that the camera has its full set;
    // CameraBuffersComplete tells the two apart.
    set_[1][0] = static_cast<FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
    EXPECT_EQ(frames::AllocateFrameBuffers(set_[1]), 0);
    for (int slot = 1; slot < kSlotCount; ++slot) EXPECT_EQ(set_[1][slot], nullptr) << slot;
    EXPECT_EQ(plat::host::LiveAllocationCount(), baseline_ + 1);
    EXPECT_FALSE(frames::CameraBuffersComplete(set_[1]));
}

TEST_F(FrameBuffers, ReleaseFreesOnlyTheBuffersThatAreThereAndNullsAllTen) {
    frames::AllocateFrameBuffers(set_[0]);
    frames::AllocateFrameBuffers(set_[1]);
    // A slot freed by hand must be nulled as well, or the release below would free the same block
    // twice. Two cameras with five slots each make ten buffers, and two freed here leave eight.
    plat::FreeFixed(set_[0][2]);
    set_[0][2] = nullptr;
    plat::FreeFixed(set_[1][4]);
    set_[1][4] = nullptr;
    EXPECT_EQ(plat::host::LiveAllocationCount(), baseline_ + 8);
    for (auto& slots : set_) frames::ReleaseFrameBuffers(slots);
    for (int camera = 0; camera < kCameraCount; ++camera) {
        for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(set_[camera][slot], nullptr);
    }
    EXPECT_EQ(plat::host::LiveAllocationCount(), baseline_);
}

// The first `skip` allocations succeed, the next `count` fail, and later ones succeed again. As
// slots are filled in order with one allocation each, {2, 2} fills slots 0 and 1, fails 2 and 3,
// and fills 4.
struct FailureCase {
    int skip;
    int count;
    std::vector<int> failedSlots;
};

class FrameBufferAllocationFailure : public FrameBuffers,
                                     public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FrameBufferAllocationFailure, CountsEachFailedSlotAndGoesOn) {
    const FailureCase& t = GetParam();
    // Set only now, after the fixture's own setup, so that the first allocation counted is the one
    // for slot 0.
    plat::host::FailAllocations(t.skip, t.count);
    EXPECT_EQ(frames::AllocateFrameBuffers(set_[0]), static_cast<int>(t.failedSlots.size()));
    EXPECT_TRUE(plat::host::PeekMessageBoxes().empty()) << "the dialog shows the boxes";
    for (int slot = 0; slot < kSlotCount; ++slot) {
        bool failed = false;
        for (int f : t.failedSlots) failed = failed || f == slot;
        if (failed) {
            EXPECT_EQ(set_[0][slot], nullptr) << slot;
        } else {
            ASSERT_NE(set_[0][slot], nullptr) << slot;
            EXPECT_TRUE(IsFresh(set_[0][slot])) << slot;
        }
    }
    // One missing slot is enough to make the set incomplete, whichever slot it is.
    EXPECT_FALSE(frames::CameraBuffersComplete(set_[0]));
    // Buffers made before and after a failure are kept: with slots 2 and 3 failed, 5 - 2 = 3 stay
    // live until TearDown releases them.
    EXPECT_EQ(plat::host::LiveAllocationCount(),
              baseline_ + kSlotCount - static_cast<long>(t.failedSlots.size()));
}

INSTANTIATE_TEST_SUITE_P(Slots, FrameBufferAllocationFailure,
                         ::testing::Values(FailureCase{0, 1, {0}},
                                           FailureCase{2, 2, {2, 3}},
                                           FailureCase{4, 1, {4}},
                                           FailureCase{0, 5, {0, 1, 2, 3, 4}}));

// ---- Depth to gray ------------------------------------------------------------

constexpr uint8_t kUntouched = 0xCD;
constexpr int64_t kAreaPixels = frames::kPixelAreaBytes / 3;  // 307,200

// Source byte i holds i modulo 256 and the target is filled with a marker value, so the target's
// pixels show how far a conversion went and which source byte each one came from.
class DepthToGray : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        src_ = static_cast<FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
        dst_ = static_cast<FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
        ASSERT_NE(src_, nullptr);
        ASSERT_NE(dst_, nullptr);
        std::memcpy(src_, kFreshHeader, sizeof(kFreshHeader));
        std::memcpy(dst_, kFreshHeader, sizeof(kFreshHeader));
        // The library's depth header: distinct values in every field, so that a copy
        // that missed one would show.
        src_->header.biBitCount = 8;
        src_->header.biSizeImage = 307200;
        src_->header.biXPelsPerMeter = 11;
        src_->header.biYPelsPerMeter = 12;
        src_->header.biClrUsed = 13;
        src_->header.biClrImportant = 14;
        for (uint32_t i = 0; i < frames::kPixelAreaBytes; ++i) src_->pixels[i] = uint8_t(i);
        std::memset(dst_->pixels, kUntouched, frames::kPixelAreaBytes);
    }
    void TearDown() override {
        plat::FreeFixed(src_);
        plat::FreeFixed(dst_);
        HostStateTest::TearDown();
    }
    // The target's header, not the source's, sets how many pixels the next conversion writes, so
    // size tests change this one.
    void SetDstSize(int32_t width, int32_t height) {
        dst_->header.biWidth = width;
        dst_->header.biHeight = height;
    }
    void SetSrcSize(int32_t width, int32_t height) {
        src_->header.biWidth = width;
        src_->header.biHeight = height;
    }
    // True when exactly the first `count` pixels are gray copies of the source and the
    // rest of the area is untouched.
    ::testing::AssertionResult WroteExactly(int64_t count) const {
        // Runs over the whole area, not just `count` pixels, so that a write past the expected end
        // fails too. The expected value wraps like the source: pixel 300 must hold 44 in its three
        // bytes.
        for (int64_t i = 0; i < kAreaPixels; ++i) {
            const uint8_t expected = i < count ? uint8_t(i) : kUntouched;
            for (int b = 0; b < 3; ++b) {
                if (dst_->pixels[3 * i + b] != expected) {
                    return ::testing::AssertionFailure()
                           << "byte " << b << " of pixel " << i << " is "
                           << int(dst_->pixels[3 * i + b]) << ", expected " << int(expected);
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
    bool HeadersEqual() const { return std::memcmp(&src_->header, &dst_->header, 40) == 0; }
    // Needed between two conversions in one test: pixels left by a larger first frame would
    // otherwise look like writes past the end of a smaller second one.
    void ResetDstPixels() { std::memset(dst_->pixels, kUntouched, frames::kPixelAreaBytes); }

    FrameBuffer* src_ = nullptr;
    FrameBuffer* dst_ = nullptr;
};

TEST_F(DepthToGray, WidensEachDepthByteIntoAGrayPixelAndCopiesTheHeader) {
    frames::ConvertDepthToGray(src_, dst_);
    const uint8_t firstPixels[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    EXPECT_EQ(std::memcmp(dst_->pixels, firstPixels, sizeof(firstPixels)), 0);
    EXPECT_TRUE(WroteExactly(640 * 480));
    EXPECT_TRUE(HeadersEqual());
}

// The pixels are converted by the size already in the target header, and the source header
// replaces it in the same call. The first call therefore writes 307,200 pixels and leaves 320 x
// 240 behind, by which the second writes 76,800.
TEST_F(DepthToGray, ANewSizeTakesEffectOneFrameLater) {
    SetSrcSize(320, 240);
    frames::ConvertDepthToGray(src_, dst_);  // still the previous frame's 640 x 480
    EXPECT_TRUE(WroteExactly(640 * 480));
    ResetDstPixels();
    frames::ConvertDepthToGray(src_, dst_);
    EXPECT_TRUE(WroteExactly(320 * 240));
    EXPECT_TRUE(HeadersEqual());
}

TEST_F(DepthToGray, AnEmptySizeWritesNoPixelButStillCopiesTheHeader) {
    // A zero width gives a product of 0, so no pixel is written, but the header copy still brings
    // in 320 x 240. The next call thus recovers by itself, and no reset is needed in between.
    SetDstSize(0, 480);
    SetSrcSize(320, 240);
    frames::ConvertDepthToGray(src_, dst_);
    EXPECT_TRUE(WroteExactly(0));
    EXPECT_TRUE(HeadersEqual());
    frames::ConvertDepthToGray(src_, dst_);
    EXPECT_TRUE(WroteExactly(320 * 240));
}

// The sides go into the target header; `pixelsWritten` is their product, held between 0 and the
// 307,200 pixels of the area.
struct SizeCase {
    int32_t width;
    int32_t height;
    int64_t pixelsWritten;
};

class DepthToGrayHostileSize : public DepthToGray,
                               public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DepthToGrayHostileSize, StaysInsideBothPixelAreas) {
    const SizeCase& t = GetParam();
    SetDstSize(t.width, t.height);
    frames::ConvertDepthToGray(src_, dst_);
    EXPECT_TRUE(WroteExactly(t.pixelsWritten));
    EXPECT_TRUE(HeadersEqual());
}

// The limit applies to the signed product, not to each side: -100 x -3 writes 300 pixels, while
// 640 x -480 writes none. 641 x 480 is 307,680 and is cut to 307,200. The product needs 64 bits:
// 65537 x 65537 would wrap to 131,073 in 32 bits, a believable count that is too small.
INSTANTIATE_TEST_SUITE_P(
    Headers, DepthToGrayHostileSize,
    ::testing::Values(SizeCase{640, 0, 0}, SizeCase{-640, 480, 0}, SizeCase{640, -480, 0},
                      SizeCase{-640, -480, 640 * 480},    // negative sides, positive product
                      SizeCase{-100, -3, 300},
                      SizeCase{INT_MIN, 1, 0},
                      SizeCase{INT_MIN, -1, kAreaPixels},  // 2^31, capped by the area
                      SizeCase{INT_MIN, INT_MIN, kAreaPixels},
                      SizeCase{100, 3, 300},
                      SizeCase{641, 480, kAreaPixels},    // just over the area
                      SizeCase{640, 1440, kAreaPixels},   // what the source area would hold
                      SizeCase{65536, 65536, kAreaPixels},  // 2^32 wraps to 0 in 32 bits
                      SizeCase{65537, 65537, kAreaPixels},
                      SizeCase{INT_MAX, INT_MAX, kAreaPixels}));

// The two headers differ from SetUp on (8 against 24 bits, among others), so their still being
// unequal shows that neither call copied a header.
TEST_F(DepthToGray, NullBuffersAreIgnored) {
    frames::ConvertDepthToGray(nullptr, dst_);
    frames::ConvertDepthToGray(src_, nullptr);
    EXPECT_TRUE(WroteExactly(0));
    EXPECT_FALSE(HeadersEqual());
}

}  // namespace
