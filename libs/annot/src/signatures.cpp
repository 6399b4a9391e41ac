/*
 * Lists the signature dictionaries of a PDF with their descriptive fields and a check that the
 * byte range fits the file. One scan parses raw bytes and can fail; the other walks a document
 * already read. Both pick dictionaries by Type and fill the result through info_of, so they report
 * the same fields. No cryptographic verification happens here: a sound byte range says nothing
 * about whether the signature is valid.
 */
#include "vellum/annot/signatures.hpp"

#include "vellum/pdf/reader.hpp"
#include "vellum/util/text.hpp"

namespace vellum::annot {

namespace {

std::string valid_utf8(std::string_view bytes) {
  if (util::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // next_code_point advances pos itself, which is why the loop has no step.
  for (std::size_t pos = 0; pos < bytes.size();) util::append_utf8(out, util::next_code_point(bytes, pos));
  return out;
}

// Goes by the dictionary's own Type, so one without that entry is passed over even if it has a
// ByteRange.
bool is_signature_type(const pdf::Dictionary& dict) {
  const pdf::Object* type = dict.get("Type");
  return type && (type->is_name("Sig") || type->is_name("DocTimeStamp"));
}

// All or nothing: an array of another length, or with an element that is not an integer, counts as
// no byte range.
std::optional<std::array<std::int64_t, 4>> byte_range_of(const pdf::Dictionary& dict) {
  const pdf::Object* value = dict.get("ByteRange");
  const pdf::Array* range = value ? value->as_array() : nullptr;
  if (!range || range->size() != 4) return std::nullopt;
  std::array<std::int64_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int64_t* n = (*range)[i].as_integer();
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

SignatureDictInfo info_of(const pdf::Dictionary& dict, std::uint64_t file_size) {
  SignatureDictInfo info;
  if (const pdf::Object* subfilter = dict.get("SubFilter")) {
    if (const pdf::Name* name = subfilter->as_name()) info.subfilter = valid_utf8(name->bytes);
  }
  info.reason = signature_dict_text(dict, "Reason");
  info.name = signature_dict_text(dict, "Name");
  info.signing_time = signature_dict_text(dict, "M");
  info.byte_range = byte_range_of(dict);
  if (const pdf::Object* contents = dict.get("Contents")) {
    if (const pdf::String* s = contents->as_string()) info.contents_len = s->bytes.size();
  }
  // An absent or malformed range is reported as not sound, and the test for it must precede the
  // dereference.
  info.byte_range_sound = info.byte_range && byte_range_is_sound(*info.byte_range, file_size);
  return info;
}

}  // namespace

std::string SignatureScanError::message() const { return "failed to load PDF: " + text; }

std::optional<std::string> signature_dict_text(const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  const pdf::String* s = value ? value->as_string() : nullptr;
  if (!s) return std::nullopt;
  const std::string_view bytes = s->bytes;
  // The bytes FE FF mark a text string as UTF-16BE and are not part of the text: FE FF 00 41 gives
  // "A". Other strings are read as UTF-8.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    return util::utf16be_to_utf8(bytes.substr(2));
  }
  return valid_utf8(bytes);
}

// The range is two pairs of offset and length, covering the file from its first byte to its last
// with a gap between them. For a file of 1000 bytes, {0, 400, 600, 400} passes: the first part
// ends at 400, before 600, and the second at 1000. With a last number of 300 it ends at 900 and
// fails.
bool byte_range_is_sound(const std::array<std::int64_t, 4>& range, std::uint64_t file_size) {
  const auto [a, b, c, d] = range;
  // Ruling out negative numbers here also makes the later cast of the end to unsigned harmless.
  if (a != 0 || b < 0 || c < 0 || d < 0) return false;
  // The numbers come from the file: sums that overflow describe no file.
  std::int64_t first_end = 0;
  std::int64_t end = 0;
  if (__builtin_add_overflow(a, b, &first_end) || __builtin_add_overflow(c, d, &end)) return false;
  return first_end <= c && static_cast<std::uint64_t>(end) == file_size;
}

std::expected<std::vector<SignatureDictInfo>, SignatureScanError> scan_signature_dicts(
    std::span<const std::uint8_t> file) {
  auto document = pdf::read_document(file);
  if (!document) return std::unexpected(SignatureScanError{document.error().message()});
  std::vector<SignatureDictInfo> out;
  for (const auto& [ref, object] : document->objects) {
    const pdf::Dictionary* dict = object.as_dict();
    if (dict && is_signature_type(*dict)) out.push_back(info_of(*dict, file.size()));
  }
  return out;
}

// file_size must be the length of the file the document was read from, since the byte ranges are
// measured against it.
std::vector<SignatureDictInfo> scan_signature_dicts(const pdf::Document& document, std::uint64_t file_size) {
  std::vector<SignatureDictInfo> out;
  for (auto it = document.objects.begin(); it != document.objects.end(); ++it) {
    // The object is used only within the callback, so what is wanted from it is taken there.
    it.look([&](const pdf::Object& object) {
      const pdf::Dictionary* dict = object.as_dict();
      if (dict && is_signature_type(*dict)) out.push_back(info_of(*dict, file_size));
    });
  }
  return out;
}

}  // namespace vellum::annot
