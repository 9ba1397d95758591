// A plain timing loop for the depth-to-gray conversion, for builds without Google
// Benchmark (the 32-bit Windows build, run under Wine): the program's conversion end to
// end and each path of the gray expansion, against memset (the floor) and memcpy of the
// same output bytes, at 640 x 480 and 320 x 240, on FrameBuffers allocated as the
// program allocates them. It prints times per frame and ratios to memset.
//
// The candidates take turns, one call each, for many rounds, so that other work on the
// machine slows all of them alike. Reported: the median and the minimum of the rounds.
// It also counts operator new calls during the timed batches (the conversion makes
// none; the native Google Benchmark program counts every malloc as well).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "frames/frame_buffer.h"
#include "frames/gray_expand.h"
#include "platform/platform.h"

namespace {

std::atomic<unsigned long> g_news{0};

}  // namespace

void* operator new(std::size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

struct Resolution {
    int width;
    int height;
    std::size_t Pixels() const { return static_cast<std::size_t>(width) * height; }
};

using RunFn = void (*)(frames::FrameBuffer* depth, frames::FrameBuffer* gray,
                      frames::FrameBuffer* other, std::size_t pixels);

struct Candidate {
    const char* name;
    RunFn run;
    std::vector<double> secondsPerFrame;  // one entry per round
    unsigned long news;
};

frames::FrameBuffer* NewFrame(const Resolution& r, uint16_t bitCount) {
    auto* f = static_cast<frames::FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
    if (f == nullptr) {
        std::fprintf(stderr, "cannot allocate a frame buffer\n");
        std::exit(1);
    }
    f->header.biSize = frames::kHeaderBytes;
    f->header.biWidth = r.width;
    f->header.biHeight = r.height;
    f->header.biPlanes = 1;
    f->header.biBitCount = bitCount;
    f->header.biSizeImage = static_cast<uint32_t>(r.Pixels() * bitCount / 8);
    return f;
}

void RunConvert(frames::FrameBuffer* depth, frames::FrameBuffer* gray, frames::FrameBuffer*,
                std::size_t) {
    frames::ConvertDepthToGray(depth, gray);
}
void RunExpand(frames::FrameBuffer* depth, frames::FrameBuffer* gray, frames::FrameBuffer*,
               std::size_t pixels) {
    frames::ExpandGrayToBgr24(depth->pixels, gray->pixels, pixels);
}
void RunAvx2(frames::FrameBuffer* depth, frames::FrameBuffer* gray, frames::FrameBuffer*,
             std::size_t pixels) {
    frames::gray::ExpandAvx2(depth->pixels, gray->pixels, pixels);
}
void RunSsse3(frames::FrameBuffer* depth, frames::FrameBuffer* gray, frames::FrameBuffer*,
              std::size_t pixels) {
    frames::gray::ExpandSsse3(depth->pixels, gray->pixels, pixels);
}
void RunPortable(frames::FrameBuffer* depth, frames::FrameBuffer* gray, frames::FrameBuffer*,
                 std::size_t pixels) {
    frames::gray::ExpandPortable(depth->pixels, gray->pixels, pixels);
}
void RunMemcpy(frames::FrameBuffer*, frames::FrameBuffer* gray, frames::FrameBuffer* other,
               std::size_t pixels) {
    std::memcpy(gray->pixels, other->pixels, pixels * 3);
}
void RunMemset(frames::FrameBuffer*, frames::FrameBuffer* gray, frames::FrameBuffer*,
               std::size_t pixels) {
    std::memset(gray->pixels, 0x7f, pixels * 3);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Keeps the compiler from dropping or merging writes whose results nobody reads.
volatile uint8_t g_sink;

void RunResolution(const Resolution& r, int rounds) {
    frames::FrameBuffer* depth = NewFrame(r, 8);
    frames::FrameBuffer* gray = NewFrame(r, 24);
    frames::FrameBuffer* other = NewFrame(r, 24);
    const std::size_t pixels = r.Pixels();
    const std::size_t bytes = pixels * 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        depth->pixels[i] = static_cast<uint8_t>((i % static_cast<std::size_t>(r.width)) / 3 +
                                                (i * 2654435761u >> 28));
    }
    std::memset(other->pixels, 0x5a, frames::kPixelAreaBytes);

    std::vector<Candidate> jobs;
    auto add = [&jobs](const char* name, RunFn run) { jobs.push_back({name, run, {}, 0}); };
    add("ConvertDepthToGray", RunConvert);
    add("ExpandGrayToBgr24", RunExpand);
    if (frames::gray::Avx2Supported()) add("Expand.avx2", RunAvx2);
    if (frames::gray::Ssse3Supported()) add("Expand.ssse3", RunSsse3);
    add("Expand.portable", RunPortable);
    add("memcpy", RunMemcpy);
    add("memset", RunMemset);  // last: the reference of the ratios

    // Size each batch for about 20 ms, from one short trial per candidate.
    // Every candidate once per round, one call timed at a time: a call takes tens of
    // microseconds, so most calls run without being interrupted, and the minimum and
    // the median over the rounds say what an undisturbed and a typical call cost.
    for (int round = 0; round < rounds; ++round) {
        for (Candidate& job : jobs) {
            // Once untimed first, so that every timed call finds the caches as its own
            // previous call left them, not as the previous candidate did.
            job.run(depth, gray, other, pixels);
            const unsigned long newsBefore = g_news.load();
            const auto t0 = Clock::now();
            job.run(depth, gray, other, pixels);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            g_sink = gray->pixels[bytes - 1];
            job.news += g_news.load() - newsBefore;
            job.secondsPerFrame.push_back(s);
        }
    }

    const double memsetMedian = Median(jobs.back().secondsPerFrame);
    const double memsetMin = Min(jobs.back().secondsPerFrame);
    std::printf("\n%dx%d (%zu output bytes), %d rounds: median time per frame, ratio of "
                "medians to memset (ratio of minimums in brackets)\n",
                r.width, r.height, bytes, rounds);
    std::printf("  %-20s %10s %8s %16s %14s\n", "", "us/frame", "GB/s", "x memset", "new/frame");
    for (const Candidate& job : jobs) {
        const double median = Median(job.secondsPerFrame);
        const double best = Min(job.secondsPerFrame);
        std::printf("  %-20s %10.1f %8.2f %7.2f (%5.2f) %14.3f\n", job.name, median * 1e6,
                    bytes / median / 1e9, median / memsetMedian, best / memsetMin,
                    static_cast<double>(job.news) / rounds);
    }
    plat::FreeFixed(depth);
    plat::FreeFixed(gray);
    plat::FreeFixed(other);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 1000;
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    std::printf("gray expansion path: %s (%zu-bit build); usage: %s [rounds]\n",
                frames::gray::SelectedPathName(), sizeof(void*) * 8, argv[0]);
    RunResolution({640, 480}, rounds);
    RunResolution({320, 240}, rounds);
    return 0;
}
