// A seeded random stress of the main dialog and its camera controllers on the host
// backend, against the recording test camera library misbehaving on purpose: random
// delays in its polls and fetches, hostile or changing headers, now and then a fetch
// that never returns until the dialog has closed, and in some dialogs a library whose
// thread-detach work blocks every worker's thread end until the dialog has closed. Some
// dialogs run with the host's model of Windows' timer, and the waits of Start and the
// teardown dispatch the clicks still queued, as a Windows wait that pumps messages does.
// Random sequences of Start, QVGA, VGA, Depth Map and Depth Only clicks, pauses and
// closes, some closes with clicks queued behind them that only the teardown's wait
// dispatches; after every step the invariants are checked:
//   - at most one worker per camera (an older worker never calls after a newer one of
//     the same camera has begun), and never more than two in all;
//   - nothing between a QUELT_SwitchDevice and its two QUELT_GetImage calls;
//   - no library call after ExitQueltCam;
//   - from the close on, no call of the dialog's thread but the teardown's own
//     (QUELT_StopCam, ExitQueltCam);
// and after every close: no live buffer, thread or device context is left but what a
// worker left behind (inside the library or in its thread's end), or a library without
// ExitQueltCam, deliberately keeps.
//
// PAIRSCOPE_STRESS_EVENTS sets how many events to run (default 10000), and
// PAIRSCOPE_STRESS_SEED the seed (default: a fresh one). A failure prints the seed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "afx/afx.h"
#include "app/PairscopeDlg.h"
#include "camera/camera_library.h"
#include "camlib_client.h"
#include "dialog_controls.h"
#include "eventually.h"
#include "afx_host.h"
#include "platform/host/host_platform.h"

using namespace afx;
using namespace dialogtest;
using hosttest::Eventually;

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

// splitmix64: small, seedable, the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

private:
    uint64_t state_;
};

// Reads the library's log as it grows and checks the call-order invariants on every
// new entry.
class LogChecker {
public:
    explicit LogChecker(const testcam::TestCamClient& probe) : probe_(probe), dialog_(probe.CurrentThreadId()) {}

    // Empty when all is well, else what went wrong (with the log's tail).
    std::string CheckNewCalls() {
        const std::vector<testcam::Call> calls = probe_.Calls();
        for (; next_ < calls.size(); ++next_) {
            const testcam::Call& call = calls[next_];
            std::string fault = Check(call);
            if (!fault.empty()) {
                std::ostringstream out;
                out << "call " << next_ << " " << call.entry << " on thread " << call.thread << ": " << fault;
                return out.str();
            }
        }
        return std::string();
    }
    bool ExitCalled() const { return exited_; }

private:
    std::string Check(const testcam::Call& call) {
        if (exited_) return "a library call after ExitQueltCam";
        if (call.entry == "ExitQueltCam") exited_ = true;
        if (call.thread == dialog_) {
            if (call.entry == "QUELT_SwitchDevice" || call.entry == "QUELT_GetImage" ||
                call.entry == "QUELT_IsNewFrame")
                return "a worker's call on the dialog's thread";
            return std::string();
        }
        // A worker's call: which camera it serves, and that no newer worker of that
        // camera has begun.
        if (call.entry == "QUELT_IsNewFrame" || call.entry == "QUELT_SwitchDevice") {
            const int device = static_cast<int>(call.args[0]);
            if (device != 0 && device != 1) return "an unknown device";
            auto known = deviceOf_.find(call.thread);
            if (known == deviceOf_.end()) {
                deviceOf_[call.thread] = device;
                latest_[device] = call.thread;
            } else if (known->second != device) {
                return "a worker that changed its camera";
            }
        }
        auto known = deviceOf_.find(call.thread);
        if (known == deviceOf_.end()) return "a call from a thread that never polled";
        if (latest_[known->second] != call.thread) return "two workers on one camera";

        if (call.entry == "QUELT_SwitchDevice") {
            if (fetchesLeft_ != 0) return "a selection inside another fetch sequence";
            fetcher_ = call.thread;
            fetchesLeft_ = 2;
        } else if (call.entry == "QUELT_GetImage") {
            if (fetchesLeft_ == 0 || fetcher_ != call.thread) return "a fetch outside its own select-and-fetch";
            const int64_t expectedKind = fetchesLeft_ == 2 ? 7 : 8;
            if (call.args[1] != expectedKind) return "fetches out of order";
            --fetchesLeft_;
        }
        return std::string();
    }

