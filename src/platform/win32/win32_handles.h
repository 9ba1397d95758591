// The contract's handles as the Win32 calls take them, for every Win32 source of the OS
// layer: the contract keeps them opaque so that no portable layer needs <windows.h>.
#pragma once

#include "platform/platform.h"
#include "platform/win32/windows_lean.h"

namespace plat {

static_assert(sizeof(WindowHandle) == sizeof(HWND), "handle sizes must match");

inline HWND ToHwnd(WindowHandle window) { return static_cast<HWND>(window); }

}  // namespace plat
