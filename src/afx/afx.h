// The application framework: the few MFC-style pieces Pairscope is built on (an
// application object, a modal dialog made from a template resource, message maps,
// window helpers, painting), written by us once in place of MFC, over the OS layer's
// contract (platform.h and platform/dialogs.h); docs/architecture.md lists where it
// does otherwise than MFC, and why. It has no code of its own per OS: the backends of
// that contract (platform/win32 over user32, platform/host over the headless stand-in)
// are all it needs, so native tests run the real dialog code.
//
// Three headers, as WTL splits its own: afx/afx_defs.h holds the Win32 names and
// constants, afx/afx_msgmap.h the message-map machinery and its ON_* macros, and this
// one the classes. Portable application code includes this header and writes
// `using namespace afx;` in its .cpp files, and reads like ordinary framework code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "afx/afx_defs.h"
#include "afx/afx_msgmap.h"
#include "platform/platform.h"

namespace afx {

class CObject;
class CCmdTarget;
class CWnd;
class CDialog;
class CWinThread;
class CWinApp;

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
};

// ---- Windows --------------------------------------------------------------------------
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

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

    // Binds the object to an existing window, and lets it go again. A bound object is in
    // this thread's handle map, where FromHandlePermanent finds it: both calls, and the
    // end of a bound object, belong on the window's thread.
    void Attach(HWND hWnd);
    HWND Detach();
    // The object bound to the window on the calling thread, or null. The map lives in
    // the program's own memory, not on the window, where any program on the desktop
    // could overwrite it.
    static CWnd* FromHandlePermanent(HWND hWnd);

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
    // The handle map: this thread's bound objects, linked through themselves.
    bool m_bInHandleMap = false;
    CWnd* m_pNextInHandleMap = nullptr;
    void LeaveHandleMap();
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
    ~CDialog() override;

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
    ~CShellManager() override;
};

// For tests of an application's start-up: called with "CShellManager" or "CDialog" as
// each such object is destroyed, so that the order in which InitInstance ends them can
// be seen. Null (the default) calls nothing.
using DestructionObserver = void (*)(const char* className);
void AfxSetDestructionObserver(DestructionObserver observer);

// ---- Free functions -------------------------------------------------------------------
// The framework's dialog procedure, which every dialog runs with: binds the object given
// with the window's first WM_INITDIALOG and hands every later message to its message map.
INT_PTR AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Shows a modal box with the text, an OK button and the exclamation icon, captioned
// with the application name, whatever `nType` asks for: every box of this program is a
// plain MB_OK box, to which the framework adds its icon. Owned by the application's
// main window when it has one (also while that window opens). Returns IDOK.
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
