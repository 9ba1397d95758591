// Resource and control ids of Pairscope.exe, shared by Pairscope.rc and the C++ code.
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

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif
