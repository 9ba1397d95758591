// A dialog template as plain data: the dialog's own values and its controls in template
// (tab) order, positions and sizes in dialog units. This is the form in which the host
// build links a dialog resource (see host/host_platform.h: AddDialogResource), and the
// form the resource tests of both builds compare Pairscope.rc against. Portable C++17:
// no <windows.h>, the style bits are spelled out with their Win32 values.
#pragma once

#include <cstdint>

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

struct ControlTemplate {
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

struct DialogTemplate {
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
    const ControlTemplate* controls;
    int controlCount;
};

}  // namespace dlgtpl
