// The soak probe's side inside the test camera library (soak_probe.h says what it does);
// test_camlib.cpp calls these in the soak variant only.
#pragma once

#include <cstdint>

namespace soakprobe {

// Swaps the program's imports, opens the shared block and starts the probe thread, the
// first time only. Called by InitQueltCam, on the dialog's thread, before any worker.
void Start();

// Counts a call (TESTCAM_COUNT_*) for device 0 or 1; others are not counted.
void Count(int counter, int32_t device);

// Called by every QUELT_IsNewFrame: notes the calling thread as a worker, and holds it
// here while a probe of a streaming program measures.
void AtPoll();

}  // namespace soakprobe
