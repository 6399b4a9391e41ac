#pragma once
// What a harness does when the code under test breaks a promise that no input may break: it
// says which, and aborts, so the fuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vellum::fuzz {

[[noreturn]] inline void broken(std::string_view what) {
  std::fprintf(stderr, "fuzz harness: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace vellum::fuzz
