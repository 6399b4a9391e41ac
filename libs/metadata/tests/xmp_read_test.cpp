/*
 * Feeds XMP packets, well-formed and broken, to the reader and checks the four values it returns:
 * title, author, subject and keywords. Most packets are put together from description() and the
 * shared wrapper, so a test spells out little more than the properties it is about. The reader
 * reports no errors, so the tests for damaged input look at which values survive and which are
 * absent.
 */
#include <gtest/gtest.h>

#include "packets.hpp"
#include "vellum/metadata/xmp.hpp"

namespace vellum::metadata {
namespace {

using test::wrap_packet;

using test::kDc;
using test::kPdf;

// The attributes have to declare the prefixes that the body uses, as the wrapper declares just x
// and rdf.
std::string description(const std::string& attributes, const std::string& body) {
  return "<rdf:Description rdf:about=\"\" " + attributes + ">" + body + "</rdf:Description>\n";
}

TEST(XmpPropertyIndex, ByNamespaceAndLocalName) {
  // Keywords have two indexes, 3 for pdf:Keywords and 4 for dc:subject. Namespace and name must
  // match exactly, including letter case and the final slash.
  EXPECT_EQ(xmp_property_index(kDcNamespace, "title"), 0);
  EXPECT_EQ(xmp_property_index(kDcNamespace, "creator"), 1);
  EXPECT_EQ(xmp_property_index(kDcNamespace, "description"), 2);
  EXPECT_EQ(xmp_property_index(kPdfNamespace, "Keywords"), 3);
  EXPECT_EQ(xmp_property_index(kDcNamespace, "subject"), 4);
  EXPECT_EQ(xmp_property_index(kXmpNamespace, "ModifyDate"), 5);
  EXPECT_EQ(xmp_property_index(kXmpNamespace, "MetadataDate"), 6);
  EXPECT_FALSE(xmp_property_index(kDcNamespace, "Title"));
  EXPECT_FALSE(xmp_property_index(kPdfNamespace, "keywords"));
  EXPECT_FALSE(xmp_property_index("http://purl.org/dc/elements/1.1", "title"));  // no trailing slash
  EXPECT_FALSE(xmp_property_index("http://ns.adobe.com/pdf/1.4/", "Keywords"));
  EXPECT_FALSE(xmp_property_index(kDcNamespace, "format"));
}

TEST(ReadXmp, TypicalPacket) {
  const XmpValues values = read_xmp_properties(test::typical_packet());
  EXPECT_EQ(values.title, "Old title");
  // The two items of the rdf:Seq become one text, joined with ", ".
  EXPECT_EQ(values.author, "Ann, Bob");
  EXPECT_EQ(values.subject, std::nullopt);
  EXPECT_EQ(values.keywords, "one, two");  // dc:subject, as there is no pdf:Keywords
}

TEST(ReadXmp, AlternativesAndItemsAreJoined) {
  // Title alternatives in different languages are joined rather than one being chosen. Items are
  // trimmed and blank ones skipped before joining, so the empty first creator gives "Solo" and not
  // ", Solo".
  const XmpValues values = read_xmp_properties(wrap_packet(description(
      kDc,
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li>\n<rdf:li xml:lang=\"de\">B</rdf:li>"
      "</rdf:Alt></dc:title>"
      "<dc:description><rdf:Alt><rdf:li>  Spaced out \n</rdf:li><rdf:li> </rdf:li></rdf:Alt></dc:description>"
      "<dc:creator><rdf:Seq><rdf:li></rdf:li><rdf:li>Solo</rdf:li></rdf:Seq></dc:creator>")));
  EXPECT_EQ(values.title, "A, B");
  EXPECT_EQ(values.subject, "Spaced out");
  EXPECT_EQ(values.author, "Solo");
}

TEST(ReadXmp, KeywordsPreferPdfKeywordsWhereverItStands) {
  // Both orders are tried because a reader that simply kept the first or the last value found
  // would pass one of them.
  const std::string bag = "<dc:subject><rdf:Bag><rdf:li>x</rdf:li><rdf:li>y</rdf:li></rdf:Bag></dc:subject>";
  const std::string keywords = "<pdf:Keywords>k1, k2</pdf:Keywords>";
  EXPECT_EQ(read_xmp_properties(wrap_packet(description(kDc + " " + kPdf, bag + keywords))).keywords, "k1, k2");
  EXPECT_EQ(read_xmp_properties(wrap_packet(description(kDc + " " + kPdf, keywords + bag))).keywords, "k1, k2");
  EXPECT_EQ(read_xmp_properties(wrap_packet(description(kDc, bag))).keywords, "x, y");
}

TEST(ReadXmp, PropertiesAsAttributes) {
  // The unknown entity &foo; costs the creator its value but leaves the other attributes of the
  // same element readable.
  const XmpValues values = read_xmp_properties(
      wrap_packet("<rdf:Description rdf:about=\"\" " + kPdf + " " + kDc +
                  " pdf:Keywords=\"a, b &amp; c\" dc:title=\"  T  \" dc:creator=\"bad &foo; entity\"/>\n"));
  EXPECT_EQ(values.keywords, "a, b & c");
  EXPECT_EQ(values.title, "T");
  EXPECT_EQ(values.author, std::nullopt);  // a value that cannot be unescaped is skipped
}

TEST(ReadXmp, MatchesByNamespaceNeverByPrefix) {
  // The prefixes are set up to mislead: d stands for the Dublin Core namespace, while dc is bound
  // to something else.
  const std::string packet =
      "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<r:Description xmlns:d=\"http://purl.org/dc/elements/1.1/\" xmlns:dc=\"urn:not-dublin-core\">"
      "<d:title><r:Alt><r:li>Right</r:li></r:Alt></d:title>"
      "<dc:creator><r:Seq><r:li>Wrong</r:li></r:Seq></dc:creator>"
      "</r:Description></r:RDF>";
  const XmpValues values = read_xmp_properties(packet);
  EXPECT_EQ(values.title, "Right");
  EXPECT_EQ(values.author, std::nullopt);

  // RDF as the default namespace.
  const XmpValues defaults =
      read_xmp_properties("<RDF xmlns=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><Description " + kDc +
                          "><dc:title><Alt><li>Plain</li></Alt></dc:title></Description></RDF>");
  EXPECT_EQ(defaults.title, "Plain");
}

TEST(ReadXmp, OnlyInsideADescription) {
  // The first title stands outside any description, and the properties inside one are empty or
  // blank. The self-closing description must end at once, or the dc:description after it would
  // wrongly count as inside.
  const XmpValues values = read_xmp_properties(wrap_packet(
      "<dc:title " + kDc + "><rdf:Alt><rdf:li>Outside</rdf:li></rdf:Alt></dc:title>\n" +
      description(kDc, "<dc:title/><dc:creator>  </dc:creator>") + "<rdf:Description rdf:about=\"\" " + kDc +
      "/>"
      "<dc:description " +
      kDc + ">After</dc:description>"));
  EXPECT_EQ(values, XmpValues{});
}

TEST(ReadXmp, ReferencesInText) {
  // The unknown entity, the CDATA section and the comment add nothing, while &#x263A; and &#65;
  // become the characters they number.
  const XmpValues values = read_xmp_properties(wrap_packet(
      description(kDc, "<dc:title>Fish &amp; Chips &#x263A; &#65;&custom;!<![CDATA[ignored]]><!-- no --></dc:title>")));
  EXPECT_EQ(values.title, "Fish & Chips \u263A A!");
}

TEST(ReadXmp, MalformedXmlKeepsWhatCameBefore) {
  const std::string title = "<dc:title><rdf:Alt><rdf:li>Kept</rdf:li></rdf:Alt></dc:title>";
  // Leaves the description and its parents open, so each text added below decides how the packet
  // goes wrong.
  const std::string head = test::kPacketBegin + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
                           std::string(kRdfNamespace) + "\"><rdf:Description " + kDc + ">" + title;
  // Cut right after a complete property, inside the next one, and at a mismatched end tag.
  EXPECT_EQ(read_xmp_properties(head).title, "Kept");
  // A property counts once its own end tag has been read, so the complete item "Half" is lost with
  // its unfinished creator.
  const XmpValues cut = read_xmp_properties(head + "<dc:creator><rdf:Seq><rdf:li>Half</rdf:li>");
  EXPECT_EQ(cut.title, "Kept");
  EXPECT_EQ(cut.author, std::nullopt);
  // The rdf:Seq is closed while its rdf:li is still open. Reading stops there, although the later
  // tags would fit again.
  const XmpValues mismatch =
      read_xmp_properties(head + "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:Seq></dc:creator></rdf:Description>");
  EXPECT_EQ(mismatch.title, "Kept");
  EXPECT_EQ(mismatch.author, std::nullopt);
  // The surplus end tag follows a complete root element; the description after it must not be
  // read.
  const XmpValues after = read_xmp_properties(head + "</rdf:Description></rdf:RDF></x:xmpmeta></extra>" +
                                              "<rdf:Description " + kDc + "><dc:creator>Late</dc:creator>");
  EXPECT_EQ(after.title, "Kept");
  EXPECT_EQ(after.author, std::nullopt);
  // A broken reference in collected text ends the reading there.
  const XmpValues bad_text = read_xmp_properties(
      wrap_packet(description(kDc, title + "<dc:creator>A & B</dc:creator><dc:description>D</dc:description>")));
  EXPECT_EQ(bad_text.title, "Kept");
  EXPECT_EQ(bad_text.author, std::nullopt);
  EXPECT_EQ(bad_text.subject, std::nullopt);

  EXPECT_EQ(read_xmp_properties(""), XmpValues{});
  EXPECT_EQ(read_xmp_properties("not xml at all"), XmpValues{});
  // Invalid UTF-8 yields no values at all, even though the XML around the bad byte is in order.
  EXPECT_EQ(read_xmp_properties(wrap_packet(description(kDc, "<dc:title>\xFF</dc:title>"))), XmpValues{});
}

}  // namespace
}  // namespace vellum::metadata
