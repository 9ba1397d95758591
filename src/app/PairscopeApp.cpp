// The application object's start-up sequence and its message map (F1's help command).
#include "app/PairscopeApp.h"

#include "app/PairscopeDlg.h"
#include "resource.h"

using namespace afx;

BEGIN_MESSAGE_MAP(CPairscopeApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CPairscopeApp::CPairscopeApp() {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

BOOL CPairscopeApp::InitInstance() {
    // The common controls of the manifest's version 6 need registering before any
    // dialog uses them.
    INITCOMMONCONTROLSEX InitCtrls;
    InitCtrls.dwSize = sizeof(InitCtrls);
    InitCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&InitCtrls);

    CWinApp::InitInstance();

    AfxEnableControlContainer();

    CShellManager* pShellManager = new CShellManager;

    SetRegistryKey(L"アプリケーション ウィザードで生成されたローカル アプリケーション");

    {
        CPairscopeDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();  // Exit, Escape, Enter or closing: all end the program alike

        // The shell manager goes first, while the dialog object still exists; leaving
        // the scope then destroys the dialog.
        delete pShellManager;
    }

    // No message loop of the application's own: the process ends with the dialog.
    return FALSE;
}
