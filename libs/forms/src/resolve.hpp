#pragma once
// The one-step lookups of the form readers: a value is followed through at most one indirect
// reference before its type is checked, whatever the reference leads to.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vellum/metrics/font_metrics.hpp"
#include "vellum/pdf/document.hpp"

namespace vellum::forms::detail {

inline const pdf::Object& resolve_once(const pdf::Document& doc, const pdf::Object& value) {
  return metrics::metrics_resolve(doc, value);
}

// The dictionary a value (or nullptr) stands for after one step; a stream's dictionary is not one.
inline const pdf::Dictionary* resolved_dict(const pdf::Document& doc, const pdf::Object* value) {
  return value ? resolve_once(doc, *value).as_dict() : nullptr;
}

// The entry under key, followed once; nullptr when absent.
inline const pdf::Object* entry(const pdf::Document& doc, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  return value ? &resolve_once(doc, *value) : nullptr;
}

inline const pdf::Dictionary* dict_entry(const pdf::Document& doc, const pdf::Dictionary& dict, std::string_view key) {
  return resolved_dict(doc, dict.get(key));
}

inline std::optional<std::int64_t> integer_entry(const pdf::Document& doc, const pdf::Dictionary& dict,
                                                 std::string_view key) {
  const pdf::Object* value = entry(doc, dict, key);
  const std::int64_t* integer = value ? value->as_integer() : nullptr;
  return integer ? std::optional<std::int64_t>(*integer) : std::nullopt;
}

// The catalog: the trailer's Root followed once, when it is a dictionary.
inline const pdf::Dictionary* catalog_once(const pdf::Document& doc) { return dict_entry(doc, doc.trailer, "Root"); }

}  // namespace vellum::forms::detail
