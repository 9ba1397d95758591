// Drawing a frame into a pane: read back from a 320 x 240 host window surface. The
// frame's pixels carry their own column and stored row, so every pane pixel tells
// which source pixel the drawing put there.
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <string>
#include <ostream>
#include <thread>
#include <vector>

#include "frames/frame_buffer.h"
#include "packed_pixels.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

using frames::FrameBuffer;
using frames::Presentation;

constexpr uint32_t kBackground = 0x00FF00FF;  // no frame pixel has this colour
constexpr int kPaneW = 320;
constexpr int kPaneH = 240;

// Red: low byte of the stored row; green: low byte of the column; blue: their high bits.
uint32_t Code(int column, int storedRow) {
    const uint32_t blue = uint32_t(((storedRow >> 8) & 0x3) << 4 | ((column >> 8) & 0x3));
    return (uint32_t(storedRow & 0xFF) << 16) | (uint32_t(column & 0xFF) << 8) | blue;
}

// The source steps that land on destination step i when `src` steps are drawn onto
// `dst`: the one under its centre when enlarging or keeping the size, else the run that
// merges into it, which the default stretch mode ANDs together.
struct Steps {
    int first;
    int count;
};
Steps StepsFor(int i, int src, int dst) {
    if (dst >= src) return Steps{int((int64_t{2 * i + 1} * src - 1) / (2 * dst)), 1};
    const int first = int((int64_t{i} * src + dst - 1) / dst);
    return Steps{first, int((int64_t{i + 1} * src + dst - 1) / dst) - first};
}

// What pane pixel (x, y) shows of a width x height coded frame drawn whole, mirrored
// left to right: the steps count from the right-hand column and from the top row (the
// depth view's first stored row, the camera picture's last).
uint32_t Shown(int width, int height, bool depth, int x, int y) {
    const Steps columns = StepsFor(x, width, kPaneW);
    const Steps rows = StepsFor(y, height, kPaneH);
    uint32_t merged = 0x00FFFFFF;
    for (int r = rows.first; r < rows.first + rows.count; ++r)
        for (int c = columns.first; c < columns.first + columns.count; ++c)
            merged &= Code(width - 1 - c, depth ? r : height - 1 - r);
    return merged;
}

class PaneDrawing : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        dialog_ = plat::host::CreateHostWindow(nullptr, 0, plat::Rect{0, 0, 700, 400});
        pane_ = plat::host::CreateHostWindow(dialog_, 1000, plat::Rect{16, 24, 16 + kPaneW, 24 + kPaneH});
        plat::host::FillSurface(pane_, kBackground);
        dc_ = plat::GetWindowDc(pane_);
        frame_ = static_cast<FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        plat::ReleaseWindowDc(pane_, dc_);
        plat::FreeFixed(frame_);
        HostStateTest::TearDown();
    }
    // A 24-bit header of width x height with the pixels coded, as many rows as fit.
    void Fill(int32_t width, int32_t height, uint16_t bitCount = 24) {
        std::memset(&frame_->header, 0, sizeof(frame_->header));
        frame_->header.biSize = 40;
        frame_->header.biWidth = width;
        frame_->header.biHeight = height;
        frame_->header.biPlanes = 1;
        frame_->header.biBitCount = bitCount;
        const int64_t bytes = bitCount / 8;
        const int64_t stride = ((int64_t{width} * bitCount + 31) / 32) * 4;
        if (width <= 0 || stride > frames::kPixelAreaBytes) return;
        const int64_t rows = frames::kPixelAreaBytes / stride;
        for (int64_t r = 0; r < rows; ++r) {
            for (int64_t c = 0; c < width; ++c) {
                const uint32_t p = Code(int(c), int(r));
                uint8_t* at = frame_->pixels + r * stride + c * bytes;
                at[0] = p & 0xFF;
                at[1] = (p >> 8) & 0xFF;
                at[2] = (p >> 16) & 0xFF;
            }
        }
    }
    void Draw(Presentation presentation) {
        frames::DrawIntoPane(dc_, paneRect_, frame_, presentation);
    }
    uint32_t At(int x, int y) const { return plat::host::ReadPixel(pane_, x, y); }
    bool PaneCovered() const {
        for (int y = 0; y < kPaneH; ++y)
            for (int x = 0; x < kPaneW; ++x)
                if (At(x, y) == kBackground) return false;
        return true;
    }
    bool PaneUntouched() const {
        for (int y = 0; y < kPaneH; ++y)
            for (int x = 0; x < kPaneW; ++x)
                if (At(x, y) != kBackground) return false;
        return true;
    }

    plat::WindowHandle dialog_ = nullptr;
    plat::WindowHandle pane_ = nullptr;
    plat::DcHandle dc_ = nullptr;
    FrameBuffer* frame_ = nullptr;
    // In the dialog's client coordinates; only its size matters.
    plat::Rect paneRect_ = {16, 24, 16 + kPaneW, 24 + kPaneH};
};

