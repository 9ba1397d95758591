// The main dialog: pane sizing, buffer allocation, library binding and the initial
// check states when it opens; the camera controls' handlers, which read the controls,
// hand their states to the per-camera controller and show its refusals; painting of
// the minimised window; and the ordered teardown when its window is destroyed.
#include "app/PairscopeDlg.h"

#include "camera/camera_library.h"
#include "frames/frame_buffer.h"

using namespace afx;

namespace {

// Each pane is a 320 x 240 pixel group box; the second begins this far right of the
// first one's right edge.
constexpr int kPaneWidth = 320;
constexpr int kPaneHeight = 240;
constexpr int kPaneGap = 32;

// The program's exit code when a close that left a worker behind ends the process at
// once: the same as its usual end's.
constexpr uint32_t kExitCode = 0;

// Checked when the dialog opens, in this order: Depth Only, VGA and Depth Map of both
// cameras. The QVGA buttons stay unchecked.
constexpr int kInitiallyChecked[] = {IDC_DEPTHONLY1, IDC_VGA1, IDC_DEPTHONLY2,
                                     IDC_VGA2,       IDC_DEPTHMAP1, IDC_DEPTHMAP2};

// The controls of each camera, by camera index.
struct CameraControls {
    int idPane;
    int idQvga;
    int idDepthMap;
    int idDepthOnly;
};
constexpr CameraControls kCameraControls[camera::kCameraCount] = {
    {IDC_CAMERA1, IDC_QVGA1, IDC_DEPTHMAP1, IDC_DEPTHONLY1},
    {IDC_CAMERA2, IDC_QVGA2, IDC_DEPTHMAP2, IDC_DEPTHONLY2},
};

// The box for a refused command, if it was refused.
void ShowRefusal(control::Outcome outcome) {
    if (const wchar_t* text = control::RefusalMessage(outcome)) AfxMessageBox(text);
}

}  // namespace

CPairscopeDlg::CPairscopeDlg(CWnd* pParent)
    : CDialogEx(IDD_MAIN_DIALOG, pParent), m_hIcon(AfxLoadIcon(IDR_MAINFRAME)) {}

BEGIN_MESSAGE_MAP(CPairscopeDlg, CDialogEx)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_START1, &CPairscopeDlg::OnBnClickedStart1)
    ON_BN_CLICKED(IDC_START2, &CPairscopeDlg::OnBnClickedStart2)
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_QVGA1, &CPairscopeDlg::OnBnClickedQvga1)
    ON_BN_CLICKED(IDC_VGA1, &CPairscopeDlg::OnBnClickedVga1)
    ON_BN_CLICKED(IDC_QVGA2, &CPairscopeDlg::OnBnClickedQvga2)
    ON_BN_CLICKED(IDC_VGA2, &CPairscopeDlg::OnBnClickedVga2)
    ON_BN_CLICKED(IDC_DEPTHMAP1, &CPairscopeDlg::OnBnClickedDepthMap1)
    ON_BN_CLICKED(IDC_DEPTHMAP2, &CPairscopeDlg::OnBnClickedDepthMap2)
END_MESSAGE_MAP()

BOOL CPairscopeDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Pane 1 keeps its top-left corner and becomes 320 x 240 pixels.
    CWnd* pane1 = GetDlgItem(IDC_CAMERA1);
    RECT rect;
    pane1->GetWindowRect(&rect);
    rect.right = rect.left + kPaneWidth;
    rect.bottom = rect.top + kPaneHeight;
    ScreenToClient(&rect);
    m_rcView[0] = rect;
    pane1->MoveWindow(&rect, TRUE);

    // Pane 2 keeps its top and sits a fixed gap right of pane 1.
    CWnd* pane2 = GetDlgItem(IDC_CAMERA2);
    pane2->GetWindowRect(&rect);
    ScreenToClient(&rect);
    rect.left = m_rcView[0].right + kPaneGap;
    rect.right = rect.left + kPaneWidth;
    rect.bottom = rect.top + kPaneHeight;
    m_rcView[1] = rect;
    pane2->MoveWindow(&rect, TRUE);

    for (int c = 0; c < camera::kCameraCount; ++c) {
        m_nState[c] = camera::CAM_UNINIT;
        // One box for each buffer that could not be had.
        for (int failed = frames::AllocateFrameBuffers(m_pFrame[c]); failed > 0; --failed)
            AfxMessageBox(frames::kMemoryAllocationError);
    }

    if (!camera::LoadCameraLibrary(camera::TheCameraLibrary())) AfxMessageBox(camera::kLoadDllError);

    // BM_SETCHECK sends no click notification, so no camera handler runs here.
    for (int id : kInitiallyChecked) CheckDlgButton(id, BST_CHECKED);
    m_bDepthMap[0] = 1;
    m_bDepthMap[1] = 1;

    return TRUE;  // the focus goes to the first tab stop, camera 1's Start
}

void CPairscopeDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    // The icon centred in the client area.
    const int cxIcon = AfxGetSystemMetrics(SM_CXICON);
    const int cyIcon = AfxGetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CPairscopeDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CPairscopeDlg::ToggleStreaming(int c) {
    const CameraControls& ids = kCameraControls[c];
    const auto readChoices = [this, &ids] {
        control::StartChoices choices;
        choices.depthOnly = IsDlgButtonChecked(ids.idDepthOnly) != 0;
        choices.qvga = IsDlgButtonChecked(ids.idQvga) != 0;
        return choices;
    };
    ShowRefusal(control::ToggleStreaming(*this, camera::TheCameraLibrary(), c,
                                         plat::GetDlgItemHandle(m_hWnd, ids.idPane), readChoices));
}

void CPairscopeDlg::SetResolution(int c, bool qvga) {
    ShowRefusal(control::SetResolution(*this, camera::TheCameraLibrary(), c, qvga));
}

void CPairscopeDlg::StoreDepthMapChoice(int c) {
    control::StoreDepthMapChoice(*this, c, static_cast<int32_t>(IsDlgButtonChecked(kCameraControls[c].idDepthMap)));
}

void CPairscopeDlg::OnBnClickedStart1() { ToggleStreaming(0); }

void CPairscopeDlg::OnBnClickedStart2() { ToggleStreaming(1); }

void CPairscopeDlg::OnBnClickedQvga1() { SetResolution(0, true); }

void CPairscopeDlg::OnBnClickedVga1() { SetResolution(0, false); }

void CPairscopeDlg::OnBnClickedQvga2() { SetResolution(1, true); }

void CPairscopeDlg::OnBnClickedVga2() { SetResolution(1, false); }

void CPairscopeDlg::OnBnClickedDepthMap1() { StoreDepthMapChoice(0); }

void CPairscopeDlg::OnBnClickedDepthMap2() { StoreDepthMapChoice(1); }

// On Windows EndDialog only marks the dialog to end and hides it; the window goes once
// the handler that ended it has returned. A Start waiting for its previous worker may be
// that handler's caller: it must learn of the close before it goes on.
void CPairscopeDlg::OnOK() {
    control::BeginClosing(*this);
    CDialogEx::OnOK();
}

void CPairscopeDlg::OnCancel() {
    control::BeginClosing(*this);
    CDialogEx::OnCancel();
}

void CPairscopeDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    // The workers borrow the buffers and call the library: they must all have left
    // before the cameras are stopped, the library released and the buffers freed. The
    // wait is bounded; a worker stuck inside the library is left there, and with it
    // the library and whatever it was given, for the process's end to take.
    if (control::ShutDown(*this, camera::TheCameraLibrary())) return;
    // A worker was left behind. What follows this handler on Windows (the controls'
    // destruction, whose themed buttons resolve a delay-loaded import; the process's
    // usual end, which takes the loader lock and runs every library's process-detach)
    // waits for the loader, and that worker may hold it for good, in a thread-detach or
    // thread-attach notification, or hold a lock the library's process-detach needs.
    // Nothing is stored and nothing more is owed to the library, so the process ends
    // here, at once.
    EndProcessLeavingWorkerBehind();
}

void CPairscopeDlg::EndProcessLeavingWorkerBehind() { plat::EndProcessAtOnce(kExitCode); }
