// Tiled watermarks: checks, bands, cell geometry, the logo image and each page's content.

#include "vellum/stamps/watermark.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "stamp_font.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/metrics/winansi.hpp"
#include "vellum/pdf/compression.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/page_frame.hpp"
#include "vellum/util/sizes.hpp"
#include "vellum/util/text.hpp"

namespace vellum::stamps {
namespace {

using pdf::Object;

// Names asked for first; the page may give others when these are taken, and the content uses the
// names given.
constexpr const char* kWatermarkStateName = "VCXWmGs";
constexpr const char* kLogoName = "VCXWmLogo";

WatermarkError failure(WatermarkError::Kind kind) {
  WatermarkError error;
  error.kind = kind;
  return error;
}

WatermarkError watermark_error_of(doc::DocError error) {
  WatermarkError made = failure(WatermarkError::Kind::Doc);
  made.doc = std::move(error);
  return made;
}

// Every watermark number: two decimals as the value stands, not trimmed.
std::string num(float value) { return util::format_fixed(value, 2); }

// A resource name as content names it.
std::string name_token(std::string_view name) { return pdf::serialize_object(Object::name(name)); }

// The text as the bytes of a literal string: each character's WinAnsiEncoding byte, "?" for a
// character without one, and ( ) \ escaped.
std::string escaped_text(std::string_view text) {
  // Characters are encoded one at a time so that one without a code turns into a single "?" and
  // the rest of the text survives.
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // Called only to move pos past the character; the bytes between start and pos are that
    // character.
    util::next_code_point(text, pos);
    auto encoded = metrics::winansi_encode(text.substr(start, pos - start));
    const char byte = encoded && encoded->size() == 1 ? (*encoded)[0] : '?';
    // Unescaped, a parenthesis or backslash could end or alter the literal string: "a(b" is
    // written as a\(b.
    if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
    out += byte;
  }
  return out;
}

// 16% of the page width, so a page 612 wide gets cells of 97.92 points. The floor of 40 takes over
// on pages narrower than 250.
float cell_width(float page_width) { return std::max(0.16f * page_width, 40.0f); }
// Half the cell's width, 48.96 for 97.92, but at least 24: the narrowest cell, 40 wide, is 24 high
// and not 20.
float cell_height(float width) { return std::max(width * 0.5f, 24.0f); }

// A count of cells along a band: at least one, also when the quotient is not a number, and
// held below 2^32 (a page that long is refused before its cells are drawn).
std::uint64_t cells_along(float length, float pitch) {
  // Rounded up so that the band is covered to its far end, even if the last cell runs over it: 612
  // / 146.88 is 4.17, which gives 5 columns.
  const float count = std::ceil(length / pitch);
  // Written as a negation so that NaN, which fails every comparison, also gives 1.
  if (!(count >= 1)) return 1;
  // Converting a float too large for the integer type is undefined, so large and infinite counts
  // are cut off before the cast.
  if (!(count < 4294967296.0f)) return std::uint64_t{1} << 32;
  return static_cast<std::uint64_t>(count);
}

// A cell's size and the distance from one cell to the next on a page width points wide.
struct CellPitch {
  float cw = 0;
  float ch = 0;
  float gap_x = 0;
  float gap_y = 0;
  float pitch_x = 0;
  float pitch_y = 0;
};

// Density changes only the gaps, never the cell's size. For a cell 97.92 wide, density 1 gives a
// gap of 48.96 and a pitch of 146.88; density 3 gives 16.32 and 114.24.
CellPitch cell_pitch(const WatermarkSpec& spec, float page_width) {
  CellPitch p;
  p.cw = cell_width(page_width);
  p.ch = cell_height(p.cw);
  // Density is held to its range here; stamp_watermark does not refuse a value outside it.
  const float density = std::clamp(spec.density, 0.15f, 3.0f);
  p.gap_x = p.cw * 0.5f / density;
  p.gap_y = p.ch * 0.5f / density;
  p.pitch_x = p.cw + p.gap_x;
  p.pitch_y = p.ch + p.gap_y;
  return p;
}

// The cells the grid draws on a page shown width × height points (at most 2^64 - 1).
std::uint64_t grid_cells(const WatermarkSpec& spec, float width, float height) {
  // Uses the same pitch, bands and rounding as page_content, so that the count matches the cells
  // drawn there. A change to one layout has to be made in both.
  const CellPitch p = cell_pitch(spec, width);
  std::uint64_t total = 0;
  for (const WatermarkBand& band : watermark_bands(spec.location, width, height)) {
    const std::uint64_t cells = cells_along(band.width, p.pitch_x) * cells_along(band.height, p.pitch_y);
    // The sum over the bands stops at the largest value instead of wrapping.
    total = cells > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + cells;
  }
  return total;
}

// The resource names one page gave, filled in by stamp_watermark and written into that page's
// content by page_content.
struct PageNames {
  std::string state;
  std::string font;  // empty without text
  std::string logo;  // empty without a logo
};

// The turn part of a cell's "cm": the frame's quarter turn, each entry 0, 1 or -1.
std::string turn_of(const util::PageFrame& frame) {
  // Only the first four entries are used; the matrix's translation is left out because
  // page_content places each cell by its own converted centre.
  const std::array<float, 6> m = frame.user_matrix();
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) out += util::format_int(std::lround(m[i])) + " ";
  return out;
}

