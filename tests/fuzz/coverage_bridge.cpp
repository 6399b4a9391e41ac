// Coverage for libFuzzer's engine from g++'s instrumentation.
//
// g++ cannot emit the inline 8-bit counters clang's -fsanitize=fuzzer gives libFuzzer; what it
// has is -fsanitize-coverage=trace-pc, a call to __sanitizer_cov_trace_pc() at every edge.
// This file answers that call by counting the caller's address, hashed into a fixed table of
// 8-bit counters that it hands to libFuzzer as one module (with a matching table of stand-in
// PCs, which libFuzzer insists on). libFuzzer's own __sanitizer_cov_trace_pc, which only
// tells the user that mode is gone, is made weak in the copy of its archive the build links,
// so this one wins. g++'s trace-cmp also calls hooks for floating comparisons that libFuzzer
// lacks; they are empty here.
//
// Built without coverage and kept out of the sanitizers: it runs on every edge.

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kSlotBits = 18;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

alignas(64) std::uint8_t counters[kSlots];
// libFuzzer's PC table: (pc, flags) pairs, one per counter.
std::uintptr_t pc_table[2 * kSlots];

}  // namespace

extern "C" {

void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Fibonacci hashing spreads neighbouring addresses over the table.
  const std::size_t slot =
      static_cast<std::size_t>((static_cast<std::uint64_t>(pc) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  ++counters[slot];
}

void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"

namespace {

// Registered before main, as clang's instrumentation registers its modules.
__attribute__((constructor)) void register_counters() {
  for (std::size_t i = 0; i < kSlots; ++i) pc_table[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
  __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kSlots);
}

}  // namespace
