// The main dialog's per-camera control ids, indexed by camera, as the dialog tests
// click and read them.
#pragma once

#include "resource.h"

namespace dialogtest {

inline constexpr int kStart[2] = {IDC_START1, IDC_START2};
inline constexpr int kQvga[2] = {IDC_QVGA1, IDC_QVGA2};
inline constexpr int kVga[2] = {IDC_VGA1, IDC_VGA2};
inline constexpr int kDepthMap[2] = {IDC_DEPTHMAP1, IDC_DEPTHMAP2};
inline constexpr int kDepthOnly[2] = {IDC_DEPTHONLY1, IDC_DEPTHONLY2};

}  // namespace dialogtest
