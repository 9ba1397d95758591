/* The soak probe: what a Pairscope process holds, read from inside it, for the soak
 * test that drives the program from outside (Windows only).
 *
 * The "soak" variant of the recording test camera library carries it. Its first
 * InitQueltCam (on the dialog's thread, before any worker exists):
 *   - swaps the program's own imports of the calls that take and give back a GDI or
 *     USER resource (GetDC / ReleaseDC, BeginPaint / EndPaint, hooks, timers, windows,
 *     GDI objects, global memory) for stand-ins that count what is held, and its
 *     StretchDIBits for one that counts the frames drawn into each pane;
 *   - opens the shared block below and a probe thread that measures on request;
 *   - pins the library, so that the stand-ins outlive the program's FreeLibrary.
 * The variant keeps no in-memory call log: nobody in the process reads it, and a long
 * run would fill it.
 *
 * The driver (tests/driver) reads the counters from the block, and asks for a probe by
 * writing its mode and setting the "ask" event; the probe thread waits until no worker
 * is in the middle of a pass, measures, writes the figures and counts the probe in
 * `probes`, which the asker polls:
 *   TESTCAM_SOAK_IDLE       both cameras stopped: every thread that polled the library
 *                           must have ended (workersLeft: those that did not in time);
 *   TESTCAM_SOAK_STREAMING  the workers are held at their next QUELT_IsNewFrame (between
 *                           two passes) while the probe measures (workersLeft: the
 *                           workers held).
 * Figures: the process's kernel handles (NtQuerySystemInformation,
 * SystemExtendedHandleInformation, entries of this process), its threads (a Toolhelp
 * snapshot), its working set (GetProcessMemoryInfo), the blocks in use in its heaps
 * and their bytes (HeapWalk of every heap: a block leaked per cycle shows as one more
 * per cycle, which the working set hides in its noise), and each kind of GDI or USER
 * resource held. Wine answers 0 to GetProcessHandleCount and GetGuiResources, hence
 * these ways. */
#ifndef PAIRSCOPE_SOAK_PROBE_H
#define PAIRSCOPE_SOAK_PROBE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Names of the shared block and the event that asks for a probe, formatted with the
 * process id. */
#define TESTCAM_SOAK_BLOCK_NAME L"PairscopeSoakBlock.%lu"
#define TESTCAM_SOAK_ASK_NAME L"PairscopeSoakAsk.%lu"

#define TESTCAM_SOAK_IDLE 0
#define TESTCAM_SOAK_STREAMING 1

/* Calls counted per device (index 0 or 1). */
#define TESTCAM_COUNT_START 0      /* QUELT_StartCam */
#define TESTCAM_COUNT_STOP 1       /* QUELT_StopCam */
#define TESTCAM_COUNT_RESOLUTION 2 /* QUELT_SetResolution */
#define TESTCAM_COUNT_IMAGE 3      /* QUELT_GetImage, by the device selected */
#define TESTCAM_COUNT_DRAWN 4      /* the program's StretchDIBits into pane 1 or 2 */
#define TESTCAM_COUNTS 5

/* Kinds of GDI and USER resources held by the program's own calls. */
#define TESTCAM_HELD_DC 0      /* GetDC, GetDCEx, GetWindowDC - ReleaseDC */
#define TESTCAM_HELD_PAINT 1   /* BeginPaint - EndPaint */
#define TESTCAM_HELD_MEMDC 2   /* CreateCompatibleDC - DeleteDC */
#define TESTCAM_HELD_GDIOBJ 3  /* CreateCompatibleBitmap, CreateDIBSection, CreateSolidBrush,
                                  CreatePen, CreateFontIndirectW - DeleteObject */
#define TESTCAM_HELD_HOOK 4    /* SetWindowsHookExW - UnhookWindowsHookEx */
#define TESTCAM_HELD_TIMER 5   /* SetTimer - KillTimer */
#define TESTCAM_HELD_WINDOW 6  /* CreateWindowExW - DestroyWindow */
#define TESTCAM_HELD_GLOBAL 7  /* GlobalAlloc - GlobalFree */
#define TESTCAM_HELD_KINDS 8
/* Their names in the driver's output, in this order. */
#define TESTCAM_HELD_NAMES {"dc", "paintdc", "memdc", "gdiobj", "hook", "timer", "window", "global"}

typedef struct TestCamSoakBlock {
    /* Kept current by the library. */
    volatile LONG counts[TESTCAM_COUNTS][2];
    volatile LONG held[TESTCAM_HELD_KINDS];
    /* 1 where the program imports a call of that kind, so that it is counted. */
    LONG heldCounted[TESTCAM_HELD_KINDS];
    /* Written by the asker before it sets the "ask" event. */
    LONG askMode;
    LONG askWaitMs; /* how long the probe may wait for the workers */
    /* Written by the probe; `probes` last. */
    volatile LONG probes; /* probes answered */
    LONG mode;
    LONG handles;     /* -1: NtQuerySystemInformation failed */
    LONG threads;     /* -1: no Toolhelp snapshot */
    LONG workingSetKb;
    LONG peakWorkingSetKb; /* the most the working set has been */
    LONG workersLeft;
    LONG heapBlocks; /* -1: a heap could not be walked */
    LONG heapKb;
    LONG heldAtProbe[TESTCAM_HELD_KINDS];
} TestCamSoakBlock;

#ifdef __cplusplus
}
#endif

#endif /* PAIRSCOPE_SOAK_PROBE_H */
