// Image XObjects under a redaction area: every sample an area touches overwritten, the image
// (and its soft mask) written anew as new objects.
#include "vellum/redact/pixels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ccitt.hpp"
#include "image_fill.hpp"
#include "jbig2_decode.hpp"
#include "jpx_decode.hpp"
#include "filter_state.hpp"
#include "internal.hpp"
#include "vellum/images/jpeg.hpp"
#include "vellum/images/samples.hpp"
#include "vellum/pdf/compression.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::redact {

namespace {

// Puts the same 8-bit value in each component, which is enough for gray, RGB and CMYK blanks.
// Images of other depths, or whose blank differs per component, go through fill_covered_samples
// directly.
void fill_areas(images::DecodedImage& image, std::span<const Area> areas, std::uint8_t fill) {
  const std::vector<std::uint32_t> values(image.components, fill);
  detail::fill_covered_samples(image.samples, image.width, image.height, image.components, 8, areas, values);
}

}  // namespace

// The first attempt at an image: decode to 8-bit samples, fill, encode again as JPEG or deflated.
// An empty result means nothing was redacted, and redact_image_xobject then tries
// redact_packed_image. Pass the component count of the image's colour space, or 1 with is_mask set
// for a soft mask.
std::optional<pdf::Stream> redact_image_pixels(const pdf::Dictionary& image, std::span<const std::uint8_t> data,
                                               std::span<const Area> areas, std::optional<std::uint8_t> components,
                                               bool is_mask) {
  const std::optional<std::uint32_t> hint = components ? std::optional<std::uint32_t>(*components) : std::nullopt;
  auto decoded = images::decode_image_xobject(image, data, hint);
  if (!decoded) return std::nullopt;
  // The JPEG encoder tags its output DeviceGray or DeviceRGB. Samples that the colour space
  // does not count the same way (Separation, Lab, Indexed, ...) would come back recoloured, so
  // only a JPEG whose colour space has as many components as it decodes to is redacted, and
  // it keeps that colour space.
  if (decoded->from_jpeg && (!hint || *hint != decoded->components)) return std::nullopt;
  // In a soft mask 0 is fully transparent and in CMYK 0 is no ink, so both are blanked with 0x00.
  // Gray and RGB are blanked with 0xFF, which is white.
  const std::uint8_t fill = (is_mask || decoded->components == 4) ? 0x00 : 0xFF;
  fill_areas(*decoded, areas, fill);
  std::optional<pdf::Stream> out;
  if (decoded->from_jpeg) {
    out = images::encode_jpeg_stream(image, *decoded, 90);
    if (!out) return std::nullopt;
    if (const pdf::Object* space = image.get("ColorSpace")) out->dict.set("ColorSpace", *space);
  } else {
    out = images::encode_flate_image(image, *decoded);
  }
  detail::drop_old_pictures(out->dict);
  return out;
}

namespace detail {

namespace {

// The keys and names an inline image may abbreviate.
std::string inline_key(const std::string& key) {
  // A key that is not in the table comes back unchanged, so full names and unknown entries pass
  // through: "W" and "Width" both give "Width".
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {{"BPC", "BitsPerComponent"},
                                                                            {"CS", "ColorSpace"},
                                                                            {"D", "Decode"},
                                                                            {"DP", "DecodeParms"},
                                                                            {"F", "Filter"},
                                                                            {"H", "Height"},
                                                                            {"IM", "ImageMask"},
                                                                            {"I", "Interpolate"},
                                                                            {"W", "Width"},
                                                                            {"L", "Length"}};
  for (const auto& [abbreviated, full] : kKeys) {
    if (key == abbreviated) return std::string(full);
  }
  return key;
}

// Also applied to the filters of image XObjects through filter_names, so later comparisons need
// only the full names.
std::string inline_filter(const std::string& name) {
  static constexpr std::pair<std::string_view, std::string_view> kFilters[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
      {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}};
  for (const auto& [abbreviated, full] : kFilters) {
    if (name == abbreviated) return std::string(full);
  }
  return name;
}

// Takes the inline abbreviations and the full names alike. An empty result is not yet a refusal:
// the name may be one from the page's resources, which inline_components looks up next.
std::optional<std::uint32_t> device_components(std::string_view name) {
  if (name == "G" || name == "DeviceGray" || name == "CalGray") return 1;
  if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB") return 3;
  if (name == "CMYK" || name == "DeviceCMYK") return 4;
  return std::nullopt;
}

// The colour components of an inline image's ColorSpace value; Indexed counts one.
std::optional<std::uint32_t> inline_components(const pdf::Object& space, const ColorSpaceLookup& lookup) {
  if (const pdf::Name* name = space.as_name()) {
    // Device names are tried before the lookup, so a resource with the same name cannot replace
    // them. Without a lookup function, any other name has no known count and the image is refused.
    if (auto device = device_components(name->bytes)) return device;
    return lookup ? lookup(name->bytes) : std::nullopt;
  }
  if (const pdf::Array* array = space.as_array(); array && !array->empty()) {
    const pdf::Name* family = (*array)[0].as_name();
    // An Indexed sample is a single palette index, whatever the base space has. Any other array
    // gives no count, so an array that gets past this function is known to be Indexed.
    if (family && (family->bytes == "I" || family->bytes == "Indexed")) return 1;
  }
  return std::nullopt;
}

// The dictionary and data of an inline image's bytes (BI, the entries, ID, one white-space
// byte, the data, EI). The ID that ends the entries is the first that reads them whole.
struct InlineImage {
  pdf::Dictionary written;  // as the content gives it
  std::string data;         // up to EI, with the white space before it
};

// The letters ID can also occur inside a key, a name or a string of the entries, so each
// occurrence is tried in turn until the text before it parses as one whole dictionary.
std::optional<InlineImage> split_inline_image(const std::string& bytes) {
  if (!bytes.starts_with("BI") || !bytes.ends_with("EI")) return std::nullopt;
  auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
  for (std::size_t at = bytes.find("ID", 2); at != std::string::npos; at = bytes.find("ID", at + 1)) {
    // The white-space byte after ID must lie before the closing EI. This also keeps the length
    // worked out for the data below from going under zero.
    if (at + 2 >= bytes.size() - 2 || !space(bytes[at + 2])) continue;
    // Wrapped as a dictionary followed by a dummy operator X, the entries can go through the
    // ordinary content parser. "BI /W 8 ID" becomes "<< /W 8 >> X", which must come back as
    // exactly one operation with one dictionary operand.
    const std::string entries = "<<" + bytes.substr(2, at - 2) + ">> X";
    auto parsed = pdf::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(entries.data()), entries.size()));
    if (!parsed || parsed->size() != 1 || (*parsed)[0].operands.size() != 1) continue;
    const pdf::Dictionary* dict = (*parsed)[0].operands[0].as_dict();
    if (!dict) continue;
    // Skips ID and its one white-space byte, and leaves out EI. For "BI /W 1 ID x\nEI", 15 bytes
    // with ID at 8, the data starts at 11 and is 2 bytes long: "x" and the line break.
    return InlineImage{*dict, bytes.substr(at + 3, bytes.size() - 2 - (at + 3))};
  }
  return std::nullopt;
}

