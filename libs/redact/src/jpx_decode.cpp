// JPEG 2000 through OpenJPEG, from memory. OpenJPEG takes no allocator, so the size of what it
// would decode is read from the header and checked before any tile is decoded.
#include "jpx_decode.hpp"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vellum::redact::detail {

namespace {

// Decodes a JPEG 2000 buffer into interleaved bytes, plus an optional opacity plane. OpenJPEG
// pulls its input through three callbacks that share one JpxSource, whose position stays between 0
// and the size of the data. The order matters: the header is read and its component sizes checked
// against the limit, and then the samples are decoded. Colour and opacity components are picked
// from the decoded image, read on the first colour component's grid and scaled to bytes.
struct JpxSource {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

// Near the end a read is cut to what is left; with nothing left it gives -1, which OpenJPEG takes
// as the end of the stream.
OPJ_SIZE_T jpx_read(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& source = *static_cast<JpxSource*>(user);
  if (source.at >= source.data.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, source.data.size() - source.at);
  std::memcpy(buffer, source.data.data() + source.at, n);
  source.at += n;
  return n;
}

OPJ_OFF_T jpx_skip(OPJ_OFF_T count, void* user) {
  auto& source = *static_cast<JpxSource*>(user);
  // A step back past the start is refused and leaves the position alone; at position 10, -4 moves
  // to 6 and -11 fails.
  if (count < 0) {
    const auto back = static_cast<std::size_t>(-count);
    if (back > source.at) return -1;
    source.at -= back;
    return count;
  }
  // A skip past the end stops at the end and reports the shorter distance, so the subtraction in
  // jpx_read cannot wrap.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), source.data.size() - source.at);
  source.at += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL jpx_seek(OPJ_OFF_T to, void* user) {
  auto& source = *static_cast<JpxSource*>(user);
  // Seeking exactly to the size is allowed; the next read then reports the end.
  if (to < 0 || static_cast<std::uint64_t>(to) > source.data.size()) return OPJ_FALSE;
  source.at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

void quiet_jpx_message(const char*, void*) {}

struct JpxStreamFree {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct JpxCodecFree {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct JpxImageFree {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

bool starts_with_bytes(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
  // The size is compared first, so data shorter than the prefix is never read past its end.
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// A component's value at a point of the first component's grid, unsigned, in [0, 2^prec - 1].
struct ComponentReader {
  const opj_image_comp_t* comp;
  std::uint32_t width, height;  // the grid read on
  // 255 for a precision of 8. to_byte divides by this value, so a precision of 0 must not get
  // here; jpx_decode refuses it in the header.
  std::int64_t max() const { return (std::int64_t{1} << comp->prec) - 1; }
  std::int64_t at(std::uint32_t x, std::uint32_t y) const {
    // A component of another width is sampled at the nearest column at or below: with 4 columns on
    // a grid of 8, x = 5 reads column 2 and x = 7 reads column 3, the last.
    const std::uint64_t cx = comp->w == width ? x : static_cast<std::uint64_t>(x) * comp->w / width;
    const std::uint64_t cy = comp->h == height ? y : static_cast<std::uint64_t>(y) * comp->h / height;
    std::int64_t v = comp->data[cy * comp->w + cx];
    // Moves signed samples up by half the range: at 8 bits, -128 becomes 0 and 127 becomes 255.
    if (comp->sgnd) v += std::int64_t{1} << (comp->prec - 1);
    return std::clamp<std::int64_t>(v, 0, max());
  }
};

// A value of [0, from_max] as a byte: more precise data rounded off to its top eight bits (as
// poppler draws it), less precise data spread over the byte's range.
std::uint8_t to_byte(double value, std::int64_t from_max) {
  // Rounds to the nearest whole value; the clamp catches colour conversion results that fall
  // outside the range.
  const auto v = static_cast<std::int64_t>(std::clamp(std::floor(value + 0.5), 0.0, static_cast<double>(from_max)));
  if (from_max == 255) return static_cast<std::uint8_t>(v);
  if (from_max > 255) {
    int shift = 0;
    while ((from_max >> shift) > 255) ++shift;
    // Adds the highest bit shifted out, to round. For 10 bits the shift is 2: 514 gives 128 + 1 =
    // 129, and 1023 gives 255 + 1, which the min holds at 255.
    return static_cast<std::uint8_t>(std::min<std::int64_t>(255, (v >> shift) + ((v >> (shift - 1)) & 1)));
  }
  // Adding half the divisor rounds to nearest: for 4 bits, 7 gives (1785 + 7) / 15 = 119, and 15
  // gives 255.
  return static_cast<std::uint8_t>((v * 255 + from_max / 2) / from_max);
}

}  // namespace

std::optional<JpxImage> jpx_decode(std::span<const std::uint8_t> data, const JpxRequest& request) {
  OPJ_CODEC_FORMAT format;
  if (starts_with_bytes(data, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A})) {
    format = OPJ_CODEC_JP2;
  } else if (starts_with_bytes(data, {0xFF, 0x4F, 0xFF, 0x51})) {
    format = OPJ_CODEC_J2K;
  } else {
    return std::nullopt;
  }
  // Declared before the stream, which keeps a pointer to it, so it outlives the stream.
  JpxSource source{data, 0};
  std::unique_ptr<opj_stream_t, JpxStreamFree> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return std::nullopt;
  // No free function is given, because the source is a local the stream does not own.
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), data.size());
  opj_stream_set_read_function(stream.get(), jpx_read);
  opj_stream_set_skip_function(stream.get(), jpx_skip);
  opj_stream_set_seek_function(stream.get(), jpx_seek);
  std::unique_ptr<opj_codec_t, JpxCodecFree> codec(opj_create_decompress(format));
  if (!codec) return std::nullopt;
  opj_set_info_handler(codec.get(), quiet_jpx_message, nullptr);
  opj_set_warning_handler(codec.get(), quiet_jpx_message, nullptr);
  opj_set_error_handler(codec.get(), quiet_jpx_message, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (request.ignore_palette) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(codec.get(), &parameters)) return std::nullopt;
  opj_image_t* header = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &header)) {
    opj_image_destroy(header);
    return std::nullopt;
  }
  std::unique_ptr<opj_image_t, JpxImageFree> image(header);
  if (image->numcomps == 0 || image->numcomps > 16384) return std::nullopt;
  // OpenJPEG holds every component whole, four bytes a sample (a palette's colours too).
  std::uint64_t held = 0;
  for (std::uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    // The upper bound on precision keeps the shifts and sums in ComponentReader well within 64
    // bits.
    if (comp.w == 0 || comp.h == 0 || comp.prec == 0 || comp.prec > 31) return std::nullopt;
    held += static_cast<std::uint64_t>(comp.w) * comp.h * 4;
    if (held > request.limit) return std::nullopt;
  }
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return std::nullopt;

  // The colour components in order, then the opacity channel: those marked so, else the first
  // component past the colours.
  std::vector<std::uint32_t> colours, opacities;
  // Sorted only after decoding, since applying a palette changes the image's components.
  for (std::uint32_t i = 0; i < image->numcomps; ++i) (image->comps[i].alpha ? opacities : colours).push_back(i);
  JpxImage out;
  const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
  std::uint32_t own = 0;
  switch (image->color_space) {
    case OPJ_CLRSPC_GRAY: own = 1, out.colour = JpxColour::Gray; break;
    case OPJ_CLRSPC_SRGB:
    case OPJ_CLRSPC_SYCC: own = 3, out.colour = JpxColour::Rgb; break;
    case OPJ_CLRSPC_CMYK: own = 4, out.colour = JpxColour::Cmyk; break;
    default:
      // Two unmarked components count as gray plus opacity; the second becomes the opacity channel
      // below.
      own = colours.size() == 2 && opacities.empty() ? 1 : static_cast<std::uint32_t>(colours.size());
      out.colour = own == 1   ? JpxColour::Gray
                   : own == 3 ? JpxColour::Rgb
                   : own == 4 ? JpxColour::Cmyk
                              : JpxColour::Unspecified;
      break;
  }
  // A requested count overrides the data's own, but out.colour still tells what the data declared.
  const std::uint32_t count = request.components.value_or(own);
  if (count == 0 || colours.size() < count) return std::nullopt;
  // With four unmarked components and three asked for, the fourth is taken as opacity.
  if (opacities.empty() && colours.size() > count) opacities.push_back(colours[count]);
  colours.resize(count);
  const opj_image_comp_t& first = image->comps[colours[0]];
  out.width = first.w;
  out.height = first.h;
  out.components = count;
  std::vector<ComponentReader> readers;
  for (std::uint32_t index : colours) {
    const opj_image_comp_t& comp = image->comps[index];
    if (!comp.data) return std::nullopt;
    // The readers point into image, which must stay alive until the loops are done.
    readers.push_back({&comp, out.width, out.height});
  }
  const bool with_alpha = request.want_alpha && !opacities.empty() && image->comps[opacities[0]].data;
  // Without opacity the pointer is null, so alpha may be read only under with_alpha.
  const ComponentReader alpha{with_alpha ? &image->comps[opacities[0]] : nullptr, out.width, out.height};
  const std::size_t pixels = static_cast<std::size_t>(out.width) * out.height;
  out.samples.resize(pixels * count);
  if (with_alpha) out.alpha.resize(pixels);
  const bool convert = ycc && count == 3;
  std::size_t index = 0;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      if (convert) {
        // sYCC to RGB (ITU-R BT.601 full range), chroma centred on half the range.
        const auto& [yr, cbr, crr] = std::tie(readers[0], readers[1], readers[2]);
        const double luma = static_cast<double>(yr.at(x, y));
        // For 8 bits the centre is 256 / 2 = 128, so a stored 128 means no chroma.
        const double cb = static_cast<double>(cbr.at(x, y) - (cbr.max() + 1) / 2);
        const double cr = static_cast<double>(crr.at(x, y) - (crr.max() + 1) / 2);
        out.samples[index++] = to_byte(luma + 1.402 * cr, yr.max());
        out.samples[index++] = to_byte(luma - 0.344136 * cb - 0.714136 * cr, yr.max());
        out.samples[index++] = to_byte(luma + 1.772 * cb, yr.max());
      } else {
        for (const ComponentReader& reader : readers)
          out.samples[index++] = to_byte(static_cast<double>(reader.at(x, y)), reader.max());
      }
      if (with_alpha)
        out.alpha[static_cast<std::size_t>(y) * out.width + x] =
            to_byte(static_cast<double>(alpha.at(x, y)), alpha.max());
    }
  }
  return out;
}

}  // namespace vellum::redact::detail
