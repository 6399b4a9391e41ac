#pragma once
// XML text as the XMP code reads and writes it. The packet is parsed without escape
// processing, so text and attribute values arrive raw ("&amp;" still spelled out) and are
// written back byte for byte; these helpers unescape, check and compose such raw text.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellum::metadata::detail {

// The raw value with the five predefined entities and character references replaced. Any
// other entity reference is dropped when drop_unknown_entities, else fails; a malformed
// reference (no ";", a bad name, a character reference to a character XML does not allow)
// always fails.
std::optional<std::string> unescape(std::string_view raw, bool drop_unknown_entities);

// True when raw text can be written back unchanged into a well-formed document: allowed
// characters only, sound references (other than the predefined entities only when the
// document declares its own), no "<" in an attribute value, no "]]>" in text.
bool is_well_formed_raw(std::string_view raw, bool attribute_value, bool entities_declared);

// Raw text for a text or attribute value: the five characters & < > ' " as entity references;
// malformed UTF-8 and characters XML does not allow become U+FFFD.
std::string escape(std::string_view text);

// A qualified name's parts; nothing when it has an empty part or more than one colon.
struct QName {
  std::string_view prefix;  // empty when there is none
  std::string_view local;
};
std::optional<QName> split_qname(std::string_view name);

// True for the attribute names that declare namespaces (xmlns, xmlns:p).
bool is_namespace_declaration(std::string_view attribute_name);

// A name resolved against the namespace declarations in scope.
struct ExpandedName {
  std::string uri;  // empty for no namespace
  std::string local;
};

// The namespace declarations in scope while walking a document, innermost last.
class NamespaceScope {
 public:
  // Opens an element's scope with its declarations (name and raw value of each xmlns
  // attribute); false when a declaration is malformed (a value that does not unescape, an
  // empty prefixed declaration, a reserved prefix).
  bool push(const std::vector<std::pair<std::string_view, std::string_view>>& declarations);
  void pop();

  // The namespace bound to a prefix ("" for the default namespace); nothing when a prefix is
  // not declared (the default namespace is then "").
  std::optional<std::string_view> lookup(std::string_view prefix) const;

  // An element name takes the default namespace when unprefixed, an attribute name none.
  // Nothing for a malformed name or an undeclared prefix.
  std::optional<ExpandedName> element_name(std::string_view qname) const;
  std::optional<ExpandedName> attribute_name(std::string_view qname) const;

 private:
  std::optional<ExpandedName> resolve(std::string_view qname, bool use_default) const;

  std::vector<std::pair<std::string, std::string>> bindings_;
  std::vector<std::size_t> marks_;
};

}  // namespace vellum::metadata::detail