// Gives one entry per filter in decoding order, under full names, and an empty list when there is
// no filter.
std::vector<std::string> filter_names(const pdf::Object* filter) {
  std::vector<std::string> out;
  if (!filter) return out;
  if (const pdf::Name* name = filter->as_name()) {
    out.push_back(inline_filter(name->bytes));
  } else if (const pdf::Array* array = filter->as_array()) {
    for (const pdf::Object& element : *array) {
      const pdf::Name* name = element.as_name();
      // An element that is not a name still takes a place, so the positions keep matching those in
      // DecodeParms. Callers then refuse the chain, as undone_here does not accept it.
      out.push_back(name ? inline_filter(name->bytes) : std::string());
    }
  }
  return out;
}

// These filters turn bytes into bytes and know nothing of pictures, so they may stand anywhere in
// a chain. Image codecs are accepted by the callers only as the last filter.
bool undone_here(const std::string& filter) {
  return filter == "ASCIIHexDecode" || filter == "ASCII85Decode" || filter == "LZWDecode" || filter == "FlateDecode" ||
         filter == "RunLengthDecode";
}

// The DecodeParms entry of the filter at index, of count filters: the array's element, or the
// dictionary itself when the filter is the only one.
const pdf::Dictionary* parms_of(const pdf::Document& doc, const pdf::Object* parms, std::size_t index,
                                std::size_t count) {
  if (!parms) return nullptr;
  const pdf::Object& resolved = doc.resolve(*parms);
  if (const pdf::Array* list = resolved.as_array()) {
    // An array shorter than the filter list, or an element that is not a dictionary, means that
    // this filter has no parameters of its own.
    return index < list->size() ? doc.resolve((*list)[index]).as_dict() : nullptr;
  }
  // With several filters a lone dictionary does not say which one it belongs to, so it is given to
  // none.
  return count == 1 ? resolved.as_dict() : nullptr;
}

