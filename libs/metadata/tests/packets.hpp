/*
 * Assembles XMP packets as plain strings for tests that need one. Text holding rdf:Description
 * elements goes through wrap_packet(), which puts the opening instruction and root elements before
 * it and the closing tags, padding and end instruction after it. A ready-made body covers the
 * ordinary case, and tests can add their own descriptions to it before wrapping.
 */
#pragma once
// XMP packets for the tests, in the layout that common PDF writers use.

#include <string>

namespace vellum::metadata::test {

// Two lines of 100 blanks, 202 characters with the line feeds. XMP writers leave such room so that
// a packet can grow in place.
inline const std::string kPadding = std::string(100, ' ') + "\n" + std::string(100, ' ') + "\n";
// The begin attribute holds the byte-order mark U+FEFF as its three UTF-8 bytes.
inline const std::string kPacketBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
inline const std::string kPacketEnd = "<?xpacket end=\"w\"?>";
// Namespace declarations of the schemas the descriptions use.
inline const std::string kDc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
// Attribute text for a start tag, not an element of its own.
inline const std::string kPdf = "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"";

// The body (the rdf:Description elements) wrapped in x:xmpmeta, rdf:RDF and the xpacket
// processing instructions with padding.
inline std::string wrap_packet(const std::string& descriptions) {
  // The prefixes x and rdf are declared here, so a body may use them freely, but it has to declare
  // dc, pdf or xmp itself.
  return kPacketBegin +
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c017\">\n"
         "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         descriptions +
         "   </rdf:RDF>\n"
         "</x:xmpmeta>\n" +
         kPadding + kPacketEnd;
}

// Has two authors, and keywords in dc:subject without pdf:Keywords. There is no dc:description, so
// a reader must report the subject as absent.
inline const std::string kTypicalDescriptions =
    "      <rdf:Description rdf:about=\"\"\n"
    "            xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
    "         <xmp:CreateDate>2020-01-01T10:00:00Z</xmp:CreateDate>\n"
    "         <xmp:ModifyDate>2020-01-02T10:00:00Z</xmp:ModifyDate>\n"
    "         <xmp:CreatorTool>Writer &amp; Co</xmp:CreatorTool>\n"
    "      </rdf:Description>\n"
    "      <rdf:Description rdf:about=\"\"\n"
    "            xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "         <dc:format>application/pdf</dc:format>\n"
    "         <!-- kept as it stands -->\n"
    "         <dc:title>\n"
    "            <rdf:Alt>\n"
    "               <rdf:li xml:lang=\"x-default\">Old title</rdf:li>\n"
    "            </rdf:Alt>\n"
    "         </dc:title>\n"
    "         <dc:creator>\n"
    "            <rdf:Seq>\n"
    "               <rdf:li>Ann</rdf:li>\n"
    "               <rdf:li>Bob</rdf:li>\n"
    "            </rdf:Seq>\n"
    "         </dc:creator>\n"
    "         <dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>\n"
    "      </rdf:Description>\n"
    "      <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"Lib &#x41;\"/>\n";

inline std::string typical_packet() { return wrap_packet(kTypicalDescriptions); }

}  // namespace vellum::metadata::test
