// Resource and control ids of Pairscope.exe, shared by Pairscope.rc and the C++ code.
// The Exit button's IDCANCEL is the dialog manager's own id: Windows' headers give it to
// Pairscope.rc, the OS layer's contract (plat::kIdCancel) to the code.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_MAIN_DIALOG 102

#define IDC_CAMERA1 1000
#define IDC_CAMERA2 1001
#define IDC_START1 1002
#define IDC_START2 1003
#define IDC_QVGA1 1004
#define IDC_VGA1 1005
#define IDC_QVGA2 1006
#define IDC_VGA2 1007
#define IDC_DEPTHMAP1 1008
#define IDC_DEPTHMAP2 1009
#define IDC_DEPTHONLY1 1010
#define IDC_DEPTHONLY2 1011
