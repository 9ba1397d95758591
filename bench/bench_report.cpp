// The shared reporter and run settings of the Pairscope benchmark programs.
#include "bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "alloc_counter.h"

namespace bench {

namespace {

// Takes its argument by value because it sorts it, so the caller's run order stays as it was. An
// even count averages the two middle values: {4, 1, 9, 2} sorts to {1, 2, 4, 9} and gives 3.
double Median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // Keyed by the registered name alone, without suffixes such as the one MinTime adds, so
        // lookups use the same string that was registered. Failed runs are skipped before this
        // line and so create no entry.
        Times& t = times_[run.run_name.function_name];
        // Processor time: on a machine shared with other work, the time this thread was
        // not running is not the benchmark's cost.
        const double seconds =
            run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (run.run_type == Run::RT_Iteration) {
            t.iterationSeconds.push_back(seconds);
            const auto allocs = run.counters.find(kAllocsPerIteration);
            if (allocs != run.counters.end()) {
                t.maxAllocs = std::max(t.maxAllocs, static_cast<double>(allocs->second));
            }
        } else if (run.aggregate_unit == benchmark::kTime) {
            // Only time aggregates get here, since a percentage such as the coefficient of
            // variation is not in seconds. "min" must match the name WithMin registers.
            if (run.aggregate_name == "median") t.aggregateMedian = seconds;
            if (run.aggregate_name == "min") t.aggregateMin = seconds;
        }
    }
}

// Raw repetitions may be absent when only aggregates are reported, so a stored median (no longer
// the -1 default) counts as well.
bool RatioReporter::Has(const std::string& name) const {
    const auto it = times_.find(name);
    return it != times_.end() &&
           (!it->second.iterationSeconds.empty() || it->second.aggregateMedian >= 0);
}

double RatioReporter::MedianSeconds(const std::string& name) const {
    if (!Has(name)) return std::numeric_limits<double>::quiet_NaN();
    const Times& t = times_.at(name);
    // With a single repetition the library computes no aggregates, and the median comes from the
    // raw times.
    return t.aggregateMedian >= 0 ? t.aggregateMedian : Median(t.iterationSeconds);
}

double RatioReporter::MinSeconds(const std::string& name) const {
    if (!Has(name)) return std::numeric_limits<double>::quiet_NaN();
    const Times& t = times_.at(name);
    if (t.aggregateMin >= 0) return t.aggregateMin;
    // Has() also accepts an entry with just a median, and min_element of an empty vector must not
    // be dereferenced.
    if (t.iterationSeconds.empty()) return std::numeric_limits<double>::quiet_NaN();
    return *std::min_element(t.iterationSeconds.begin(), t.iterationSeconds.end());
}

double RatioReporter::MaxAllocsPerIteration(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? -1 : it->second.maxAllocs;
}

std::vector<char*> WithDefaultFlags(int argc, char** argv) {
    // Static because the returned vector holds pointers to these arrays after the function ends.
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    bool hasRepetitions = false;
    bool hasInterleaving = false;
    for (int i = 1; i < argc; ++i) {
        // Compares the flag name without its value, so any setting given by the user suppresses
        // the default.
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) hasRepetitions = true;
        if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0) {
            hasInterleaving = true;
        }
    }
    std::vector<char*> args(argv, argv + argc);
    if (!hasRepetitions) args.push_back(repetitions);
    if (!hasInterleaving) args.push_back(interleaving);
    // Ends the list as argv ends; callers subtract this entry from the count, so a bare program
    // name gives 4 entries and a count of 3.
    args.push_back(nullptr);
    return args;
}

benchmark::internal::Benchmark* WithMin(benchmark::internal::Benchmark* b) {
    return b->ComputeStatistics(
        "min",
        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

unsigned long long Allocations() { return AllocationCount(); }

bool AllocationsCounted() { return AllocationCountingWorks() != 0; }

}  // namespace bench
