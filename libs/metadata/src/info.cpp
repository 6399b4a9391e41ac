#include "vellum/metadata/info.hpp"

#include "vellum/metadata/xmp.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/dates.hpp"
#include "vellum/util/text.hpp"

namespace vellum::metadata {
namespace {

using pdf::Object;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// PDFDocEncoding bytes without a character: the controls up to 0x17 (tab, line feed and
// carriage return included) and the undefined 0x7F, 0x9F and 0xAD.
bool pdfdoc_has_no_character(unsigned char c) { return c <= 0x17 || c == 0x7F || c == 0x9F || c == 0xAD; }

// An Info text as the properties show it. Stricter than the shared decoder: a value that is
// not cleanly encoded is dropped rather than shown with replacement characters.
std::optional<std::string> decode_info_text(std::string_view bytes) {
  std::string text;
  if (bytes.starts_with("\xFE\xFF")) {
    std::string_view units = bytes.substr(2);
    units = units.substr(0, units.size() - units.size() % 2);  // an odd last byte is dropped
    if (!util::utf16be_surrogates_paired(units)) return std::nullopt;
    text = pdf::decode_text_string(std::string("\xFE\xFF").append(units));
  } else if (bytes.starts_with(kUtf8Bom)) {
    if (!util::is_valid_utf8(bytes.substr(kUtf8Bom.size()))) return std::nullopt;
    text = pdf::decode_text_string(bytes);
  } else {
    // Byte by byte, so dropping bytes can never make a byte-order mark appear.
    for (unsigned char c : bytes)
      if (!pdfdoc_has_no_character(c))
        text += pdf::decode_text_string(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
  std::string_view view = text;
  while (view.starts_with(kUtf8Bom)) view.remove_prefix(kUtf8Bom.size());
  while (view.ends_with(std::string_view("\0", 1))) view.remove_suffix(1);
  view = util::trim_white_space(view);
  if (view.empty()) return std::nullopt;
  return std::string(view);
}

// Only a string held directly in the dictionary counts.
std::optional<std::string> info_text(const pdf::Dictionary& info, std::string_view key) {
  const Object* value = info.get(key);
  const pdf::String* string = value ? value->as_string() : nullptr;
  return string ? decode_info_text(string->bytes) : std::nullopt;
}

// The packet's text, when the catalog has one that is valid UTF-8.
std::optional<std::string> packet_text(const doc::DocModel& model) {
  auto ref = doc::doc_metadata_ref(model);
  if (!ref) return std::nullopt;
  auto data = doc::doc_stream_content(model, *ref);
  if (!data) return std::nullopt;
  std::string text(data->begin(), data->end());
  if (!util::is_valid_utf8(text)) return std::nullopt;
  return text;
}

void set_or_remove(pdf::Dictionary& info, std::string_view key, std::string_view value) {
  const std::string_view trimmed = util::trim_white_space(value);
  if (trimmed.empty())
    info.remove(key);
  else
    info.set(key, pdf::pdf_text_string(trimmed));
}

Object pdf_date(std::int64_t now) { return Object::literal(util::pdf_date_from_unix(now)); }

}  // namespace

void doc_stamp_mod_date(doc::DocModel& model, std::int64_t now) {
  pdf::Dictionary info = doc::doc_info_dict(model);
  info.set("ModDate", pdf_date(now));
  doc::doc_set_info_dict(model, std::move(info));
}

DocProperties doc_read_properties(const doc::DocModel& model) {
  const pdf::Dictionary info = doc::doc_info_dict(model);
  DocProperties properties;
  XmpValues xmp;
  if (auto packet = packet_text(model)) {
    xmp = read_xmp_properties(*packet);
    properties.has_xmp = true;
  }
  auto info_or_xmp = [&](std::string_view key, std::optional<std::string>& from_xmp) {
    auto value = info_text(info, key);
    return value ? value : std::move(from_xmp);
  };
  properties.title = info_or_xmp("Title", xmp.title);
  properties.author = info_or_xmp("Author", xmp.author);
  properties.subject = info_or_xmp("Subject", xmp.subject);
  properties.keywords = info_or_xmp("Keywords", xmp.keywords);
  properties.creator = info_text(info, "Creator");
  properties.producer = info_text(info, "Producer");
  auto date = [&](std::string_view key) -> std::optional<std::string> {
    auto text = info_text(info, key);
    return text ? util::pdf_date_to_iso(*text) : std::nullopt;
  };
  properties.created = date("CreationDate");
  properties.modified = date("ModDate");
  return properties;
}

std::expected<XmpOutcome, doc::DocError> doc_write_properties(doc::DocModel& model, const PropertiesUpdate& update,
                                                              std::int64_t now) {
  const std::string keywords = normalise_keywords(update.keywords);
  pdf::Dictionary info = doc::doc_info_dict(model);
  set_or_remove(info, "Title", update.title);
  set_or_remove(info, "Author", update.author);
  set_or_remove(info, "Subject", update.subject);
  set_or_remove(info, "Keywords", keywords);
  info.set("ModDate", pdf_date(now));
  doc::doc_set_info_dict(model, std::move(info));

  auto ref = doc::doc_metadata_ref(model);
  if (!ref) return XmpOutcome::NoPacket;
  std::optional<std::string> packet = packet_text(model);
  if (packet) {
    packet = update_xmp_packet(*packet, XmpUpdate{.modify_date = util::iso_date_from_unix(now),
                                                  .title = update.title,
                                                  .author = update.author,
                                                  .subject = update.subject,
                                                  .keywords = keywords});
  }
  if (!packet) {
    // A packet we cannot bring into line would contradict Info: it goes.
    doc::doc_remove_metadata(model);
    return XmpOutcome::Removed;
  }
  auto dict = doc::doc_dict_mut(model, *ref);
  if (!dict) return std::unexpected(dict.error());
  pdf::Stream stream;
  stream.dict = **dict;
  stream.dict.remove("Filter");
  stream.dict.remove("DecodeParms");
  stream.dict.set("Length", Object(static_cast<std::int64_t>(packet->size())));
  stream.set_bytes(pdf::Bytes(packet->begin(), packet->end()));
  stream.compress = false;  // packets stay readable to tools that scan for them
  doc::doc_set_object(model, *ref, Object(std::move(stream)));
  return XmpOutcome::Rewritten;
}

std::expected<XmpOutcome, doc::DocError> doc_change_properties(doc::DocModel& model, const PropertiesChange& change,
                                                               std::int64_t now) {
  return doc_write_properties(model, properties_update(doc_read_properties(model), change), now);
}

}  // namespace vellum::metadata
