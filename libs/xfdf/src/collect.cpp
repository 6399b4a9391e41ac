/*
 * Turns the annotations of a loaded PDF into XFDF records, page by page in page order. Each
 * annotation dictionary goes through record_of, which either refuses it or fills a whole record,
 * using small helpers that resolve references and accept only the expected object type. A missing
 * or malformed optional entry falls back to a default or an empty list, while an unusable Subtype
 * or Rect drops the annotation. Only document-level failures end the collection with an error.
 */
#include <cmath>

#include "vellum/doc/annotations.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/xfdf/export.hpp"

namespace vellum::xfdf {

namespace {

// A number stored directly or behind one reference, as a float.
std::optional<float> number_of(const doc::DocModel& model, const pdf::Object& value) {
  const pdf::Object& resolved = model.document.resolve(value);
  // Floats hold whole numbers exactly only up to 16777216, so larger integers may come out
  // rounded.
  if (const std::int64_t* i = resolved.as_integer()) return static_cast<float>(*i);
  if (const float* r = resolved.as_real()) return *r;
  return std::nullopt;
}

// Null covers both a missing key and a value that is no array, so callers need one check. The
// array is borrowed, not copied.
const pdf::Array* array_of(const doc::DocModel& model, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  return value ? model.document.resolve(*value).as_array() : nullptr;
}

// Exactly n numbers, or nothing.
template <std::size_t N>
std::optional<std::array<float, N>> numbers_of(const doc::DocModel& model, const pdf::Array* array) {
  if (!array || array->size() != N) return std::nullopt;
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto n = number_of(model, (*array)[i]);
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

// The numeric elements of an array in order, the others skipped.
std::vector<float> numeric_elements(const doc::DocModel& model, const pdf::Array& array) {
  std::vector<float> out;
  for (const pdf::Object& element : array) {
    if (auto n = number_of(model, element)) out.push_back(*n);
  }
  return out;
}

// Non-numbers are dropped before grouping, so they shift what follows: [1 /x 2 3 4 5 6 7 8] still
// makes the quad 1 to 8. A tail shorter than eight is ignored.
std::vector<Quad> quads_of(const doc::DocModel& model, const pdf::Dictionary& dict) {
  std::vector<Quad> quads;
  const pdf::Array* array = array_of(model, dict, "QuadPoints");
  if (!array) return quads;
  const std::vector<float> numbers = numeric_elements(model, *array);
  for (std::size_t i = 0; i + 8 <= numbers.size(); i += 8) {
    Quad q{};
    std::copy_n(numbers.begin() + static_cast<std::ptrdiff_t>(i), 8, q.begin());
    quads.push_back(q);
  }
  return quads;
}

// An entry that is no array adds nothing, but an empty array adds an empty gesture. An odd last
// number is dropped: [1 2 3 4 5] gives (1,2) and (3,4).
std::vector<Gesture> ink_of(const doc::DocModel& model, const pdf::Dictionary& dict) {
  std::vector<Gesture> ink;
  const pdf::Array* list = array_of(model, dict, "InkList");
  if (!list) return ink;
  for (const pdf::Object& path : *list) {
    const pdf::Array* points = model.document.resolve(path).as_array();
    if (!points) continue;
    const std::vector<float> numbers = numeric_elements(model, *points);
    Gesture gesture;
    for (std::size_t i = 0; i + 2 <= numbers.size(); i += 2) gesture.push_back({numbers[i], numbers[i + 1]});
    ink.push_back(std::move(gesture));
  }
  return ink;
}

std::optional<XfdfAnnotation> record_of(const doc::DocModel& model, std::uint32_t page, const pdf::Dictionary& dict) {
  // Subtype is read as stored: following a reference there would change what the file means.
  const pdf::Object* subtype = dict.get("Subtype");
  const pdf::Name* name = subtype ? subtype->as_name() : nullptr;
  if (!name) return std::nullopt;
  auto kind = xfdf_kind_of_subtype(name->bytes);
  if (!kind) return std::nullopt;
  auto rect = numbers_of<4>(model, array_of(model, dict, "Rect"));
  if (!rect) return std::nullopt;

  XfdfAnnotation a;
  a.kind = std::string(*kind);
  a.page = page;
  a.rect = *rect;
  // Exactly three numbers count as a color; gray, CMYK or a stray name gives black. Values outside
  // 0 to 1 are kept here and clamped when formatted.
  a.color = numbers_of<3>(model, array_of(model, dict, "C")).value_or(std::array<float, 3>{0, 0, 0});
  const pdf::Object* ca = dict.get("CA");
  a.opacity = ca ? number_of(model, *ca).value_or(1.0f) : 1.0f;
  a.contents = xfdf_text_value(model, dict.get("Contents"));
  a.title = xfdf_text_value(model, dict.get("T"));
  a.coords = quads_of(model, dict);
  a.ink = ink_of(model, dict);
  return a;
}

}  // namespace

std::optional<std::string> xfdf_text_value(const doc::DocModel& model, const pdf::Object* value) {
  if (!value) return std::nullopt;
  const pdf::String* s = model.document.resolve(*value).as_string();
  // An empty string counts as absent, so no empty title or contents reaches the output.
  if (!s || s->bytes.empty()) return std::nullopt;
  // PDFDocEncoding for strings without a byte-order mark, as everywhere else text strings are read.
  return pdf::decode_text_string(s->bytes);
}

std::expected<std::vector<XfdfAnnotation>, XfdfError> collect_xfdf_annotations(const doc::DocModel& model) {
  auto pages = doc::doc_page_count(model);
  if (!pages) return std::unexpected(XfdfError::from_doc(std::move(pages.error())));
  std::vector<XfdfAnnotation> out;
  for (std::uint32_t page = 0; page < *pages; ++page) {
    auto refs = doc::doc_page_annotations(model, page);
    if (!refs) return std::unexpected(XfdfError::from_doc(std::move(refs.error())));
    for (const doc::ObjectRef ref : *refs) {
      auto dict = doc::doc_dict(model, ref);
      // An unreadable annotation costs only itself, whereas a failed page lookup above ends the
      // whole collection.
      if (!dict) continue;
      if (auto record = record_of(model, page, *dict)) out.push_back(std::move(*record));
    }
  }
  return out;
}

}  // namespace vellum::xfdf
