// PDF from pictures.
#include "vellum/convert/from_images.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "vellum/images/jpeg.hpp"
#include "vellum/images/png.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/util/big_endian.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::convert {

namespace {

using pdf::Dictionary;
using pdf::Object;

// Checks no bounds: the caller must know that at + 1 lies inside b, as exif_orientation does
// before each call.
std::uint32_t read_u16(std::span<const std::uint8_t> b, std::uint64_t at, bool big) {
  return big ? (b[at] << 8) | b[at + 1] : b[at] | (b[at + 1] << 8);
}
// Each byte is widened before its shift, so a high top byte cannot reach a sign bit, and the
// caller can add to the 64-bit result without wrapping.
std::uint64_t read_u32(std::span<const std::uint8_t> b, std::uint64_t at, bool big) {
  std::uint64_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (big ? 8 * (3 - i) : 8 * i);
  return v;
}

// The orientation tag of the TIFF block's first directory, when it holds one from 1 to 8.
std::optional<std::uint8_t> exif_orientation(std::span<const std::uint8_t> tiff) {
  // The block starts with the same letter twice, MM for big-endian and II for little-endian. Eight
  // bytes are needed to read the directory offset stored at byte 4.
  if (tiff.size() < 8 || tiff[0] != tiff[1] || (tiff[0] != 'M' && tiff[0] != 'I')) return std::nullopt;
  const bool big = tiff[0] == 'M';
  const std::uint64_t directory = read_u32(tiff, 4, big);
  if (directory + 2 > tiff.size()) return std::nullopt;
  const std::uint64_t count = read_u16(tiff, directory, big);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, the second entry
    // starts at 8 + 2 + 12 = 22.
    const std::uint64_t entry = directory + 2 + 12 * i;
    if (entry + 12 > tiff.size()) return std::nullopt;
    if (read_u16(tiff, entry, big) != 0x0112) continue;
    // The value field begins eight bytes into the entry, and a 16-bit value fills its first two
    // bytes in either byte order.
    const auto value = read_u16(tiff, entry + 8, big);
    if (value >= 1 && value <= 8) return static_cast<std::uint8_t>(value);
    return std::nullopt;
  }
  return std::nullopt;
}

// Page size and picture rectangle in PDF units, with the origin at the page's lower left. The
// rectangle is the one the picture fills after its orientation is applied.
struct Placement {
  float page_width = 0, page_height = 0;
  float x = 0, y = 0, w = 0, h = 0;
};

// Fits a picture of iw by ih, measured as displayed, onto a page. Both must be above zero because
// they are divisors.
Placement place(float iw, float ih, float margin, ImagePageSize size) {
  Placement p;
  if (size == ImagePageSize::Image) {
    // One pixel becomes one unit unless the longer side passes 14400: 28800 by 14400 gives s = 0.5
    // and a page of 14400 by 7200. The margin plays no part here.
    const float s = std::min(14400.0f / std::max(iw, ih), 1.0f);
    p.w = p.page_width = iw * s;
    p.h = p.page_height = ih * s;
    return p;
  }
  const float short_side = size == ImagePageSize::A4 ? 595.276f : 612.0f;
  const float long_side = size == ImagePageSize::A4 ? 841.89f : 792.0f;
  // A square picture gets a portrait page, since the comparison is strict.
  const bool landscape = iw > ih;
  p.page_width = landscape ? long_side : short_side;
  p.page_height = landscape ? short_side : long_side;
  // A negative margin counts as zero. The cap keeps at least a third of the short side for the
  // picture; without it a margin of half the side or more would make the scale zero or negative.
  // On A4 a margin of 300 becomes about 198.4.
  const float m = std::min(margin > 0 ? margin : 0.0f, short_side / 3);
  // The smaller ratio fits both directions and keeps the proportions, and it may enlarge: 100 by
  // 200 on A4 without margin scales by about 4.21, to 421 by 842.
  const float s = std::min((p.page_width - 2 * m) / iw, (p.page_height - 2 * m) / ih);
  p.w = iw * s;
  p.h = ih * s;
  p.x = (p.page_width - p.w) * 0.5f;
  p.y = (p.page_height - p.h) * 0.5f;
  return p;
}

