/*
 * Reads XFDF bytes into annotation records. pugixml builds the tree, parse_xfdf walks it with its
 * own stack, and a Reader receives start, text and end events and gathers the records. Text and
 * gestures go to the most recently accepted record, so events must arrive in document order.
 * Unreadable attribute values fall back to defaults or drop their annotation, while broken XML,
 * bad text and exceeded limits fail the whole import.
 */
#include <charconv>
#include <cmath>
#include <string>

#include <pugixml.hpp>

#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"
#include "vellum/util/xml_escape.hpp"
#include "vellum/xfdf/import.hpp"

namespace vellum::xfdf {

namespace {

// pugixml builds the tree; escapes are left in the text (no parse_escapes) so this reader decides
// what a reference means, and no document type declaration is read at all.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_eol;

// The messages shift the limits right by 20 bits, so a limit of one and a half MiB would be
// reported as 1.
static_assert(kMaxXfdfAttributeBytes % (std::size_t{1} << 20) == 0, "the messages say the limit in MiB");
static_assert(kMaxXfdfTextBytes % (std::size_t{1} << 20) == 0, "the messages say the limit in MiB");

const std::string_view kNoRoot = "no <xfdf> root element — is this an FDF or a plain XML file?";

std::string valid_utf8(std::string_view bytes) {
  if (util::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // next_code_point moves pos forward itself, which is why the loop has no step of its own.
  for (std::size_t pos = 0; pos < bytes.size();) util::append_utf8(out, util::next_code_point(bytes, pos));
  return out;
}

// The part of a name after its first ":", with bad bytes replaced.
std::string local_name(std::string_view name) {
  // Prefixes are ignored rather than bound to a namespace: "x:xfdf" and "xfdf" compare equal, and
  // "a:b:c" becomes "b:c".
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return valid_utf8(name);
}

// The character a reference's name ("amp", "#233", "#xE9") stands for; nothing for an entity
// this reader does not know or a number that names no character.
std::optional<char32_t> reference_char(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  int base = 10;
  // Only a lower-case x selects hexadecimal. "#X41" stays in base 10 and fails at the X.
  if (name.starts_with('x')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (name.empty()) return std::nullopt;
  std::uint32_t code = 0;
  const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), code, base);
  // The whole name must be digits and fit 32 bits, so "#12z" is refused, as is a number XML does
  // not allow as a character.
  if (ec != std::errc{} || ptr != name.data() + name.size() || !util::is_xml_char(code)) return std::nullopt;
  return static_cast<char32_t>(code);
}

// An attribute value with its references replaced, or nothing when one cannot be.
std::optional<std::string> unescaped(std::string_view raw) {
  std::string out;
  std::size_t pos = 0;
  // Each round copies the plain run up to the next "&" and then one reference. "A &amp; B" appends
  // "A ", then "&", and the last round appends " B".
  while (pos < raw.size()) {
    const std::size_t amp = raw.find('&', pos);
    out += raw.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    if (amp == std::string_view::npos) break;
    const std::size_t semi = raw.find(';', amp);
    // A bare "&" with no later ";" makes the whole value unreadable, not just its tail.
    if (semi == std::string_view::npos) return std::nullopt;
    auto c = reference_char(raw.substr(amp + 1, semi - amp - 1));
    if (!c) return std::nullopt;
    util::append_utf8(out, *c);
    pos = semi + 1;
  }
  return valid_utf8(out);
}

// The value of the first attribute with the wanted local name.
std::optional<std::string> xfdf_attribute(const pugi::xml_node& element, std::string_view name) {
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    // The first match decides, even if its value cannot be unescaped. Callers get the same empty
    // result for a missing attribute and an unreadable one.
    if (local_name(attribute.name()) == name) return unescaped(attribute.value());
  }
  return std::nullopt;
}

// Accepts digits with an optional plus sign and surrounding white space, so " +3 " is 3. Trailing
// text, a minus sign or a value above 4294967295 gives nothing, which the caller turns into
// kUnreadablePage.
std::optional<std::uint32_t> page_of(std::string_view text) {
  text = util::trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t page = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return page;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes six hex digits with or without "#"; another length or one bad digit makes the whole color
// black instead of spoiling one component. "#FF8000" gives 1, 128/255 and 0, the middle one from 8
// * 16 + 0.
std::array<float, 3> color_of(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return {0, 0, 0};
  std::array<float, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return {0, 0, 0};
    out[i] = static_cast<float>(high * 16 + low) / 255.0f;
  }
  return out;
}

// A number of the decimal grammar (sign, fraction, exponent), the nearest float; nothing for
// other text and for values that are not finite, which would misplace or hide what they describe.
std::optional<float> finite_number(std::string_view text) {
  // std::from_chars does not accept a leading plus, so it is removed here. The second sign is
  // checked because "+-1" would otherwise be read as -1.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ptr != text.data() + text.size()) return std::nullopt;
  // One error code stands for both overflow and underflow, so the text is read again as a double.
  // Float overflow starts near 3.4e38 and underflow lies far below 1, so 1.0 separates them:
  // "1e-60" gives 0 and "1e60" gives nothing.
  if (ec == std::errc::result_out_of_range) {
    // Too small for a float reads as zero; too large is no finite number.
    auto wide = util::parse_f64(text);
    if (!wide || std::fabs(*wide) >= 1.0) return std::nullopt;
    return text.starts_with('-') ? -0.0f : 0.0f;
  }
  // The general format also accepts the words "inf" and "nan", so a successful parse can still be
  // no finite number.
  if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Out-of-range values are clamped, "1.5" to 1 and "-0.2" to 0. Only unreadable text gives nothing,
// and the caller then uses 1.
std::optional<float> opacity_of(std::string_view text) {
  auto value = finite_number(util::trim_white_space(text));
  if (!value) return std::nullopt;
  return std::fmin(1.0f, std::fmax(0.0f, *value));
}

// Eight consecutive numbers make one quad. Twelve numbers give one quad and the last four are
// dropped.
std::vector<Quad> quads_of(const std::vector<float>& numbers) {
  std::vector<Quad> quads;
  for (std::size_t i = 0; i + 8 <= numbers.size(); i += 8) {
    Quad q{};
    std::copy_n(numbers.begin() + static_cast<std::ptrdiff_t>(i), 8, q.begin());
    quads.push_back(q);
  }
  return quads;
}

// Offsets count bytes from the start of the buffer given to pugixml, which begins after a UTF-8
// byte order mark if the file has one.
std::string offset_text(std::ptrdiff_t offset) { return " at offset " + util::format_int(offset); }

// The reader's fault in the words of its kind.
std::string fault_text(const pugi::xml_parse_result& result) {
  std::string prefix;
  switch (result.status) {
    case pugi::status_file_not_found:
    case pugi::status_io_error:
    case pugi::status_out_of_memory:
    case pugi::status_internal_error: prefix = "I/O error: "; break;
    case pugi::status_bad_attribute: prefix = "error while parsing attribute: "; break;
    case pugi::status_end_element_mismatch:
    case pugi::status_append_invalid_root:
    case pugi::status_no_document_element: prefix = "ill-formed document: "; break;
    default: prefix = "syntax error: "; break;
  }
  return prefix + result.description() + offset_text(result.offset);
}

// The reader's state for one file: the records accepted so far and three flags, none tied to
// the element nesting.
class Reader {
 public:
  // Called for an element before its children. Names are compared without their prefix, and an
  // element that matches nothing is ignored, though its children are still visited.
  std::expected<void, XfdfError> start(const pugi::xml_node& element) {
    const std::string name = local_name(element.name());
    if (name == "xfdf") {
      root_ = true;
    } else if (name == "contents" || name == "contents-richtext") {
      // Both element names feed the one contents field, so if an annotation has both, their texts
      // are joined in document order.
      contents_ = true;
    } else if (name == "gesture") {
      gesture_ = true;
      // The byte limit applies to each gesture element on its own, unlike the point count, which
      // runs over the whole file.
      gesture_bytes_ = 0;
      // The entry is added even if no point follows, so an empty gesture element is kept as an
      // empty gesture.
      if (!records_.empty()) records_.back().ink.emplace_back();
    } else if (is_xfdf_kind(name)) {
      return annotation(element, name);
    }
    return {};
  }
  // Must run after the element's children, since clearing a flag earlier would make their text be
  // ignored.
  void end(const pugi::xml_node& element) {
    const std::string name = local_name(element.name());
    if (name == "gesture") gesture_ = false;
    if (name == "contents" || name == "contents-richtext") contents_ = false;
  }
  // A text node: its runs of plain text and its references, in order.
  std::expected<void, XfdfError> text(const pugi::xml_node& node) {
    const std::string_view raw = node.value();
    std::size_t pos = 0;
    while (pos < raw.size()) {
      const std::size_t amp = raw.find('&', pos);
      const std::string_view plain =
          raw.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
      if (!plain.empty()) {
        if (auto ok = plain_text(plain, node); !ok) return ok;
      }
      if (amp == std::string_view::npos) break;
      const std::size_t semi = raw.find(';', amp);
      // In text this fails the whole file, whereas in an attribute the same mistake only makes
      // that value unreadable.
      if (semi == std::string_view::npos) {
        return std::unexpected(
            XfdfError::parse("syntax error: unterminated reference" + offset_text(node.offset_debug())));
      }
      if (auto ok = reference(raw.substr(amp + 1, semi - amp - 1)); !ok) return ok;
      pos = semi + 1;
    }
    return {};
  }
  // Moves the records out, so it is the last call on a Reader. Without an xfdf element the file is
  // refused, even if annotations were gathered.
  std::expected<std::vector<XfdfAnnotation>, XfdfError> finish() {
    if (!root_) return std::unexpected(XfdfError::parse(std::string(kNoRoot)));
    return std::move(records_);
  }

 private:
  std::expected<void, XfdfError> annotation(const pugi::xml_node& element, const std::string& name) {
    if (auto refused = oversized_attribute(element)) return std::unexpected(std::move(*refused));
    auto rect_text = xfdf_attribute(element, "rect");
    // An annotation without a usable rect is skipped silently and the import goes on. Unreadable
    // pieces are left out before counting, so "1,x,2,3,4" still has its four numbers.
    if (!rect_text) return {};
    const std::vector<float> rect = parse_xfdf_numbers(*rect_text);
    if (rect.size() != 4) return {};
    // Tested before the append, so exactly kMaxXfdfAnnotations records are accepted and the next
    // usable one is refused. Annotations skipped for their rect do not count.
    if (records_.size() == kMaxXfdfAnnotations) {
      return std::unexpected(XfdfError::too_large("an XFDF import takes at most " +
                                                  util::format_uint(kMaxXfdfAnnotations) +
                                                  " annotations; this file has more"));
    }
    XfdfAnnotation a;
    a.kind = name;
    a.rect = {rect[0], rect[1], rect[2], rect[3]};
    // A missing attribute keeps the record's own default, while an unreadable page is marked with
    // kUnreadablePage so the two stay distinct.
    if (auto page = xfdf_attribute(element, "page")) a.page = page_of(*page).value_or(kUnreadablePage);
    if (auto color = xfdf_attribute(element, "color")) a.color = color_of(*color);
    if (auto opacity = xfdf_attribute(element, "opacity")) a.opacity = opacity_of(*opacity).value_or(1.0f);
    a.title = xfdf_attribute(element, "title");
    if (auto coords = xfdf_attribute(element, "coords")) a.coords = quads_of(parse_xfdf_numbers(*coords));
    records_.push_back(std::move(a));
    return {};
  }
  // Checked before any value is read: a long number list becomes several times its length in
  // memory, and every quad more work for the builder.
  static std::optional<XfdfError> oversized_attribute(const pugi::xml_node& element) {
    for (const pugi::xml_attribute& attribute : element.attributes()) {
      // Measures the raw value, before references are replaced. Attributes this reader does not
      // use are measured too.
      const std::size_t length = std::char_traits<char>::length(attribute.value());
      if (length <= kMaxXfdfAttributeBytes) continue;
      return XfdfError::too_large("an XFDF attribute may hold at most " +
                                  util::format_uint(kMaxXfdfAttributeBytes >> 20) + " MiB; this file's " +
                                  local_name(attribute.name()) + " attribute holds " + util::format_uint(length) +
                                  " bytes");
    }
    return std::nullopt;
  }
  std::expected<void, XfdfError> plain_text(std::string_view text, const pugi::xml_node& node) {
    // Comes before the flags are looked at, so a bad byte fails the file even in text that would
    // be ignored. Bad bytes in attributes are replaced instead.
    if (!util::is_valid_utf8(text)) {
      return std::unexpected(XfdfError::parse("cannot decode input using UTF-8: invalid UTF-8 sequence" +
                                              offset_text(node.offset_debug())));
    }
    if (contents_ && !records_.empty()) {
      auto& contents = records_.back().contents;
      // Contents become present with the first text or reference, so an empty contents element
      // leaves them absent.
      if (!contents) contents.emplace();
      // Subtracting from the limit avoids an overflowing sum. It cannot wrap, because contents
      // grow only after this check or the one in reference().
      if (text.size() > kMaxXfdfTextBytes - contents->size()) return std::unexpected(too_much_text("contents"));
      *contents += text;
    } else if (gesture_ && !records_.empty() && !records_.back().ink.empty()) {
      if (text.size() > kMaxXfdfTextBytes - gesture_bytes_) return std::unexpected(too_much_text("gesture"));
      gesture_bytes_ += text.size();
      Gesture& gesture = records_.back().ink.back();
      std::size_t pos = 0;
      // Splits the run at semicolons: "1,2;3,4" gives "1,2" and then "3,4". A piece that is not
      // exactly two numbers is skipped, including the empty one after a trailing semicolon. Each
      // run is split by itself, so a point divided by a comment or a reference is not put back
      // together.
      while (pos <= text.size()) {
        const std::size_t semi = text.find(';', pos);
        const std::string_view piece =
            text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        if (auto point = parse_xfdf_point(piece)) {
          if (ink_points_ == kMaxXfdfInkPoints) {
            return std::unexpected(XfdfError::too_large("an XFDF import takes at most " +
                                                        util::format_uint(kMaxXfdfInkPoints) +
                                                        " ink points; this file has more"));
          }
          ++ink_points_;
          gesture.push_back(*point);
        }
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
      }
    }
    return {};
  }
  // References reach the contents only, never gesture points.
  std::expected<void, XfdfError> reference(std::string_view name) {
    if (!contents_ || records_.empty()) return {};
    auto& contents = records_.back().contents;
    if (!contents) contents.emplace();
    // An unknown entity or impossible character number adds nothing and is no error, though the
    // contents already count as present.
    if (auto c = reference_char(name)) {
      std::string character;
      util::append_utf8(character, *c);
      if (character.size() > kMaxXfdfTextBytes - contents->size()) return std::unexpected(too_much_text("contents"));
      *contents += character;
    }
    return {};
  }
  static XfdfError too_much_text(std::string_view element) {
    return XfdfError::too_large("the text of an XFDF element may hold at most " +
                                util::format_uint(kMaxXfdfTextBytes >> 20) + " MiB; this file's " +
                                std::string(element) + " holds more");
  }

  // Text and gestures are attached to the last element, so records must be appended in document
  // order.
  std::vector<XfdfAnnotation> records_;
  bool root_ = false;
  bool contents_ = false;
  bool gesture_ = false;
  std::size_t gesture_bytes_ = 0;  // of the open gesture's text
  std::size_t ink_points_ = 0;     // of every gesture so far
};

}  // namespace

// Commas and white space separate alike. "1, 2" is cut into "1", an empty piece and "2"; empty and
// unreadable pieces are skipped, so callers must check the count themselves.
std::vector<float> parse_xfdf_numbers(std::string_view text) {
  std::vector<float> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = text.find_first_of(", \n\t\r", pos);
    const std::string_view piece = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (auto value = finite_number(util::trim_white_space(piece))) out.push_back(*value);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

// The two numbers are counted after unreadable pieces are dropped, so "1,2,3" gives nothing while
// "1,x,2" is the point (1,2).
std::optional<Point> parse_xfdf_point(std::string_view text) {
  const std::vector<float> numbers = parse_xfdf_numbers(text);
  if (numbers.size() != 2) return std::nullopt;
  return Point{numbers[0], numbers[1]};
}

std::expected<std::vector<XfdfAnnotation>, XfdfError> parse_xfdf(std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> body = bytes;
  if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) body = body.subspan(3);
  // The steps below hold node handles into this tree, so it must live until the walk is done.
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(body.data(), body.size(), kParseFlags, pugi::encoding_utf8);
  Reader reader;
  // A file without an element gets the friendlier message about the missing root instead of a
  // syntax error: the Reader has seen nothing, so finish() refuses.
  if (result.status == pugi::status_no_document_element) return reader.finish();
  if (!result) return std::unexpected(XfdfError::parse(fault_text(result)));

  // The tree walked in document order as start, text and end events, without recursion: a
  // file's nesting depth is its author's choice.
  struct Step {
    pugi::xml_node node;
    bool closing;
  };
  std::vector<Step> steps;
  // Siblings are pushed last to first, so the first one is on top of the stack and is visited
  // first.
  for (pugi::xml_node child = document.last_child(); child; child = child.previous_sibling())
    steps.push_back({child, false});
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    if (step.closing) {
      reader.end(step.node);
      continue;
    }
    switch (step.node.type()) {
      case pugi::node_element: {
        if (auto ok = reader.start(step.node); !ok) return std::unexpected(std::move(ok.error()));
        // The closing step goes under the children and is popped after all of them. For a holding
        // b, the calls are start a, start b, end b, end a.
        steps.push_back({step.node, true});
        for (pugi::xml_node child = step.node.last_child(); child; child = child.previous_sibling()) {
          steps.push_back({child, false});
        }
        break;
      }
      // White space alone arrives here too, because the parse flags keep it, so contents made of
      // blanks are preserved.
      case pugi::node_pcdata:
        if (auto ok = reader.text(step.node); !ok) return std::unexpected(std::move(ok.error()));
        break;
      default: break;  // CDATA, comments and declarations never reach the records
    }
  }
  return reader.finish();
}

}  // namespace vellum::xfdf