// The data through the filters before the one at `leading` (all of them undone here).
std::optional<pdf::Bytes> undo_leading(const pdf::Document& doc, const std::vector<std::string>& filters,
                                       const pdf::Object* parms, pdf::Bytes data, std::size_t leading) {
  // With nothing to undo, the data is handed back as it came. Otherwise a temporary stream with
  // just the leading filters is built and decoded.
  if (leading == 0) return data;
  pdf::Dictionary stream_dict;
  pdf::Array names, leading_parms;
  for (std::size_t i = 0; i < leading; ++i) {
    names.push_back(pdf::Object::name(filters[i]));
    const pdf::Dictionary* own = parms_of(doc, parms, i, filters.size());
    // A filter without parameters gets a null, so that both arrays have the same length. For
    // ASCII85Decode, FlateDecode, CCITTFaxDecode and leading 2, the temporary stream has two
    // filters and two parameter entries.
    leading_parms.push_back(own ? pdf::Object(*own) : pdf::Object(pdf::Null{}));
  }
  stream_dict.set("Filter", pdf::Object(std::move(names)));
  stream_dict.set("DecodeParms", pdf::Object(std::move(leading_parms)));
  pdf::Stream stream{std::move(stream_dict)};
  stream.set_bytes(std::move(data));
  // An empty document is enough here: parms_of has already looked up each parameter dictionary in
  // the real one.
  auto decoded = pdf::decode_stream(pdf::Document{}, stream);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The fax code (with the filter's own DecodeParms) into rows of width one-bit samples. Nothing
// when the code's columns are not the width.
std::optional<pdf::Bytes> fax_rows(const pdf::Document& doc, const pdf::Dictionary* own,
                                   std::span<const std::uint8_t> data, std::int64_t width, std::int64_t height) {
  FaxParams fax;
  if (own) {
    auto integer = [&](const char* key, int fallback) {
      // A value that is missing, not an integer or beyond 2^24 either way gives the fallback. The
      // bound also makes the narrowing to int exact.
      const pdf::Object* value = own->get(key);
      const std::int64_t* n = value ? doc.resolve(*value).as_integer() : nullptr;
      return n && *n >= -(1 << 24) && *n <= (1 << 24) ? static_cast<int>(*n) : fallback;
    };
    auto flag = [&](const char* key) {
      const pdf::Object* value = own->get(key);
      const bool* b = value ? doc.resolve(*value).as_bool() : nullptr;
      return b && *b;
    };
    fax.k = integer("K", 0);
    // 1728 is the default width the PDF format gives to fax data, so an image of another width
    // must state Columns to be accepted below.
    fax.columns = integer("Columns", 1728);
    fax.byte_align = flag("EncodedByteAlign");
    fax.black_is_1 = flag("BlackIs1");
  }
  // Rows of another length than the image's width would not line up with its columns, and the fill
  // would hit the wrong samples. The height must be positive before it is cast to an unsigned
  // type.
  if (fax.columns != width || height < 1 || height > (1 << 20)) return std::nullopt;
  return ccitt_decode(data, fax, static_cast<std::uint32_t>(height));
}

// Samples behind filters that end with CCITTFaxDecode: the ones before it undone, then the fax
// code, into rows of width one-bit samples. Nothing when the code's columns are not the width.
std::optional<pdf::Bytes> undo_fax(const pdf::Document& doc, const std::vector<std::string>& filters,
                                   const pdf::Object* parms, pdf::Bytes data, std::int64_t width, std::int64_t height) {
  // The filter list must not be empty, or this would wrap around. The caller ensures it by
  // checking that the last filter is CCITTFaxDecode.
  const std::size_t leading = filters.size() - 1;
  auto undone = undo_leading(doc, filters, parms, std::move(data), leading);
  if (!undone) return std::nullopt;
  return fax_rows(doc, parms_of(doc, parms, leading, filters.size()), *undone, width, height);
}

// ASCII85 without line breaks, ended by ~>: no white space, so no EI that a reader could take
// for the image's end.
std::string ascii85(std::span<const std::uint8_t> data) {
  std::string out;
  // Five characters for every four bytes, with some room for a short last group and the end mark.
  out.reserve(data.size() * 5 / 4 + 8);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const std::size_t n = std::min<std::size_t>(4, data.size() - i);
    std::uint32_t word = 0;
    // A short last group is filled up with zero bytes on the right, so that its real bytes stay in
    // the leading digits.
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (k < n ? data[i + k] : 0u);
    // The short form z stands for four zero bytes, so only a full group may use it. A shorter run
    // of zeros is written out, as its number of digits tells the reader its length.
    if (n == 4 && word == 0) {
      out += 'z';
      continue;
    }
    char digits[5];
    // Digits come out least significant first, so the buffer is filled from its end.
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + word % 85);
      word /= 85;
    }
    // A group of n bytes needs n + 1 digits. The single byte 0x41 makes the word 0x41000000, whose
    // first two base-85 digits are 20 and 75, written "5l".
    out.append(digits, n + 1);
  }
  return out + "~>";
}

// Sets every sample of the rows and columns an area touches to the fill, bits of the given
// depth, rows padded to whole bytes.
void fill_packed(std::vector<std::uint8_t>& samples, std::uint32_t width, std::uint32_t height,
                 std::uint32_t components, std::uint32_t bits, std::span<const Area> areas, bool ones) {
  // The highest value at the depth is all ones: 15 for 4 bits, 65535 for 16. Each component gets
  // the same value.
  const std::vector<std::uint32_t> values(components, ones ? (1u << bits) - 1 : 0u);
  fill_covered_samples(samples, width, height, components, bits, areas, values);
}

// Only a direct boolean counts, and a missing entry is false. flag_set is the counterpart for
// objects whose entries may be references.
bool inline_flag(const pdf::Object* value) { return value && value->as_bool() && *value->as_bool(); }

}  // namespace

