// Decoding and resource places for the page and XObject redaction.
#include "internal.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::redact::detail {

// The error text tells apart a missing object, one that is not a stream and a failed decode; the
// decoder's own message is passed on for the last.
std::expected<pdf::Bytes, std::string> decoded_stream(const doc::DocModel& model, pdf::ObjectRef ref) {
  const pdf::Object* object = model.document.follow(ref);
  if (!object) return std::unexpected("object " + pdf::to_string(ref) + " is missing");
  const pdf::Stream* stream = object->as_stream();
  if (!stream) return std::unexpected("object " + pdf::to_string(ref) + " is not a stream");
  auto decoded = pdf::decode_stream(model.document, *stream);
  if (!decoded) return std::unexpected(decoded.error().message());
  return std::move(*decoded);
}

namespace {

const pdf::Dictionary* owner_dict(const pdf::Document& doc, pdf::ObjectRef owner) {
  const pdf::Object* object = doc.follow(owner);
  return object ? object->dict_or_stream_dict() : nullptr;
}

}  // namespace

// A place says where the category dictionary is stored. Depth 0: it is an object itself. Depth 1:
// it is direct inside a Resources object. Depth 2: it is direct inside the Resources of the owner.
// Owners that share a dictionary thus get equal places, which lets users_of match them by
// comparison.
std::optional<ResourcePlace> own_resource_place(const pdf::Document& doc, pdf::ObjectRef owner,
                                                std::string_view category) {
  const pdf::Dictionary* dict = owner_dict(doc, owner);
  if (!dict) return std::nullopt;
  const pdf::Object* resources = dict->get("Resources");
  if (!resources) return std::nullopt;
  if (auto ref = resources->as_reference()) {
    const pdf::Object* target = doc.follow(*ref);
    const pdf::Dictionary* res = target ? target->as_dict() : nullptr;
    if (!res) return std::nullopt;
    const pdf::Object* entry = res->get(category);
    if (!entry) return std::nullopt;
    // The reference is not followed here, so a place may lead to something that is no dictionary.
    // dict_at_place returns null for it, and callers must check.
    if (auto inner = entry->as_reference()) return ResourcePlace{*inner, 0};
    return entry->as_dict() ? std::optional<ResourcePlace>(ResourcePlace{*ref, 1}) : std::nullopt;
  }
  const pdf::Dictionary* res = resources->as_dict();
  if (!res) return std::nullopt;
  const pdf::Object* entry = res->get(category);
  if (!entry) return std::nullopt;
  if (auto inner = entry->as_reference()) return ResourcePlace{*inner, 0};
  return entry->as_dict() ? std::optional<ResourcePlace>(ResourcePlace{owner, 2}) : std::nullopt;
}

std::optional<ResourcePlace> page_resource_place(const pdf::Document& doc, pdf::ObjectRef page,
                                                 std::string_view category) {
  std::optional<pdf::ObjectRef> node = page;
  // The step limit ends the walk when Parent links form a circle. It is inclusive, so the page and
  // up to kMaxResourceInheritance ancestors are looked at.
  for (int step = 0; node && step <= kMaxResourceInheritance; ++step) {
    const pdf::Dictionary* dict = owner_dict(doc, *node);
    if (!dict) return std::nullopt;
    // The nearest Resources replaces those further up as a whole. If it lacks the category, the
    // answer is nullopt, even when an ancestor has it.
    if (dict->get("Resources")) return own_resource_place(doc, *node, category);
    node = dict->ref_at("Parent");
  }
  return std::nullopt;
}

// Reverses own_resource_place and must agree with it and with the const version below on what each
// depth means. It creates nothing: null means the dictionary is not where the place says.
pdf::Dictionary* dict_at_place(pdf::Document& doc, const ResourcePlace& place, std::string_view category) {
  pdf::Object* object = doc.follow_mut(place.object);
  pdf::Dictionary* dict = object ? object->dict_or_stream_dict_mut() : nullptr;
  if (!dict) return nullptr;
  if (place.depth == 0) return dict;
  // Only depth 2 has to step through Resources first; at depth 1 the object already is the
  // Resources dictionary.
  if (place.depth == 2) {
    pdf::Object* resources = dict->get_mut("Resources");
    dict = resources ? resources->as_dict_mut() : nullptr;
    if (!dict) return nullptr;
  }
  pdf::Object* entry = dict->get_mut(category);
  return entry ? entry->as_dict_mut() : nullptr;
}

const pdf::Dictionary* dict_at_place(const pdf::Document& doc, const ResourcePlace& place, std::string_view category) {
  const pdf::Object* object = doc.follow(place.object);
  const pdf::Dictionary* dict = object ? object->dict_or_stream_dict() : nullptr;
  if (!dict) return nullptr;
  if (place.depth == 0) return dict;
  if (place.depth == 2) {
    const pdf::Object* resources = dict->get("Resources");
    dict = resources ? resources->as_dict() : nullptr;
    if (!dict) return nullptr;
  }
  const pdf::Object* entry = dict->get(category);
  return entry ? entry->as_dict() : nullptr;
}

// Knows the categories XObject, Properties, Pattern and Shading. Others give an empty set, which
// means "not read here" and must not be taken for "unused".
std::set<std::string> names_used(std::span<const pdf::ContentOperation> operations, std::string_view category) {
  std::set<std::string> names;
  auto add = [&](const pdf::ContentOperation& operation, std::size_t index) {
    // Operations with too few operands, or with something other than a name in that position, add
    // nothing. A property list written inline in BDC is a dictionary and is passed over this way.
    if (operation.operands.size() <= index) return;
    if (const pdf::Name* name = operation.operands[index].as_name()) names.insert(name->bytes);
  };
  for (const pdf::ContentOperation& operation : operations) {
    const std::string& op = operation.op;
    if (category == "XObject") {
      if (op == "Do") add(operation, 0);
    } else if (category == "Properties") {
      // The first operand is the tag and the second names the property list: "/Span /P1 BDC" uses
      // P1.
      if (op == "BDC" || op == "DP") add(operation, 1);
    } else if (category == "Pattern") {
      // The pattern name comes last, after any colour components: "0.5 /P1 scn" uses P1, while "1
      // 0 0 scn" ends in a number and uses none.
      if ((op == "scn" || op == "SCN") && !operation.operands.empty()) add(operation, operation.operands.size() - 1);
    } else if (category == "Shading") {
      if (op == "sh") add(operation, 0);
    }
  }
  return names;
}

// These entries can repeat in plain text what the content no longer shows. Do not pass a page
// dictionary: its Contents entry holds the page's content streams.
void drop_alternate_text(pdf::Dictionary& dict) {
  for (const char* key : {"ActualText", "Alt", "E", "Contents"}) dict.remove(key);
}

// Each of these can carry another rendering of a picture or data about it that would outlast the
// redacted samples. Only the entries go; objects they refer to stay in the document until nothing
// else reaches them and it is rewritten.
void drop_old_pictures(pdf::Dictionary& dict) {
  for (const char* key : {"Alternates", "Metadata", "PieceInfo", "OPI", "Thumb"}) dict.remove(key);
}

}  // namespace vellum::redact::detail