// The grid is laid out on the page as shown (its visible box, turned by its rotation); each
// cell's "cm" carries it to user space, so the cells cover what the user sees and read upright.
std::string page_content(const WatermarkSpec& spec, bool has_text, const util::PageFrame& frame,
                         const PageNames& names) {
  const float w = frame.width();
  const float h = frame.height();
  // The names are bound by position, so their order must follow the order of CellPitch's members.
  const auto [cw, ch, gap_x, gap_y, pitch_x, pitch_y] = cell_pitch(spec, w);

  std::string logo_block;
  // With text, the logo gets the upper 60% of the cell and the text the rest; alone it has the
  // whole cell.
  const float box_h = has_text ? 0.6f * ch : ch;
  if (spec.logo) {
    const auto lw = static_cast<float>(spec.logo->width);
    const auto lh = static_cast<float>(spec.logo->height);
    // The smaller ratio keeps the logo's proportions and fits both sides. A 200 by 100 logo above
    // text in a cell of 97.92 by 48.96 has a box 29.38 high, so the scale is 0.294 and the logo is
    // drawn 58.75 by 29.38.
    const float scale = std::min(cw / lw, box_h / lh);
    const float dw = lw * scale;
    const float dh = lh * scale;
    // Cell coordinates have their origin at the centre with y upward, so the logo starts half its
    // width to the left.
    const float lx = -dw * 0.5f;
    // Centres the logo in a box that hangs from the cell's top edge at ch / 2. In the example
    // above this is 24.48 - 29.38 = -4.90.
    const float ly = ch * 0.5f - (box_h + dh) * 0.5f;
    // An image is painted into a unit square, so the matrix carries its drawn size. The inner q
    // and Q keep that scaling away from the text that follows.
    logo_block = "q\n" + num(dw) + " 0 0 " + num(dh) + " " + num(lx) + " " + num(ly) + " cm\n" +
                 name_token(names.logo) + " Do\nQ\n";
  }
  std::string text_block;
  if (has_text) {
    const auto n = static_cast<float>(util::count_code_points(spec.text));
    const float above = spec.logo ? box_h : 0.0f;
    // The smaller of 70% of the free height and a size at which the text fills about 85% of the
    // cell's width, taking half an em a character. "DRAFT" alone in a cell of 97.92 by 48.96 gets
    // min(34.27, 33.29) = 33.29. The scale is applied after the floor of 10, so it can take the
    // text below 10 points or beyond the cell.
    const float size = std::max(std::min((ch - above) * 0.7f, cw / std::max(n, 1.0f) * 1.7f), 10.0f) * spec.text_scale;
    // The outline is an eighth of the size, about 4.16 points for a size of 33.29, and never
    // thinner than 2.
    const float line = std::max(size * 0.125f, 2.0f);
    // Half the estimated text width to the left of the centre, again with half an em a character:
    // 5 characters at 33.29 start at -41.62.
    const float tx = size * 0.5f * -n * 0.5f;
    // The middle of the space left for the text, lowered by 0.35 of the size because text is
    // placed by its baseline. Without a logo that middle is 0, so a size of 33.29 gives -11.65.
    const float ty = ch * 0.5f - above + (ch - above) * -0.5f + size * -0.35f;
    // Rendering mode 2 fills each glyph and then strokes it, which is why line width, stroke
    // colour and fill colour are all set first. Nothing is restored here; the Q that closes the
    // cell does it.
    text_block = num(line) + " w\n0 0 0 RG\n1 1 1 rg\nBT\n" + name_token(names.font) + " " + num(size) + " Tf\n2 Tr\n" +
                 num(tx) + " " + num(ty) + " Td\n(" + escaped_text(spec.text) + ") Tj\nET\n";
  }
  std::string turn;
  // Written after the cell's own matrix, so each cell turns counter-clockwise about its centre and
  // the grid itself stays straight.
  if (spec.orientation_deg == 45) {
    const float c = std::cos(45.0f * 0.017453292f);
    const float s = std::sin(45.0f * 0.017453292f);
    turn = num(c) + " " + num(s) + " " + num(-s) + " " + num(c) + " 0 0 cm\n";
  }

  // The same for each cell of the page, so it is built once, like the logo, text and turn blocks.
  const std::string cell_turn = turn_of(frame);
  // One outer q and Q hold the graphics state for the whole grid, so the opacity is set once and
  // does not reach other content.
  std::string out = "q\n" + name_token(names.state) + " gs\n";
  for (const WatermarkBand& band : watermark_bands(spec.location, w, h)) {
    const std::uint64_t columns = cells_along(band.width, pitch_x);
    const std::uint64_t rows = cells_along(band.height, pitch_y);
    for (std::uint64_t r = 0; r < rows; ++r) {
      for (std::uint64_t k = 0; k < columns; ++k) {
        // Half a gap comes before the first cell. With a cell of 97.92 and a gap of 48.96 the
        // centres lie at 73.44, 220.32 and so on.
        const float cx = band.x + gap_x * 0.5f + cw * 0.5f + static_cast<float>(k) * pitch_x;
        // Bands are measured down from the top and the shown page up from the bottom, hence the
        // subtraction from h.
        const float cy = h - (band.y + gap_y * 0.5f + ch * 0.5f + static_cast<float>(r) * pitch_y);
        const util::Point centre = frame.to_user(util::Point{cx, cy});
        // Each cell has its own q and Q because cm multiplies onto the current matrix; without
        // them every cell would be placed relative to the one before.
        out += "q\n" + cell_turn + num(centre.x) + " " + num(centre.y) + " cm\n";
        out += turn;
        out += logo_block;
        out += text_block;
        out += "Q\n";
      }
    }
  }
  out += "Q\n";
  return out;
}

// The data must hold width × height samples of 8 bits, one byte each for DeviceGray and three for
// DeviceRGB; the caller sees to that.
pdf::Stream image_stream(std::uint32_t width, std::uint32_t height, const char* color_space,
                         std::vector<std::uint8_t> data) {
  pdf::Stream stream;
  stream.dict.set("Type", Object::name("XObject"));
  stream.dict.set("Subtype", Object::name("Image"));
  stream.dict.set("Width", Object(static_cast<std::int64_t>(width)));
  stream.dict.set("Height", Object(static_cast<std::int64_t>(height)));
  stream.dict.set("ColorSpace", Object::name(color_space));
  stream.dict.set("BitsPerComponent", Object(8));
  stream.dict.set("Length", Object(static_cast<std::int64_t>(data.size())));
  stream.set_bytes(std::move(data));
  // Has to follow set_bytes, as it works on the bytes the stream already holds.
  pdf::deflate_stream(stream);
  return stream;
}

// LogoSize when the buffer is not width × height × 4 bytes, or that is 0.
std::optional<WatermarkError> logo_size_error(const WatermarkLogo& logo) {
  // Nothing comes back when the byte count does not fit in 64 bits, and 0 when a side is 0; both
  // are refused. A 10 by 10 logo needs exactly 400 bytes, so a longer buffer is refused as well as
  // a shorter one.
  const std::optional<std::uint64_t> needed = util::rgba_byte_count(logo.width, logo.height);
  if (needed && *needed != 0 && logo.rgba.size() == *needed) return std::nullopt;
  WatermarkError error = failure(WatermarkError::Kind::LogoSize);
  error.length = logo.rgba.size();
  error.width = logo.width;
  error.height = logo.height;
  error.needed = needed;
  return error;
}

}  // namespace

