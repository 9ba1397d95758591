// The application framework: the few MFC-style pieces Pairscope is built on (an
// application object, a modal dialog made from a template resource, message maps,
// window helpers, painting), written by us as a thin layer over the OS. Two backends
// implement it: win32/afx over the real Win32 API (DialogBoxParamW and a dialog
// procedure that dispatches through the message maps) and host/afx, a headless stand-in
// that builds the dialog from its control table so native tests run the real dialog
// code.
//
// Everything lives in namespace afx, typedefs and Win32-named constants included, so
// that a file which also includes <windows.h> sees no second definition of UINT, HICON
// or WM_PAINT at global scope. Portable application code writes `using namespace afx;`
// in its .cpp files and reads like ordinary framework code.
//
// A Win32 source must include this header BEFORE <windows.h>: the constants below
// carry Win32 names, which <windows.h> turns into macros. Those A/W macros of
// <windows.h> that share a name with a framework member (SendMessage, PostMessage) are
// removed again by the backend's private header.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

#if defined(_WINUSER_) || defined(LOWORD)
#error "include platform/afx.h before <windows.h>"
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

// ---- Messages, notifications and other Win32 values the framework deals in ------------
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;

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

// Command ids at and above this value are system commands, never routed to the
// application object.
constexpr UINT AFX_FIRST_SYSTEM_COMMAND = 0xF000;

constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

constexpr WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(UINT low, UINT high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

class CObject;
class CCmdTarget;
class CWnd;
class CDialog;
class CWinThread;
class CWinApp;

// ---- Message maps -------------------------------------------------------------------
// A class's map is a static table of entries ending in a null entry, chained to its
// base class's map; dispatch walks the chain from the most derived class up, so a
// derived class's entry wins over its base's.

// The handler signatures the maps know.
enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_vv,  // void Handler()
    AfxSig_hv,  // HCURSOR Handler() (a handle returned as the message's result)
};

typedef void (CCmdTarget::*AFX_PMSG)();

// A handler of another signature is kept in an entry under the common AFX_PMSG type and
// taken out again, by the entry's signature, as the type it was stored from.
template <typename Pmf>
AFX_PMSG AfxStoreHandler(Pmf pfn) {
    static_assert(sizeof(Pmf) == sizeof(AFX_PMSG), "handlers of CCmdTarget share one size");
    AFX_PMSG stored;
    std::memcpy(&stored, &pfn, sizeof(stored));
    return stored;
}
template <typename Pmf>
Pmf AfxLoadHandler(AFX_PMSG stored) {
    static_assert(sizeof(Pmf) == sizeof(AFX_PMSG), "handlers of CCmdTarget share one size");
    Pmf pfn;
    std::memcpy(&pfn, &stored, sizeof(pfn));
    return pfn;
}

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message; WM_COMMAND for commands and notifications
    UINT nCode;     // notification code (BN_CLICKED, CN_COMMAND) for WM_COMMAND
    UINT nID;       // control or command id, first of the range
    UINT nLastID;   // last id of the range
    AfxSig nSig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// ---- Objects and command targets ----------------------------------------------------
class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

class CCmdTarget : public CObject {
public:
    // Looks the command up in this object's message map chain and runs its handler.
    // TRUE when a handler took it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    // The most derived class's map (what DECLARE_MESSAGE_MAP overrides).
    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();

    // The first entry of the chain that matches, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
    // Runs a handler by its signature; the handler's result goes to *pResult.
    void DispatchEntry(const AFX_MSGMAP_ENTRY& entry, LRESULT* pResult);
};

// ---- Windows --------------------------------------------------------------------------
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }

    // A child control by id, as a window object the parent owns until it is detached;
    // null when there is no such child.
    CWnd* GetDlgItem(int nID) const;
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ScreenToClient(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL IsIconic() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // WM_SETICON; returns the icon the window had before.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    // BM_SETCHECK on a child button.
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;

    // Runs the message through this window's message map. TRUE when a handler took it
    // and did not ask for the default processing (see Default); the handler's result is
    // in *pResult. WM_COMMAND goes through OnCommand.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    // Binds the object to an existing window, and lets it go again.
    void Attach(HWND hWnd);
    HWND Detach();

    // Handlers with the framework's default behaviour: each leaves the message to the
    // system's default processing.
    void OnPaint();
    void OnDestroy();
    HCURSOR OnQueryDragIcon();

protected:
    // Asks for the system's default processing of the message being dispatched; the
    // backend runs it once the handler has returned.
    LRESULT Default();

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    struct Dispatch {
        UINT message;
        bool defaultRequested;
    };
    Dispatch* m_pDispatch = nullptr;  // the message a handler is running for, if any
    mutable std::vector<std::unique_ptr<CWnd>> m_children;
};

// The device context of a BeginPaint / EndPaint pair, for the life of the object.
class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    // Draws the icon with its top-left corner at x, y.
    BOOL DrawIcon(int x, int y, HICON hIcon);
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

private:
    HWND m_hWnd;
    void* m_paintState;  // the backend's paint record
};

