// The Win32 backend's own message loops (the wait that keeps a thread's messages flowing,
// a message box) mark themselves while they run, so that the dialog services can tell a
// message such a loop dispatches from one the system sends in the course of its own work.
#pragma once

namespace plat::win32 {

// How many of the backend's own message loops run on the calling thread right now.
int OwnLoopDepth();

// Marks one of the backend's own message loops for as long as it lives.
class InOwnLoop {
public:
    InOwnLoop();
    ~InOwnLoop();
    InOwnLoop(const InOwnLoop&) = delete;
    InOwnLoop& operator=(const InOwnLoop&) = delete;
};

}  // namespace plat::win32