struct DrawCase {
    const char* name;
    int32_t width;
    int32_t height;
    Presentation presentation;
};

class PaneDrawingGeometry : public PaneDrawing, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(PaneDrawingGeometry, MirrorsAndScalesTheWholeFrameOntoTheWholePane) {
    const DrawCase& t = GetParam();
    Fill(t.width, t.height);
    Draw(t.presentation);
    const bool depth = t.presentation == Presentation::DepthView;
    // The last column at the left edge; the depth view's first stored row at the top,
    // the camera picture's last stored row there (its rows are stored bottom-up).
    EXPECT_EQ(At(0, 0), Shown(t.width, t.height, depth, 0, 0));
    if (t.width <= kPaneW) EXPECT_EQ(At(0, 0), Code(t.width - 1, depth ? 0 : t.height - 1));
    if (t.width <= kPaneW && t.height <= kPaneH) {
        // Not shrunk, so every source pixel is shown: column 0 at the right edge, and the
        // camera picture's first stored row at the bottom.
        EXPECT_EQ(At(kPaneW - 1, kPaneH - 1), Code(0, depth ? t.height - 1 : 0));
    }
    for (int y = 0; y < kPaneH; y += (y + 7 < kPaneH ? 7 : 1)) {
        for (int x = 0; x < kPaneW; x += (x + 5 < kPaneW ? 5 : 1)) {
            ASSERT_EQ(At(x, y), Shown(t.width, t.height, depth, x, y)) << x << "," << y;
        }
    }
    EXPECT_TRUE(PaneCovered());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PaneDrawingGeometry,
    ::testing::Values(DrawCase{"VgaCamera", 640, 480, Presentation::CameraPicture},
                      DrawCase{"VgaDepth", 640, 480, Presentation::DepthView},
                      DrawCase{"QvgaCamera", 320, 240, Presentation::CameraPicture},
                      DrawCase{"QvgaDepth", 320, 240, Presentation::DepthView},
                      DrawCase{"SmallCamera", 4, 3, Presentation::CameraPicture},
                      DrawCase{"SmallDepth", 4, 3, Presentation::DepthView}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST_F(PaneDrawing, ReadsTheSizeFromTheHeaderAtEveryDraw) {
    Fill(640, 480);
    Draw(Presentation::DepthView);
    EXPECT_EQ(At(0, 0), Shown(640, 480, true, 0, 0));
    Fill(320, 240);
    Draw(Presentation::DepthView);
    EXPECT_EQ(At(0, 0), Code(319, 0));
    EXPECT_EQ(At(kPaneW - 1, kPaneH - 1), Code(0, 239));
}

TEST_F(PaneDrawing, OversizedHeadersDrawOnlyTheRowsThePixelAreaHolds) {
    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
        uint16_t bitCount;
        int rowsThatFit;
    };
    const Case cases[] = {
        {"ten times too tall", 640, 4800, 24, 480},
        {"INT_MAX rows", 640, INT_MAX, 24, 480},
        {"too wide and tall", 1000, 1000, 24, 307},
        {"32-bit at full size", 640, 480, 32, 360},
    };
    for (const Case& c : cases) {
        plat::host::FillSurface(pane_, kBackground);
        Fill(c.width, c.height, c.bitCount);
        Draw(Presentation::CameraPicture);
        // Drawn upright from the rows that fit: the last of them at the top.
        EXPECT_EQ(At(0, 0), Shown(c.width, c.rowsThatFit, false, 0, 0)) << c.what;
        EXPECT_EQ(At(0, kPaneH - 1), Shown(c.width, c.rowsThatFit, false, 0, kPaneH - 1)) << c.what;
        EXPECT_TRUE(PaneCovered()) << c.what;
        // The frame's own header is left as the library wrote it.
        EXPECT_EQ(frame_->header.biHeight, c.height) << c.what;
    }
}

TEST_F(PaneDrawing, TopDownFramesFollowTheSameFormulas) {
    // A top-down 4 x 3 frame: its picture's bottom row (row 0) is stored last. The
    // camera picture's source rectangle runs from row 0 down to row -2, so only that
    // bottom row lies inside the picture; it fills the pane's lowest third. The depth
    // view's rectangle starts at row -4 and lies wholly outside.
    Fill(4, -3);
    Draw(Presentation::DepthView);
    EXPECT_TRUE(PaneUntouched());
    Draw(Presentation::CameraPicture);
    EXPECT_EQ(At(0, 0), kBackground);
    EXPECT_EQ(At(0, 2 * kPaneH / 3 - 1), kBackground);
    EXPECT_EQ(At(0, 2 * kPaneH / 3), Code(3, 2));
    EXPECT_EQ(At(kPaneW - 1, kPaneH - 1), Code(0, 2));
}

TEST_F(PaneDrawing, HugeTopDownHeadersDrawWithoutReadingPastTheArea) {
    // Clamped to the 480 rows that fit (sign kept). The depth view's source rectangle
    // lies wholly outside the picture; the camera picture's holds one row of it, row 0
    // (stored last), which merges into the pane's bottom row alone. What matters most is
    // that nothing past the pixel area is read.
    const int32_t heights[] = {-480, -4800, INT_MIN};
    for (int32_t h : heights) {
        plat::host::FillSurface(pane_, kBackground);
        Fill(640, h);
        Draw(Presentation::DepthView);
        EXPECT_TRUE(PaneUntouched()) << h;
        Draw(Presentation::CameraPicture);
        for (int y = 0; y + 1 < kPaneH; ++y) ASSERT_EQ(At(0, y), kBackground) << h << " at row " << y;
        EXPECT_EQ(At(0, kPaneH - 1), Code(639, 479) & Code(638, 479)) << h;
        EXPECT_EQ(frame_->header.biHeight, h);
    }
}

// A camera may deliver packed pixels: 16-bit 5-5-5 (uncompressed), or BI_BITFIELDS at 16
// or 32 bits with its three colour masks (red, green, blue) right after the header and
// the pixels after them. Each is drawn, every channel widened to 8 bits as GDI widens
// it (its bits repeated below themselves).
struct PackedFrame {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t masks[3];  // red, green, blue; what the pixels are split by
};

class PackedFrames : public PaneDrawing, public ::testing::WithParamInterface<PackedFrame> {};

void PrintTo(const PackedFrame& t, std::ostream* os) { *os << t.name; }

TEST_P(PackedFrames, AreDrawnWithTheirChannelsWidened) {
    const PackedFrame& t = GetParam();
    // The pane's size, so that pane pixel (x, y) shows column 319 - x of stored row
    // 239 - y (mirrored left to right, rows stored bottom-up).
    constexpr int kW = kPaneW;
    constexpr int kH = kPaneH;
    std::memset(&frame_->header, 0, sizeof(frame_->header));
    frame_->header = frames::BitmapInfoHeader{40, kW, kH, 1, t.bitCount, t.compression, 0, 0, 0, 0, 0};
    const uint32_t maskBytes = t.compression == 3 ? 12 : 0;
    std::memcpy(frame_->pixels, t.masks, maskBytes);
    const auto fields = [&](int column, int row) {
        const uint32_t f[3] = {static_cast<uint32_t>(row), static_cast<uint32_t>(column),
                               static_cast<uint32_t>(column + row)};
        std::vector<uint32_t> kept(3);
        for (int channel = 0; channel < 3; ++channel)
            kept[channel] = f[channel] & ((1u << packedtest::MaskBits(t.masks[channel])) - 1);
        return kept;
    };
    const int bytes = t.bitCount / 8;
    uint8_t* const pixels = frame_->pixels + maskBytes;
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
            const std::vector<uint32_t> f = fields(c, r);
            const uint32_t value = packedtest::Pack(t.masks, {f[0], f[1], f[2]});
            for (int i = 0; i < bytes; ++i) pixels[(r * kW + c) * bytes + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    Draw(Presentation::CameraPicture);
    for (int y = 0; y < kPaneH; y += 7) {
        for (int x = 0; x < kPaneW; x += 5) {
            const std::vector<uint32_t> f = fields(kW - 1 - x, kH - 1 - y);
            ASSERT_EQ(At(x, y), packedtest::Shown(t.masks, {f[0], f[1], f[2]})) << t.name << " at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PackedFrames,
    ::testing::Values(PackedFrame{"Rgb555", 16, 0, {0x7C00, 0x03E0, 0x001F}},
                      PackedFrame{"Bitfields565", 16, 3, {0xF800, 0x07E0, 0x001F}},
                      PackedFrame{"Bitfields555", 16, 3, {0x7C00, 0x03E0, 0x001F}},
                      PackedFrame{"Bitfields888", 32, 3, {0xFF0000, 0x00FF00, 0x0000FF}}),
    [](const ::testing::TestParamInfo<PackedFrame>& info) { return std::string(info.param.name); });

// A BI_BITFIELDS frame's pixels begin after its masks: as many rows as fit in what is
// left are drawn, and not a byte past the pixel area is read.
TEST_F(PaneDrawing, ABitFieldsFrameOfTheWholeAreaDrawsTheRowsThatFitAfterItsMasks) {
    frames::BitmapInfoHeader drawn;
    frames::BitmapInfoHeader header{40, 640, -480, 1, 32, 3, 0, 0, 0, 0, 0};
    ASSERT_TRUE(frames::HeaderAsDrawn(header, &drawn));
    EXPECT_EQ(drawn.biHeight, -int32_t((frames::kPixelAreaBytes - 12) / 2560));
    header.biBitCount = 16;
    header.biHeight = 720;
    ASSERT_TRUE(frames::HeaderAsDrawn(header, &drawn));
    EXPECT_EQ(drawn.biHeight, int32_t((frames::kPixelAreaBytes - 12) / 1280));
    frame_->header = header;
    const uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    std::memcpy(frame_->pixels, masks, sizeof masks);
    std::memset(frame_->pixels + sizeof masks, 0xFF, frames::kPixelAreaBytes - sizeof masks);
    Draw(Presentation::CameraPicture);  // the address sanitizer checks the reads
    EXPECT_EQ(At(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(kPaneW - 1, kPaneH - 1), 0x00FFFFFFu);
}

TEST_F(PaneDrawing, HeadersThatCannotDescribeThisBufferDrawNothing) {
    struct Case {
        const char* what;
        void (*spoil)(frames::BitmapInfoHeader&);
    };
    const Case cases[] = {
        {"row longer than the area", [](frames::BitmapInfoHeader& h) { h.biWidth = 307201; }},
        {"INT_MAX wide", [](frames::BitmapInfoHeader& h) { h.biWidth = INT_MAX; }},
        {"zero wide", [](frames::BitmapInfoHeader& h) { h.biWidth = 0; }},
        {"negative wide", [](frames::BitmapInfoHeader& h) { h.biWidth = -640; }},
        {"INT_MIN wide", [](frames::BitmapInfoHeader& h) { h.biWidth = INT_MIN; }},
        {"zero tall", [](frames::BitmapInfoHeader& h) { h.biHeight = 0; }},
        {"8-bit", [](frames::BitmapInfoHeader& h) { h.biBitCount = 8; }},
        {"compressed", [](frames::BitmapInfoHeader& h) { h.biCompression = 1; }},
        {"short header", [](frames::BitmapInfoHeader& h) { h.biSize = 12; }},
        {"two planes", [](frames::BitmapInfoHeader& h) { h.biPlanes = 2; }},
        {"bit fields at 24 bits", [](frames::BitmapInfoHeader& h) { h.biCompression = 3; }},
        {"bit fields at 8 bits", [](frames::BitmapInfoHeader& h) { h.biCompression = 3; h.biBitCount = 8; }},
        {"run-length coded 4 bits", [](frames::BitmapInfoHeader& h) { h.biCompression = 2; h.biBitCount = 4; }},
        {"1 bit with a palette", [](frames::BitmapInfoHeader& h) { h.biBitCount = 1; }},
    };
    for (const Case& c : cases) {
        Fill(640, 480);
        c.spoil(frame_->header);
        Draw(Presentation::CameraPicture);
        Draw(Presentation::DepthView);
        EXPECT_TRUE(PaneUntouched()) << c.what;
    }
    frames::DrawIntoPane(dc_, paneRect_, nullptr, Presentation::CameraPicture);
    EXPECT_TRUE(PaneUntouched());
}

// Whether a header claims more pixels than a frame buffer holds, beside what the
// drawing's rule makes of it: the rows it draws are those that fit.
TEST(PaneDrawingRule, AHeaderOverflowsWhenTheDrawingCutsItsRows) {
    struct Case {
        int32_t width, height;
        uint16_t bits;
        uint32_t compression;
        bool drawn;
        int32_t drawnHeight;
        bool overflows;
    };
    const Case cases[] = {
        {640, 480, 24, 0, true, 480, false},
        {320, -240, 24, 0, true, -240, false},
        {640, 480, 32, 0, true, 360, true},
        {640, 4800, 24, 0, true, 480, true},
        {640, -4800, 24, 0, true, -480, true},
        {640, 720, 16, 3, true, 719, true},  // the masks take 12 bytes of the area
        {640, 480, 8, 0, false, 0, false},
        {307201, 1, 24, 0, false, 0, true},
    };
    for (const Case& c : cases) {
        frames::BitmapInfoHeader h{};
        h.biSize = 40;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biPlanes = 1;
        h.biBitCount = c.bits;
        h.biCompression = c.compression;
        frames::BitmapInfoHeader drawn{};
        const bool isDrawn = frames::HeaderAsDrawn(h, &drawn);
        EXPECT_EQ(isDrawn, c.drawn) << c.width << "x" << c.height << "x" << c.bits;
        if (isDrawn) EXPECT_EQ(drawn.biHeight, c.drawnHeight) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_EQ(frames::HeaderOverflowsPixelArea(h), c.overflows) << c.width << "x" << c.height << "x" << c.bits;
        if (isDrawn) EXPECT_EQ(drawn.biHeight != h.biHeight, c.overflows) << "rows cut exactly when it overflows";
    }
}

// The library owns slot 0 from its initialisation on and may rewrite its header from
// its own thread at any moment. A header checked at 480 rows and read again as 4800 by
// the blit would send it ten pixel areas deep; the drawing must read the header once.
TEST_F(PaneDrawing, AHeaderRewrittenFromAnotherThreadDuringTheDrawIsReadOnce) {
    Fill(640, 480);
    std::atomic<bool> stop{false};
    std::thread library([&] {
        int32_t* const height = &frame_->header.biHeight;
        for (uint32_t n = 0; !stop.load(); ++n) {
            __atomic_store_n(height, (n & 1) != 0 ? 4800 : 480, __ATOMIC_RELAXED);
            for (int spin = 0; spin < 50; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        }
    });
    const auto* const frameBegin = reinterpret_cast<const uint8_t*>(frame_);
    const auto* const frameEnd = frameBegin + frames::kFrameBufferBytes;
    int liveHeaders = 0, beyondArea = 0;
    for (int i = 0; i < 1000; ++i) {
        Draw(i % 2 == 0 ? Presentation::CameraPicture : Presentation::DepthView);
        // The blit got a header of its own, not the live one in the frame, and it
        // describes no more rows than the pixel area holds: the copy the drawing checked
        // and clamped (a copy torn between 480 and 4800 may say fewer rows).
        const plat::host::StretchDibRecord blit = plat::host::LastStretchDib();
        const auto* const info = static_cast<const uint8_t*>(blit.bitmapInfo);
        liveHeaders += info >= frameBegin && info < frameEnd;
        beyondArea += blit.header.biHeight <= 0 || blit.header.biHeight > 480;
    }
    stop.store(true);
    library.join();
    EXPECT_EQ(plat::host::StretchDibCount(), 1000);
    EXPECT_EQ(liveHeaders, 0) << "the blit was handed the frame's live header";
    EXPECT_EQ(beyondArea, 0) << "the blit read rows beyond the pixel area";
    // Every draw used a full 480-row picture (4800 clamps to the 480 rows that fit).
    EXPECT_TRUE(PaneCovered());
}

}  // namespace
