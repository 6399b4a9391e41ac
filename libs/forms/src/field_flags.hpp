#pragma once
// The field flags (Ff) that the value and appearance writers read.

#include <cstdint>

#include "vellum/forms/appearance.hpp"

namespace vellum::forms::detail {

inline constexpr std::int64_t kMultiline = 0x1000;
inline constexpr std::int64_t kPassword = 0x2000;
inline constexpr std::int64_t kRadio = 0x8000;
inline constexpr std::int64_t kPushbutton = 0x10000;
inline constexpr std::int64_t kCombo = 0x20000;
inline constexpr std::int64_t kEdit = 0x40000;
inline constexpr std::int64_t kComb = 0x1000000;

// The field's flags, inherited from its ancestors; 0 when none has an integer Ff.
inline std::int64_t field_flags(const pdf::Document& doc, const pdf::Dictionary& field) {
  const pdf::Object* ff = inherited_field_entry(doc, field, "Ff");
  const std::int64_t* flags = ff ? ff->as_integer() : nullptr;
  return flags ? *flags : 0;
}

}  // namespace vellum::forms::detail
