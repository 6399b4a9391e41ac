#pragma once
// An XMP packet parsed into a pugixml tree that keeps every node as read: the xpacket
// processing instructions, the padding outside the root element, comments, CDATA and raw
// (still escaped) text, so that what is not changed can be written back as it stood.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "xml_text.hpp"

namespace vellum::metadata::detail {

struct ParsedPacket {
  pugi::xml_document doc;
  bool bom = false;              // the text began with a UTF-8 byte-order mark
  bool parsed = false;           // the whole text parsed
  bool sound_top_level = false;  // one root element, declaration first, only white space beside it
  bool has_doctype = false;      // entities other than the predefined ones may be declared

  // When the text did not parse: how many elements (in document order) had their start tag
  // read before the fault, and which of them had their end tag read too.
  std::size_t started_elements = 0;
  std::vector<bool> closed;

  bool element_started(std::size_t index) const { return parsed || index < started_elements; }
  bool element_closed(std::size_t index) const { return parsed || (index < closed.size() && closed[index]); }
};

// Deeper trees are not walked: the walks recurse, and no real packet comes near this.
inline constexpr std::size_t kMaxElementDepth = 512;

// Never fails; ParsedPacket::parsed tells whether the tree is whole.
std::unique_ptr<ParsedPacket> parse_packet(std::string_view text);

// The tree written back: raw text as it stands, no declaration added, the byte-order mark
// when the packet had one.
std::string write_packet(const ParsedPacket& packet);

// The namespace declarations among an element's attributes.
std::vector<std::pair<std::string_view, std::string_view>> namespace_declarations(pugi::xml_node element);

}  // namespace vellum::metadata::detail
