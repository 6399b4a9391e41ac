#pragma once
// The seven XMP properties the metadata code knows, by index, and the name tests the packet
// reader and updater share.

#include <array>
#include <optional>
#include <string_view>

#include "vellum/metadata/xmp.hpp"
#include "xml_text.hpp"

namespace vellum::metadata::detail {

enum class ValueForm { Alt, Seq, Bag, Simple };

struct XmpProperty {
  std::string_view namespace_uri;
  std::string_view local_name;
  std::string_view qualified_name;  // as written into a new rdf:Description
  ValueForm form;
};

enum PropertyIndex { kTitle = 0, kCreator, kDescription, kKeywords, kSubject, kModifyDate, kMetadataDate };

inline constexpr std::array<XmpProperty, 7> kXmpProperties = {{
    {kDcNamespace, "title", "dc:title", ValueForm::Alt},
    {kDcNamespace, "creator", "dc:creator", ValueForm::Seq},
    {kDcNamespace, "description", "dc:description", ValueForm::Alt},
    {kPdfNamespace, "Keywords", "pdf:Keywords", ValueForm::Simple},
    {kDcNamespace, "subject", "dc:subject", ValueForm::Bag},
    {kXmpNamespace, "ModifyDate", "xmp:ModifyDate", ValueForm::Simple},
    {kXmpNamespace, "MetadataDate", "xmp:MetadataDate", ValueForm::Simple},
}};

inline bool is_rdf(const std::optional<ExpandedName>& name, std::string_view local) {
  return name && name->uri == kRdfNamespace && name->local == local;
}

// The index of the known property a resolved name stands for.
inline std::optional<int> property_index(const std::optional<ExpandedName>& name) {
  if (!name) return std::nullopt;
  return xmp_property_index(name->uri, name->local);
}

}  // namespace vellum::metadata::detail
