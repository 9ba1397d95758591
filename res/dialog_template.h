// The main dialog's template (dialog 102) as plain data: the dialog's own values and its
// thirteen buttons in template (tab) order, positions and sizes in dialog units.
//
// Pairscope.rc states the same template for the resource compiler; the headless host
// backend builds its dialog from this table, and tests/resources checks the .rc text
// against it, so the two cannot drift apart unnoticed. Portable C++17: no <windows.h>,
// the style bits are spelled out with their Win32 values.
#pragma once

#include <cstdint>

#include "resource.h"

namespace dlgtpl {

// Window and button style bits (values as in the Win32 headers).
inline constexpr uint32_t kWsPopup = 0x80000000u;
inline constexpr uint32_t kWsChild = 0x40000000u;
inline constexpr uint32_t kWsVisible = 0x10000000u;
inline constexpr uint32_t kWsCaption = 0x00C00000u;
inline constexpr uint32_t kWsThickFrame = 0x00040000u;
inline constexpr uint32_t kWsGroup = 0x00020000u;
inline constexpr uint32_t kWsTabStop = 0x00010000u;
inline constexpr uint32_t kDsSetFont = 0x00000040u;
inline constexpr uint32_t kWsExAppWindow = 0x00040000u;

inline constexpr uint32_t kBsPushButton = 0x0u;
inline constexpr uint32_t kBsAutoCheckBox = 0x3u;
inline constexpr uint32_t kBsGroupBox = 0x7u;
inline constexpr uint32_t kBsAutoRadioButton = 0x9u;

// Every control of the dialog is a window of the standard button class.
inline constexpr const wchar_t* kButtonClass = L"Button";

enum class ControlKind : uint8_t {
    PushButton,
    AutoRadioButton,
    AutoCheckBox,
    GroupBox,
};

// The BS_* type bits of a kind.
constexpr uint32_t ButtonTypeStyle(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton: return kBsPushButton;
        case ControlKind::AutoRadioButton: return kBsAutoRadioButton;
        case ControlKind::AutoCheckBox: return kBsAutoCheckBox;
        case ControlKind::GroupBox: return kBsGroupBox;
    }
    return kBsPushButton;
}

struct ControlSpec {
    int id;
    ControlKind kind;
    const wchar_t* text;
    int x, y, cx, cy;      // dialog units
    uint32_t extraStyle;   // WS_GROUP / WS_TABSTOP beyond child, visible and the kind

    // The complete window style the control is created with.
    constexpr uint32_t Style() const {
        return kWsChild | kWsVisible | ButtonTypeStyle(kind) | extraStyle;
    }
};

struct DialogSpec {
    int id;
    int x, y, cx, cy;      // dialog units
    uint32_t style;
    uint32_t exStyle;
    const wchar_t* caption;
    int fontPointSize;
    const wchar_t* fontFace;
    int fontWeight;
    bool fontItalic;
    int fontCharset;
    uint16_t language;     // LANG_JAPANESE, SUBLANG_DEFAULT
    const ControlSpec* controls;
    int controlCount;
};

inline constexpr int kMainDialogControlCount = 13;

// Template order is tab order. Each QVGA button starts a group that takes in the
// controls after it, so one camera's QVGA/VGA pair excludes each other only.
inline constexpr ControlSpec kMainDialogControls[kMainDialogControlCount] = {
    {IDC_START1, ControlKind::PushButton, L"Start", 11, 187, 62, 24, kWsTabStop},
    {IDC_QVGA1, ControlKind::AutoRadioButton, L"QVGA", 11, 215, 48, 13, kWsGroup | kWsTabStop},
    {IDC_VGA1, ControlKind::AutoRadioButton, L"VGA", 70, 215, 48, 13, 0},
    {IDC_START2, ControlKind::PushButton, L"Start", 192, 187, 62, 24, kWsTabStop},
    {IDC_QVGA2, ControlKind::AutoRadioButton, L"QVGA", 192, 218, 48, 13, kWsGroup | kWsTabStop},
    {IDC_VGA2, ControlKind::AutoRadioButton, L"VGA", 251, 215, 48, 13, 0},
    {IDCANCEL, ControlKind::PushButton, L"Exit", 344, 219, 50, 28, kWsTabStop},
    {IDC_CAMERA1, ControlKind::GroupBox, L"Camera1", 9, 7, 152, 121, 0},
    {IDC_CAMERA2, ControlKind::GroupBox, L"Camera2", 208, 7, 152, 121, 0},
    {IDC_DEPTHMAP1, ControlKind::AutoCheckBox, L"Depth Map", 11, 233, 55, 8, kWsTabStop},
    {IDC_DEPTHMAP2, ControlKind::AutoCheckBox, L"Depth Map", 192, 233, 53, 8, kWsTabStop},
    {IDC_DEPTHONLY1, ControlKind::AutoCheckBox, L"Depth Only", 72, 231, 83, 12, kWsTabStop},
    {IDC_DEPTHONLY2, ControlKind::AutoCheckBox, L"Depth Only", 252, 232, 79, 12, kWsTabStop},
};

// Popup, visible, caption, sizing border and set-font: no system menu, so the caption
// bar carries no buttons.
inline constexpr uint32_t kMainDialogStyle =
    kWsPopup | kWsVisible | kWsCaption | kWsThickFrame | kDsSetFont;
static_assert(kMainDialogStyle == 0x90C40040u, "main dialog style");

inline constexpr DialogSpec kMainDialog = {
    IDD_MAIN_DIALOG,
    0, 0, 401, 254,
    kMainDialogStyle,
    kWsExAppWindow,
    L"Pairscope",
    9, L"MS UI Gothic", 0, false, 1,
    0x0411,
    kMainDialogControls,
    kMainDialogControlCount,
};

}  // namespace dlgtpl
