// The Win32 backend's private prelude: the framework's contract first (it must come
// before <windows.h>, see afx/afx_defs.h), then the Win32 headers, then the removal of the A/W
// macros that share a name with framework members. After this header, SendMessage is
// afx::CWnd::SendMessage; the Win32 function is spelled SendMessageW.
#pragma once

#include "platform/afx.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#undef SendMessage
#undef PostMessage
