// The readers every form module shares: field names, inherited entries, choice options,
// colour arrays.
#include <algorithm>

#include "resolve.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/text.hpp"

namespace vellum::forms {

namespace {

// Checks only text that carries a byte order mark: FE FF followed by a single byte has an odd
// length and is refused. Unmarked bytes pass, as they are read as PDFDocEncoding.
bool decodes(std::string_view bytes) {
  // UTF-16BE of an even length whose surrogates pair.
  if (bytes.starts_with("\xFE\xFF")) return bytes.size() % 2 == 0 && util::utf16be_surrogates_paired(bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) return util::is_valid_utf8(bytes.substr(3));
  return true;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Gives an empty string for an object that is not a string and for bytes that do not decode, so
// callers cannot tell these from an empty text.
std::string decode_field_text(const pdf::Object& object) {
  const pdf::String* string = object.as_string();
  if (!string || !decodes(string->bytes)) return {};
  std::string text = pdf::decode_text_string(string->bytes);
  // Leading marks are stripped in a loop, as there may be several: two of them move the start to
  // 6.
  std::size_t start = 0;
  while (std::string_view(text).substr(start).starts_with(kByteOrderMark)) start += kByteOrderMark.size();
  return text.substr(start);
}

// Walks from the field up through Parent and joins the names in reverse: "street" under "address"
// gives "address.street". A node without T adds neither a part nor a dot, while a T that does not
// decode adds an empty part. The result is nullopt only if no visited node has a T.
std::optional<std::string> field_full_name(const pdf::Document& doc, const pdf::Dictionary& field) {
  std::vector<std::string> parts;
  bool named = false;
  const pdf::Dictionary* current = &field;
  for (int visited = 1; current; ++visited) {
    if (const pdf::Object* t = current->get("T")) {
      parts.push_back(decode_field_text(detail::resolve_once(doc, *t)));
      named = true;
    }
    // The limit ends the walk when Parent links form a loop.
    if (visited >= doc::kMaxFieldParentChain) break;
    current = detail::resolved_dict(doc, current->get("Parent"));
  }
  if (!named) return std::nullopt;
  std::string name;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) name += '.';
    name += *it;
  }
  return name;
}

// The nearest entry wins, even if its value turns out to have the wrong type for the caller. The
// pointer refers to the stored object, so it must not be kept across changes to the document.
const pdf::Object* inherited_field_entry(const pdf::Document& doc, const pdf::Dictionary& field, std::string_view key) {
  const pdf::Dictionary* current = &field;
  for (int visited = 1; current; ++visited) {
    if (const pdf::Object* value = current->get(key)) return &detail::resolve_once(doc, *value);
    if (visited >= doc::kMaxFieldParentChain) return nullptr;
    current = detail::resolved_dict(doc, current->get("Parent"));
  }
  return nullptr;
}

// A plain string serves as both export value and display text, and so does the only element of a
// one-element array. Empty arrays are skipped, so a position in the result can differ from the
// position in Opt.
std::vector<FieldOption> choice_options(const pdf::Document& doc, const pdf::Dictionary& field) {
  std::vector<FieldOption> options;
  const pdf::Object* opt = inherited_field_entry(doc, field, "Opt");
  const pdf::Array* items = opt ? opt->as_array() : nullptr;
  if (!items) return options;
  for (const pdf::Object& item : *items) {
    const pdf::Object& element = detail::resolve_once(doc, item);
    const pdf::Array* pair = element.as_array();
    if (!pair) {
      std::string text = decode_field_text(element);
      options.push_back({text, text});
      continue;
    }
    if (pair->empty()) continue;
    std::string export_value = decode_field_text(detail::resolve_once(doc, (*pair)[0]));
    std::string display = pair->size() >= 2 ? decode_field_text(detail::resolve_once(doc, (*pair)[1])) : export_value;
    options.push_back({std::move(export_value), std::move(display)});
  }
  return options;
}

std::optional<pdf::ContentOperation> color_array_op(const pdf::Document& doc, const pdf::Object& value, bool stroke) {
  const pdf::Array* components = detail::resolve_once(doc, value).as_array();
  if (!components) return std::nullopt;
  std::vector<pdf::Object> operands;
  for (const pdf::Object& component : *components) {
    std::optional<double> number = detail::resolve_once(doc, component).as_number();
    // One component that is not a number rejects the whole array.
    if (!number) return std::nullopt;
    operands.push_back(pdf::Object::real(*number));
  }
  // The count selects the colour space: 1 is grey, 3 RGB, 4 CMYK. An empty array gives no
  // operator.
  switch (operands.size()) {
    case 1: return pdf::op(stroke ? "G" : "g", std::move(operands));
    case 3: return pdf::op(stroke ? "RG" : "rg", std::move(operands));
    case 4: return pdf::op(stroke ? "K" : "k", std::move(operands));
    default: return std::nullopt;
  }
}

}  // namespace vellum::forms
