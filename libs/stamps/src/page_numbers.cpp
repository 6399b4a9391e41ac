// Page-number stamps: labels, their width estimate, placement and content.

#include "vellum/stamps/page_numbers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>

#include "stamp_font.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/metrics/winansi.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::stamps {
namespace {

using pdf::Object;

// The name asked for first. The resource call answers the name the page really got, and the
// content must use that one.
constexpr const char* kNumberStateName = "VCXNumGS";
constexpr float kDegreesToRadians = 0.017453292f;

bool is_top(StampAnchor anchor) {
  return anchor == StampAnchor::TopLeft || anchor == StampAnchor::TopCenter || anchor == StampAnchor::TopRight;
}

// The anchor's share of the room across (T1), of the text width left of the anchor point
// (T2) and of 0.7 em below it (T3).
struct AnchorFactors {
  float across;
  float width_left;
  float drop;
};
// Center's across share is 0 because build_stamp_content never reads it there: it takes the middle
// of the page directly, without the margin.
AnchorFactors factors(StampAnchor anchor) {
  switch (anchor) {
    case StampAnchor::TopLeft: return {0, 0, 1};
    case StampAnchor::TopCenter: return {0.5f, 0.5f, 1};
    case StampAnchor::TopRight: return {1, 1, 1};
    case StampAnchor::Center: return {0, 0.5f, 0.5f};
    case StampAnchor::BottomLeft: return {0, 0, 0};
    case StampAnchor::BottomCenter: return {0.5f, 0.5f, 0};
    case StampAnchor::BottomRight: return {1, 1, 0};
  }
  return {0.5f, 0.5f, 0};
}

// Courier lands in the default, but stamp_text_width returns before asking for its factor, since
// its characters share one width.
float font_factor(StampFont font) {
  switch (font) {
    case StampFont::HelveticaBold: return 1.05f;
    case StampFont::TimesRoman: return 0.92f;
    case StampFont::TimesBold: return 0.96f;
    default: return 1.0f;
  }
}

// The order of the tests matters: the listed letters are taken out before the range of capitals is
// tried, so "I" gives 0.28 and "M" 0.85, not 0.68.
float class_width(char32_t c) {
  static constexpr std::u32string_view kNarrow = U" !',.:;Iijl|";
  static constexpr std::u32string_view kSlim = U"()-[]frt";
  static constexpr std::u32string_view kWide = U"@MWmw";
  if (kNarrow.find(c) != std::u32string_view::npos) return 0.28f;
  if (kSlim.find(c) != std::u32string_view::npos) return 0.35f;
  if (kWide.find(c) != std::u32string_view::npos) return 0.85f;
  if (c >= U'0' && c <= U'9') return 0.556f;
  // ICU is asked only from U+00C0 up, for accented capitals such as "É"; below that the A to Z
  // range decides.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && u_isUUppercase(static_cast<UChar32>(c)))) return 0.68f;
  return 0.52f;
}

StampError stamp_error_of(doc::DocError error) {
  StampError failure;
  failure.kind = StampError::Kind::Doc;
  failure.doc = std::move(error);
  return failure;
}

std::expected<void, StampError> check_label(const std::string& label) {
  std::string missing = unencodable_stamp_chars(label);
  if (missing.empty()) return {};
  StampError failure;
  failure.kind = StampError::Kind::Unencodable;
  failure.text = std::move(missing);
  return std::unexpected(std::move(failure));
}

Object real(float value) { return Object(value); }

using Matrix = std::array<float, 6>;

}  // namespace

std::string StampError::message() const {
  switch (kind) {
    case Kind::Doc: return doc.message();
    case Kind::Unencodable:
      return "stamp text contains characters this font can't draw (" + util::quote_text(text) +
             "). Stamps use the PDF standard fonts, which cover Latin-1 only.";
    case Kind::NoPages: return "no pages selected to stamp";
    case Kind::TextTooLong:
      return "a page number's " + text + " may have at most " + util::format_uint(kMaxLabelTextChars) +
             " characters; this one has " + util::format_uint(count);
    case Kind::TooManyPages:
      return "cannot stamp " + util::format_uint(count) + " pages at once: at most " +
             util::format_uint(doc::kMaxListedPages) + " pages are supported";
    case Kind::Encode: return "failed to encode the stamp's content stream: " + text;
  }
  return text;
}

