// What the Pairscope benchmark programs share: a console reporter that also keeps every
// benchmark's time per iteration and allocations per iteration, so that a program can
// print ratios between benchmarks once all have run, and the default run settings.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Counter name under which each benchmark reports heap allocations per iteration.
constexpr const char* kAllocsPerIteration = "allocs/iter";

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    bool Has(const std::string& name) const;
    // Processor seconds per iteration over the repetitions: the median, and the minimum
    // (the run least disturbed by other work on the machine). NaN when the benchmark did
    // not run.
    double MedianSeconds(const std::string& name) const;
    double MinSeconds(const std::string& name) const;
    // The most allocations per iteration any repetition reported; -1 if none did.
    double MaxAllocsPerIteration(const std::string& name) const;

private:
    struct Times {
        std::vector<double> iterationSeconds;
        double aggregateMedian = -1;
        double aggregateMin = -1;
        double maxAllocs = -1;
    };
    std::map<std::string, Times> times_;
};

// Adds the run settings these programs use unless the command line sets them: five
// repetitions in random order (other work on a shared machine then disturbs every
// benchmark alike) and a "min" statistic beside mean, median and deviation.
std::vector<char*> WithDefaultFlags(int argc, char** argv);
// Registers the "min" statistic on a benchmark.
benchmark::internal::Benchmark* WithMin(benchmark::internal::Benchmark* b);

// Heap allocations made so far by the whole process (see alloc_counter.h).
unsigned long long Allocations();
bool AllocationsCounted();

// Runs `body` in the benchmark loop and reports the allocations it made per iteration.
template <typename Body>
void MeasureLoop(benchmark::State& state, Body&& body) {
    const unsigned long long before = Allocations();
    for (auto _ : state) {
        body();
    }
    const unsigned long long made = Allocations() - before;
    state.counters[kAllocsPerIteration] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}

// The same, with `untimed` run before every iteration outside the timing.
template <typename Untimed, typename Body>
void MeasureLoopAfter(benchmark::State& state, Untimed&& untimed, Body&& body) {
    const unsigned long long before = Allocations();
    for (auto _ : state) {
        state.PauseTiming();
        untimed();
        state.ResumeTiming();
        body();
    }
    const unsigned long long made = Allocations() - before;
    state.counters[kAllocsPerIteration] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}

}  // namespace bench
