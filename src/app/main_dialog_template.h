// The main dialog's template (dialog 102) as plain data: the dialog's own values and its
// thirteen buttons in template (tab) order, positions and sizes in dialog units.
//
// Pairscope.rc states the same template for the resource compiler; the host build links
// this table instead (register_host_resources.cpp), the headless host backend builds
// the dialog from it, and tests/resources checks the .rc text against it, so the two
// cannot drift apart unnoticed.
#pragma once

#include "platform/dialog_template.h"
#include "platform/dialogs.h"
#include "resource.h"

namespace dlgtpl {

inline constexpr int kMainDialogControlCount = 13;

// Template order is tab order. Each QVGA button starts a group that takes in the
// controls after it, so one camera's QVGA/VGA pair excludes each other only.
inline constexpr ControlTemplate kMainDialogControls[kMainDialogControlCount] = {
    {IDC_START1, ControlKind::PushButton, L"Start", 11, 187, 62, 24, kWsTabStop},
    {IDC_QVGA1, ControlKind::AutoRadioButton, L"QVGA", 11, 215, 48, 13, kWsGroup | kWsTabStop},
    {IDC_VGA1, ControlKind::AutoRadioButton, L"VGA", 70, 215, 48, 13, 0},
    {IDC_START2, ControlKind::PushButton, L"Start", 192, 187, 62, 24, kWsTabStop},
    {IDC_QVGA2, ControlKind::AutoRadioButton, L"QVGA", 192, 218, 48, 13, kWsGroup | kWsTabStop},
    {IDC_VGA2, ControlKind::AutoRadioButton, L"VGA", 251, 215, 48, 13, 0},
    {plat::kIdCancel, ControlKind::PushButton, L"Exit", 344, 219, 50, 28, kWsTabStop},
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

inline constexpr DialogTemplate kMainDialog = {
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
