#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kestrin::bench {

// The console report, with every run kept by the name its benchmark was registered under, so
// that a program can print its ratios once all have run. Run with repetitions, a benchmark is
// kept as their median.
class RunRecorder : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& reported) override
    {
        ConsoleReporter::ReportRuns(reported);
        for (const Run& run : reported) {
            // With repetitions, their median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            runs[run.run_name.function_name] = run;
        }
    }

    // A counter of a run, 0 when the run or the counter is missing.
    double Counter(const std::string& name, const std::string& counter) const
    {
        const auto run = runs.find(name);
        if (run == runs.end())
            return 0;
        const auto value = run->second.counters.find(counter);
        return value == run->second.counters.end() ? 0 : double(value->second);
    }

    // The real time of a run in its benchmark's unit, 0 when the run is missing.
    double Time(const std::string& name) const
    {
        const auto run = runs.find(name);
        return run == runs.end() ? 0 : run->second.GetAdjustedRealTime();
    }

    std::map<std::string, Run> runs;
};

// Registers a benchmark whose every repetition is one timed pass in milliseconds of real time,
// reported as the repetitions' aggregates.
inline void RegisterSinglePasses(const char* name, void (*function)(benchmark::State&),
                                 int repetitions)
{
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->DisplayAggregatesOnly()
        ->UseRealTime();
}

} // namespace kestrin::bench