std::string format_page_label(const PageNumberLabel& label, std::uint64_t position) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Compared against max - position, so the sum itself is never formed when it would wrap: with
  // start_at = max - 1, position 1 gives max and position 2 stays at max.
  const std::uint64_t number = label.start_at > max - position ? max : label.start_at + position;
  std::string digits = util::format_uint(number);
  // 42 with digits = 6 gets four zeros, "000042". The test also guards the unsigned subtraction,
  // which would wrap for a number longer than digits.
  if (digits.size() < label.digits) digits.insert(0, label.digits - digits.size(), '0');
  return label.prefix + digits + label.suffix;
}

std::string unencodable_stamp_chars(std::string_view text) {
  auto encoded = metrics::winansi_encode(text);
  std::string out;
  if (encoded) return out;
  // On failure the encoder's error holds the characters it has no code for; they are turned back
  // into UTF-8 so the message can quote them.
  for (char32_t c : encoded.error()) util::append_utf8(out, c);
  return out;
}

// Sums em widths by code point, not by byte, then scales by the size. "Page 7" in Helvetica at 10
// points is 0.68 + 3 × 0.52 + 0.28 + 0.556 = 3.076 em, so 30.76 points; in Courier it is 6 × 0.6 ×
// 10 = 36.
float stamp_text_width(std::string_view text, StampFont font, float size) {
  float ems = 0;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = util::next_code_point(text, pos);
    ++count;
    ems += class_width(c);
  }
  if (font == StampFont::Courier) return 0.6f * static_cast<float>(count) * size;
  return ems * font_factor(font) * size;
}

std::expected<std::string, StampError> build_stamp_content(std::string_view label, const StampStyle& style,
                                                           const util::PageFrame& frame, std::string_view font_resource,
                                                           std::string_view state_resource) {
  // Placed on the page as shown, origin at its lower left; the frame takes it to user space.
  const float w = frame.width();
  const float h = frame.height();
  const float m = style.margin;
  const float theta = style.rotation_deg * kDegreesToRadians;
  const float c = std::cos(theta);
  const float s = std::sin(theta);

  float size = style.font_size;
  if (style.fit) {
    // A centred label has no edge to keep away from, so the margin takes nothing from its room.
    const float inset = style.anchor == StampAnchor::Center ? 0.0f : 2 * m;
    // The floor of 1 point keeps the room positive when the margins take up the whole page;
    // otherwise the size below could become zero or negative.
    const float avail_w = std::max(w - inset, 1.0f);
    const float avail_h = std::max(h - inset, 1.0f);
    float room = 0;
    // Level and upright text are handled apart because the general case would divide by a sine or
    // cosine close to 0.
    if (std::fabs(s) < 0.0001f) {
      room = avail_w;
    } else if (std::fabs(c) < 0.0001f) {
      room = avail_h;
    } else {
      // Text of length L at an angle spans L·|cos| across and L·|sin| up, and both must fit. At 45
      // degrees with 540 by 720 points free, the room is 540 / 0.707, about 764.
      room = std::min(avail_w / std::fabs(c), avail_h / std::fabs(s));
    }
    const float wide = stamp_text_width(label, style.font, size);
    // The estimated width grows in proportion to the size, so one scaling is enough: 600 points of
    // text in a room of 540 takes 10 points down to 9. Text is never enlarged.
    if (wide > room) size = size * room / wide;
  }
  // Measured again because the size may just have shrunk; the alignment below depends on the final
  // width.
  const float width = stamp_text_width(label, style.font, size);

  const AnchorFactors f = factors(style.anchor);
  float x = 0;
  float y = 0;
  if (style.anchor == StampAnchor::Center) {
    x = w * 0.5f;
    y = h * 0.5f;
  } else {
    // The anchor point lies on the margin line. On a page 612 wide with a margin of 36, the right
    // anchors give 540 + 36 = 576, and moving back by the full text width makes the label end
    // there.
    x = (w - 2 * m) * f.across + m;
    y = is_top(style.anchor) ? h - m : m;
  }
  // How far the text starts before the anchor point, measured along the baseline; the matrix below
  // applies it in the turned direction, so the label rotates about the anchor point.
  const float d = width * f.width_left;
  // Measured at right angles to the baseline. At 10 points a top label's baseline sits 7 points
  // under the margin line, so the text hangs below it instead of rising into the margin.
  const float drop = 0.7f * size * f.drop;

  // A text matrix of the displayed page carried to user space: the text reads upright where
  // the user sees the page.
  const Matrix tm = frame.user_matrix_of({c, s, -s, c, x - c * d + s * drop, y - s * d - c * drop});

  auto encoded = metrics::winansi_encode(label);
  std::string bytes = encoded ? *encoded : std::string();
  // Held to range here as well, because a StampStyle can be filled in without going through
  // build_stamp_style.
  const auto colour = [&](std::size_t i) { return real(std::clamp(style.color[i], 0.0f, 1.0f)); };
  // q and Q confine the opacity, colour and font to the stamp. Tm has to come after BT, which
  // resets the text matrix, and Tf before Tj, which needs a font.
  const std::vector<pdf::ContentOperation> operations = {
      pdf::op("q"),
      pdf::op("gs", {Object::name(state_resource)}),
      pdf::op("rg", {colour(0), colour(1), colour(2)}),
      pdf::op("BT"),
      pdf::op("Tf", {Object::name(font_resource), real(size)}),
      pdf::op("Tm", {real(tm[0]), real(tm[1]), real(tm[2]), real(tm[3]), real(tm[4]), real(tm[5])}),
      pdf::op("Tj", {Object::literal(bytes)}),
      pdf::op("ET"),
      pdf::op("Q"),
  };
  const pdf::Bytes content = pdf::encode_content(operations);
  return std::string(content.begin(), content.end());
}

