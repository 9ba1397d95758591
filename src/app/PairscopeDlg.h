// CPairscopeDlg: the main (and only) window, a modal dialog with two camera panes side
// by side and each camera's Start, QVGA, VGA, Depth Map and Depth Only controls under
// its pane. It owns every per-camera resource (the members of control::CameraMembers:
// frame buffers, states, the workers' parameter blocks and workers), binds the
// camera library when it opens and undoes it all when its window is destroyed.
#pragma once

#include "afx/afx.h"
#include "control/camera_commands.h"
#include "resource.h"

class CPairscopeDlg : public afx::CDialogEx, public control::CameraMembers {
public:
    explicit CPairscopeDlg(afx::CWnd* pParent = nullptr);

protected:
    afx::HICON m_hIcon;

    afx::BOOL OnInitDialog() override;
    // IDOK and IDCANCEL end the dialog as the framework's handlers do, and first tell
    // the camera commands that it is closing.
    void OnOK() override;
    void OnCancel() override;
    // Ends the process at once (plat::EndProcessAtOnce) after a close that left a worker
    // behind. Virtual only so that a test running the real dialog inside its own
    // process can see the request and go on.
    virtual void EndProcessLeavingWorkerBehind();
    void OnPaint();
    afx::HCURSOR OnQueryDragIcon();
    DECLARE_MESSAGE_MAP()

public:
    void OnBnClickedStart1();
    void OnBnClickedStart2();
    void OnDestroy();
    void OnBnClickedQvga1();
    void OnBnClickedVga1();
    void OnBnClickedQvga2();
    void OnBnClickedVga2();
    void OnBnClickedDepthMap1();
    void OnBnClickedDepthMap2();

private:
    // Camera c's commands: read its controls, run the controller's command, show a
    // refusal's box.
    void ToggleStreaming(int c);
    void SetResolution(int c, bool qvga);
    void StoreDepthMapChoice(int c);
};