// ---- Dialogs --------------------------------------------------------------------------
class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Runs the dialog modally; the value EndDialog was given, or -1 when the dialog
    // could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    // Dialog data exchange; there is none in this program, so it only reports success.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Commands this dialog does not handle itself go on to the application object.
    BOOL OnCmdMsg(UINT nID, int nCode) override;

    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    virtual void OnOK();
    virtual void OnCancel();

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    // The handlers the map binds to IDOK and IDCANCEL call the virtual ones.
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }
};

class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : CDialog(nIDTemplate, pParentWnd) {}

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;
};

// ---- Threads and the application object -----------------------------------------------
class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return 0; }
};

class CWinApp : public CWinThread {
public:
    // The application's name is the executable's file name without its extension.
    explicit CWinApp(const wchar_t* lpszAppName = nullptr);
    ~CWinApp() override;

    // Restart-manager support wanted (AFX_RESTART_MANAGER_SUPPORT_RESTART, ...).
    DWORD m_dwRestartManagerSupportFlags = 0;

    // Registers the process with the restart manager when the flags ask for it.
    BOOL InitInstance() override;

    // Remembers the registry key base under which settings would be kept. Nothing is
    // written to the registry.
    void SetRegistryKey(const wchar_t* lpszRegistryKey);
    const std::wstring& GetRegistryKey() const { return m_strRegistryKey; }

    // The help command (ID_HELP). The program ships no help file, so there is nothing
    // to open; the handler is virtual so that the routing can be observed.
    virtual void OnHelp();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    std::wstring m_strRegistryKey;
};

// The one application object of the process, or null.
CWinApp* AfxGetApp();

// The shell manager of the framework. Pairscope shows no shell dialogs, so it holds
// nothing; InitInstance creates and deletes one as a dialog application does.
class CShellManager : public CObject {
public:
    CShellManager() = default;
};

// ---- Free functions -------------------------------------------------------------------
// A modal box with the text and an OK button, the exclamation icon and the application
// name as caption. Returns the button pressed (IDOK).
int AfxMessageBox(const wchar_t* lpszText, UINT nType = MB_OK);
// Control containers are not used by this program: enabling them needs no work.
void AfxEnableControlContainer();
// An icon resource of the executable at the system's large icon size.
HICON AfxLoadIcon(UINT nIDResource);
int AfxGetSystemMetrics(int nIndex);

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

}  // namespace afx

// ---- Message map macros ---------------------------------------------------------------
#define DECLARE_MESSAGE_MAP()                                  \
protected:                                                     \
    static const ::afx::AFX_MSGMAP* GetThisMessageMap();       \
    const ::afx::AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const ::afx::AFX_MSGMAP* theClass::GetMessageMap() const {                  \
        return GetThisMessageMap();                                             \
    }                                                                           \
    const ::afx::AFX_MSGMAP* theClass::GetThisMessageMap() {                    \
        using ThisClass [[maybe_unused]] = theClass;                            \
        using TheBaseClass = baseClass;                                         \
        static const ::afx::AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                       \
        {0, 0, 0, 0, ::afx::AfxSig_end, nullptr}};                              \
        static const ::afx::AFX_MSGMAP messageMap = {                           \
            &TheBaseClass::GetThisMessageMap, &messageEntries[0]};              \
        return &messageMap;                                                     \
    }

#define ON_WM_PAINT()                                                            \
    {::afx::WM_PAINT, 0, 0, 0, ::afx::AfxSig_vv,                                 \
     static_cast<::afx::AFX_PMSG>(static_cast<void (::afx::CWnd::*)()>(&ThisClass::OnPaint))},

#define ON_WM_DESTROY()                                                          \
    {::afx::WM_DESTROY, 0, 0, 0, ::afx::AfxSig_vv,                               \
     static_cast<::afx::AFX_PMSG>(static_cast<void (::afx::CWnd::*)()>(&ThisClass::OnDestroy))},

#define ON_WM_QUERYDRAGICON()                                                    \
    {::afx::WM_QUERYDRAGICON, 0, 0, 0, ::afx::AfxSig_hv,                         \
     ::afx::AfxStoreHandler(static_cast<::afx::HCURSOR (::afx::CCmdTarget::*)()>(               \
         static_cast<::afx::HCURSOR (::afx::CWnd::*)()>(&ThisClass::OnQueryDragIcon)))},

#define ON_COMMAND(id, memberFxn)                                                \
    {::afx::WM_COMMAND, ::afx::CN_COMMAND, static_cast<::afx::UINT>(id),         \
     static_cast<::afx::UINT>(id), ::afx::AfxSig_vv, static_cast<::afx::AFX_PMSG>(memberFxn)},

#define ON_BN_CLICKED(id, memberFxn)                                             \
    {::afx::WM_COMMAND, ::afx::BN_CLICKED, static_cast<::afx::UINT>(id),         \
     static_cast<::afx::UINT>(id), ::afx::AfxSig_vv, static_cast<::afx::AFX_PMSG>(memberFxn)},
