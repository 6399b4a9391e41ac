#pragma once
// The seven XMP properties the metadata code knows, by index.

#include <array>
#include <string_view>

#include "vellum/metadata/xmp.hpp"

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

}  // namespace vellum::metadata::detail