// Builds the page's drawing operators. PDF draws an image into the unit square, and the six
// numbers map that square onto the rectangle: m[0], m[1] is where its bottom edge points, m[2],
// m[3] its left edge, and m[4], m[5] where its lower left corner lands. Each turn or mirroring
// moves that corner so that the result still covers X to X + W and Y to Y + H.
std::string placement_text(const Placement& p, std::uint8_t orientation) {
  const float W = p.w, H = p.h, X = p.x, Y = p.y;
  float m[6];
  switch (orientation) {
    case 2:
      m[0] = -W;
      m[1] = 0;
      m[2] = 0;
      m[3] = H;
      m[4] = X + W;
      m[5] = Y;
      break;
    // A half turn: both edges run backwards, so the start corner moves to the upper right.
    case 3:
      m[0] = -W;
      m[1] = 0;
      m[2] = 0;
      m[3] = -H;
      m[4] = X + W;
      m[5] = Y + H;
      break;
    case 4:
      m[0] = W;
      m[1] = 0;
      m[2] = 0;
      m[3] = -H;
      m[4] = X;
      m[5] = Y + H;
      break;
    // In cases 5 to 8 the stored rows run vertically on the page, so the sizes move to m[1] and
    // m[2]. W and H are already those of the turned picture.
    case 5:
      m[0] = 0;
      m[1] = -H;
      m[2] = -W;
      m[3] = 0;
      m[4] = X + W;
      m[5] = Y + H;
      break;
    // A clockwise quarter turn: the stored top left, (0, 1) in the unit square, lands at (X + W, Y
    // + H), the top right.
    case 6:
      m[0] = 0;
      m[1] = -H;
      m[2] = W;
      m[3] = 0;
      m[4] = X;
      m[5] = Y + H;
      break;
    case 7:
      m[0] = 0;
      m[1] = H;
      m[2] = W;
      m[3] = 0;
      m[4] = X;
      m[5] = Y;
      break;
    case 8:
      m[0] = 0;
      m[1] = H;
      m[2] = -W;
      m[3] = 0;
      m[4] = X + W;
      m[5] = Y;
      break;
    // Covers orientation 1, the upright picture.
    default:
      m[0] = W;
      m[1] = 0;
      m[2] = 0;
      m[3] = H;
      m[4] = X;
      m[5] = Y;
      break;
  }
  // The matrix is confined between q and Q. The name Im0 must match the key that images_to_pdf
  // puts in the page's resources.
  std::string text = "q";
  for (float v : m) text += " " + format_f32_short(v);
  return text + " cm /Im0 Do Q";
}

// Takes the stored pixel sizes, not the turned ones. The caller adds Length and whatever filter,
// decode or mask entries apply.
Dictionary image_dictionary(std::int64_t width, std::int64_t height, const char* colour_space) {
  Dictionary dict;
  dict.set("Type", Object::name("XObject"));
  dict.set("Subtype", Object::name("Image"));
  dict.set("Width", Object(width));
  dict.set("Height", Object(height));
  dict.set("ColorSpace", Object::name(colour_space));
  dict.set("BitsPerComponent", Object(8));
  return dict;
}

// The data deflated at zlib's highest level when that saves more than the filter entry costs,
// else as it is. The object writer writes stream data as it stands, so the deflating is ours.
std::expected<pdf::Stream, ConvertError> make_compressed_stream(Dictionary dict, std::vector<std::uint8_t> raw) {
  // On entry to compress2 bound is the buffer's capacity and on return the packed size, hence the
  // resize afterwards.
  uLongf bound = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(bound);
  const int status = compress2(packed.data(), &bound, raw.data(), static_cast<uLong>(raw.size()), 9);
  if (status != Z_OK) return std::unexpected(ConvertError::write_pdf(zError(status)));
  packed.resize(bound);
  pdf::Stream stream;
  // The text "/Filter/FlateDecode" is 19 characters long. 100 raw bytes that pack to 81 stay raw,
  // while 80 are worth the filter.
  if (packed.size() + 19 < raw.size()) {
    // The size is read before the move, which empties the vector.
    dict.set("Length", Object(static_cast<std::int64_t>(packed.size())));
    dict.set("Filter", Object::name("FlateDecode"));
    stream.set_bytes(std::move(packed));
  } else {
    dict.set("Length", Object(static_cast<std::int64_t>(raw.size())));
    stream.set_bytes(std::move(raw));
  }
  stream.dict = std::move(dict);
  return stream;
}

}  // namespace

std::string format_f32_short(float value) { return util::format_trimmed(static_cast<double>(value), 4); }

