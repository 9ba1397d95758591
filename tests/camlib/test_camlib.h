/* The recording test camera library: a stand-in "quelt_CAM.dll" for tests.
 *
 * Built in both builds (host shared object and 32-bit Windows DLL, cdecl, undecorated
 * export names), always named quelt_CAM.dll, in one folder per variant under
 * PAIRSCOPE_CAMLIB_DIR (a compile definition given to every target that links
 * pairscope_testcam):
 *
 *   complete   all eight entry points
 *   no_init    lacks InitQueltCam
 *   no_exit    lacks ExitQueltCam
 *   fail_init  InitQueltCam answers 0 (failure)
 *   no_start   lacks QUELT_StartCam
 *   block_detach   complete; a thread that has called QUELT_IsNewFrame blocks at its
 *                  exit, in the library's thread-detach notification (DllMain's
 *                  DLL_THREAD_DETACH; on the host a thread-local object's destructor),
 *                  until TestCam_ReleaseThreadDetach or 25 s have passed
 *   self_posting   complete; on Windows InitQueltCam creates a message-only window on
 *                  the calling thread that posts to itself whenever it handles a
 *                  message, for 25 s, so that thread's queue never runs dry;
 *                  ExitQueltCam destroys it (on the host: the same as complete)
 *
 * Camera behaviour:
 *   - every call of an entry point is appended to an in-memory log (entry name, all
 *     arguments widened to 64 bits, calling thread), under a lock, in global order;
 *   - QUELT_IsNewFrame(device) answers as TestCam_SetNewFrameMode chose (default:
 *     always 1);
 *   - QUELT_GetImage writes at the resolution last set for the device last selected by
 *     QUELT_SwitchDevice (640 x 480 until QUELT_SetResolution says otherwise):
 *       kind 7: header {40, W, H, 1, 24, 0, W*H*3, 0, 0, 0, 0}, then W*H pixels of
 *               3 bytes in stored order, pixel (x, row y) = B x*128/W, G y*128/H,
 *               R TESTCAM_CAMERA_RED(device); R >= 0x80 > B, G, so a camera pixel is
 *               never gray;
 *       kind 8: the same header, then W*H bytes from offset 40, byte (x, row y) =
 *               TESTCAM_DEPTH_BASE(device) + x*128/W.
 *     Other kinds are logged and write nothing.
 *
 * For a program run against the library from outside (environment, read once):
 *   TESTCAM_HANG_GETIMAGE_AFTER=N  every QUELT_GetImage after the first N blocks for
 *                                  good, as a camera that stops answering;
 *   TESTCAM_HANG_THREAD_DETACH=1   (block_detach) a thread that has polled blocks for
 *                                  good at its exit, not just for 25 s, as a library
 *                                  that joins a thread of its own that never ends;
 *   TESTCAM_HANG_THREAD_ATTACH=1   (Windows) the first thread that starts after a
 *                                  QUELT_StartCam (the display worker) blocks for good
 *                                  in its DLL_THREAD_ATTACH notification;
 *   TESTCAM_HANG_MARK=path         a file created when the first call or thread blocks
 *                                  for good;
 *   TESTCAM_GETIMAGE_DELAY_MS=N    every QUELT_GetImage takes N ms more (a slow but
 *                                  healthy camera: a long exposure, depth computed
 *                                  on a slow processor);
 *   TESTCAM_BOX_FROM_GETIMAGE=N    (Windows) the Nth QUELT_GetImage shows a box of the
 *                                  library's own, caption "quelt_CAM", text "The
 *                                  camera is overheating.", with no owner, and
 *                                  returns once it is answered; traced as "# box
 *                                  shown" and "# box answered";
 *   TESTCAM_PICTURE_RGB555=1       kind 7 writes 16-bit pixels: header {40, W, H, 1,
 *                                  16, 0, W*H*2, 0, 0, 0, 0}, each pixel the 24-bit
 *                                  one's top five bits of red, green and blue
 *                                  (0RRRRRGG GGGBBBBB, little-endian);
 *   TESTCAM_CBT_HOOK=1             (Windows) InitQueltCam sets a WH_CBT hook on its
 *                                  calling thread that never calls CallNextHookEx
 *                                  (traced "# hook set"); ExitQueltCam removes it;
 *   TESTCAM_TRACE=path             every call appended as one line, "<entry point>
 *                                  <arguments>" (pointers in hex), and a line
 *                                  "# blocked for good in <where>" when a call or a
 *                                  thread blocks for good; each line written through.
 *
 * Test controls (not part of the camera contract; look them up by name with
 * plat::GetModuleSymbol). All are safe to call from any thread. */
