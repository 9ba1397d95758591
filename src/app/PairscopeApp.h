// CPairscopeApp: the application object. Its InitInstance prepares the common controls
// and the framework, runs the main dialog modally and returns FALSE, so the process
// ends with the dialog.
#pragma once

#include "afx/afx.h"

class CPairscopeApp : public afx::CWinApp {
public:
    CPairscopeApp();

    afx::BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
