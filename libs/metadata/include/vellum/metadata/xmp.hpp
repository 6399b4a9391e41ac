#pragma once
// The XMP packet of a PDF (RDF/XML in the catalog's Metadata stream) as text: reading the four
// user-editable properties, and rewriting a packet so that it agrees with new Info values.
//
// Properties are recognised by namespace URI and local name, never by prefix. Pure functions
// of their arguments: the caller fetches the stream and stores the result.

#include <optional>
#include <string>
#include <string_view>

namespace vellum::metadata {

inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kPdfNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

// What a packet says; each text is non-empty when present. Alternatives and list items are
// joined with ", ".
struct XmpValues {
  std::optional<std::string> title;     // dc:title
  std::optional<std::string> author;    // dc:creator
  std::optional<std::string> subject;   // dc:description
  std::optional<std::string> keywords;  // pdf:Keywords, else dc:subject

  friend bool operator==(const XmpValues&, const XmpValues&) = default;
};

// The new values for a rewrite. A blank text removes its properties.
struct XmpUpdate {
  std::string modify_date;  // ISO text, written to xmp:ModifyDate and xmp:MetadataDate
  std::string title;
  std::string author;
  std::string subject;
  std::string keywords;  // already normalised: "a, b, c"
};

// Index of a known property: 0 dc:title, 1 dc:creator, 2 dc:description, 3 pdf:Keywords,
// 4 dc:subject, 5 xmp:ModifyDate, 6 xmp:MetadataDate; nothing for any other pair.
std::optional<int> xmp_property_index(std::string_view namespace_uri, std::string_view local_name);

// Never fails: malformed XML ends the reading with what was gathered before the fault.
XmpValues read_xmp_properties(std::string_view packet);

// The packet with the known properties replaced where they stand, the blank ones removed and
// the missing ones (all but dc:subject) added in a new rdf:Description before the rdf:RDF end
// tag; everything else, the xpacket wrapper and its padding included, is kept as it stands.
// Nothing when the packet cannot be rewritten (malformed XML, no rdf:RDF element, an rdf:about
// that cannot be unescaped, output that is not UTF-8); never a partly rewritten packet.
std::optional<std::string> update_xmp_packet(std::string_view packet, const XmpUpdate& update);

// The packet without its page pictures: every xmp:Thumbnails property (element or attribute)
// removed, everything else kept as it stands; the packet unchanged when it has none. Nothing
// when the packet cannot be read whole (malformed XML, an undeclared prefix) or rewritten.
std::optional<std::string> remove_xmp_thumbnails(std::string_view packet);

}  // namespace vellum::metadata
