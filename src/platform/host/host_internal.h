// Pieces shared between the host backend's files and never seen outside them: each
// area's part of ResetHostState.
#pragma once

namespace plat::host::detail {

void ResetModules();
void ResetMemory();
void ResetThreads();
void ResetSleeps();
void ResetWindows();
void ResetMessageBoxes();

}  // namespace plat::host::detail

#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace plat::host::detail {

// Runs `draw` on the pixel surface (rows top first, 0x00RRGGBB) of the window that `dc`
// belongs to, under the lock that guards every window, so a drawing worker and a test
// reading pixels never race. False, without calling `draw`, for an unknown or released
// device context or a window that is gone.
bool DrawOnDc(DcHandle dc, const std::function<void(uint32_t* pixels, int width, int height)>& draw);

}  // namespace plat::host::detail
