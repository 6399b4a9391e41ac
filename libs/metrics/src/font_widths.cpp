/*
 * Turns a PDF font dictionary into a FontWidths by choosing among three sources. Simple fonts use
 * their own Widths array when FirstChar is there too, and otherwise a built-in table picked by
 * BaseFont and adjusted for Encoding; Type0 fonts take DW and W from their first descendant.
 * Entries are read through the resolver, so references are followed at each level, and a missing
 * key and a null value look the same. The resource functions repeat this for each font in a
 * dictionary, and the Document overloads only supply a resolver.
 */
#include "vellum/metrics/font_widths.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "standard_widths.hpp"

namespace vellum::metrics {
namespace {

// A resolved entry, or nullptr when the key is missing or holds null.
const pdf::Object* entry(const ObjectResolver& resolve, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  if (value == nullptr) return nullptr;
  const pdf::Object& resolved = resolve(*value);
  // The null test comes after resolving, so a reference that leads to null also counts as missing.
  // The pointer refers to what the resolver returned and lives no longer than that.
  return resolved.is_null() ? nullptr : &resolved;
}

// Accepts nullptr so that it can wrap entry directly; a missing key and a value that is not a name
// both give nullptr.
const std::string* name_bytes(const pdf::Object* object) {
  if (object == nullptr) return nullptr;
  const pdf::Name* name = object->as_name();
  return name == nullptr ? nullptr : &name->bytes;
}

// Anything that is not a number after resolving reads as 0, so a stray name in a width array
// becomes a width of 0 and not a failure.
float number(const ObjectResolver& resolve, const pdf::Object& object) { return object_as_f32(resolve(object)); }

// FirstChar as an unsigned integer (negative gives 0, beyond 64 bits the largest value), cut to
// 16 bits.
std::uint16_t first_code(float value) {
  std::uint64_t wide = 0;
  // The range is tested before the cast because converting a float that does not fit the integer
  // type is undefined. NaN needs its own test, as it compares false with everything.
  if (std::isnan(value) || value <= 0.0f) {
    wide = 0;
  } else if (value >= 18446744073709551616.0f) {
    wide = UINT64_MAX;
  } else {
    wide = static_cast<std::uint64_t>(value);
  }
  // Keeps the low 16 bits: 65537 becomes 1.
  return static_cast<std::uint16_t>(wide);
}

std::uint32_t clamped_u32(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  // The literal rounds to 4294967296 as a float, and the next float below is 4294967040, so
  // whatever passes this test fits into 32 bits.
  if (value >= 4294967295.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

// Numbers the array from FirstChar: 65 with [722 667] gives code 65 the width 722 and code 66 the
// width 667. LastChar is not consulted, the array length decides. No default width is set, so a
// code outside the array makes a string unmeasurable.
FontWidths explicit_widths(const ObjectResolver& resolve, float first_char, const pdf::Array& widths_array) {
  FontWidths widths;
  const std::uint16_t first = first_code(first_char);
  for (std::size_t i = 0; i < widths_array.size(); ++i) {
    // The sum is cut to 16 bits, so after code 65535 comes code 0.
    const auto code = static_cast<std::uint16_t>(first + static_cast<std::uint16_t>(i));
    widths.widths.insert_or_assign(code, number(resolve, widths_array[i]));
  }
  return widths;
}

std::optional<FontWidths> builtin_widths(const ObjectResolver& resolve, const pdf::Dictionary& font) {
  const std::string* base_font = name_bytes(entry(resolve, font, "BaseFont"));
  if (base_font == nullptr) return std::nullopt;
  const detail::StandardTable* table = detail::standard_table(*base_font, false);
  if (table == nullptr) return std::nullopt;

  // Stands when the font has no Encoding and also when an encoding dictionary names no
  // BaseEncoding.
  std::string_view encoding = "StandardEncoding";
  // An encoding dictionary's Differences name glyphs by name; those codes get no width, so a
  // string using them is not measured, and the others take the base encoding's.
  std::vector<std::uint16_t> renamed;
  if (const pdf::Object* value = entry(resolve, font, "Encoding")) {
    if (const pdf::Dictionary* dict = value->as_dict()) {
      if (const pdf::Object* base = entry(resolve, *dict, "BaseEncoding")) {
        const std::string* name = name_bytes(base);
        if (name == nullptr) return std::nullopt;
        encoding = *name;
      }
      if (const pdf::Object* differences = entry(resolve, *dict, "Differences")) {
        const pdf::Array* list = differences->as_array();
        if (list == nullptr) return std::nullopt;
        // A value of -1 means there is no current code; names met before the first usable number
        // are skipped.
        std::int64_t code = -1;
        for (const pdf::Object& item : *list) {
          const pdf::Object& each = resolve(item);
          if (each.as_name() != nullptr) {
            // Each name takes the current code and moves on by one: [65 /A /B 200 /x] marks 65, 66
            // and 200. Past 255 the count goes on but nothing is marked.
            if (code >= 0 && code <= 255) renamed.push_back(static_cast<std::uint16_t>(code));
            if (code >= 0) ++code;
          } else if (each.is_number()) {
            const float at = object_as_f32(each);
            // The fraction is cut off, and a number outside 0 to 255 drops back to -1, so the
            // names after it are skipped until the next usable number.
            code = std::isfinite(at) && at >= 0 && at <= 255 ? static_cast<std::int64_t>(at) : -1;
          } else {
            return std::nullopt;
          }
        }
      }
    } else {
      const std::string* name = name_bytes(value);
      if (name == nullptr) return std::nullopt;
      encoding = *name;
    }
  }
  // The table starts at code 32, so a smaller code must not be passed: the unsigned subtraction
  // would wrap to a huge index.
  auto width_of = [&](unsigned code) { return static_cast<double>((*table)[code - 32]); };
  FontWidths widths;
  if (encoding == "WinAnsiEncoding") {
    for (unsigned code = 32; code <= 255; ++code) {
      if ((*table)[code - 32] != 0) widths.widths.emplace(static_cast<std::uint16_t>(code), width_of(code));
    }
  } else if (encoding == "StandardEncoding") {
    // StandardEncoding puts the curly quotation marks where ASCII has ' and `.
    for (unsigned code = 32; code <= 126; ++code) {
      // The table is laid out by WinAnsi codes, where 146 and 145 are the right and left curly
      // quotes. Code 39 therefore takes the width at index 114 and code 96 the one at index 113.
      const unsigned source = code == 39 ? 146 : code == 96 ? 145 : code;
      widths.widths.emplace(static_cast<std::uint16_t>(code), width_of(source));
    }
  } else {
    return std::nullopt;
  }
  // Done last so that it applies to either encoding; erasing a code that has no entry does
  // nothing.
  for (const std::uint16_t code : renamed) widths.widths.erase(code);
  return widths;
}

// The W array of a CIDFont: "c [w1 w2 ...]" gives consecutive codes from c, "c1 c2 w" gives every
// code of the range. A range without its width makes the whole array unusable.
bool read_cid_widths(const ObjectResolver& resolve, const pdf::Array& w, FontWidths& widths) {
  std::size_t k = 0;
  while (k < w.size()) {
    // For [1 [500 600] 10 12 250], the list form sets 1 to 500 and 2 to 600 and moves k to 2; the
    // range form then sets 10, 11 and 12 to 250 and moves k to 5, which ends the loop.
    const std::uint32_t a = clamped_u32(number(resolve, w[k]));
    // A lone number at the end is ignored, and the widths read so far stay good.
    if (k + 1 >= w.size()) break;
    const pdf::Object& second = resolve(w[k + 1]);
    if (const pdf::Array* list = second.as_array()) {
      for (std::size_t i = 0; i < list->size(); ++i) {
        const std::uint64_t code = std::uint64_t{a} + i;
        // The sum is kept in 64 bits and tested before narrowing, so codes beyond 65535 end the
        // list instead of wrapping round onto low codes.
        if (code > 0xFFFF) break;
        widths.widths.insert_or_assign(static_cast<std::uint16_t>(code), number(resolve, (*list)[i]));
      }
      k += 2;
      continue;
    }
    const std::uint32_t b = clamped_u32(object_as_f32(second));
    if (k + 2 >= w.size()) return false;
    const double width = number(resolve, w[k + 2]);
    // Caps the loop at 65536 rounds even when the file claims a range up to 4294967295. A range
    // whose end lies before its start, such as 10 5, sets nothing.
    const std::uint64_t last = std::min<std::uint64_t>({b, std::uint64_t{a} + 0xFFFF, 0xFFFF});
    for (std::uint64_t code = a; code <= last; ++code) {
      widths.widths.insert_or_assign(static_cast<std::uint16_t>(code), width);
    }
    k += 3;
  }
  return true;
}

std::optional<FontWidths> composite_widths(const ObjectResolver& resolve, const pdf::Dictionary& font) {
  const pdf::Object* encoding = entry(resolve, font, "Encoding");
  // With Identity-H the two-byte code is itself the CID, which is why the keys of W can be used
  // directly as codes. Other encodings would need a mapping first.
  if (encoding == nullptr || !encoding->is_name("Identity-H")) return std::nullopt;
  const pdf::Object* descendants = entry(resolve, font, "DescendantFonts");
  const pdf::Array* list = descendants == nullptr ? nullptr : descendants->as_array();
  if (list == nullptr || list->empty()) return std::nullopt;
  const pdf::Dictionary* cid_font = resolve(list->front()).as_dict();
  if (cid_font == nullptr) return std::nullopt;

  FontWidths widths;
  widths.two_byte = true;
  const pdf::Object* dw = entry(resolve, *cid_font, "DW");
  // A missing DW means 1000, the default of the PDF format; one that is present but not a number
  // reads as 0.
  widths.default_width = dw == nullptr ? 1000.0 : static_cast<double>(object_as_f32(*dw));
  // A W that is not an array is passed over and DW serves every code, whereas an array with a
  // broken range rejects the font.
  if (const pdf::Object* w = entry(resolve, *cid_font, "W"); w != nullptr && w->as_array() != nullptr) {
    if (!read_cid_widths(resolve, *w->as_array(), widths)) return std::nullopt;
  }
  return widths;
}

ObjectResolver document_resolver(const pdf::Document& doc) {
  // The return type is spelled out because a lambda would otherwise return a copy, and the
  // reference handed on would dangle. The document is captured by reference and must outlive the
  // resolver.
  return [&doc](const pdf::Object& object) -> const pdf::Object& { return doc.resolve(object); };
}

}  // namespace

std::optional<FontWidths> font_widths_from_dict(const ObjectResolver& resolve, const pdf::Dictionary& font) {
  const std::string* subtype = name_bytes(entry(resolve, font, "Subtype"));
  if (subtype == nullptr) return std::nullopt;
  if (*subtype == "Type1" || *subtype == "MMType1" || *subtype == "TrueType") {
    const pdf::Object* first_char = entry(resolve, font, "FirstChar");
    const pdf::Object* widths = entry(resolve, font, "Widths");
    // The font's own widths win even for a standard font name; if either entry is missing or
    // Widths is not an array, the built-in table is tried.
    if (first_char != nullptr && widths != nullptr && widths->as_array() != nullptr) {
      return explicit_widths(resolve, object_as_f32(*first_char), *widths->as_array());
    }
    return builtin_widths(resolve, font);
  }
  if (*subtype == "Type0") return composite_widths(resolve, font);
  return std::nullopt;
}

std::optional<FontWidths> font_widths_from_dict(const pdf::Document& doc, const pdf::Dictionary& font) {
  return font_widths_from_dict(document_resolver(doc), font);
}

std::map<std::string, FontWidths> resource_font_widths(const ObjectResolver& resolve,
                                                       const pdf::Dictionary& resources) {
  std::map<std::string, FontWidths> fonts;
  const pdf::Object* font_entry = entry(resolve, resources, "Font");
  const pdf::Dictionary* font_dict = font_entry == nullptr ? nullptr : font_entry->as_dict();
  if (font_dict == nullptr) return fonts;
  for (std::size_t i = 0; i < font_dict->size(); ++i) {
    const pdf::Dictionary* font = resolve(font_dict->value_at(i)).as_dict();
    if (font == nullptr) continue;
    // Fonts without known widths are left out of the map, so a caller tells them by the missing
    // name and not by an empty entry.
    if (auto widths = font_widths_from_dict(resolve, *font)) {
      // The key and the value are matched by their shared index i.
      fonts.insert_or_assign(font_dict->keys()[i], std::move(*widths));
    }
  }
  return fonts;
}

std::map<std::string, FontWidths> resource_font_widths(const pdf::Document& doc, const pdf::Dictionary& resources) {
  return resource_font_widths(document_resolver(doc), resources);
}

}  // namespace vellum::metrics