#ifndef PAIRSCOPE_TEST_CAMLIB_H
#define PAIRSCOPE_TEST_CAMLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESTCAM_CAMERA_RED(device) ((device) == 0 ? 0x80 : 0xC0)
#define TESTCAM_DEPTH_BASE(device) ((device) == 0 ? 0x00 : 0x80)

/* Answers of QUELT_IsNewFrame, per device. */
#define TESTCAM_FRAMES_NEVER 0  /* always 0 */
#define TESTCAM_FRAMES_ALWAYS 1 /* always 1 (the default) */
#define TESTCAM_FRAMES_ONCE 2   /* 1 for the next poll, then 0 */

/* Headers QUELT_GetImage writes (TestCam_SetChaos). */
#define TESTCAM_HEADERS_TRUE 0     /* the header of the image written (the default) */
#define TESTCAM_HEADERS_HOSTILE 1  /* a random header, sizes of any sign and magnitude
                                      included; the pixels are left as they are */
#define TESTCAM_HEADERS_CHANGING 2 /* a true image, but its header cycles through
                                      sizes at every call: 640 x 480, 320 x 240, 640 x
                                      4800, 0 x 0, 640 x -480, 32-bit 640 x 480 */

/* Device argument of TestCam_HoldNextGetImage that matches any device. */
#define TESTCAM_ANY_DEVICE (-2)

#define TESTCAM_ENTRY_NAME_MAX 32

/* One recorded call. */
typedef struct TestCamCall {
    char entry[TESTCAM_ENTRY_NAME_MAX]; /* e.g. "QUELT_GetImage" */
    int32_t argCount;                   /* arguments recorded in args */
    int64_t args[8];                    /* integers sign-extended, pointers as addresses */
    uint64_t thread;                    /* TestCam_CurrentThreadId() of the caller */
} TestCamCall;

/* Clears the log and restores every control to its default (frames always ready,
 * no hold, no delay, 640 x 480 for both devices, no unload callback kept, thread exits
 * blocked again in block_detach). */
typedef void (*PFN_TestCam_Reset)(void);
/* Number of calls logged since the last reset. */
typedef int32_t (*PFN_TestCam_CallCount)(void);
/* Copies call `index` (0 = oldest) into *out; returns 1, or 0 if there is none. */
typedef int32_t (*PFN_TestCam_GetCall)(int32_t index, TestCamCall* out);
/* The log as text, one call a line, "Name(a,b,...)@thread\n" with pointers in hex.
 * Writes at most `capacity` bytes including the terminating zero; returns the length
 * the whole text needs (without the zero). */
typedef int32_t (*PFN_TestCam_LogText)(char* out, int32_t capacity);
/* An id of the calling thread, in the terms the log uses. */
typedef uint64_t (*PFN_TestCam_CurrentThreadId)(void);
/* Sets how QUELT_IsNewFrame(device) answers (TESTCAM_FRAMES_*). */
typedef void (*PFN_TestCam_SetNewFrameMode)(int32_t device, int32_t mode);
/* The next QUELT_GetImage call while `device` is selected (or any device for
 * TESTCAM_ANY_DEVICE) is logged, then blocks until TestCam_ReleaseHeld. */
typedef void (*PFN_TestCam_HoldNextGetImage)(int32_t device);
/* Waits until a call is blocked by the hold; returns 1 then, 0 after timeoutMs. */
typedef int32_t (*PFN_TestCam_WaitUntilHeld)(int32_t timeoutMs);
/* Lets a blocked call (and any hold not yet hit) go. */
typedef void (*PFN_TestCam_ReleaseHeld)(void);
/* Every QUELT_GetImage call sleeps this long after it is logged (0 = no delay). */
typedef void (*PFN_TestCam_SetGetImageDelayMs)(int32_t milliseconds);
/* Misbehaviour for stress tests: every QUELT_IsNewFrame and QUELT_GetImage sleeps a
 * random 0..maxDelayMs (0: none), and QUELT_GetImage writes headers as `headerMode`
 * says (TESTCAM_HEADERS_*). The random choices come from `seed` and a call counter. */
typedef void (*PFN_TestCam_SetChaos)(uint64_t seed, int32_t maxDelayMs, int32_t headerMode);
/* `callback(context)` runs when the library is finally unloaded (the last handle to it
 * released), so a test that holds a handle of its own can tell whether the code under
 * test released its handle too. */
typedef void (*PFN_TestCam_SetUnloadCallback)(void (*callback)(void*), void* context);

/* Lets every thread blocked at its exit by block_detach go (and any that comes later,
 * until the next reset). */
typedef void (*PFN_TestCam_ReleaseThreadDetach)(void);
/* Threads blocked at their exit right now. */
typedef int32_t (*PFN_TestCam_ThreadsInDetach)(void);

#ifdef __cplusplus
}
#endif

#endif /* PAIRSCOPE_TEST_CAMLIB_H */