// Reads the size without decoding the data. The limits are the same as in redact_inline_image, so
// a size refused here would be refused there too.
std::optional<std::pair<std::uint32_t, std::uint32_t>> inline_image_size(const std::string& image) {
  auto split = split_inline_image(image);
  if (!split) return std::nullopt;
  const auto side = [&](const char* full, const char* brief) -> std::optional<std::int64_t> {
    const pdf::Object* value = split->written.get(full);
    // The brief key is looked at only when the full one is absent, even if the full one holds an
    // unusable value.
    if (!value) value = split->written.get(brief);
    const std::int64_t* n = value ? value->as_integer() : nullptr;
    if (!n || *n < 1 || *n > 65535) return std::nullopt;
    return *n;
  };
  const auto width = side("Width", "W"), height = side("Height", "H");
  if (!width || !height) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

// Takes the image apart, undoes its filters, fills the covered samples and writes a complete BI to
// EI text again. An empty result means the image could not be redacted, and the caller still holds
// the untouched original.
std::optional<std::string> redact_inline_image(const std::string& image, std::span<const Area> areas,
                                               const ColorSpaceLookup& color_spaces) {
  auto split = split_inline_image(image);
  if (!split) return std::nullopt;
  pdf::Dictionary dict;  // the entries under their full keys
  // The lookups below need one spelling per key. The entries as written are kept apart, because
  // the output repeats them in their own spelling and order.
  for (std::size_t i = 0; i < split->written.size(); ++i)
    dict.set(inline_key(split->written.keys()[i]), split->written.value_at(i));
  const std::vector<std::string> filters = filter_names(dict.get("Filter"));
  const bool jpeg = !filters.empty() && filters.back() == "DCTDecode";
  const bool fax = !filters.empty() && filters.back() == "CCITTFaxDecode";
  // A final JPEG or fax filter is handled apart from the byte filters before it. For [/A85 /DCT]
  // leading is 1, for [/A85 /Fl] it is 2.
  const std::size_t leading = jpeg || fax ? filters.size() - 1 : filters.size();
  for (std::size_t i = 0; i < leading; ++i) {
    // Any other image codec at the end is counted as leading and so is refused here as well.
    if (!undone_here(filters[i])) return std::nullopt;
  }
  const auto width = dict.get("Width") ? dict.get("Width")->as_integer() : nullptr;
  const auto height = dict.get("Height") ? dict.get("Height")->as_integer() : nullptr;
  if (!width || !height || *width < 1 || *height < 1 || *width > 65535 || *height > 65535) return std::nullopt;
  const bool mask = inline_flag(dict.get("ImageMask"));
  // A stencil mask has one component and needs no ColorSpace; a colour image whose component count
  // is not known is refused.
  std::optional<std::uint32_t> components = 1;
  if (!mask) {
    const pdf::Object* space = dict.get("ColorSpace");
    components = space ? inline_components(*space, color_spaces) : std::nullopt;
    if (!components) return std::nullopt;
  }
  // inline_components lets only Indexed arrays through, so being an array is enough of a test at
  // this point.
  const bool indexed = !mask && dict.get("ColorSpace") && dict.get("ColorSpace")->as_array();

  // The data through the filters this module undoes; JPEG data stays as it is.
  pdf::Bytes data(split->data.begin(), split->data.end());
  if (fax) {
    // Fax data decodes to one bit per sample. A colour image must say so itself: a missing depth
    // becomes 0 and is refused.
    const std::int64_t bits = mask ? 1
                              : dict.get("BitsPerComponent") && dict.get("BitsPerComponent")->as_integer()
                                  ? *dict.get("BitsPerComponent")->as_integer()
                                  : 0;
    if (bits != 1 || *components != 1) return std::nullopt;
    // This undoes the byte filters in front of the fax code too, which is why the fax case does
    // not go through the branch below.
    auto samples = undo_fax(pdf::Document{}, filters, dict.get("DecodeParms"), std::move(data), *width, *height);
    if (!samples) return std::nullopt;
    data = std::move(*samples);
  } else if (leading > 0) {
    pdf::Dictionary stream_dict;
    pdf::Array names;
    for (std::size_t i = 0; i < leading; ++i) names.push_back(pdf::Object::name(filters[i]));
    stream_dict.set("Filter", pdf::Object(std::move(names)));
    if (const pdf::Object* parms = dict.get("DecodeParms")) {
      if (const pdf::Array* list = parms->as_array()) {
        // Cuts the list to the filters being undone, so that the JPEG filter's own parameters do
        // not go along. A list shorter than that is taken whole.
        pdf::Array kept(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(std::min(leading, list->size())));
        stream_dict.set("DecodeParms", pdf::Object(std::move(kept)));
      } else if (!jpeg) {
        // A lone dictionary is given to the last filter, with nulls for those before it: in [/A85
        // /Fl] it goes to FlateDecode.
        pdf::Array list(leading, pdf::Object(pdf::Null{}));
        list.back() = *parms;
        stream_dict.set("DecodeParms", pdf::Object(std::move(list)));
      }
    }
    pdf::Stream stream{std::move(stream_dict)};
    stream.set_bytes(std::move(data));
    auto decoded = pdf::decode_stream(pdf::Document{}, stream);
    if (!decoded) return std::nullopt;
    data = std::move(*decoded);
  }

  std::string filter_entry, encoded;
  if (jpeg) {
    // A stencil mask is made of one-bit samples, which JPEG does not carry.
    if (mask) return std::nullopt;
    pdf::Dictionary jpeg_dict = dict;
    // The filters before the JPEG code are already undone, so the working dictionary must name
    // DCTDecode alone. Its old DecodeParms would no longer match that list.
    jpeg_dict.set("Filter", pdf::Object::name("DCTDecode"));
    jpeg_dict.remove("DecodeParms");
    auto decoded = images::decode_image_xobject(jpeg_dict, data, components);
    // The colour space entry is written out unchanged, so the data must have as many components as
    // that space counts.
    if (!decoded || decoded->components != *components) return std::nullopt;
    fill_areas(*decoded, areas, decoded->components == 4 ? 0x00 : 0xFF);
    auto stream = images::encode_jpeg_stream(jpeg_dict, *decoded, 90);
    if (!stream) return std::nullopt;
    encoded = ascii85(stream->view());
    // Filters are listed in the order a reader undoes them: the ASCII85 text first, then the JPEG
    // code inside it.
    filter_entry = "[/A85 /DCT]";
  } else {
    const auto bits_value = dict.get("BitsPerComponent") ? dict.get("BitsPerComponent")->as_integer() : nullptr;
    // A mask has one bit whatever its entries say. For a colour image a missing depth becomes 0,
    // which the next check refuses.
    const std::int64_t bits = mask ? 1 : bits_value ? *bits_value : 0;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return std::nullopt;
    // Each row is padded to whole bytes: 5 pixels of 3 components at 4 bits are 60 bits, so 8
    // bytes.
    const std::size_t row_bytes =
        (static_cast<std::size_t>(*width) * *components * static_cast<std::size_t>(bits) + 7) / 8;
    const std::size_t size = row_bytes * static_cast<std::size_t>(*height);
    // Data that is too short is refused, as its rows cannot be placed. Longer data is cut, which
    // drops the white space before EI and anything else behind the last row, so that none of it
    // reaches the output.
    if (data.size() < size) return std::nullopt;
    data.resize(size);
    // A mask's covered samples paint nothing; a colour image's hold no ink (white, or no
    // colorant for CMYK; the first entry of a palette).
    const pdf::Array* decode = dict.get("Decode") ? dict.get("Decode")->as_array() : nullptr;
    // Decode [1 0] turns the meaning of the samples round. Without a Decode array the normal order
    // counts.
    const bool inverted = decode && decode->size() >= 2 && operand_number((*decode)[0]) > operand_number((*decode)[1]);
    // In a mask with the normal order a 0 paints and a 1 leaves the page as it is, so covered
    // samples become ones. With Decode [1 0] they become zeros.
    const bool ones = mask ? !inverted : !(indexed || *components == 4);
    fill_packed(data, static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height), *components,
                static_cast<std::uint32_t>(bits), areas, ones);
    auto deflated = pdf::deflate_bytes(data);
    if (!deflated) return std::nullopt;
    encoded = ascii85(*deflated);
    filter_entry = "[/A85 /Fl]";
  }

  std::string out = "BI";
  // The entries are repeated as the content gave them, so abbreviated keys stay abbreviated. The
  // key is expanded only to compare it.
  for (std::size_t i = 0; i < split->written.size(); ++i) {
    const std::string key = inline_key(split->written.keys()[i]);
    // These three describe the old coding of the data. A new filter entry is written after the
    // loop, and the new coding needs no parameters.
    if (key == "Filter" || key == "DecodeParms" || key == "Length") continue;
    out += ' ';
    pdf::serialize_object(pdf::Object::name(split->written.keys()[i]), out);
    out += ' ';
    pdf::serialize_object(split->written.value_at(i), out);
  }
  // Exactly one space follows ID, as a reader skips one byte there, and the line break sets EI
  // apart from the data.
  out += " /F " + filter_entry + " ID " + encoded + "\nEI";
  return out;
}

