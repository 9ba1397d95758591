// How fast the depth-to-gray conversion is, beside what else could do the same work:
// the program's conversion end to end and each path of the gray expansion, OpenCV's
// cvtColor (one thread), libyuv's route through 32-bit pixels, and, as the floor,
// memset of the output bytes (memcpy of them, and a plain store loop, for reference).
// All work on the same FrameBuffers, allocated as the program allocates them, at
// 640 x 480 and 320 x 240, once with the buffers warm in the core's caches (the same
// frame converted again and again) and once "cold", pushed out to L3 before every
// frame as they are in the worker. After the runs the program prints each one's time as
// a ratio to memset, OpenCV and libyuv, and the heap allocations per frame (which must
// be 0 for the conversion).
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench_report.h"
#include "frames/frame_buffer.h"
#include "frames/gray_expand.h"
#include "platform/dib.h"
#include "platform/platform.h"

namespace {

struct Resolution {
    int width;
    int height;
    std::string Tag() const { return std::to_string(width) + "x" + std::to_string(height); }
    std::size_t Pixels() const { return static_cast<std::size_t>(width) * height; }
};

const Resolution kResolutions[] = {{640, 480}, {320, 240}};

// The buffers every benchmark of one resolution shares: a depth map (slot 4), its gray
// view (slot 3), a second 24-bit buffer as memcpy's source, and libyuv's 32-bit
// intermediate image, each allocated once before any timing.
struct Buffers {
    frames::FrameBuffer* depth = nullptr;
    frames::FrameBuffer* gray = nullptr;
    frames::FrameBuffer* other = nullptr;
    std::vector<uint8_t> argb;
};

frames::FrameBuffer* NewFrame(const Resolution& r, uint16_t bitCount) {
    auto* f = static_cast<frames::FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
    if (f == nullptr) {
        std::fprintf(stderr, "cannot allocate a frame buffer\n");
        std::exit(1);
    }
    frames::BitmapInfoHeader& h = f->header;
    h.biSize = frames::kHeaderBytes;
    h.biWidth = r.width;
    h.biHeight = r.height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = plat::kBiRgb;
    h.biSizeImage = static_cast<uint32_t>(r.Pixels() * bitCount / 8);
    return f;
}

Buffers MakeBuffers(const Resolution& r) {
    Buffers b;
    b.depth = NewFrame(r, 8);
    b.gray = NewFrame(r, 24);
    b.other = NewFrame(r, 24);
    // A depth-like ramp with a little texture, so no path sees only zeros.
    for (std::size_t i = 0; i < r.Pixels(); ++i) {
        b.depth->pixels[i] = static_cast<uint8_t>((i % static_cast<std::size_t>(r.width)) / 3 +
                                                  (i * 2654435761u >> 28));
    }
    std::memset(b.other->pixels, 0x5a, frames::kPixelAreaBytes);
    b.argb.resize(r.Pixels() * 4);
    return b;
}

void SetOutputBytes(benchmark::State& state, const Resolution& r) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(r.Pixels() * 3));
}

std::string Name(const char* what, const Resolution& r) { return std::string(what) + "/" + r.Tag(); }

// Ordinary 32-byte stores of a constant over the output, on 32-byte boundaries: what
// any computed output written with ordinary stores cannot beat. memset can, because
// for large sizes it uses `rep stosb`, which writes whole cache lines without reading
// them first.
__attribute__((target("avx2"))) void StoreConstantAvx2(uint8_t* dst, std::size_t bytes) {
    const std::size_t head = std::min(bytes, (32 - reinterpret_cast<std::uintptr_t>(dst) % 32) % 32);
    std::memset(dst, 0x7f, head);
    const __m256i v = _mm256_set1_epi8(0x7f);
    std::size_t i = head;
    for (; i + 32 <= bytes; i += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(dst + i), v);
    std::memset(dst + i, 0x7f, bytes - i);
}

