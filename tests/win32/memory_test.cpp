// Fixed, zero-filled memory of the Win32 backend: the frame buffers' GlobalAlloc blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "win32_test_support.h"

namespace {

constexpr std::size_t kFrameBufferBytes = 921640;

bool AllZero(const void* block, std::size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

TEST(FixedMemory, FrameBufferBlockIsFixedSizedAndZeroed) {
    void* block = plat::AllocFixedZeroed(kFrameBufferBytes);
    ASSERT_NE(block, nullptr);
    const HGLOBAL handle = static_cast<HGLOBAL>(block);
    // A fixed block's handle is its own address, and it is never locked or discardable.
    EXPECT_EQ(GlobalHandle(block), handle);
    EXPECT_EQ(GlobalSize(handle), kFrameBufferBytes);
    EXPECT_EQ(GlobalFlags(handle), 0u);
    EXPECT_TRUE(AllZero(block, kFrameBufferBytes));
    plat::FreeFixed(block);
}

// The heap hands a freed block of the same size straight back, so stale bytes would
// show here if the block were not zero-filled on allocation.
TEST(FixedMemory, ReusedBlockIsZeroedAgain) {
    for (int round = 0; round < 3; ++round) {
        void* block = plat::AllocFixedZeroed(kFrameBufferBytes);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllZero(block, kFrameBufferBytes)) << "round " << round;
        std::memset(block, 0xAB, kFrameBufferBytes);
        plat::FreeFixed(block);
    }
}

}  // namespace
