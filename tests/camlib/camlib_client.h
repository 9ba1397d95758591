// A test's own handle on the recording test camera library: loads a variant through
// the platform contract, resolves the test controls and reads the call log. While a
// TestCamClient holds the library, the code under test may load and release it freely
// and the log stays readable (the loader counts references).
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_camlib.h"
#include "wait_ceiling.h"

namespace testcam {

// The folder of a variant ("complete", "no_init", ...), as the platform spells paths.
inline std::string VariantDir(const std::string& variant) {
#if defined(_WIN32)
    std::string dir = std::string(PAIRSCOPE_CAMLIB_DIR) + "/" + variant;
    for (char& ch : dir)
        if (ch == '/') ch = '\\';
    return dir;
#else
    return std::string(PAIRSCOPE_CAMLIB_DIR) + "/" + variant;
#endif
}

inline std::wstring VariantPath(const std::string& variant) {
    const std::string dir = VariantDir(variant);
    std::wstring path(dir.begin(), dir.end());
#if defined(_WIN32)
    path += L"\\quelt_CAM.dll";
#else
    path += L"/quelt_CAM.dll";
#endif
    return path;
}

// One call as the tests compare it.
struct Call {
    std::string entry;
    std::vector<int64_t> args;
    uint64_t thread;
};

inline bool operator==(const Call& a, const Call& b) {
    return a.entry == b.entry && a.args == b.args;
}

// How a failed comparison shows a call: its entry and arguments (the thread is not
// compared).
inline void PrintTo(const Call& call, std::ostream* os) {
    *os << call.entry << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) *os << (i == 0 ? "" : ", ") << call.args[i];
    *os << ")";
}

class TestCamClient {
public:
    TestCamClient() = default;
    TestCamClient(const TestCamClient&) = delete;
    TestCamClient& operator=(const TestCamClient&) = delete;
    ~TestCamClient() { Close(); }

    // Loads the library from an explicit path (a variant's file) and resolves the
    // controls; false if the file does not load or lacks a control.
    bool Open(const std::wstring& path) {
        Close();
        module_ = plat::LoadModule(path.c_str());
        if (module_ == nullptr) return false;
        return Resolve(reset_, "TestCam_Reset") && Resolve(callCount_, "TestCam_CallCount") &&
               Resolve(getCall_, "TestCam_GetCall") && Resolve(logText_, "TestCam_LogText") &&
               Resolve(threadId_, "TestCam_CurrentThreadId") &&
               Resolve(setNewFrameMode_, "TestCam_SetNewFrameMode") &&
               Resolve(holdNext_, "TestCam_HoldNextGetImage") &&
               Resolve(waitHeld_, "TestCam_WaitUntilHeld") && Resolve(release_, "TestCam_ReleaseHeld") &&
               Resolve(setDelay_, "TestCam_SetGetImageDelayMs") &&
               Resolve(setUnload_, "TestCam_SetUnloadCallback") && Resolve(setChaos_, "TestCam_SetChaos") &&
               Resolve(releaseDetach_, "TestCam_ReleaseThreadDetach") &&
               Resolve(threadsInDetach_, "TestCam_ThreadsInDetach");
    }

    // Releases this handle (the library goes away if nobody else holds it).
    void Close() {
        if (module_ != nullptr) plat::UnloadModule(module_);
        module_ = nullptr;
    }

    plat::ModuleHandle Module() const { return module_; }
    void* Symbol(const char* name) const { return plat::GetModuleSymbol(module_, name); }

    void Reset() const { reset_(); }
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        const int32_t n = callCount_();
        for (int32_t i = 0; i < n; ++i) {
            TestCamCall raw{};
            if (!getCall_(i, &raw)) break;
            calls.push_back({raw.entry, std::vector<int64_t>(raw.args, raw.args + raw.argCount), raw.thread});
        }
        return calls;
    }
    std::string LogText() const {
        std::string text(static_cast<std::size_t>(logText_(nullptr, 0)) + 1, '\0');
        text.resize(static_cast<std::size_t>(logText_(&text[0], static_cast<int32_t>(text.size()))));
        return text;
    }
    uint64_t CurrentThreadId() const { return threadId_(); }
    void SetNewFrameMode(int32_t device, int32_t mode) const { setNewFrameMode_(device, mode); }
    void HoldNextGetImage(int32_t device) const { holdNext_(device); }
    // Ten seconds times PAIRSCOPE_TIME_SCALE unless told otherwise.
    bool WaitUntilHeld() const {
        return WaitUntilHeld(static_cast<int32_t>(testwait::Ceiling(std::chrono::seconds(10)).count()));
    }
    bool WaitUntilHeld(int32_t timeoutMs) const { return waitHeld_(timeoutMs) != 0; }
    void ReleaseHeld() const { release_(); }
    void SetGetImageDelayMs(int32_t ms) const { setDelay_(ms); }
    void SetUnloadCallback(void (*callback)(void*), void* context) const { setUnload_(callback, context); }
    void SetChaos(uint64_t seed, int32_t maxDelayMs, int32_t headerMode) const {
        setChaos_(seed, maxDelayMs, headerMode);
    }

    void ReleaseThreadDetach() const { releaseDetach_(); }
    int32_t ThreadsInDetach() const { return threadsInDetach_(); }

private:
    template <typename Fn>
    bool Resolve(Fn& slot, const char* name) {
        slot = reinterpret_cast<Fn>(plat::GetModuleSymbol(module_, name));
        return slot != nullptr;
    }

    plat::ModuleHandle module_ = nullptr;
    PFN_TestCam_Reset reset_ = nullptr;
    PFN_TestCam_CallCount callCount_ = nullptr;
    PFN_TestCam_GetCall getCall_ = nullptr;
    PFN_TestCam_LogText logText_ = nullptr;
    PFN_TestCam_CurrentThreadId threadId_ = nullptr;
    PFN_TestCam_SetNewFrameMode setNewFrameMode_ = nullptr;
    PFN_TestCam_HoldNextGetImage holdNext_ = nullptr;
    PFN_TestCam_WaitUntilHeld waitHeld_ = nullptr;
    PFN_TestCam_ReleaseHeld release_ = nullptr;
    PFN_TestCam_SetGetImageDelayMs setDelay_ = nullptr;
    PFN_TestCam_SetUnloadCallback setUnload_ = nullptr;
    PFN_TestCam_SetChaos setChaos_ = nullptr;
    PFN_TestCam_ReleaseThreadDetach releaseDetach_ = nullptr;
    PFN_TestCam_ThreadsInDetach threadsInDetach_ = nullptr;
};

}  // namespace testcam
