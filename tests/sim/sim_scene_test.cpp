// The simulated scene as rendered into buffers: headers, block structure, the marker's
// place in each kind, the camera colours, the moving object and the two devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "dib_header_matchers.h"
#include "image_view.h"
#include "sim_scene.h"

using quelt_sim::kImgCamera;
using quelt_sim::kImgDepth;
using simtest::CameraAt;
using simtest::DepthAt;
using simtest::ImageBytes;

namespace {

// One parameter set for SceneImage. Every test of that suite runs once for each set listed in the
// instantiation below.
struct Case {
    int32_t kind;
    int32_t device;
    int32_t width;
    int32_t height;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "kind " << c.kind << " device " << c.device << " " << c.width << "x" << c.height;
}

// GoogleTest needs unique names made of letters, digits and underscores. Camera, device 1, 320x240
// becomes "CameraDev1_320"; the height can be left out because the two sizes differ in width.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(c.kind == kImgCamera ? "Camera" : "Depth") + "Dev" +
           std::to_string(c.device) + "_" + std::to_string(c.width);
}

class SceneImage : public testing::TestWithParam<Case> {
protected:
    // Renders into a heap block of exactly the bytes the image needs, so a sanitizer
    // catches any write past it.
    std::unique_ptr<uint8_t[]> Render(uint32_t frame) {
        const Case& c = GetParam();
        // The array is not initialised, so the tests that compare pixels depend on RenderImage
        // filling all of it.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[ImageBytes(c.kind, c.width, c.height)]);
        quelt_sim::RenderImage(buffer.get(), c.kind, c.device, frame, c.width, c.height);
        return buffer;
    }
    // Depth of the scene's pixel (x, y), y counted from the top of what the camera sees.
    static uint8_t SceneDepth(const Case& c, uint32_t frame, int32_t x, int32_t y) {
        // Multiplying before dividing matters in integer arithmetic: x / width alone would be 0
        // for each pixel. This way x from 0 to width - 1 maps to cells 0 to kCellsX - 1, and y
        // likewise.
        return quelt_sim::CellDepth(c.device, frame, x * quelt_sim::kCellsX / c.width,
                                    y * quelt_sim::kCellsY / c.height);
    }
};

TEST_P(SceneImage, HeaderDescribesA24BitBottomUpBitmap) {
    const Case& c = GetParam();
    const auto buffer = Render(0);
    const simtest::Header h = simtest::ReadHeader(buffer.get());
    EXPECT_THAT(h, dibtest::IsPacked24BitHeader(c.width, c.height));
}

// Every aligned 4 x 4 block holds one value, so halving the picture by any method gives
// exact pixels.
TEST_P(SceneImage, IsConstantIn4x4Blocks) {
    const Case& c = GetParam();
    for (uint32_t frame : {0u, 7u, 60u}) {
        const auto buffer = Render(frame);
        // Mismatches are counted rather than asserted one by one, so a broken image gives one
        // failure per frame instead of thousands.
        int32_t mismatches = 0;
        for (int32_t row = 0; row < c.height; ++row)
            for (int32_t x = 0; x < c.width; ++x) {
                // Clearing the two low bits gives the block's first pixel: x = 7 becomes 4. Both
                // heights are multiples of 4, so the bottom-up order of the picture keeps the
                // blocks aligned.
                const int32_t row0 = row & ~3, x0 = x & ~3;
                if (c.kind == kImgDepth)
                    mismatches += DepthAt(buffer.get(), c.width, x, row) !=
                                  DepthAt(buffer.get(), c.width, x0, row0);
                else
                    mismatches += !(CameraAt(buffer.get(), c.width, x, row) ==
                                    CameraAt(buffer.get(), c.width, x0, row0));
            }
        EXPECT_EQ(mismatches, 0) << "frame " << frame;
    }
}

// The depth map is stored top-down (marker in the first stored rows), the camera
// picture bottom-up (marker in the last stored rows); both in the first columns, and
// nothing else in the scene is as bright.
TEST_P(SceneImage, MarkerSitsInTheSceneTopLeftAndNowhereElse) {
    const Case& c = GetParam();
    // The marker's size is defined in cells, so its size in pixels scales with the resolution.
    const int32_t markerW = c.width * quelt_sim::kMarkerCellsX / quelt_sim::kCellsX;
    const int32_t markerH = c.height * quelt_sim::kMarkerCellsY / quelt_sim::kCellsY;
    const quelt_sim::Bgr white{255, 255, 255};
    // The object's two turning points and two frames between them.
    for (uint32_t frame : {0u, 20u, 52u, 80u}) {
        const auto buffer = Render(frame);
        int32_t wrong = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                // Here y counts from the top of the scene. It is the stored row for depth, while
                // the picture needs height - 1 - y, so y = 0 at 480 rows is stored row 479.
                const bool inMarker = x < markerW && y < markerH;
                bool bright;
                if (c.kind == kImgDepth)
                    bright = DepthAt(buffer.get(), c.width, x, y) == 255;
                else
                    bright = CameraAt(buffer.get(), c.width, x, c.height - 1 - y) == white;
                // Counts both errors: a marker pixel that is not bright and a bright pixel outside
                // the marker.
                wrong += bright != inMarker;
            }
        EXPECT_EQ(wrong, 0) << "frame " << frame;
    }
}