    const testcam::TestCamClient& probe_;
    const uint64_t dialog_;
    std::size_t next_ = 0;
    bool exited_ = false;
    std::map<uint64_t, int> deviceOf_;
    uint64_t latest_[2] = {0, 0};
    uint64_t fetcher_ = 0;
    int fetchesLeft_ = 0;
};

// The call bound of the stressed dialogs.
constexpr uint32_t kStressCallBoundMs = 500;

// What the trials reached, for the run's summary and its floors. Refusals while no
// fetch was held are not failures (a busy machine can hold a healthy worker past the
// wait) but are counted apart, to show how often that happens.
struct Tally {
    int trials = 0, tickTrials = 0, detachTrials = 0;
    int holdsHit = 0, keptTrials = 0, refusals = 0, refusalsUnheld = 0, closesWithClicksBehind = 0;
    long clicksHandledInTeardown = 0;
};

// One trial: one dialog, with its library variant and timer model drawn, random events
// until a random close, every invariant checked after each event and after the close.
class Trial {
public:
    Trial(Random& random, Tally& tally) : random_(random), tally_(tally) {
        const uint32_t variantPick = random_.Below(10);
        variant_ = variantPick < 2 ? "no_exit" : variantPick < 3 ? "block_detach" : "complete";
        blocksThreadEnds_ = variant_ == "block_detach";
        windowsTicks_ = random_.OneIn(2);
        ++tally_.trials;
        if (blocksThreadEnds_) ++tally_.detachTrials;
        if (windowsTicks_) ++tally_.tickTrials;
    }

