#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace kestrin::bench {

// Starts the benchmark library with the repetitions of all benchmarks run in a shuffled order,
// so that a benchmark and its baseline share the quiet and the busy moments of the machine. A
// flag given on the command line still wins.
inline void InitializeInterleaved(int argc, char** argv)
{
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> arguments;
    arguments.assign(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
}

} // namespace kestrin::bench
