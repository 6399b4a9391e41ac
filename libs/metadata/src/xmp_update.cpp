/*
 * Rewrites an XMP packet so that its known properties carry new values, editing the parsed tree in
 * place. PacketRewriter walks the elements once: it replaces or removes properties where they
 * stand, as attributes or as child elements of rdf:Description, and records them in seen_. At the
 * end of rdf:RDF it appends one new rdf:Description for listed properties that have a value but
 * were not seen. That step relies on the walk having already filled seen_, about_ and rdf_prefix_.
 * Any failure gives up the whole result, so a partly edited tree is not written out.
 */
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vellum/metadata/xmp.hpp"
#include "vellum/util/text.hpp"
#include "xml_packet.hpp"
#include "xmp_table.hpp"

namespace vellum::metadata {
namespace {

using detail::is_rdf;
using detail::kXmpProperties;
using detail::property_index;

// Also builds declaration names: "xmlns" and "rdf" give "xmlns:rdf". An empty prefix leaves the
// local name bare, for use under a default namespace.
std::string qualify(std::string_view prefix, std::string_view local) {
  if (prefix.empty()) return std::string(local);
  std::string name(prefix);
  name += ':';
  name += local;
  return name;
}

// A property's new value: its items (one for Alt and simple text), none when it is removed.
using NewValue = std::optional<std::vector<std::string>>;

// Keywords given as "a, b,,c" stay one string for pdf:Keywords and become the items "a", "b" and
// "c" for dc:subject. Blank text gives no value, which means removal. A value that is present
// holds at least one item, and write_value depends on that.
std::array<NewValue, 7> new_values(const XmpUpdate& update) {
  auto single = [](std::string_view text) -> NewValue {
    const std::string_view trimmed = util::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::vector<std::string>{std::string(trimmed)};
  };
  std::array<NewValue, 7> values;
  values[detail::kTitle] = single(update.title);
  values[detail::kCreator] = single(update.author);
  values[detail::kDescription] = single(update.subject);
  values[detail::kKeywords] = single(update.keywords);
  std::vector<std::string> keywords;
  std::string_view rest = update.keywords;
  while (true) {
    const std::size_t comma = rest.find(',');
    // When no comma is left, comma is npos and substr takes the whole remainder, so the last piece
    // is handled before the loop ends.
    const std::string_view piece = util::trim_white_space(rest.substr(0, comma));
    if (!piece.empty()) keywords.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!keywords.empty()) values[detail::kSubject] = std::move(keywords);
  // The dates are set unconditionally, so they are rewritten or added on each update.
  values[detail::kModifyDate] = std::vector<std::string>{update.modify_date};
  values[detail::kMetadataDate] = std::vector<std::string>{update.modify_date};
  return values;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

// The prefix under which composed RDF elements are written at some point of the tree, and
// whether it has to be declared on the first of them.
struct RdfPrefix {
  std::string prefix;
  bool declare = false;
};

class PacketRewriter {
 public:
  PacketRewriter(detail::ParsedPacket& packet, const XmpUpdate& update)
      : packet_(packet), values_(new_values(update)) {}

  std::optional<std::string> rewrite() {
    if (!packet_.parsed || !packet_.sound_top_level) return std::nullopt;
    // rdf_end_handled_ stays false when the walk met no rdf:RDF element, and such a packet is
    // refused because there was nowhere to add the missing properties.
    if (!visit_children(packet_.doc, false) || !rdf_end_handled_) return std::nullopt;
    std::string output = detail::write_packet(packet_);
    if (!util::is_valid_utf8(output)) return std::nullopt;
    return output;
  }

 private:
  // False when the packet cannot be rewritten.
  bool visit_children(pugi::xml_node parent, bool parent_is_description) {
    for (pugi::xml_node node = parent.first_child(); node;) {
      const pugi::xml_node next = node.next_sibling();  // node may be replaced or removed
      if (node.type() == pugi::node_element) {
        if (!visit_element(node, parent_is_description)) return false;
      } else if (node.type() == pugi::node_pcdata) {
        // Text that is kept goes back out raw, so it has to be well formed already. Text inside a
        // replaced property is not visited, as it is dropped.
        if (!detail::is_well_formed_raw(node.value(), false, packet_.has_doctype)) return false;
      }
      node = next;
    }
    return true;
  }

  bool visit_element(pugi::xml_node element, bool parent_is_description) {
    if (++depth_ > detail::kMaxElementDepth) return false;
    if (!scope_.push(detail::namespace_declarations(element))) return false;
    // An unresolved name fails the rewrite here, whereas the property reader merely passes over
    // such an element.
    const auto name = scope_.element_name(element.name());
    if (!name || !check_attributes(element)) return false;

    if (is_rdf(name, "Description")) {
      note_rdf_prefix(element.name());
      if (!rewrite_description_attributes(element) || !visit_children(element, true)) return false;
    } else if (auto index = property_index(name); index && parent_is_description) {
      // Replacement happens while the element's own scope is open, so the RDF prefix is chosen
      // with the declarations that the replacement will also carry.
      seen_[*index] = true;
      replace_property(element, *index);
    } else {
      if (!visit_children(element, false)) return false;
      if (is_rdf(name, "RDF")) {
        note_rdf_prefix(element.name());
        // Runs after the children, when seen_ is complete, and before the pop, while the
        // declarations on rdf:RDF are still in scope. The appended rdf:Description is not walked
        // itself.
        add_missing_properties(element);
        rdf_end_handled_ = true;
      }
    }
    scope_.pop();
    --depth_;
    return true;
  }

  void note_rdf_prefix(std::string_view qname) {
    // The first name noted wins. The name has already resolved when this is called, so split_qname
    // has a result to dereference.
    if (rdf_prefix_) return;
    rdf_prefix_ = std::string(detail::split_qname(qname)->prefix);
  }

  // Attribute values must be writable as they stand, their prefixes declared and their names
  // unique. A value read from single quotes may hold a quotation mark, which the writer's
  // double quotes cannot, so it is spelled as a reference.
  bool check_attributes(pugi::xml_node element) {
    std::set<std::string_view> names;
    std::set<std::pair<std::string, std::string>> expanded;
    for (pugi::xml_attribute attribute : element.attributes()) {
      const std::string_view raw = attribute.value();
      if (!detail::is_well_formed_raw(raw, true, packet_.has_doctype)) return false;
      if (!names.insert(attribute.name()).second) return false;
      if (!detail::is_namespace_declaration(attribute.name())) {
        auto resolved = scope_.attribute_name(attribute.name());
        if (!resolved) return false;
        // Catches two prefixes for one namespace: a:x and b:x clash when a and b are bound to the
        // same URI. Names without a namespace are already covered by the plain name test.
        if (!resolved->uri.empty() && !expanded.emplace(resolved->uri, resolved->local).second) return false;
      }
      if (raw.find('"') != std::string_view::npos) {
        std::string requoted;
        for (char c : raw) {
          if (c == '"') {
            requoted += "&quot;";
          } else {
            requoted += c;
          }
        }
        // raw views the attribute's current value, so the new text is built separately and raw is
        // not used again after this call.
        attribute.set_value(requoted.c_str());
      }
    }
    return true;
  }

  bool rewrite_description_attributes(pugi::xml_node element) {
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;) {
      // Fetched first because the attribute in hand may be removed below.
      const pugi::xml_attribute next = attribute.next_attribute();
      if (!detail::is_namespace_declaration(attribute.name())) {
        const auto name = scope_.attribute_name(attribute.name());
        if (is_rdf(name, "about")) {
          auto about = detail::unescape(attribute.value(), false);
          if (!about) return false;
          // Kept so that an rdf:Description added later describes the same resource; when several
          // are present, the last one read is used.
          about_ = std::move(*about);
        } else if (auto index = property_index(name)) {
          seen_[*index] = true;
          if (values_[*index]) {
            // An attribute has no room for a list, so the items "a" and "b" of dc:subject are
            // written as "a, b".
            attribute.set_value(detail::escape(joined(*values_[*index])).c_str());
          } else {
            element.remove_attribute(attribute);
          }
        }
      }
      attribute = next;
    }
    return true;
  }

  // The prefix for composed RDF elements where the scope stands now: the packet's RDF prefix
  // when it is bound to the RDF namespace here (an empty one when RDF is the default
  // namespace), else "rdf", declared unless it is already bound to RDF.
  RdfPrefix rdf_prefix_here(bool prefix_required) const {
    // Checks what the prefix means at this point in the tree, since an inner element may have
    // bound it to something else. With "r" bound to RDF the result is "r" with no declaration.
    if (rdf_prefix_ && !(prefix_required && rdf_prefix_->empty()) && scope_.lookup(*rdf_prefix_) == kRdfNamespace) {
      return {*rdf_prefix_, false};
    }
    // lookup returns nothing for an undeclared prefix, which also compares unequal, so an
    // undeclared "rdf" and one bound elsewhere both lead to a declaration.
    return {"rdf", scope_.lookup("rdf") != kRdfNamespace};
  }

  void replace_property(pugi::xml_node element, int index) {
    pugi::xml_node parent = element.parent();
    if (values_[index]) {
      // Inserting before the old element and then removing it keeps the property's place among its
      // siblings. Attributes other than namespace declarations are not carried over.
      pugi::xml_node replacement = parent.insert_child_before(pugi::node_element, element);
      replacement.set_name(element.name());
      // Declarations stay: the element's own name (and the composed value) may rely on them.
      for (const auto& [name, value] : detail::namespace_declarations(element)) {
        replacement.append_attribute(std::string(name).c_str()).set_value(std::string(value).c_str());
      }
      write_value(replacement, index, rdf_prefix_here(false));
    }
    parent.remove_child(element);
  }

  // Needs values_[index] to be set, which both callers check first. A Simple property gets its
  // text directly; the others get a container with one li per item, so a dc:subject of "a" and "b"
  // becomes a Bag with two li elements.
  void write_value(pugi::xml_node property, int index, const RdfPrefix& rdf) {
    const std::vector<std::string>& items = *values_[index];
    const detail::ValueForm form = kXmpProperties[index].form;
    if (form == detail::ValueForm::Simple) {
      property.append_child(pugi::node_pcdata).set_value(detail::escape(items.front()).c_str());
      return;
    }
    const char* container_name = form == detail::ValueForm::Alt   ? "Alt"
                                 : form == detail::ValueForm::Seq ? "Seq"
                                                                  : "Bag";
    pugi::xml_node container = property.append_child(qualify(rdf.prefix, container_name).c_str());
    // Declared on the container, the prefix also covers the li elements inside it.
    if (rdf.declare) container.append_attribute(qualify("xmlns", rdf.prefix).c_str()).set_value(kRdfNamespace.data());
    for (const std::string& item : items) {
      pugi::xml_node li = container.append_child(qualify(rdf.prefix, "li").c_str());
      if (form == detail::ValueForm::Alt) li.append_attribute("xml:lang").set_value("x-default");
      li.append_child(pugi::node_pcdata).set_value(detail::escape(item).c_str());
    }
  }

  void add_missing_properties(pugi::xml_node rdf_element) {
    std::vector<int> missing;
    // kSubject is not in this list, so dc:subject is updated where the packet has it but not added
    // where it is absent.
    for (int index : {detail::kTitle, detail::kCreator, detail::kDescription, detail::kKeywords, detail::kModifyDate,
                      detail::kMetadataDate}) {
      if (!seen_[index] && values_[index]) missing.push_back(index);
    }
    if (missing.empty()) return;
    // rdf:about needs a prefix bound to RDF even when RDF is the default namespace.
    RdfPrefix rdf = rdf_prefix_here(true);
    pugi::xml_node description = rdf_element.append_child(qualify(rdf.prefix, "Description").c_str());
    if (rdf.declare) description.append_attribute(qualify("xmlns", rdf.prefix).c_str()).set_value(kRdfNamespace.data());
    description.append_attribute(qualify(rdf.prefix, "about").c_str()).set_value(detail::escape(about_).c_str());
    // The qualified names in kXmpProperties use these three prefixes, so they are declared here
    // whatever the surrounding elements bind them to.
    description.append_attribute("xmlns:dc").set_value(kDcNamespace.data());
    description.append_attribute("xmlns:pdf").set_value(kPdfNamespace.data());
    description.append_attribute("xmlns:xmp").set_value(kXmpNamespace.data());
    // The new rdf:Description now carries any declaration that was needed, so the containers
    // inside it need not repeat it.
    rdf.declare = false;
    for (int index : missing) {
      pugi::xml_node property = description.append_child(std::string(kXmpProperties[index].qualified_name).c_str());
      write_value(property, index, rdf);
    }
  }

  detail::ParsedPacket& packet_;
  const std::array<NewValue, 7> values_;
  detail::NamespaceScope scope_;
  // An empty string means RDF is the default namespace, which differs from having no value yet.
  std::optional<std::string> rdf_prefix_;  // unknown until the first rdf:Description or rdf:RDF end
  std::string about_;
  std::array<bool, 7> seen_{};
  bool rdf_end_handled_ = false;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<std::string> update_xmp_packet(std::string_view packet, const XmpUpdate& update) {
  // Checked before parsing, and rewrite checks its output again, because the new values come from
  // the caller and not from the packet.
  if (!util::is_valid_utf8(packet)) return std::nullopt;
  const auto parsed = detail::parse_packet(packet);
  return PacketRewriter(*parsed, update).rewrite();
}

}  // namespace vellum::metadata