// Pushes the frame buffers out of the core's own caches (by writing 8 MB, eight times
// this machine's L2 per core) before a "cold" iteration, as in the worker, where two
// camera pictures and a depth map are fetched and drawn between two conversions.
void PushOutOfCoreCaches() {
    static std::vector<uint8_t> other(8u << 20);
    for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<uint8_t>(other[i] + 1);
    benchmark::ClobberMemory();
}

// Names (without the resolution) of the rows of the ratio tables, in print order.
const char* const kConvert = "ConvertDepthToGray";
const char* const kMemset = "memset";
const char* const kMemcpy = "memcpy";
const char* const kStores = "stores.avx2";
const char* const kOpenCv = "OpenCV.cvtColor";
const char* const kLibyuv = "libyuv.J400ToARGB+ARGBToRGB24";
const char* const kRows[] = {kConvert, "ExpandGrayToBgr24", "Expand.avx2", "Expand.ssse3",
                             "Expand.portable", kOpenCv, kLibyuv, kMemcpy, kStores, kMemset};
// Measured cold as well as warm.
const char* const kColdRows[] = {kConvert, kOpenCv, kLibyuv, kMemcpy, kStores, kMemset};
const std::string kCold = "cold:";

void RegisterFor(const Resolution& r, Buffers& b) {
    const std::size_t pixels = r.Pixels();
    auto add = [&](const char* what, std::function<void()> body) {
        auto withOutput = [r, body](benchmark::State& state, bool cold) {
            if (cold) {
                bench::MeasureLoopAfter(state, PushOutOfCoreCaches, body);
            } else {
                bench::MeasureLoop(state, body);
            }
            SetOutputBytes(state, r);
        };
        bench::WithMin(benchmark::RegisterBenchmark(
            Name(what, r).c_str(),
            [withOutput](benchmark::State& state) { withOutput(state, false); }));
        if (std::find(std::begin(kColdRows), std::end(kColdRows), std::string(what)) !=
            std::end(kColdRows)) {
            // Each cold frame first spends about a millisecond, untimed, pushing the
            // buffers out; a shorter timed minimum keeps the whole run in minutes.
            bench::WithMin(benchmark::RegisterBenchmark(
                               (kCold + Name(what, r)).c_str(),
                               [withOutput](benchmark::State& state) { withOutput(state, true); }))
                ->MinTime(0.05);
        }
    };

    add(kConvert, [&b] {
        frames::ConvertDepthToGray(b.depth, b.gray);
        benchmark::ClobberMemory();
    });
    add("ExpandGrayToBgr24", [&b, pixels] {
        frames::ExpandGrayToBgr24(b.depth->pixels, b.gray->pixels, pixels);
        benchmark::ClobberMemory();
    });
    struct Path {
        const char* name;
        frames::gray::ExpandFn fn;
        bool supported;
    };
    const Path paths[] = {
        {"Expand.portable", frames::gray::ExpandPortable, true},
        {"Expand.ssse3", frames::gray::ExpandSsse3, frames::gray::Ssse3Supported()},
        {"Expand.avx2", frames::gray::ExpandAvx2, frames::gray::Avx2Supported()},
    };
    for (const Path& p : paths) {
        if (!p.supported) continue;
        const frames::gray::ExpandFn fn = p.fn;
        add(p.name, [&b, pixels, fn] {
            fn(b.depth->pixels, b.gray->pixels, pixels);
            benchmark::ClobberMemory();
        });
    }
    add(kOpenCv, [&b, r] {
        const cv::Mat src(r.height, r.width, CV_8UC1, b.depth->pixels);
        cv::Mat dst(r.height, r.width, CV_8UC3, b.gray->pixels);
        cv::cvtColor(src, dst, cv::COLOR_GRAY2BGR);
        benchmark::ClobberMemory();
    });
    add(kLibyuv, [&b, r] {
        libyuv::J400ToARGB(b.depth->pixels, r.width, b.argb.data(), r.width * 4, r.width,
                           r.height);
        libyuv::ARGBToRGB24(b.argb.data(), r.width * 4, b.gray->pixels, r.width * 3, r.width,
                            r.height);
        benchmark::ClobberMemory();
    });
    add(kMemset, [&b, pixels] {
        std::memset(b.gray->pixels, 0x7f, pixels * 3);
        benchmark::ClobberMemory();
    });
    add(kMemcpy, [&b, pixels] {
        std::memcpy(b.gray->pixels, b.other->pixels, pixels * 3);
        benchmark::ClobberMemory();
    });
    if (__builtin_cpu_supports("avx2")) {
        add(kStores, [&b, pixels] {
            StoreConstantAvx2(b.gray->pixels, pixels * 3);
            benchmark::ClobberMemory();
        });
    }
}