// Walks the marker segments up to the scan data. The caller must have checked the two-byte start
// marker, since the walk begins at offset 2. A broken segment gives nullopt; a file without a
// frame header still gives a result, so the caller has to test the sizes for zero.
std::optional<JpegHeaderInfo> scan_jpeg_header(std::span<const std::uint8_t> bytes) {
  JpegHeaderInfo info;
  const std::uint64_t n = bytes.size();
  std::uint64_t j = 2;
  while (true) {
    if (j + 1 >= n || bytes[j] != 0xFF) return std::nullopt;
    const std::uint8_t marker = bytes[j + 1];
    std::uint64_t next = 0;
    if (marker == 0xFF) {
      // A marker may be preceded by extra 0xFF fill bytes, so the walk moves one byte and looks
      // again.
      next = j + 1;
    } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      // These markers stand alone without a length field.
      next = j + 2;
    } else if (marker == 0xD9 || marker == 0xDA) {
      // After the scan marker comes coded data, which cannot be walked as segments.
      return info;
    } else {
      if (j + 3 >= n) return std::nullopt;
      // The length counts its own two bytes but not the marker: at j = 2 a length of 17 puts next
      // at 21 and leaves a payload of 15. A length below 2 must be refused, or the payload size
      // would wrap.
      const std::uint64_t length = util::be16_at(bytes, static_cast<std::size_t>(j + 2)).value_or(0);
      next = j + 2 + length;
      if (length < 2 || next > n) return std::nullopt;
      const auto payload = bytes.subspan(static_cast<std::size_t>(j + 4), static_cast<std::size_t>(length - 2));
      // C0 to CF are frame headers except C4, C8 and CC, which hold tables or are reserved.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        // The frame payload has precision at byte 0, height at 1, width at 3 and the component
        // count at 5, so six bytes are the minimum.
        if (payload.size() < 6) return std::nullopt;
        info.precision = payload[0];
        info.height = util::be16_at(payload, 1).value_or(0);
        info.width = util::be16_at(payload, 3).value_or(0);
        info.components = payload[5];
      } else if (marker == 0xE1 && payload.size() > 5 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
        // Offsets in the TIFF block count from its own start, behind the six identifier bytes.
        // Without a usable tag the orientation stays as it was.
        if (auto orientation = exif_orientation(payload.subspan(6))) info.orientation = *orientation;
      } else if (marker == 0xEE && payload.size() > 4 && std::memcmp(payload.data(), "Adobe", 5) == 0) {
        info.adobe = true;
      }
    }
    // Fewer than four bytes cannot hold another marker and length, so what was found so far is
    // returned: a file cut short after its frame header is still described.
    if (next + 4 > n) return info;
    j = next;
  }
}