std::string WatermarkError::message() const {
  switch (kind) {
    case Kind::Doc: return doc.message();
    case Kind::NothingToDraw: return "a watermark needs text, a logo, or both";
    case Kind::TextTooLong:
      return "a watermark's text may have at most " + util::format_uint(kMaxWatermarkTextChars) +
             " characters; this one has " + util::format_uint(length);
    case Kind::TooManyPages:
      return "cannot mark " + util::format_uint(length) + " pages at once: at most " +
             util::format_uint(doc::kMaxListedPages) + " pages are supported";
    case Kind::BadOpacity: return "opacity must be within 0..=1, got " + util::format_display_f32(value);
    case Kind::BadOrientation: return "orientation must be 0 or 45 degrees, got " + util::format_uint(orientation);
    case Kind::BadTextScale:
      return "text scale must be a positive finite number, got " + util::format_display_f32(value);
    case Kind::PageTooLarge:
      return "page " + util::format_uint(length) + " is too large for a watermark: it would repeat " +
             util::format_uint(needed.value_or(0)) + " times, at most " + util::format_uint(kMaxWatermarkCells) +
             " times on a page are supported";
    case Kind::UnknownLocation:
      return "unknown watermark location " + util::quote_text(text) + " (expected top, bottom, top-bottom or full)";
    case Kind::LogoSize:
      return "logo buffer is " + util::format_uint(length) + " bytes but " + util::format_uint(width) + "x" +
             util::format_uint(height) + " RGBA needs " +
             (needed ? util::format_uint(*needed)
                     : "more than " + util::format_uint(std::numeric_limits<std::uint64_t>::max()));
  }
  return text;
}

std::expected<WatermarkLocation, WatermarkError> parse_watermark_location(std::string_view text) {
  if (text == "top") return WatermarkLocation::Top;
  if (text == "bottom") return WatermarkLocation::Bottom;
  if (text == "top-bottom") return WatermarkLocation::TopBottom;
  if (text == "full") return WatermarkLocation::Full;
  WatermarkError error = failure(WatermarkError::Kind::UnknownLocation);
  error.text = std::string(text);
  return std::unexpected(std::move(error));
}

std::vector<WatermarkBand> watermark_bands(WatermarkLocation location, float width, float height) {
  // The strip is as high as one cell and the pitch is larger than that, so a strip holds a single
  // row.
  const float strip = cell_height(cell_width(width));
  switch (location) {
    case WatermarkLocation::Full: return {{0, 0, width, height}};
    case WatermarkLocation::Top: return {{0, 0, width, std::min(strip, height)}};
    case WatermarkLocation::Bottom: {
      // A page lower than the strip is covered whole, and y does not go below 0.
      const float t = std::min(strip, height);
      return {{0, height - t, width, t}};
    }
    case WatermarkLocation::TopBottom: {
      // Half the height, rounded down, keeps the two strips from overlapping: a page 61 high gets
      // at most 30 for each.
      const float t = std::min(strip, std::floor(0.5f * height));
      return {{0, 0, width, t}, {0, height - t, width, t}};
    }
  }
  return {{0, 0, width, height}};
}

std::expected<doc::ObjectRef, WatermarkError> build_logo_xobject(doc::DocModel& model, const WatermarkLogo& logo) {
  // Must come before the split: the loop relies on the buffer holding whole pixels that match the
  // image's width and height.
  if (auto refused = logo_size_error(logo)) return std::unexpected(std::move(*refused));
  const std::size_t pixels = logo.rgba.size() / 4;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> alpha;
  rgb.reserve(pixels * 3);
  alpha.reserve(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Three colour bytes go to the image and the fourth to the mask: pixel 2 gives bytes 8 to 10
    // and byte 11.
    rgb.insert(rgb.end(), logo.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4),
               logo.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4 + 3));
    alpha.push_back(logo.rgba[i * 4 + 3]);
  }
  // The mask is added first because the image's dictionary has to name its reference.
  const doc::ObjectRef mask =
      doc::doc_add_object(model, Object(image_stream(logo.width, logo.height, "DeviceGray", std::move(alpha))));
  pdf::Stream image = image_stream(logo.width, logo.height, "DeviceRGB", std::move(rgb));
  image.dict.set("SMask", Object(mask));
  return doc::doc_add_object(model, Object(std::move(image)));
}

