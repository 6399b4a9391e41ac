/*
 * Reads document properties out of an XMP packet, even one that is damaged part of the way
 * through. PropertyReader walks the tree recursively, opening a namespace scope per element, and
 * takes values both from attributes of rdf:Description and from property elements inside one. Text
 * gathers in collecting_ until the property's end tag, when store joins the items and sets the
 * matching field. A fault ends the walk, but whatever was stored before it is still returned.
 */
#include <cstddef>
#include <string>
#include <vector>

#include "vellum/metadata/xmp.hpp"
#include "vellum/util/text.hpp"
#include "xml_packet.hpp"
#include "xmp_table.hpp"

namespace vellum::metadata {

// The position in kXmpProperties is the result, so the table has to keep the order of
// PropertyIndex.
std::optional<int> xmp_property_index(std::string_view namespace_uri, std::string_view local_name) {
  for (std::size_t i = 0; i < detail::kXmpProperties.size(); ++i) {
    const auto& property = detail::kXmpProperties[i];
    if (property.namespace_uri == namespace_uri && property.local_name == local_name) return static_cast<int>(i);
  }
  return std::nullopt;
}

namespace {

using detail::is_rdf;
using detail::property_index;

// Walks the tree in document order as a stream of tags and text, keeping the property being
// collected; stops at the first fault.
class PropertyReader {
 public:
  explicit PropertyReader(const detail::ParsedPacket& packet) : packet_(packet) {}

  XmpValues read() {
    visit_children(packet_.doc);
    return values_;
  }

 private:
  // depth counts the non-empty elements open inside the property, and buffer holds the text read
  // since the last end tag.
  struct Collecting {
    int index = 0;
    std::vector<std::string> items;
    std::string buffer;
    int depth = 0;
  };

  // False when the walk has to stop.
  bool visit_children(pugi::xml_node parent) {
    for (pugi::xml_node node : parent.children()) {
      if (node.type() == pugi::node_element) {
        if (!visit_element(node)) return false;
      } else if (node.type() == pugi::node_pcdata && collecting_) {
        const auto text = detail::unescape(node.value(), true);
        if (!text) return false;
        collecting_->buffer += *text;
      }
    }
    return true;
  }

  bool visit_element(pugi::xml_node element) {
    // Counted before the children are visited, which gives document order, the numbering that
    // element_started and element_closed expect.
    const std::size_t index = element_count_++;
    if (!packet_.element_started(index) || depth_ >= detail::kMaxElementDepth) return false;
    if (!scope_.push(detail::namespace_declarations(element))) return false;
    const auto name = scope_.element_name(element.name());
    const bool empty = !element.first_child();

    if (collecting_) {
      if (!empty) ++collecting_->depth;
    } else if (is_rdf(name, "Description")) {
      read_property_attributes(element);
      if (!empty) {
        ++open_descriptions_;
      }
    } else if (auto property = property_index(name); property && open_descriptions_ > 0 && !empty) {
      collecting_ = Collecting{*property, {}, {}, 0};
    }

    ++depth_;
    const bool complete = visit_children(element);
    --depth_;
    // An element whose end tag was not read is left before the end-tag work, so a property cut off
    // in the middle is not stored.
    if (!complete || !packet_.element_closed(index)) return false;

    if (!empty) {
      if (collecting_) {
        end_tag_while_collecting();
      } else if (is_rdf(name, "Description")) {
        if (open_descriptions_ > 0) --open_descriptions_;
      }
    }
    scope_.pop();
    return true;
  }

  // For a dc:title holding rdf:Alt, rdf:li and the text "X", depth climbs to 2. The end of li adds
  // "X" to the items and lowers depth to 1, the end of Alt lowers it to 0, and the end of dc:title
  // finds 0 and stores the items.
  void end_tag_while_collecting() {
    Collecting& c = *collecting_;
    if (!util::is_blank(c.buffer)) c.items.push_back(c.buffer);
    if (c.depth > 0) {
      --c.depth;
      c.buffer.clear();
      return;
    }
    store(c.index, c.items);
    collecting_.reset();
  }

  void read_property_attributes(pugi::xml_node element) {
    for (pugi::xml_attribute attribute : element.attributes()) {
      if (detail::is_namespace_declaration(attribute.name())) continue;
      const auto property = property_index(scope_.attribute_name(attribute.name()));
      if (!property) continue;
      // A value that does not unescape is skipped without ending the walk, unlike faulty element
      // text.
      if (auto value = detail::unescape(attribute.value(), false)) store(*property, {*value});
    }
  }

  // Items "a" and " b " become "a, b". A later value replaces an earlier one, but blank items
  // alone leave the field untouched.
  void store(int index, const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
      const std::string_view trimmed = util::trim_white_space(item);
      if (trimmed.empty()) continue;
      if (!joined.empty()) joined += ", ";
      joined += trimmed;
    }
    if (joined.empty()) return;
    switch (index) {
      case detail::kTitle: values_.title = std::move(joined); break;
      case detail::kCreator: values_.author = std::move(joined); break;
      case detail::kDescription: values_.subject = std::move(joined); break;
      case detail::kKeywords: values_.keywords = std::move(joined); break;
      case detail::kSubject:
        // dc:subject fills in only while no keywords are set, whereas pdf:Keywords overwrites, so
        // pdf:Keywords wins in either order.
        if (!values_.keywords) values_.keywords = std::move(joined);
        break;
      default: break;  // the dates are not read
    }
  }

  const detail::ParsedPacket& packet_;
  detail::NamespaceScope scope_;
  XmpValues values_;
  std::optional<Collecting> collecting_;
  int open_descriptions_ = 0;
  std::size_t element_count_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

XmpValues read_xmp_properties(std::string_view packet) {
  if (!util::is_valid_utf8(packet)) return {};
  const auto parsed = detail::parse_packet(packet);
  return PropertyReader(*parsed).read();
}

}  // namespace vellum::metadata