std::expected<std::size_t, StampError> stamp_page_numbers(doc::DocModel& model, std::span<const std::uint32_t> pages,
                                                          const PageNumberLabel& label, const StampStyle& style) {
  // The lengths first: every page stamped draws the label.
  for (const auto& [part, text] : {std::pair{"prefix", &label.prefix}, std::pair{"suffix", &label.suffix}}) {
    // Counts characters, not bytes, so "é" counts as one.
    if (const std::size_t chars = util::count_code_points(*text); chars > kMaxLabelTextChars)
      return std::unexpected(StampError{.kind = StampError::Kind::TextTooLong, .text = part, .count = chars});
  }
  if (pages.size() > doc::kMaxListedPages)
    return std::unexpected(StampError{.kind = StampError::Kind::TooManyPages, .count = pages.size()});
  // Only the number changes from page to page, so the first and the last labels settle all.
  if (auto checked = check_label(format_page_label(label, 0)); !checked) return std::unexpected(checked.error());
  // The max keeps an empty selection from wrapping 0 - 1; the last position is then 0, the same
  // label as the first.
  const std::uint64_t last = std::max<std::uint64_t>(pages.size(), 1) - 1;
  if (auto checked = check_label(format_page_label(label, last)); !checked) return std::unexpected(checked.error());
  if (pages.empty()) return std::unexpected(StampError{.kind = StampError::Kind::NoPages});

  // One state object serves all the pages; ca sets the alpha of fills and CA that of strokes.
  pdf::Dictionary state;
  const float opacity = std::clamp(style.opacity, 0.0f, 1.0f);
  state.set("Type", Object::name("ExtGState"));
  state.set("ca", real(opacity));
  state.set("CA", real(opacity));
  const doc::ObjectRef state_ref = doc::doc_add_object(model, Object(std::move(state)));

  // Kept outside the loop so that a font made for one page is reused by the later ones.
  detail::StampFonts fonts(stamp_font_base_name(style.font));
  std::size_t stamped = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::uint32_t page = pages[i];
    // The number follows the position in the list, not the page index: pages 4 and 9 with start_at
    // 1 get 1 and 2.
    const std::string text = format_page_label(label, i);
    if (auto checked = check_label(text); !checked) return std::unexpected(checked.error());
    auto font = fonts.resource_for(model, page);
    if (!font) return std::unexpected(stamp_error_of(font.error()));
    // The name is asked for on each page because it can differ between pages when VCXNumGS is
    // already taken on one of them.
    auto state_name = doc::doc_add_page_resource(model, page, "ExtGState", kNumberStateName, state_ref);
    if (!state_name) return std::unexpected(stamp_error_of(state_name.error()));
    auto frame = doc::page_frame(model, page);
    if (!frame) return std::unexpected(stamp_error_of(frame.error()));
    auto content = build_stamp_content(text, style, *frame, *font, *state_name);
    if (!content) return std::unexpected(content.error());
    // Only a view of content, which must therefore outlive the overlay call below.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
    if (auto drawn = doc::doc_overlay_page_content(model, page, bytes); !drawn)
      return std::unexpected(stamp_error_of(drawn.error()));
    ++stamped;
  }
  return stamped;
}

}  // namespace vellum::stamps
