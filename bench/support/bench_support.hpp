#pragma once
// Shared helpers for the benchmarks: the short mode used by scripts/test, timing a peer
// program on the same input, and reporting ratios.

#include <chrono>
#include <string>
#include <vector>

namespace vellum::bench {

// True when VELLUM_BENCH_SHORT is set: benchmarks then use small inputs and one repetition.
bool short_mode();

// Wall-clock seconds of one run of a program (no shell); negative when it failed to run.
double time_command(const std::vector<std::string>& argv);

// Prints "ratio <label>: ours <a> s, <peer> <b> s, ratio <a/b>" to standard output.
void report_ratio(const std::string& label, double ours_seconds, const std::string& peer, double peer_seconds);

}  // namespace vellum::bench
