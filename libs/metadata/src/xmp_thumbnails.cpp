// Taking the thumbnail pictures out of an XMP packet, which show the pages as they were.
#include "vellum/metadata/xmp.hpp"
#include "vellum/util/text.hpp"
#include "xml_packet.hpp"

namespace vellum::metadata {

namespace {

constexpr std::string_view kThumbnails = "Thumbnails";

// Compares the resolved namespace rather than the prefix, so the property is recognised under
// whatever prefix the packet binds to it.
bool is_thumbnails(const std::optional<detail::ExpandedName>& name) {
  return name && name->uri == kXmpNamespace && name->local == kThumbnails;
}

enum class Visit { Keep, Remove, Unreadable };

// Unreadable when a name cannot be resolved, so no thumbnail could hide behind it.
Visit strip(pugi::xml_node element, detail::NamespaceScope& scope, std::size_t depth) {
  // The root is visited at depth 0, so depth is the number of elements above this one.
  if (depth > detail::kMaxElementDepth) return Visit::Unreadable;
  if (!scope.push(detail::namespace_declarations(element))) return Visit::Unreadable;
  const auto own = scope.element_name(element.name());
  if (!own) return Visit::Unreadable;
  if (is_thumbnails(own)) {
    // The scope is shared with the siblings still to be visited, so it must be closed on this
    // early return too. The Unreadable returns can leave it open because the whole walk is then
    // given up.
    scope.pop();
    return Visit::Remove;
  }
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute;) {
    // The next attribute is fetched first, since removal destroys the one in hand; the child loop
    // below does the same.
    const pugi::xml_attribute next = attribute.next_attribute();
    if (!detail::is_namespace_declaration(attribute.name())) {
      const auto name = scope.attribute_name(attribute.name());
      if (!name) return Visit::Unreadable;
      if (is_thumbnails(name)) element.remove_attribute(attribute);
    }
    attribute = next;
  }
  for (pugi::xml_node child = element.first_child(); child;) {
    const pugi::xml_node next = child.next_sibling();
    if (child.type() == pugi::node_element) {
      const Visit visit = strip(child, scope, depth + 1);
      if (visit == Visit::Unreadable) return visit;
      // The parent removes the child with its whole subtree, whose contents were not examined.
      if (visit == Visit::Remove) element.remove_child(child);
    }
    child = next;
  }
  scope.pop();
  return Visit::Keep;
}

}  // namespace

// Edits the parsed tree in place and writes it out after the walk has succeeded, so a failure
// yields nothing rather than a half-stripped packet.
std::optional<std::string> remove_xmp_thumbnails(std::string_view packet) {
  auto parsed = detail::parse_packet(packet);
  if (!parsed->parsed || !parsed->sound_top_level) return std::nullopt;
  detail::NamespaceScope scope;
  for (pugi::xml_node node : parsed->doc.children()) {
    if (node.type() != pugi::node_element) continue;
    const Visit visit = strip(node, scope, 0);
    if (visit == Visit::Unreadable) return std::nullopt;
    if (visit == Visit::Remove) return std::nullopt;  // a packet that is one thumbnail is no packet
  }
  std::string output = detail::write_packet(*parsed);
  if (!util::is_valid_utf8(output)) return std::nullopt;
  return output;
}

}  // namespace vellum::metadata