namespace {

using Outcome = XObjectRedaction::Outcome;

// Gives the count that redact_image_pixels takes as its hint. Without a ColorSpace, or with one
// whose count is unknown, the result is empty and JPEG images are left to redact_packed_image.
std::optional<std::uint8_t> components_of(const doc::DocModel& model, const pdf::Dictionary& dict) {
  const pdf::Object* space = dict.get("ColorSpace");
  if (!space) return std::nullopt;
  auto count =
      images::color_space_components(*space, [&](const pdf::Object& value) { return doc::doc_resolve(model, value); });
  if (!count) return std::nullopt;
  return static_cast<std::uint8_t>(*count);
}

// What an image's last filter is, when it is one that only images use.
enum class ImageCoding : std::uint8_t { Samples, Fax, Jbig2, Jpx, Jpeg };

// Only the last filter decides. An unknown one is reported as Samples too, and packed_samples then
// refuses it because undone_here does not accept it.
ImageCoding coding_of(const std::vector<std::string>& filters) {
  if (filters.empty()) return ImageCoding::Samples;
  const std::string& last = filters.back();
  if (last == "CCITTFaxDecode") return ImageCoding::Fax;
  if (last == "JBIG2Decode") return ImageCoding::Jbig2;
  if (last == "JPXDecode") return ImageCoding::Jpx;
  if (last == "DCTDecode") return ImageCoding::Jpeg;
  return ImageCoding::Samples;
}

// An image's samples as packed rows, through every filter it has.
struct PackedSamples {
  // When packed_samples returns, this holds exactly height rows, each padded to whole bytes.
  pdf::Bytes data;
  // For JPEG and JPEG 2000 the sizes are those found in the data, which may differ from the
  // dictionary's entries.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 1;
  std::uint32_t bits = 8;
  ImageCoding coding = ImageCoding::Samples;
  JpxColour jpx_colour = JpxColour::Unspecified;  // JPEG 2000 data's own colour
  pdf::Bytes alpha;                               // its opacity channel, when it gives the soft mask
};

// An absent entry, or one that does not resolve to a boolean, counts as false.
bool flag_set(const pdf::Document& doc, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.get(key);
  const bool* b = value ? doc.resolve(*value).as_bool() : nullptr;
  return b && *b;
}

// Two routes lead to the same layout. An image with byte filters only is decoded as a whole
// object; one that ends in an image codec has its leading filters undone first, then the codec run
// on the result. The role settles which component counts and depths are accepted.
std::optional<PackedSamples> packed_samples(const doc::DocModel& model, pdf::ObjectRef ref, const pdf::Stream& stream,
                                            ImageRole role) {
  const pdf::Document& doc = model.document;
  const pdf::Dictionary& dict = stream.dict;
  const std::vector<std::string> filters =
      filter_names(dict.get("Filter") ? &doc.resolve(*dict.get("Filter")) : nullptr);
  PackedSamples out;
  out.coding = coding_of(filters);
  const std::size_t leading = out.coding == ImageCoding::Samples ? filters.size() : filters.size() - 1;
  for (std::size_t i = 0; i < leading; ++i) {
    if (!undone_here(filters[i])) return std::nullopt;
  }
  const auto width = dict.integer_at(doc, "Width");
  const auto height = dict.integer_at(doc, "Height");
  // Bounds each side, so the casts below are exact. The size in bytes is checked separately once
  // the components and depth are known.
  if (!width || !height || *width < 1 || *height < 1 || *width > 1 << 20 || *height > 1 << 20) return std::nullopt;
  out.width = static_cast<std::uint32_t>(*width);
  out.height = static_cast<std::uint32_t>(*height);
  const pdf::Object* space = dict.get("ColorSpace");
  // The components the colour space gives the samples; a mask has one.
  std::optional<std::uint32_t> components = 1;
  // Stencil and soft masks keep the single component. A colour image without a ColorSpace has no
  // count, which only JPEG 2000 data can make up for.
  if (role == ImageRole::Colour) components = space ? image_space_components(doc, *space) : std::nullopt;

  if (out.coding == ImageCoding::Samples) {
    auto decoded = decoded_stream(model, ref);
    if (!decoded) return std::nullopt;
    out.data = std::move(*decoded);
    // A stencil mask has one bit per sample by definition, so its BitsPerComponent is not
    // consulted.
    const auto bits =
        role == ImageRole::Stencil ? std::optional<std::int64_t>(1) : dict.integer_at(doc, "BitsPerComponent");
    if (!components || !bits || (*bits != 1 && *bits != 2 && *bits != 4 && *bits != 8 && *bits != 16))
      return std::nullopt;
    out.components = *components;
    out.bits = static_cast<std::uint32_t>(*bits);
  } else {
    const pdf::Object* parms = dict.get("DecodeParms");
    auto undone = undo_leading(doc, filters, parms, stream.bytes(), leading);
    if (!undone) return std::nullopt;
    // The codec is the last filter, so its parameters stand at index leading.
    const pdf::Dictionary* own = parms_of(doc, parms, leading, filters.size());
    switch (out.coding) {
      case ImageCoding::Fax:
      case ImageCoding::Jbig2: {
        // One-bit samples: a mask, or one gray (or one-ink) component.
        if (components != 1u) return std::nullopt;
        if (role != ImageRole::Stencil) {
          const auto bits = dict.integer_at(doc, "BitsPerComponent");
          // A missing BitsPerComponent is accepted, since these codecs give one bit in any case;
          // one that says otherwise is refused.
          if (bits && *bits != 1) return std::nullopt;
        }
        std::optional<pdf::Bytes> rows;
        if (out.coding == ImageCoding::Fax) {
          rows = fax_rows(doc, own, *undone, *width, *height);
        } else {
          pdf::Bytes globals;
          if (const pdf::Object* entry = own ? own->get("JBIG2Globals") : nullptr) {
            // The shared segments are a stream, and streams in a PDF are indirect objects, so
            // anything but a reference is refused. Without the entry the globals stay empty.
            auto globals_ref = entry->as_reference();
            if (!globals_ref) return std::nullopt;
            auto decoded = decoded_stream(model, *globals_ref);
            if (!decoded) return std::nullopt;
            globals = std::move(*decoded);
          }
          rows = jbig2_decode(*undone, globals, out.width, out.height, kMaxImageDecoderBytes);
        }
        if (!rows) return std::nullopt;
        out.data = std::move(*rows);
        out.bits = 1;
        break;
      }
      case ImageCoding::Jpx: {
        // JPEG 2000 data can carry its own colour, so a missing ColorSpace is fine, but one that
        // is present must have a known count.
        if (role == ImageRole::Stencil || (space && !components)) return std::nullopt;
        JpxRequest request;
        // The count is left open when a colour image has no ColorSpace, and is then taken from
        // what the decoder finds.
        request.components = space || role == ImageRole::SoftMask ? components : std::nullopt;
        const auto in_data = dict.integer_at(doc, "SMaskInData");
        // Opacity inside the data matters only for a colour image that asks for it, and an SMask
        // entry goes before it.
        request.want_alpha = role == ImageRole::Colour && in_data && *in_data != 0 && !dict.get("SMask");
        const pdf::Array* space_array = space ? doc.resolve(*space).as_array() : nullptr;
        // When the dictionary's own space is Indexed, the samples have to stay indices into that
        // palette, so one in the data must not be applied first.
        request.ignore_palette =
            space_array && !space_array->empty() &&
            (doc.resolve((*space_array)[0]).is_name("Indexed") || doc.resolve((*space_array)[0]).is_name("I"));
        request.limit = kMaxImageDecoderBytes;
        auto decoded = jpx_decode(*undone, request);
        if (!decoded) return std::nullopt;
        out.data = std::move(decoded->samples);
        out.alpha = std::move(decoded->alpha);
        out.width = decoded->width;
        out.height = decoded->height;
        out.components = decoded->components;
        out.bits = 8;
        out.jpx_colour = decoded->colour;
        break;
      }
      case ImageCoding::Jpeg: {
        if (role == ImageRole::Stencil || !components) return std::nullopt;
        // The rewritten image keeps its colour space and Decode entries, which will be applied to
        // these samples, so four-component values are asked for as stored.
        auto decoded =
            images::decode_jpeg(*undone, images::JpegDecodeOptions{.four_components = images::FourComponents::AsStored,
                                                                   .limit = images::kMaxImageSamples});
        if (!decoded || decoded->channels != *components) return std::nullopt;
        out.data = std::move(decoded->samples);
        out.width = decoded->width;
        out.height = decoded->height;
        out.components = decoded->channels;
        out.bits = 8;
        break;
      }
      // Handled by the branch above; listed here so that the switch names each coding.
      case ImageCoding::Samples: break;
    }
  }
  const std::size_t row_bytes = (static_cast<std::size_t>(out.width) * out.components * out.bits + 7) / 8;
  const std::size_t size = row_bytes * static_cast<std::size_t>(out.height);
  // Too little data for the stated size is refused, and so is an image above the common sample
  // limit, whichever decoder it came from.
  if (out.data.size() < size || size > images::kMaxImageSamples) return std::nullopt;
  // Bytes behind the last row are dropped, so they are not carried into the new image.
  out.data.resize(size);
  return out;
}

// An image redacted sample by sample, and the soft mask it gets from its own data.
struct RedactedSamples {
  pdf::Stream image;
  // Set only when JPEG 2000 data held opacity; the caller has to add it to the document and link
  // it as SMask.
  std::optional<pdf::Stream> soft_mask;
};

// An image of any kind the object model, the fax, JBIG2, JPEG 2000 and JPEG decoders read (or a
// stencil mask, or a soft mask), in any colour space whose ink-free value is known: the samples
// an area touches set to it, the image written anew with everything that affects how it draws
// kept (Decode, masks, intent, ...). JPEG data in one or three components is coded as JPEG
// again; every other image is deflated, at the depth it decodes to. Nothing for any other
// filter or data of another size than the entries say.
std::optional<RedactedSamples> redact_packed_image(const doc::DocModel& model, pdf::ObjectRef ref,
                                                   std::span<const Area> areas, ImageRole asked) {
  const pdf::Object* stored = model.document.follow(ref);
  const pdf::Stream* stream = stored ? stored->as_stream() : nullptr;
  if (!stream) return std::nullopt;
  const pdf::Dictionary& dict = stream->dict;
  // An image that declares itself a stencil mask is treated as one, whatever role the caller asked
  // for.
  const ImageRole role = flag_set(model.document, dict, "ImageMask") ? ImageRole::Stencil : asked;
  auto samples = packed_samples(model, ref, *stream, role);
  if (!samples) return std::nullopt;
  const pdf::Object* space = role == ImageRole::Colour ? dict.get("ColorSpace") : nullptr;
  // Blank values depend on the colour space, the role and the depth. When they cannot be worked
  // out the image is refused, not filled with a guess.
  auto values = covered_sample_values(model, dict, space, role, samples->components, samples->bits);
  if (!values) return std::nullopt;
  fill_covered_samples(samples->data, samples->width, samples->height, samples->components, samples->bits, areas,
                       *values);

  RedactedSamples out;
  if (samples->coding == ImageCoding::Jpeg && samples->components != 4) {
    images::DecodedImage decoded{std::move(samples->data), samples->components, samples->width, samples->height, true};
    auto jpeg = images::encode_jpeg_stream(dict, decoded, 90);
    if (!jpeg) return std::nullopt;
    if (space) jpeg->dict.set("ColorSpace", *space);
    jpeg->dict.remove("Length");
    drop_old_pictures(jpeg->dict);
    out.image = std::move(*jpeg);
    return out;
  }
  // Starts from the full dictionary, so that entries not named below stay as they were. Filter,
  // DecodeParms and Length go because they describe the old data.
  pdf::Dictionary copy = dict;
  copy.remove("Filter");
  copy.remove("DecodeParms");
  copy.remove("Length");
  drop_old_pictures(copy);
  // The codecs accept images without this entry, but plain samples cannot be read without it. An
  // image that had byte filters only was decoded by its own entry, which still holds.
  if (samples->coding != ImageCoding::Samples && role != ImageRole::Stencil) {
    copy.set("BitsPerComponent", pdf::Object(static_cast<std::int64_t>(samples->bits)));
  }
  if (samples->coding == ImageCoding::Jpx) {
    // The data's own sizes and colour are what readers draw; opacity it held becomes a soft mask.
    copy.set("Width", pdf::Object(static_cast<std::int64_t>(samples->width)));
    copy.set("Height", pdf::Object(static_cast<std::int64_t>(samples->height)));
    // The new data is plain samples without opacity, so the entry would point to something that is
    // gone.
    copy.remove("SMaskInData");
    if (role == ImageRole::Colour && !space) {
      // The colour came from the data until now, and plain samples need it in the dictionary. The
      // component count picks the device space; a count such as 2 has none and the image is
      // refused.
      const char* device = samples->components == 1   ? "DeviceGray"
                           : samples->components == 3 ? "DeviceRGB"
                           : samples->components == 4 ? "DeviceCMYK"
                                                      : nullptr;
      if (!device) return std::nullopt;
      copy.set("ColorSpace", pdf::Object::name(device));
    }
    if (!samples->alpha.empty()) {
      const std::uint32_t none = 0;
      // The opacity shows the outlines of what was drawn, so the same areas are cleared in it, to
      // 0, which is transparent.
      fill_covered_samples(samples->alpha, samples->width, samples->height, 1, samples->bits, areas,
                           std::span(&none, 1));
      pdf::Dictionary mask;
      mask.set("Type", pdf::Object::name("XObject"));
      mask.set("Subtype", pdf::Object::name("Image"));
      mask.set("Width", pdf::Object(static_cast<std::int64_t>(samples->width)));
      mask.set("Height", pdf::Object(static_cast<std::int64_t>(samples->height)));
      mask.set("ColorSpace", pdf::Object::name("DeviceGray"));
      mask.set("BitsPerComponent", pdf::Object(static_cast<std::int64_t>(samples->bits)));
      out.soft_mask.emplace(std::move(mask));
      out.soft_mask->set_bytes(std::move(samples->alpha));
      pdf::deflate_stream(*out.soft_mask);
    }
  }
  out.image = pdf::Stream{std::move(copy)};
  // The samples must be in the stream before it is deflated, and they must be filled by then.
  out.image.set_bytes(std::move(samples->data));
  pdf::deflate_stream(out.image);
  return out;
}

}  // namespace

