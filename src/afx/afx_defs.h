// The Win32 names and constants the framework speaks: handle and integer types,
// messages, notification codes, styles and the word-packing helpers. The messages the
// OS layer knows take their numbers from its contract (platform/dialogs.h).
//
// Everything lives in namespace afx, so that no second definition of UINT, HICON or
// WM_PAINT appears at global scope. Nothing of the OS layer includes this header; a
// test that drives the framework and also calls Win32 directly includes <windows.h>
// after it, since these names are macros there.
#pragma once

#include <cstdint>

#include "platform/dialogs.h"
#include "platform/platform.h"

// The same spelling as <windows.h>, so that it may follow.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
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

// ---- Messages and notification codes (numbers from the OS layer's contract) ---------------
// A window's life; painting and the icons; dialogs, commands and keys; buttons.
constexpr UINT WM_DESTROY = plat::kMsgDestroy, WM_NCDESTROY = plat::kMsgNcDestroy;
constexpr UINT WM_PAINT = plat::kMsgPaint, WM_ICONERASEBKGND = plat::kMsgIconEraseBackground,
               WM_QUERYDRAGICON = plat::kMsgQueryDragIcon, WM_SETICON = plat::kMsgSetIcon;
constexpr UINT WM_INITDIALOG = plat::kMsgInitDialog, WM_COMMAND = plat::kMsgCommand, WM_KEYDOWN = plat::kMsgKeyDown;
constexpr UINT BM_GETCHECK = plat::kMsgButtonGetCheck, BM_SETCHECK = plat::kMsgButtonSetCheck,
               BM_CLICK = plat::kMsgButtonClick, BN_CLICKED = plat::kButtonClicked;

// ---- Dialog and command ids ----------------------------------------------------------
// The dialog manager's own ids (numbers from the OS layer's contract), which the Exit
// button, Escape and Enter send, and the framework's help command, which F1 becomes.
constexpr int IDOK = plat::kIdOk, IDCANCEL = plat::kIdCancel;
constexpr UINT ID_HELP = 0xE146;

// ---- Check states, icon sizes, boxes --------------------------------------------------
constexpr UINT CN_COMMAND = 0;  // the notification code of a plain command
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WPARAM ICON_SMALL = plat::kIconSmall;
constexpr WPARAM ICON_BIG = plat::kIconBig;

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
constexpr WPARAM MAKEWPARAM(UINT low, UINT high) { return plat::MakeWParam(low, high); }

}  // namespace afx