void PrintRatios(const bench::RatioReporter& rep, const Resolution& r, const std::string& prefix) {
    auto name = [&](const char* row) { return prefix + Name(row, r); };
    if (!rep.Has(name(kMemset))) return;
    const double memsetT = rep.MedianSeconds(name(kMemset));
    const double opencvT = rep.MedianSeconds(name(kOpenCv));
    const double libyuvT = rep.MedianSeconds(name(kLibyuv));
    const double memsetMin = rep.MinSeconds(name(kMemset));
    const double opencvMin = rep.MinSeconds(name(kOpenCv));
    std::printf("\n%s%s (%zu output bytes%s): median processor time per frame, ratios of "
                "medians (ratios of minimums in brackets)\n",
                prefix.c_str(), r.Tag().c_str(), r.Pixels() * 3,
                prefix.empty() ? ", buffers warm in the core's caches"
                               : ", buffers pushed out to L3 before every frame");
    std::printf("  %-31s %9s %8s %14s %14s %8s %12s\n", "", "us/frame", "GB/s", "x memset",
                "x OpenCV", "x libyuv", "allocs/frame");
    for (const char* row : kRows) {
        if (!rep.Has(name(row))) continue;
        const double t = rep.MedianSeconds(name(row));
        const double tMin = rep.MinSeconds(name(row));
        std::printf("  %-31s %9.1f %8.2f %6.2f (%5.2f) %6.2f (%5.2f) %8.2f %12.0f\n", row,
                    t * 1e6, r.Pixels() * 3 / t / 1e9, t / memsetT, tMin / memsetMin,
                    t / opencvT, tMin / opencvMin, t / libyuvT,
                    rep.MaxAllocsPerIteration(name(row)));
    }
    if (rep.Has(name(kConvert))) {
        std::printf("  ConvertDepthToGray takes %.2f%% of a frame's 33 ms\n",
                    rep.MedianSeconds(name(kConvert)) / 0.033 * 100);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // OpenCV on one thread: the conversion runs on one worker thread per camera.
    cv::setNumThreads(1);
    std::vector<char*> args = bench::WithDefaultFlags(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    std::vector<Buffers> buffers;
    buffers.reserve(std::size(kResolutions));
    for (const Resolution& r : kResolutions) {
        buffers.push_back(MakeBuffers(r));
        RegisterFor(r, buffers.back());
    }
    std::printf("gray expansion path: %s; OpenCV %s on %d thread(s); allocation counting %s\n",
                frames::gray::SelectedPathName(), CV_VERSION, cv::getNumThreads(),
                bench::AllocationsCounted() ? "on" : "unavailable");

    PushOutOfCoreCaches();  // allocates its buffer now, not during a timed run
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& prefix : {std::string(), kCold}) {
        for (const Resolution& r : kResolutions) PrintRatios(reporter, r, prefix);
    }
    benchmark::Shutdown();
    for (Buffers& b : buffers) {
        plat::FreeFixed(b.depth);
        plat::FreeFixed(b.gray);
        plat::FreeFixed(b.other);
    }
    return 0;
}