TEST_P(SceneImage, FollowsTheSceneRowOrderOfItsKind) {
    const Case& c = GetParam();
    const uint32_t frame = 9;
    const auto buffer = Render(frame);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            // The expected depth comes from the cell function and is the reference for both kinds,
            // since the picture's colour is derived from it through CameraColour.
            const uint8_t depth = SceneDepth(c, frame, x, y);
            if (c.kind == kImgDepth) {
                wrong += DepthAt(buffer.get(), c.width, x, y) != depth;
            } else {
                const quelt_sim::Bgr px = CameraAt(buffer.get(), c.width, x, c.height - 1 - y);
                wrong += !(px == quelt_sim::CameraColour(c.device, depth));
                // Coloured everywhere but the white marker.
                wrong += depth != 255 && px.b == px.g && px.g == px.r;
            }
        }
    EXPECT_EQ(wrong, 0);
}

// Two kinds, two devices and two sizes make eight cases.
INSTANTIATE_TEST_SUITE_P(AllKinds, SceneImage,
                         testing::Values(Case{kImgCamera, 0, 640, 480}, Case{kImgCamera, 1, 640, 480},
                                         Case{kImgCamera, 0, 320, 240}, Case{kImgCamera, 1, 320, 240},
                                         Case{kImgDepth, 0, 640, 480}, Case{kImgDepth, 1, 640, 480},
                                         Case{kImgDepth, 0, 320, 240}, Case{kImgDepth, 1, 320, 240}),
                         CaseName);

TEST(Scene, ObjectMovesAcrossWithoutReachingTheMarker) {
    // Each extreme starts at the opposite end, so the first frame replaces both.
    int32_t leftMost = quelt_sim::kCellsX, rightMost = 0;
    for (uint32_t frame = 0; frame < 4 * quelt_sim::kObjectTravel; ++frame) {
        const int32_t left = quelt_sim::ObjectLeft(frame);
        leftMost = std::min(leftMost, left);
        // The object covers cells left to left + kObjectCells - 1, so rightMost is one past its
        // last cell and may equal kCellsX.
        rightMost = std::max(rightMost, left + quelt_sim::kObjectCells);
    }
    // The marker covers columns 0 to kMarkerCellsX - 1, so an object starting at kMarkerCellsX
    // touches it without overlapping.
    EXPECT_GE(leftMost, quelt_sim::kMarkerCellsX);
    EXPECT_LE(rightMost, quelt_sim::kCellsX);
    // The span includes the object's own width, so more than two widths means its left edge moved
    // by more than one.
    EXPECT_GT(rightMost - leftMost, 2 * quelt_sim::kObjectCells) << "the object should travel";
    EXPECT_NE(quelt_sim::ObjectLeft(0), quelt_sim::ObjectLeft(10));
}

TEST(Scene, FramesDifferOnlyWhereTheObjectMoves) {
    for (int32_t device = 0; device < quelt_sim::kDeviceCount; ++device) {
        const int32_t top = quelt_sim::kObjectTop[device];
        // The first count proves that the object moved between frames 0 and 20, without which an
        // unchanged background would prove little.
        int32_t changedInside = 0, changedOutside = 0;
        for (int32_t y = 0; y < quelt_sim::kCellsY; ++y)
            for (int32_t x = 0; x < quelt_sim::kCellsX; ++x) {
                const bool changed = quelt_sim::CellDepth(device, 0, x, y) !=
                                     quelt_sim::CellDepth(device, 20, x, y);
                // The range is half-open: the object's rows run from top to top + kObjectCells -
                // 1. The test result is then added to the matching counter as 0 or 1.
                const bool objectRow = y >= top && y < top + quelt_sim::kObjectCells;
                (objectRow ? changedInside : changedOutside) += changed;
            }
        EXPECT_GT(changedInside, 0) << "device " << device;
        EXPECT_EQ(changedOutside, 0) << "device " << device;
    }
}

TEST(Scene, DevicesDiffer) {
    // Device 0 gets farther towards the bottom, device 1 towards the top.
    const int32_t x = quelt_sim::kCellsX - 1;
    EXPECT_LT(quelt_sim::CellDepth(0, 0, x, 10), quelt_sim::CellDepth(0, 0, x, 50));
    EXPECT_GT(quelt_sim::CellDepth(1, 0, x, 10), quelt_sim::CellDepth(1, 0, x, 50));
    EXPECT_NE(quelt_sim::kObjectTop[0], quelt_sim::kObjectTop[1]);
    // Both colours are taken at the same depth, 100, so a difference in red comes from the device
    // alone.
    const quelt_sim::Bgr a = quelt_sim::CameraColour(0, 100), b = quelt_sim::CameraColour(1, 100);
    EXPECT_NE(a.r, b.r);
}

TEST(Scene, WritesNothingForOtherKindsSizesOrNullBuffers) {
    struct Bad {
        int32_t kind, device, width, height;
    };
    // Each row has one fault: the kind, the size or the device. An 800x600 picture would need 40 +
    // 3 * 480000 = 1440040 bytes, well past the buffer and its guard, so it has to be refused
    // before any write.
    const Bad table[] = {{0, 0, 640, 480},   {6, 0, 640, 480},   {9, 0, 320, 240},
                         {kImgCamera, 0, 800, 600}, {kImgCamera, 0, 320, 480},
                         {kImgDepth, 0, 0, 0},      {kImgDepth, 0, -640, 480},
                         {kImgDepth, 2, 640, 480},  {kImgCamera, -1, 640, 480}};
    for (const Bad& bad : table) {
        // A fresh buffer for each row keeps one failure from showing up in the rows after it.
        simtest::GuardedBuffer buffer;
        quelt_sim::RenderImage(buffer.data(), bad.kind, bad.device, 0, bad.width, bad.height);
        EXPECT_TRUE(buffer.Untouched()) << "kind " << bad.kind << " " << bad.width << "x"
                                        << bad.height << " device " << bad.device;
    }
    // The other arguments are valid, so the null buffer is the one reason to write nothing;
    // returning is the whole check.
    quelt_sim::RenderImage(nullptr, kImgCamera, 0, 0, 640, 480);
}

}  // namespace