// Makes one page for each picture, in the order given. JPEG data is embedded as it stands, while
// PNG is decoded and packed again. The first unusable picture ends the whole conversion, and the
// error carries its index.
std::expected<std::vector<std::uint8_t>, ConvertError> images_to_pdf(
    std::span<const std::vector<std::uint8_t>> pictures, float margin, ImagePageSize page_size) {
  if (pictures.empty()) return std::unexpected(ConvertError::nothing_to_export());
  pdf::Document doc = pdf::empty_document("1.7");
  doc.xref_form = pdf::XrefForm::Stream;
  // Reserves the page tree's reference with an empty object, because each page names its parent
  // before the list of pages is complete.
  const pdf::ObjectRef tree = doc.add(Object());
  pdf::Array kids;

  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& bytes = pictures[i];
    if (bytes.size() < 2) return std::unexpected(ConvertError::bad_picture(i));
    std::optional<pdf::ObjectRef> smask;
    std::optional<pdf::Stream> image;
    float iw = 0, ih = 0;
    std::uint8_t orientation = 1;
    std::optional<JpegHeaderInfo> jpeg;
    if (bytes.size() >= 6 && bytes[0] == 0xFF && bytes[1] == 0xD8) jpeg = scan_jpeg_header(bytes);
    // JPEG data whose header cannot be read or has a zero size falls to the PNG branch, where the
    // signature test rejects it.
    if (jpeg && jpeg->width != 0 && jpeg->height != 0 && jpeg->components != 0) {
      if (jpeg->precision != 8 || (jpeg->components != 1 && jpeg->components != 3 && jpeg->components != 4))
        return std::unexpected(ConvertError::bad_picture(i));
      // The data goes in as it is, so it is decoded once first: a header whose sizes the data
      // does not cross, or no scan at all, would make a page no reader draws. A file that ends
      // early is drawn in part, as readers draw it.
      const images::JpegFrame claimed{jpeg->width, jpeg->height, jpeg->components};
      if (images::verify_jpeg(bytes) != claimed) return std::unexpected(ConvertError::bad_picture(i));
      const char* space = jpeg->components == 1 ? "DeviceGray" : jpeg->components == 3 ? "DeviceRGB" : "DeviceCMYK";
      Dictionary dict = image_dictionary(jpeg->width, jpeg->height, space);
      dict.set("Filter", Object::name("DCTDecode"));
      // Adobe's four-component files store their inks inverted. The pairs 1 0 turn each component
      // round, so a sample of 255 means no ink.
      if (jpeg->components == 4 && jpeg->adobe) {
        pdf::Array decode;
        for (int k = 0; k < 4; ++k) {
          decode.push_back(Object(1));
          decode.push_back(Object(0));
        }
        dict.set("Decode", Object(std::move(decode)));
      }
      // A file that lacks its end marker gets one, so readers that want it find the data's end.
      std::vector<std::uint8_t> data = bytes;
      if (data.size() < 4 || data[data.size() - 2] != 0xFF || data.back() != 0xD9)
        data.insert(data.end(), {0xFF, 0xD9});
      // Set after the end marker may have been added, so that it matches the bytes stored.
      dict.set("Length", Object(static_cast<std::int64_t>(data.size())));
      pdf::Stream stream;
      stream.dict = std::move(dict);
      stream.set_bytes(std::move(data));
      image = std::move(stream);
      orientation = jpeg->orientation;
      // Orientations 5 to 8 exchange the sides: 4000 by 3000 with orientation 6 is placed as 3000
      // by 4000, while the image dictionary keeps the stored sizes.
      const bool swapped = orientation >= 5;
      iw = static_cast<float>(swapped ? jpeg->height : jpeg->width);
      ih = static_cast<float>(swapped ? jpeg->width : jpeg->height);
    } else {
      static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return std::unexpected(ConvertError::bad_picture(i));
      auto decoded = images::decode_png(bytes);
      if (!decoded) return std::unexpected(ConvertError::bad_picture(i));
      const std::size_t count = static_cast<std::size_t>(decoded->width) * decoded->height;
      // The last channel is taken as alpha and the ones before it as colour, since PDF keeps
      // transparency in a separate mask image.
      const std::size_t colours = decoded->channels - 1u;
      std::vector<std::uint8_t> samples(count * colours), alpha(count);
      bool transparent = false;
      for (std::size_t p = 0; p < count; ++p) {
        std::memcpy(&samples[p * colours], &decoded->samples[p * decoded->channels], colours);
        alpha[p] = decoded->samples[p * decoded->channels + colours];
        transparent = transparent || alpha[p] != 255;
      }
      // Frees the decoded samples before compression needs its own buffers; only the sizes are
      // used from here on.
      decoded->samples = {};
      if (transparent) {
        auto mask =
            make_compressed_stream(image_dictionary(decoded->width, decoded->height, "DeviceGray"), std::move(alpha));
        if (!mask) return std::unexpected(mask.error());
        // The mask is added first because the image dictionary refers to it by reference. A fully
        // opaque picture gets none.
        smask = doc.add(Object(std::move(*mask)));
      }
      auto stream = make_compressed_stream(
          image_dictionary(decoded->width, decoded->height, colours == 3 ? "DeviceRGB" : "DeviceGray"),
          std::move(samples));
      if (!stream) return std::unexpected(stream.error());
      if (smask) stream->dict.set("SMask", Object(*smask));
      image = std::move(*stream);
      iw = static_cast<float>(decoded->width);
      ih = static_cast<float>(decoded->height);
    }
    const Placement placement = place(iw, ih, margin, page_size);
    const pdf::ObjectRef image_ref = doc.add(Object(std::move(*image)));
    pdf::Stream content;
    const std::string text = placement_text(placement, orientation);
    content.dict.set("Length", Object(static_cast<std::int64_t>(text.size())));
    content.set_bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
    const pdf::ObjectRef content_ref = doc.add(Object(std::move(content)));

    Dictionary xobjects;
    xobjects.set("Im0", Object(image_ref));
    Dictionary resources;
    resources.set("XObject", Object(std::move(xobjects)));
    Dictionary page;
    page.set("Type", Object::name("Page"));
    page.set("Parent", Object(tree));
    page.set("MediaBox",
             Object(pdf::Array{Object(0), Object(0), Object(placement.page_width), Object(placement.page_height)}));
    page.set("Contents", Object(content_ref));
    page.set("Resources", Object(std::move(resources)));
    kids.push_back(Object(doc.add(Object(std::move(page)))));
  }

  Dictionary pages;
  pages.set("Type", Object::name("Pages"));
  // Counted before kids is moved into the dictionary.
  const auto count = static_cast<std::int64_t>(kids.size());
  pages.set("Kids", Object(std::move(kids)));
  pages.set("Count", Object(count));
  // Fills the reference reserved at the start, which the pages already name as their parent.
  doc.objects.insert_or_assign(tree, Object(std::move(pages)));
  Dictionary catalog;
  catalog.set("Type", Object::name("Catalog"));
  catalog.set("Pages", Object(tree));
  const pdf::ObjectRef root = doc.add(Object(std::move(catalog)));
  Dictionary info;
  info.set("Producer", Object::literal("VellumCraft"));
  const pdf::ObjectRef info_ref = doc.add(Object(std::move(info)));
  doc.trailer.set("Root", Object(root));
  doc.trailer.set("Info", Object(info_ref));
  auto written = pdf::write_full(doc);
  if (!written) return std::unexpected(ConvertError::write_pdf(written.error().message()));
  return std::move(written->bytes);
}

}  // namespace vellum::convert
