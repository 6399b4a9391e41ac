// Decoding, fonts and resource places for the page and XObject redaction.
#include <cmath>

#include "internal.hpp"
#include "vellum/metrics/font_widths.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::redact::detail {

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

std::optional<metrics::FontWidths> type3_widths(const pdf::Document& doc, const pdf::Dictionary& font) {
  const pdf::Array* matrix = font.array_at(doc, "FontMatrix");
  const pdf::Array* widths = font.array_at(doc, "Widths");
  const auto first = font.integer_at(doc, "FirstChar");
  if (!matrix || matrix->size() != 6 || !widths || !first || *first < 0 || *first > 255) return std::nullopt;
  double m[6];
  for (std::size_t i = 0; i < 6; ++i) {
    const pdf::Object* value = doc.follow((*matrix)[i]);
    if (!value || !value->is_number()) return std::nullopt;
    m[i] = *value->as_number();
  }
  // Only a plain upright scale keeps glyphs on the line as other fonts lie there.
  if (!(m[0] > 0 && m[3] > 0) || m[1] != 0 || m[2] != 0 || m[4] != 0 || m[5] != 0) return std::nullopt;
  metrics::FontWidths out;
  for (std::size_t i = 0; i < widths->size() && *first + static_cast<std::int64_t>(i) <= 255; ++i) {
    const pdf::Object* value = doc.follow((*widths)[i]);
    if (!value || !value->is_number()) continue;
    const double width = *value->as_number() * m[0] * 1000.0;
    if (std::isfinite(width)) out.widths[static_cast<std::uint16_t>(*first + static_cast<std::int64_t>(i))] = width;
  }
  return out;
}

}  // namespace

FontWidthsMap redaction_font_widths(const pdf::Document& doc, const pdf::Dictionary& resources) {
  FontWidthsMap widths = metrics::resource_font_widths(doc, resources);
  if (const pdf::Dictionary* fonts = resources.dict_at(doc, "Font")) {
    for (std::size_t i = 0; i < fonts->size(); ++i) {
      const pdf::Object* font = doc.follow(fonts->value_at(i));
      const pdf::Dictionary* dict = font ? font->as_dict() : nullptr;
      if (!dict || !dict->get("Subtype") || !dict->get("Subtype")->is_name("Type3")) continue;
      if (auto type3 = type3_widths(doc, *dict)) widths.insert_or_assign(fonts->keys()[i], std::move(*type3));
    }
  }
  return widths;
}

namespace {

const pdf::Dictionary* owner_dict(const pdf::Document& doc, pdf::ObjectRef owner) {
  const pdf::Object* object = doc.follow(owner);
  return object ? object->dict_or_stream_dict() : nullptr;
}

}  // namespace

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
  for (int step = 0; node && step <= kMaxResourceInheritance; ++step) {
    const pdf::Dictionary* dict = owner_dict(doc, *node);
    if (!dict) return std::nullopt;
    if (dict->get("Resources")) return own_resource_place(doc, *node, category);
    node = dict->ref_at("Parent");
  }
  return std::nullopt;
}

pdf::Dictionary* dict_at_place(pdf::Document& doc, const ResourcePlace& place, std::string_view category) {
  pdf::Object* object = doc.follow_mut(place.object);
  pdf::Dictionary* dict = object ? object->dict_or_stream_dict_mut() : nullptr;
  if (!dict) return nullptr;
  if (place.depth == 0) return dict;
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

std::set<std::string> names_used(std::span<const pdf::ContentOperation> operations, std::string_view category) {
  std::set<std::string> names;
  const bool xobjects = category == "XObject";
  for (const pdf::ContentOperation& operation : operations) {
    std::size_t index = 0;
    if (xobjects && operation.op == "Do") {
      index = 0;
    } else if (!xobjects && (operation.op == "BDC" || operation.op == "DP")) {
      index = 1;
    } else {
      continue;
    }
    if (operation.operands.size() > index) {
      if (const pdf::Name* name = operation.operands[index].as_name()) names.insert(name->bytes);
    }
  }
  return names;
}

void drop_alternate_text(pdf::Dictionary& dict) {
  for (const char* key : {"ActualText", "Alt", "E"}) dict.remove(key);
}

void drop_old_pictures(pdf::Dictionary& dict) {
  for (const char* key : {"Alternates", "Metadata", "PieceInfo", "OPI", "Thumb"}) dict.remove(key);
}

}  // namespace vellum::redact::detail