    // Runs events, counting them in `done`, until the close or `events`.
    void Run(uint64_t& done, uint64_t events) {
        plat::host::ResetHostState();
        const long baseline = plat::host::LiveAllocationCount();
        plat::host::SetWindowsTickModel(windowsTicks_);
        ASSERT_TRUE(probe_.Open(testcam::VariantPath(variant_)));
        probe_.Reset();
        probe_.SetChaos(random_.Next(), static_cast<int32_t>(random_.Below(4)), static_cast<int32_t>(random_.Below(3)));
        plat::host::SetModuleDirectory(testcam::VariantDir(variant_));
        LogChecker checker(probe_);

        CPairscopeDlg dlg;
        // A held fetch is a hung call only once the call bound has passed: a short bound
        // reaches the refusals and the closes that leave a worker behind many times a run.
        dlg.m_nCallBoundMs = kStressCallBoundMs;
        ASSERT_TRUE(host::BeginModal(dlg));
        // A wait that keeps messages flowing dispatches the clicks queued behind the one
        // being handled, and in the teardown those queued behind the close.
        bool closing = false;
        plat::host::SetMessagePumpHook([&] {
            const int handled = plat::host::DispatchPostedMessages();
            if (closing) tally_.clicksHandledInTeardown += handled;
        });
        for (;;) {
            ++done;
            const uint32_t closeOdds = holdArmed_ ? 8 : blocksThreadEnds_ ? 30 : 150;
            if (done >= events || random_.OneIn(closeOdds)) break;
            Event(dlg);
            host::PumpMessages(dlg);
            CheckAfterEvent(dlg, checker, done);
            if (::testing::Test::HasFatalFailure()) return;
        }
        CloseWithClicksBehind(dlg);
        const uint64_t dialogThread = probe_.CurrentThreadId();
        const std::size_t callsBeforeClose = probe_.Calls().size();
        closing = true;
        ASSERT_EQ(host::FinishModal(dlg), IDCANCEL);
        plat::host::SetMessagePumpHook(nullptr);
        CheckAfterClose(dlg, checker, dialogThread, callsBeforeClose, baseline);
    }

private:
    // A random click, a fetch held for good (once a dialog), or a pause.
    void Event(CPairscopeDlg& dlg) {
        const int c = static_cast<int>(random_.Below(2));
        const uint32_t pick = random_.Below(100);
        if (pick < 40) {
            host::PostClick(dlg, kStart[c]);
        } else if (pick < 55) {
            host::PostClick(dlg, random_.OneIn(2) ? kQvga[c] : kVga[c]);
        } else if (pick < 70) {
            host::PostClick(dlg, kDepthMap[c]);
        } else if (pick < 75) {
            host::PostClick(dlg, kDepthOnly[c]);
        } else if (pick < 76 && !holdArmed_ && random_.OneIn(5)) {
            probe_.HoldNextGetImage(c);  // never released while the dialog is open
            holdArmed_ = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(random_.Below(15)));
        }
    }

    // The close, and in a third of the trials clicks behind it, not pumped here: the
    // teardown's wait dispatches them.
    void CloseWithClicksBehind(CPairscopeDlg& dlg) {
        host::PostClick(dlg, IDCANCEL);
        if (!random_.OneIn(3)) return;
        ++tally_.closesWithClicksBehind;
        static const int* const kControls[] = {kStart, kQvga, kVga, kDepthMap};
        for (uint32_t n = 1 + random_.Below(4); n > 0; --n)
            host::PostClick(dlg, kControls[random_.Below(4)][random_.Below(2)]);
    }

    // After every event: the only box is the refusal, the states are known ones, at most
    // two workers, and the library's calls keep their order.
    void CheckAfterEvent(const CPairscopeDlg& dlg, LogChecker& checker, uint64_t done) {
        for (const std::wstring& text : plat::host::TakeMessageBoxes()) {
            ASSERT_EQ(text, control::kCameraNotAnswering) << "event " << done;
            ++tally_.refusals;
            if (!holdArmed_ && !blocksThreadEnds_) ++tally_.refusalsUnheld;
        }
        for (int k = 0; k < 2; ++k) {
            ASSERT_GE(dlg.m_nState[k], camera::CAM_UNINIT);
            ASSERT_LE(dlg.m_nState[k], camera::CAM_RUNNING);
            initialised_[k] = initialised_[k] || dlg.m_nState[k] != camera::CAM_UNINIT;
        }
        ASSERT_LE(plat::host::LiveThreadCount(), 2) << "event " << done;
        const std::string fault = checker.CheckNewCalls();
        ASSERT_TRUE(fault.empty()) << "event " << done << ": " << fault << "\n" << probe_.LogText();
    }

    // After the close: the dialog's thread made only the teardown's calls; only a worker
    // left behind keeps a device context; once the held calls are let go nothing is
    // left but what a library that could not be told to stop keeps, and that is freed.
    void CheckAfterClose(const CPairscopeDlg& dlg, LogChecker& checker, uint64_t dialogThread,
                         std::size_t callsBeforeClose, long baseline) {
        const std::vector<testcam::Call> calls = probe_.Calls();
        for (std::size_t i = callsBeforeClose; i < calls.size(); ++i) {
            if (calls[i].thread != dialogThread) continue;
            EXPECT_TRUE(calls[i].entry == "QUELT_StopCam" || calls[i].entry == "ExitQueltCam")
                << "call " << i << " " << calls[i].entry << " on the dialog's thread after the close\n"
                << probe_.LogText();
        }
        const long leftWorkers = plat::host::LeftBehindThreadCount();
        if (leftWorkers > 0) ++tally_.holdsHit;
        // A worker left inside the library keeps its device context; one left in its
        // thread's end has released it.
        if (blocksThreadEnds_)
            EXPECT_LE(plat::host::OpenDcCount(), leftWorkers) << "only a left worker keeps its device context";
        else
            EXPECT_EQ(plat::host::OpenDcCount(), leftWorkers) << "only a left worker keeps its device context";
        probe_.ReleaseHeld();
        probe_.ReleaseThreadDetach();
        ASSERT_TRUE(Eventually([] { return plat::host::LeftBehindThreadCount() == 0; }));
        const std::string fault = checker.CheckNewCalls();
        ASSERT_TRUE(fault.empty()) << fault << "\n" << probe_.LogText();

        EXPECT_EQ(plat::host::LiveThreadCount(), 0);
        EXPECT_FALSE(camera::TheCameraLibrary().IsBound());
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < frames::kSlotCount; ++s) ASSERT_EQ(dlg.m_pFrame[c][s], nullptr);
        // Kept: slots 0, 1, 2 and 4 of each initialised camera, exactly when the library
        // could not be told to stop (a worker left behind, or no ExitQueltCam).
        const std::vector<void*> kept = plat::host::TakeKeptBlocks();
        const std::vector<plat::ModuleHandle> keptModules = plat::host::TakeKeptModules();
        const bool told = leftWorkers == 0 && variant_ != "no_exit";
        const std::size_t initialisedCameras = (initialised_[0] ? 1 : 0) + (initialised_[1] ? 1 : 0);
        const bool keeps = !told && (leftWorkers > 0 || initialisedCameras > 0);
        EXPECT_EQ(kept.size(), keeps ? 4 * initialisedCameras : 0u) << "variant " << variant_;
        EXPECT_EQ(keptModules.size(), keeps ? 1u : 0u);
        EXPECT_EQ(checker.ExitCalled(), told);
        EXPECT_EQ(plat::host::LiveAllocationCount(), baseline + static_cast<long>(kept.size()));
        if (!kept.empty()) ++tally_.keptTrials;
        for (void* block : kept) plat::FreeFixed(block);
        for (plat::ModuleHandle module : keptModules) plat::UnloadModule(module);
    }

    Random& random_;
    Tally& tally_;
    std::string variant_;
    bool blocksThreadEnds_ = false;
    bool windowsTicks_ = false;
    testcam::TestCamClient probe_;
    bool holdArmed_ = false;
    bool initialised_[2] = {false, false};
};