// Makes a redacted copy of the image and of its masks, and returns the reference of the new
// object. The stored image is not changed here, so the caller has to use the new reference in its
// place.
std::expected<XObjectRedaction, RedactError> redact_image_xobject(doc::DocModel& model, pdf::ObjectRef object,
                                                                  std::span<const Area> areas) {
  const pdf::Object* stored = model.document.follow(object);
  const pdf::Stream* stream = stored ? stored->as_stream() : nullptr;
  if (!stream) return XObjectRedaction{Outcome::CannotRedact};
  // Kept as a copy, so that it does not depend on the stored stream while the model is being
  // worked on.
  const pdf::Dictionary dict = stream->dict;
  auto data = doc::doc_stream_content(model, object);
  if (!data) return XObjectRedaction{Outcome::CannotRedact};
  std::optional<pdf::Stream> redacted = redact_image_pixels(dict, *data, areas, components_of(model, dict), false);
  std::optional<pdf::Stream> own_soft_mask;  // made from opacity the image's data held
  // The second attempt reads the stored object itself and covers more codecs, depths and colour
  // spaces. If it fails as well, the image cannot be redacted.
  if (!redacted) {
    auto samples = redact_packed_image(model, object, areas, ImageRole::Colour);
    if (!samples) return XObjectRedaction{Outcome::CannotRedact};
    redacted = std::move(samples->image);
    own_soft_mask = std::move(samples->soft_mask);
  }

  // The masks show the picture's shapes as well: one that cannot be redacted too takes the
  // image with it.
  if (const pdf::Object* mask = redacted->dict.get("Mask"); mask && !doc::doc_resolve(model, *mask).as_array()) {
    auto mask_ref = mask->as_reference();
    // The same areas are used with the mask's own width and height, so a mask of another
    // resolution than the image is covered over the same part.
    auto stencil = mask_ref ? redact_packed_image(model, *mask_ref, areas, ImageRole::Stencil) : std::nullopt;
    if (!stencil) return XObjectRedaction{Outcome::CannotRedact};
    redacted->dict.set("Mask", pdf::Object(doc::doc_add_object(model, pdf::Object(std::move(stencil->image)))));
  }
  // Opacity taken from the data exists only if the image had no SMask, so this does not replace a
  // mask the image already had.
  if (own_soft_mask) {
    redacted->dict.set("SMask", pdf::Object(doc::doc_add_object(model, pdf::Object(std::move(*own_soft_mask)))));
  } else if (const pdf::Object* smask = redacted->dict.get("SMask")) {
    auto mask_ref = smask->as_reference();
    const pdf::Object* mask_object = mask_ref ? model.document.follow(*mask_ref) : nullptr;
    const pdf::Stream* mask = mask_object ? mask_object->as_stream() : nullptr;
    if (!mask) return XObjectRedaction{Outcome::CannotRedact};
    auto mask_data = doc::doc_stream_content(model, *mask_ref);
    if (!mask_data) return XObjectRedaction{Outcome::CannotRedact};
    // A soft mask has one gray component, and is_mask makes its covered samples 0, so they show
    // nothing of the image.
    auto mask_redacted = redact_image_pixels(mask->dict, *mask_data, areas, 1, true);
    if (!mask_redacted) {
      auto samples = redact_packed_image(model, *mask_ref, areas, ImageRole::SoftMask);
      if (samples) mask_redacted = std::move(samples->image);
    }
    if (!mask_redacted) return XObjectRedaction{Outcome::CannotRedact};
    const pdf::ObjectRef new_mask = doc::doc_add_object(model, pdf::Object(std::move(*mask_redacted)));
    redacted->dict.set("SMask", pdf::Object(new_mask));
  }
  // The image is added last, when its dictionary already points to the new masks; a failure before
  // this leaves the caller without a new image.
  const pdf::ObjectRef added = doc::doc_add_object(model, pdf::Object(std::move(*redacted)));
  return XObjectRedaction{Outcome::Replaced, added, 0};
}

}  // namespace detail

}  // namespace vellum::redact
