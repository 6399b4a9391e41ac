/*
 * Turns raw XML text into characters, checks it, and resolves prefixed names to namespaces.
 * unescape and is_well_formed_raw both hand the text between "&" and ";" to parse_reference, so
 * they agree on which references are malformed and differ in how they treat entities that are not
 * predefined. NamespaceScope keeps one flat list of bindings plus a stack of marks, one for each
 * open element. A walk has to pair push and pop as it enters and leaves elements, because names
 * are resolved against whatever is open at that moment.
 */
#include "xml_text.hpp"

#include <charconv>
#include <cstdint>

#include "vellum/util/text.hpp"
#include "vellum/util/xml_escape.hpp"

namespace vellum::metadata::detail {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Works on bytes, not code points: a byte of 0x80 or more passes, so UTF-8 names outside ASCII are
// accepted without being decoded or compared with XML's own name ranges.
bool is_name_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool is_name(std::string_view text) {
  if (text.empty() || !is_name_start(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<char32_t> predefined_entity(std::string_view name) {
  if (name == "amp") return U'&';
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  return std::nullopt;
}

// One reference between "&" and ";".
struct Reference {
  enum class Kind { Character, Predefined, Other } kind = Kind::Other;
  char32_t character = 0;
};

// The body "#x41" is read as 41 in base 16 and "#65" as 65 in base 10; both give "A". A
// well-formed name outside the five predefined ones comes back as Kind::Other with no character,
// and the caller decides what becomes of it.
std::optional<Reference> parse_reference(std::string_view body) {
  if (body.starts_with('#')) {
    std::string_view digits = body.substr(1);
    int base = 10;
    if (digits.starts_with('x')) {
      digits.remove_prefix(1);
      base = 16;
    }
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars stops quietly at the first character that is not a digit and reports overflow
    // through ec, so both tests are needed: "#12z" ends early, and "#99999999999" does not fit 32
    // bits.
    if (ec != std::errc{} || end != digits.data() + digits.size() || !util::is_xml_char(value)) return std::nullopt;
    return Reference{Reference::Kind::Character, value};
  }
  if (auto c = predefined_entity(body)) return Reference{Reference::Kind::Predefined, *c};
  if (!is_name(body)) return std::nullopt;
  return Reference{};
}

}  // namespace

std::optional<std::string> unescape(std::string_view raw, bool drop_unknown_entities) {
  std::string out;
  out.reserve(raw.size());
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t amp = raw.find('&', pos);
    out.append(raw.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos));
    if (amp == std::string_view::npos) break;
    const std::size_t semicolon = raw.find(';', amp + 1);
    if (semicolon == std::string_view::npos) return std::nullopt;
    const auto reference = parse_reference(raw.substr(amp + 1, semicolon - amp - 1));
    if (!reference) return std::nullopt;
    if (reference->kind == Reference::Kind::Other) {
      if (!drop_unknown_entities) return std::nullopt;
    } else {
      util::append_utf8(out, reference->character);
    }
    pos = semicolon + 1;
  }
  return out;
}

bool is_well_formed_raw(std::string_view raw, bool attribute_value, bool entities_declared) {
  if (!attribute_value && raw.find("]]>") != std::string_view::npos) return false;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const std::size_t at = pos;
    const char32_t c = util::next_code_point(raw, pos);
    // U+FFFD may also stand in the text itself, spelled EF BF BD, and comparing the bytes tells
    // that case from a decoding failure.
    if (c == U'\uFFFD' && raw.substr(at, 3) != "\xEF\xBF\xBD") return false;  // malformed UTF-8
    if (!util::is_xml_char(c)) return false;
    if (c == U'<' && attribute_value) return false;
    if (c == U'&') {
      const std::size_t semicolon = raw.find(';', pos);
      if (semicolon == std::string_view::npos) return false;
      const auto reference = parse_reference(raw.substr(pos, semicolon - pos));
      if (!reference || (reference->kind == Reference::Kind::Other && !entities_declared)) return false;
      pos = semicolon + 1;
    }
  }
  return true;
}

std::string escape(std::string_view text) { return util::xml_escape(text); }

std::optional<QName> split_qname(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    if (name.empty()) return std::nullopt;
    return QName{{}, name};
  }
  if (colon == 0 || colon + 1 == name.size() || name.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return QName{name.substr(0, colon), name.substr(colon + 1)};
}

bool is_namespace_declaration(std::string_view attribute_name) {
  return attribute_name == "xmlns" || attribute_name.starts_with("xmlns:");
}

// The mark is taken before any binding is added, so one pop undoes the whole element, even when
// push returned false halfway through its declarations.
bool NamespaceScope::push(const std::vector<std::pair<std::string_view, std::string_view>>& declarations) {
  marks_.push_back(bindings_.size());
  for (const auto& [name, raw_value] : declarations) {
    auto uri = unescape(raw_value, false);
    if (!uri) return false;
    std::string prefix;
    if (name != "xmlns") {
      // Skips the six characters of "xmlns:", so "xmlns:dc" leaves "dc". An empty value is refused
      // for a prefix but allowed for plain "xmlns", where it takes unprefixed elements out of any
      // namespace.
      prefix = std::string(name.substr(6));
      if (prefix.empty() || prefix.find(':') != std::string::npos || uri->empty() || prefix == "xmlns") return false;
      // Refuses both the prefix "xml" bound to another namespace and another prefix bound to the
      // XML namespace.
      if ((prefix == "xml") != (*uri == kXmlNamespace)) return false;
    }
    if (*uri == kXmlnsNamespace) return false;
    bindings_.emplace_back(std::move(prefix), std::move(*uri));
  }
  return true;
}

void NamespaceScope::pop() {
  if (marks_.empty()) return;
  bindings_.resize(marks_.back());
  marks_.pop_back();
}

// Searching from the back lets an inner declaration hide an outer one for the same prefix. A view
// of a stored binding points into bindings_, so use it before the next push or pop.
std::optional<std::string_view> NamespaceScope::lookup(std::string_view prefix) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->first == prefix) return std::string_view(it->second);
  }
  if (prefix == "xml") return kXmlNamespace;
  if (prefix.empty()) return std::string_view();
  return std::nullopt;
}

std::optional<ExpandedName> NamespaceScope::resolve(std::string_view qname, bool use_default) const {
  const auto parts = split_qname(qname);
  if (!parts) return std::nullopt;
  if (parts->prefix.empty() && !use_default) return ExpandedName{{}, std::string(parts->local)};
  const auto uri = lookup(parts->prefix);
  if (!uri) return std::nullopt;
  return ExpandedName{std::string(*uri), std::string(parts->local)};
}

std::optional<ExpandedName> NamespaceScope::element_name(std::string_view qname) const { return resolve(qname, true); }

std::optional<ExpandedName> NamespaceScope::attribute_name(std::string_view qname) const {
  return resolve(qname, false);
}

}  // namespace vellum::metadata::detail