TEST(DialogStress, RandomClicksAgainstAMisbehavingLibraryKeepEveryInvariant) {
    const uint64_t seed = EnvNumber("PAIRSCOPE_STRESS_SEED", std::random_device{}() * 0x100000001ull);
    const uint64_t events = EnvNumber("PAIRSCOPE_STRESS_EVENTS", 10000);
    SCOPED_TRACE("PAIRSCOPE_STRESS_SEED=" + std::to_string(seed));
    std::printf("stress: seed %llu, %llu events\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(events));
    Random random(seed);
    Tally tally;
    uint64_t done = 0;
    while (done < events && !::testing::Test::HasFailure()) Trial(random, tally).Run(done, events);
    std::printf("stress: %llu events in %d dialogs (%d on Windows' timer ticks, %d with thread ends blocked); "
                "%d closed with a worker left behind, %d kept buffers, %d Start clicks refused (%d with no fetch "
                "held and thread ends free); %d closes with clicks behind them, %ld clicks handled in teardowns\n",
                static_cast<unsigned long long>(done), tally.trials, tally.tickTrials, tally.detachTrials,
                tally.holdsHit, tally.keptTrials, tally.refusals, tally.refusalsUnheld,
                tally.closesWithClicksBehind, tally.clicksHandledInTeardown);
    plat::host::ResetHostState();
    // The run must keep reaching what it is for: a close that leaves a worker held in the
    // library behind, a Start refused while its camera's previous worker is held, and
    // clicks that only the teardown's wait dispatches. A default run (10,000 events)
    // reaches each dozens of times; the floor is a small share of that. Refusals with no
    // fetch held only show how busy the machine was: they set no floor.
    const int floor = static_cast<int>(done / 5000);
    EXPECT_GE(tally.holdsHit, floor) << "too few closes with a worker left behind";
    EXPECT_GE(tally.refusals - tally.refusalsUnheld, floor) << "too few Start clicks refused for a held worker";
    EXPECT_GE(tally.clicksHandledInTeardown, floor) << "too few clicks handled in teardowns";
}

}  // namespace
