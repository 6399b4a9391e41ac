#pragma once
// The one exception type of the program: a broken invariant (a vanished render thread, a lock
// poisoned by an earlier failure). It carries a fixed text, is never used for ordinary errors,
// and is caught only at the command boundary, which rejects that one call.

#include <stdexcept>
#include <string>

namespace vellum::util {

class FatalInternalError : public std::runtime_error {
 public:
  explicit FatalInternalError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vellum::util
