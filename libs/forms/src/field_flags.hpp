#pragma once
// The field flags (Ff) that the value and appearance writers read.

#include <cstdint>

namespace vellum::forms::detail {

inline constexpr std::int64_t kMultiline = 0x1000;
inline constexpr std::int64_t kPassword = 0x2000;
inline constexpr std::int64_t kRadio = 0x8000;
inline constexpr std::int64_t kPushbutton = 0x10000;
inline constexpr std::int64_t kCombo = 0x20000;
inline constexpr std::int64_t kEdit = 0x40000;
inline constexpr std::int64_t kComb = 0x1000000;

}  // namespace vellum::forms::detail
