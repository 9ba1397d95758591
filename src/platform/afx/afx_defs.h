// The Win32 names and constants the framework speaks: handle and integer types,
// messages, notification codes, styles and the word-packing helpers, with the values of
// the Win32 headers. The framework's classes (platform/afx.h) and the host's stand-in
// for the dialog manager (platform/host/host_dialogs.h) both use them.
//
// Everything lives in namespace afx, so that a file which also includes <windows.h>
// sees no second definition of UINT, HICON or WM_PAINT at global scope. Such a file
// must include this header BEFORE <windows.h>: these constants carry Win32 names, which
// <windows.h> turns into macros (with the same values).
#pragma once

#include <cstdint>

#include "platform/platform.h"

#if defined(_WINUSER_) || defined(LOWORD)
#error "include the framework's headers before <windows.h>"
#endif

// The same spelling as <windows.h> and res/resource.h, so either may follow.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

namespace afx {

// ---- Basic types --------------------------------------------------------------------
using BOOL = int;
using UINT = unsigned int;
using DWORD = uint32_t;
using WORD = uint16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using HWND = plat::WindowHandle;
using HDC = plat::DcHandle;
using HICON = void*;
using HCURSOR = void*;
using RECT = plat::Rect;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// ---- Messages -------------------------------------------------------------------------
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_COMPAREITEM = 0x0039;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr UINT WM_CHARTOITEM = 0x002F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;  // the WM_CTLCOLOR* run ends here
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;

// ---- Notification codes, check states, icon sizes -------------------------------------
constexpr UINT BN_CLICKED = 0;
constexpr UINT CN_COMMAND = 0;  // the notification code of a plain command
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;

constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

// ---- Window and dialog styles -----------------------------------------------------------
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;

// Command ids at and above this value are system commands, never routed to the
// application object.
constexpr UINT AFX_FIRST_SYSTEM_COMMAND = 0xF000;

constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

constexpr WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(UINT low, UINT high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// Messages whose dialog-procedure result is the answer itself; for every other message
// a dialog procedure returns only "handled" and leaves the answer in DWLP_MSGRESULT.
constexpr bool DialogProcAnswersDirectly(UINT message) {
    return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_COMPAREITEM ||
           message == WM_VKEYTOITEM || message == WM_CHARTOITEM || message == WM_QUERYDRAGICON ||
           message == WM_INITDIALOG;
}

}  // namespace afx