// Works in two passes: settings, logo size and each page's grid are checked first, and only then
// are the shared objects added and the pages drawn. A new check belongs before the graphics state
// is added.
std::expected<void, WatermarkError> stamp_watermark(doc::DocModel& model, const WatermarkSpec& spec) {
  // The lengths first: every cell of every page draws the text.
  if (const std::size_t chars = util::count_code_points(spec.text); chars > kMaxWatermarkTextChars) {
    WatermarkError error = failure(WatermarkError::Kind::TextTooLong);
    error.length = chars;
    return std::unexpected(std::move(error));
  }
  if (spec.pages && spec.pages->size() > doc::kMaxListedPages) {
    WatermarkError error = failure(WatermarkError::Kind::TooManyPages);
    error.length = spec.pages->size();
    return std::unexpected(std::move(error));
  }
  // Text of blanks alone counts as no text, so with a logo only the logo is drawn, in the full
  // cell.
  const bool has_text = !util::is_blank(spec.text);
  if (!spec.logo && !has_text) return std::unexpected(failure(WatermarkError::Kind::NothingToDraw));
  // Stated as what is allowed and then negated, so that NaN is refused too.
  if (!(spec.opacity >= 0 && spec.opacity <= 1)) {
    WatermarkError error = failure(WatermarkError::Kind::BadOpacity);
    error.value = spec.opacity;
    return std::unexpected(std::move(error));
  }
  if (spec.orientation_deg != 0 && spec.orientation_deg != 45) {
    WatermarkError error = failure(WatermarkError::Kind::BadOrientation);
    error.orientation = spec.orientation_deg;
    return std::unexpected(std::move(error));
  }
  // The first test refuses zero, negative values and NaN; infinity passes it and needs the second.
  if (!(spec.text_scale > 0) || !std::isfinite(spec.text_scale)) {
    WatermarkError error = failure(WatermarkError::Kind::BadTextScale);
    error.value = spec.text_scale;
    return std::unexpected(std::move(error));
  }
  // Read even when a page list is given, so a document whose pages cannot be counted ends the call
  // here.
  auto count = doc::doc_page_count(model);
  if (!count) return std::unexpected(watermark_error_of(count.error()));
  std::vector<std::uint32_t> pages;
  if (spec.pages) {
    pages = *spec.pages;
  } else {
    for (std::uint32_t i = 0; i < *count; ++i) pages.push_back(i);
  }
  // The logo's size is checked before anything is added to the document.
  if (spec.logo)
    if (auto refused = logo_size_error(*spec.logo)) return std::unexpected(std::move(*refused));
  // So is each page's grid: a page of absurd size (a box read from a damaged file) would take
  // more cells than any page shows, each a copy of the content.
  for (std::uint32_t page : pages) {
    auto frame = doc::page_frame(model, page);
    if (!frame) continue;  // answered below
    if (const std::uint64_t cells = grid_cells(spec, frame->width(), frame->height()); cells > kMaxWatermarkCells) {
      WatermarkError error = failure(WatermarkError::Kind::PageTooLarge);
      // Page indexes start at 0, while the message counts from 1.
      error.length = static_cast<std::uint64_t>(page) + 1;
      error.needed = cells;
      return std::unexpected(std::move(error));
    }
  }

  // One graphics state object is shared by all pages. Both alphas are needed because the text is
  // filled and stroked.
  pdf::Dictionary state;
  state.set("Type", Object::name("ExtGState"));
  state.set("ca", Object(spec.opacity));
  state.set("CA", Object(spec.opacity));
  const doc::ObjectRef state_ref = doc::doc_add_object(model, Object(std::move(state)));
  // The logo is added to the document once, and each page refers to the same image.
  std::optional<doc::ObjectRef> logo_ref;
  if (spec.logo) {
    auto built = build_logo_xobject(model, *spec.logo);
    if (!built) return std::unexpected(built.error());
    logo_ref = *built;
  }

  // The font object, if one is needed at all, is made at the first page without a suitable font
  // and shared from there on.
  detail::StampFonts fonts("Helvetica");
  for (std::uint32_t page : pages) {
    auto frame = doc::page_frame(model, page);
    if (!frame) return std::unexpected(watermark_error_of(frame.error()));
    // The names have to be known before the content is built, so the resources are entered first
    // and the overlay comes last.
    PageNames names;
    auto state_name = doc::doc_add_page_resource(model, page, "ExtGState", kWatermarkStateName, state_ref);
    if (!state_name) return std::unexpected(watermark_error_of(state_name.error()));
    names.state = std::move(*state_name);
    // Without text the page gets no font entry, and names.font stays empty because page_content
    // does not read it.
    if (has_text) {
      auto font = fonts.resource_for(model, page);
      if (!font) return std::unexpected(watermark_error_of(font.error()));
      names.font = std::move(*font);
    }
    if (logo_ref) {
      auto logo_name = doc::doc_add_page_resource(model, page, "XObject", kLogoName, *logo_ref);
      if (!logo_name) return std::unexpected(watermark_error_of(logo_name.error()));
      names.logo = std::move(*logo_name);
    }
    const std::string content = page_content(spec, has_text, *frame, names);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    if (auto drawn = doc::doc_overlay_page_content(model, page, bytes); !drawn)
      return std::unexpected(watermark_error_of(drawn.error()));
  }
  return {};
}

}  // namespace vellum::stamps
