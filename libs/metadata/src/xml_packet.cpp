/*
 * Parses packet text into a pugixml tree and writes such a tree back. parse_packet sets a leading
 * byte-order mark aside, then either checks the order of the top-level nodes or, after a fault,
 * rescans the raw text to learn which elements were started and closed. write_packet puts the mark
 * back and saves the tree without reformatting.
 */
#include "xml_packet.hpp"

namespace vellum::metadata::detail {
namespace {

// Escape expansion and line-end conversion are left out, so values stay as written in the packet.
// That matches the unescaped output of write_packet; enabling them on one side only would alter
// the text.
constexpr unsigned kParseFlags = pugi::parse_fragment | pugi::parse_ws_pcdata | pugi::parse_cdata |
                                 pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype;

bool is_xml_space(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Accepts exactly one root element. A declaration must be the very first node, so even white space
// before it fails, and a document type must come before the root. has_doctype also serves to
// detect a second one, so it must be false on entry.
bool check_top_level(const pugi::xml_document& doc, bool& has_doctype) {
  bool first = true;
  bool seen_root = false;
  for (pugi::xml_node node : doc.children()) {
    switch (node.type()) {
      case pugi::node_declaration:
        if (!first) return false;
        break;
      case pugi::node_doctype:
        if (has_doctype || seen_root) return false;
        has_doctype = true;
        break;
      case pugi::node_element:
        if (seen_root) return false;
        seen_root = true;
        break;
      case pugi::node_pcdata:
        if (!is_xml_space(node.value())) return false;
        break;
      case pugi::node_pi:
      case pugi::node_comment: break;
      default: return false;
    }
    first = false;
  }
  return seen_root;
}

// Finds where a construct that starts at pos ends (one past its last byte), skipping quoted
// values and, for a document type declaration, its internal subset; npos when it never ends.
std::size_t end_of_markup(std::string_view text, std::size_t pos, bool doctype) {
  // A > inside quotes or brackets does not end the construct: <a b="x>y"> ends at its last
  // character, and so does <!DOCTYPE x [<!ENTITY a "b">]>.
  char quote = 0;
  int depth = 0;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (doctype && c == '[') {
      ++depth;
    } else if (doctype && c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::string_view tag_name(std::string_view tag) {
  const std::size_t end = tag.find_first_of(" \t\r\n/>");
  return tag.substr(0, end);
}

// After a fault, which start and end tags were read before it. pugixml keeps the nodes it
// made before the fault but not where each element ended, so the tags are counted again up
// to the fault (error_offset) or the first tag that does not fit.
void scan_tags(std::string_view text, std::size_t error_offset, ParsedPacket& packet) {
  // Holds indices into names, innermost element last. names and packet.closed grow together, one
  // entry per start tag in document order, so an index fits both. For <a><b></a> two elements are
  // started and neither is closed.
  std::vector<std::size_t> open;
  std::vector<std::string_view> names;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos || lt > error_offset) break;
    const std::string_view rest = text.substr(lt);
    std::size_t end = std::string_view::npos;
    // Comments and CDATA must be tested before the general <! case, which would also match them
    // and stop at the first > in their content.
    if (rest.starts_with("<!--")) {
      end = text.find("-->", lt + 4);
      if (end != std::string_view::npos) end += 3;
    } else if (rest.starts_with("<![CDATA[")) {
      end = text.find("]]>", lt + 9);
      if (end != std::string_view::npos) end += 3;
    } else if (rest.starts_with("<?")) {
      end = text.find("?>", lt + 2);
      if (end != std::string_view::npos) end += 2;
    } else if (rest.starts_with("<!")) {
      end = end_of_markup(text, lt, true);
    } else if (rest.starts_with("</")) {
      end = text.find('>', lt);
      if (end == std::string_view::npos) break;
      std::string_view name = text.substr(lt + 2, end - lt - 2);
      // White space may follow the name in an end tag, so </a > still closes a.
      name = name.substr(0, name.find_last_not_of(" \t\r\n") + 1);
      if (open.empty() || names[open.back()] != name) break;
      packet.closed[open.back()] = true;
      open.pop_back();
      ++end;
    } else {
      end = end_of_markup(text, lt, false);
      if (end == std::string_view::npos) break;
      const bool empty_tag = text[end - 2] == '/';
      names.push_back(tag_name(text.substr(lt + 1)));
      packet.closed.push_back(empty_tag);
      if (!empty_tag) open.push_back(names.size() - 1);
    }
    if (end == std::string_view::npos) break;
    pos = end;
  }
  packet.started_elements = names.size();
}

}  // namespace

std::unique_ptr<ParsedPacket> parse_packet(std::string_view text) {
  auto packet = std::make_unique<ParsedPacket>();
  if (text.starts_with("\xEF\xBB\xBF")) {
    packet->bom = true;
    text.remove_prefix(3);
  }
  const pugi::xml_parse_result result =
      packet->doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  packet->parsed = static_cast<bool>(result);
  if (packet->parsed) {
    packet->sound_top_level = check_top_level(packet->doc, packet->has_doctype);
  } else {
    for (pugi::xml_node node : packet->doc.children()) {
      if (node.type() == pugi::node_doctype) packet->has_doctype = true;
    }
    // The offset counts from after the byte-order mark, as does text here. A negative offset is
    // raised to 0, since the cast would otherwise turn it into a huge one and lift the limit.
    scan_tags(text, result.offset < 0 ? 0 : static_cast<std::size_t>(result.offset), *packet);
  }
  return packet;
}

namespace {

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string write_packet(const ParsedPacket& packet) {
  StringWriter writer;
  // Values were kept escaped when parsed, so escaping again would turn &amp; into &amp;amp;. Text
  // put into the tree must therefore already be escaped.
  unsigned flags = pugi::format_raw | pugi::format_no_escapes | pugi::format_no_declaration;
  if (packet.bom) flags |= pugi::format_write_bom;
  packet.doc.save(writer, "", flags, pugi::encoding_utf8);
  // A member of a local is not moved by a plain return, so the move avoids a copy.
  return std::move(writer.text);
}

// The pairs are views into the tree's own memory, valid only while the document lives and these
// attributes are unchanged.
std::vector<std::pair<std::string_view, std::string_view>> namespace_declarations(pugi::xml_node element) {
  std::vector<std::pair<std::string_view, std::string_view>> declarations;
  for (pugi::xml_attribute attribute : element.attributes()) {
    if (is_namespace_declaration(attribute.name())) declarations.emplace_back(attribute.name(), attribute.value());
  }
  return declarations;
}

}  // namespace vellum::metadata::detail
