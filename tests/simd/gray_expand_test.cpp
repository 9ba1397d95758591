// Every path of the gray expansion (the portable loop, SSSE3, AVX2 and the one
// frames::ExpandGrayToBgr24 picks) must write exactly dst[3i..3i+2] = src[i] for every
// size and alignment: vector bodies, their tails, and sizes below one vector. Guard
// bytes on both sides of the destination catch a store out of range; the source sits
// in an allocation of exactly `count` bytes so that AddressSanitizer catches a load
// past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frames/frame_buffer.h"
#include "frames/gray_expand.h"

namespace {

using frames::gray::ExpandFn;

struct Path {
    const char* name;
    ExpandFn fn;
    bool (*supported)();
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

bool Always() { return true; }

void Dispatched(const uint8_t* src, uint8_t* dst, std::size_t count) {
    frames::ExpandGrayToBgr24(src, dst, count);
}

const Path kPaths[] = {
    {"Portable", frames::gray::ExpandPortable, Always},
    {"Ssse3", frames::gray::ExpandSsse3, frames::gray::Ssse3Supported},
    {"Avx2", frames::gray::ExpandAvx2, frames::gray::Avx2Supported},
    {"Dispatched", Dispatched, Always},
};

// Below one vector, around the 16- and 32-pixel steps and their tails, odd sizes, and
// the two frame sizes (320 x 240 and 640 x 480) with neighbours.
const std::size_t kSizes[] = {0,   1,   2,   3,    5,    15,   16,    17,    31,     32,
                              33,  47,  48,  49,   63,   64,   65,    95,    96,     97,
                              100, 127, 129, 1000, 1001, 4099, 76799, 76800, 307199, 307200};

constexpr std::size_t kGuard = 64;
// Where the destination starts within a cache line, and the source's offset into its
// allocation, tried for every size (a frame's pixels start 40 bytes into their buffer).
const std::size_t kOffsets[] = {0, 1, 8, 13, 31, 40};

// The two display workers may make the first calls at the same moment; the path is
// chosen once and both get exact results. (Defined first so that, in the default
// order, these are the process's first calls; ThreadSanitizer watches the choice.)
TEST(GrayExpandChoice, ConcurrentFirstCallsAgree) {
    constexpr std::size_t kCount = 640 * 480;
    std::vector<uint8_t> src[2];
    std::vector<uint8_t> dst[2];
    for (int t = 0; t < 2; ++t) {
        src[t].resize(kCount);
        for (std::size_t i = 0; i < kCount; ++i) src[t][i] = static_cast<uint8_t>(i * (t + 3) >> 2);
        dst[t].assign(3 * kCount, 0);
    }
    std::atomic<int> ready{0};
    auto work = [&](int t) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        frames::ExpandGrayToBgr24(src[t].data(), dst[t].data(), kCount);
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    a.join();
    b.join();
    for (int t = 0; t < 2; ++t) {
        for (std::size_t i = 0; i < kCount; ++i) {
            const uint8_t d = src[t][i];
            if (dst[t][3 * i] != d || dst[t][3 * i + 1] != d || dst[t][3 * i + 2] != d) {
                FAIL() << "thread " << t << ", pixel " << i;
            }
        }
    }
}

const std::vector<uint8_t>& RandomPool() {
    static const std::vector<uint8_t> pool = [] {
        std::mt19937 rng(20240611u);
        std::vector<uint8_t> bytes(65521);  // a prime, so that reuse never lines up
        for (auto& b : bytes) b = static_cast<uint8_t>(rng() >> 24);
        return bytes;
    }();
    return pool;
}

class GrayExpandTest : public ::testing::TestWithParam<Path> {};

TEST_P(GrayExpandTest, WritesEachSourceByteThreeTimesAndNothingElse) {
    const Path& path = GetParam();
    if (!path.supported()) {
        GTEST_SKIP() << path.name << " is not supported by this processor or build";
    }
    // One pool of random bytes feeds every case's source, destination and guards.
    const std::vector<uint8_t>& pool = RandomPool();
    std::size_t poolAt = 0;
    auto fill = [&](uint8_t* p, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            if (poolAt == pool.size()) poolAt = 0;
            const std::size_t chunk = std::min(n - done, pool.size() - poolAt);
            std::memcpy(p + done, pool.data() + poolAt, chunk);
            done += chunk;
            poolAt += chunk;
        }
        ++poolAt;  // shift the next use so that neighbouring buffers differ
    };
    for (std::size_t count : kSizes) {
        for (std::size_t offset : kOffsets) {
            // Frame-sized runs once on a cache-line boundary and once where a frame's
            // pixels start; the small sizes already take every head and tail path.
            if (count > 4099 && offset != 0 && offset != 40) continue;
            SCOPED_TRACE("count " + std::to_string(count) + ", offset " +
                         std::to_string(offset));
            // The source ends where its allocation ends: ASan sees any read past it.
            std::unique_ptr<uint8_t[]> srcBlock(new uint8_t[count + offset]);
            uint8_t* src = srcBlock.get() + offset;
            fill(src, count);

            // The destination region (guard, output, guard) starts on a 64-byte
            // boundary, so `offset` is the output's exact place within a cache line.
            const std::size_t out = 3 * count;
            const std::size_t start = kGuard + offset;
            const std::size_t regionSize = start + out + kGuard;
            std::vector<uint8_t> block(regionSize + 63);
            const std::size_t lead = (64 - reinterpret_cast<std::uintptr_t>(block.data()) % 64) % 64;
            uint8_t* region = block.data() + lead;
            fill(region, regionSize);
            std::vector<uint8_t> expected(region, region + regionSize);
            for (std::size_t i = 0; i < count; ++i) {
                expected[start + 3 * i] = src[i];
                expected[start + 3 * i + 1] = src[i];
                expected[start + 3 * i + 2] = src[i];
            }

            path.fn(src, region + start, count);

            const auto diff = std::mismatch(expected.begin(), expected.end(), region);
            if (diff.first != expected.end()) {
                const std::ptrdiff_t at = (diff.first - expected.begin()) -
                                          static_cast<std::ptrdiff_t>(start);
                FAIL() << "first wrong byte at " << at << " relative to dst (0 .. " << out
                       << " is the output; outside it are guard bytes): wrote "
                       << int(*diff.second) << ", expected " << int(*diff.first);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, GrayExpandTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return std::string(info.param.name);
                         });

// The choice: a path this processor can run, none wider that it could run passed
// over, named by its own name, and the same at every call.
TEST(GrayExpandChoice, PicksTheWidestSupportedPath) {
    using namespace frames::gray;
    struct Known {
        ExpandFn fn;
        const char* name;
        bool supported;
    };
    // Narrowest first.
    const Known known[] = {{&ExpandPortable, "portable", true},
                           {&ExpandSsse3, "ssse3", Ssse3Supported()},
                           {&ExpandAvx2, "avx2", Avx2Supported()}};
    const ExpandFn chosen = SelectedPath();
    int rank = -1, widestSupported = -1;
    for (int i = 0; i < 3; ++i) {
        if (known[i].fn == chosen) rank = i;
        if (known[i].supported) widestSupported = i;
    }
    ASSERT_GE(rank, 0) << "the chosen path is none of the known ones";
    EXPECT_TRUE(known[rank].supported) << known[rank].name << " chosen on a processor without it";
    EXPECT_EQ(rank, widestSupported) << known[widestSupported].name << " passed over";
    EXPECT_STREQ(SelectedPathName(), known[rank].name);
    EXPECT_EQ(SelectedPath(), chosen) << "chosen once";
    std::printf("gray expansion path on this machine: %s (ssse3 compiled %d, avx2 compiled %d)\n",
                SelectedPathName(), Ssse3PathCompiled() ? 1 : 0, Avx2PathCompiled() ? 1 : 0);
}

// On an x86 build both paths are compiled in; a missing flag in the build would
// otherwise silently leave only the portable loop.
TEST(GrayExpandChoice, X86BuildsCompileBothPaths) {
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
    EXPECT_TRUE(frames::gray::Ssse3PathCompiled());
    EXPECT_TRUE(frames::gray::Avx2PathCompiled());
#else
    GTEST_SKIP() << "not an x86 build";
#endif
}

}  // namespace
