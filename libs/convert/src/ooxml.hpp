/*
 * Builds the small pieces of text and the numbers that the parts of an office package have in
 * common. The URIs are identifiers compared character by character, so a changed letter makes a
 * reader miss the element or relationship. Lengths come in as points and leave as whole numbers in
 * the unit a given attribute expects.
 */
#pragma once
// What the office writers share: namespaces, relationship types, units and the part prologue.

#include <cstdint>
#include <string>
#include <string_view>

#include "vellum/util/numbers.hpp"

namespace vellum::convert::ooxml {

// Has to be the very first text of a part, since XML allows nothing ahead of the declaration.
inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

inline constexpr std::string_view kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kWordDrawing =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kDrawingPicture = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr std::string_view kSheetMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr std::string_view kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
// Spelled out in full because it lies under the package URIs, so relationship_type, which prefixes
// the officeDocument one, can't produce it.
inline constexpr std::string_view kCorePropertiesRelationship =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view kWordSettingsNamespace = "http://schemas.microsoft.com/office/word";

// The type URI of an officeDocument relationship named by its last segment ("styles", "image").
inline std::string relationship_type(std::string_view name) {
  return std::string(kRelationships) + "/" + std::string(name);
}

// The three values are placed between the quotes as they are, so they must already be fit for an
// XML attribute.
inline std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
         std::string(target) + "\"/>";
}

// Points in twips, half-points and EMU, rounded half away from zero, NaN as 0, saturating.
inline std::int64_t twips(double points) { return util::saturating_round(points * 20); }
// Never gives less than 2, which is one point: 10.5 becomes 21, while 0.3, a negative size or NaN
// becomes 2.
inline std::int64_t half_points(double points) {
  const std::int64_t v = util::saturating_round(points * 2);
  return v < 2 ? 2 : v;
}
// An inch is 914400 EMU and 72 points, hence 12700 to the point.
inline std::int64_t emu(double points) { return util::saturating_round(points * 12700); }
inline std::string number(std::int64_t v) { return util::format_int(v); }

}  // namespace vellum::convert::ooxml
