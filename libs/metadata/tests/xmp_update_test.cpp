/*
 * Feeds whole packets to update_xmp_packet and looks for exact fragments of text in what comes
 * back, so that both the new values and the untouched bytes around them are pinned down. Most
 * results also go through xmllint_problems for well-formedness, and several are read back with
 * read_xmp_properties to show that writer and reader agree. The later tests turn to refusals,
 * where the answer must be empty. The tests share only constants and two small helpers, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "packets.hpp"
#include "vellum/metadata/xmp.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::metadata {
namespace {

using test::wrap_packet;
using testsupport::xmllint_problems;

using test::kDc;
using test::kPdf;
const std::string kXmp = "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
// The same date is expected in both xmp:ModifyDate and xmp:MetadataDate, which lets the tests
// compare exact text.
const std::string kDate = "2024-03-05T09:15:02Z";
// The declarations an added Description carries, in this exact order. The closing > belongs to the
// string, so a match also proves that no further attribute follows. All three prefixes are
// expected even when the element uses only one of them.
const std::string kNewDescriptionAttributes =
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";

// An argument left out is an empty string, which asks for the property to be removed, not for it
// to be left alone: update("Kept") drops the author, the subject and the keywords.
XmpUpdate update(std::string title, std::string author = "", std::string subject = "", std::string keywords = "") {
  return XmpUpdate{kDate, std::move(title), std::move(author), std::move(subject), std::move(keywords)};
}

// Counts by start position, so overlapping matches would count too. With "<rdf:Description" as the
// part, end tags are not counted, because they begin with "</".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

TEST(UpdateXmp, TypicalPacketRewrittenInPlace) {
  const std::string input = test::typical_packet();
  // The author is only blanks and counts as empty, " Sub " is expected back trimmed, and "pdf,
  // tools" ends up in two shapes: split into two items in dc:subject, but as one string in
  // pdf:Keywords.
  const auto output = update_xmp_packet(input, update("New & <title>", "  ", " Sub ", "pdf, tools"));
  ASSERT_TRUE(output);
  EXPECT_EQ(xmllint_problems(*output), "");

  // The xpacket wrapper, the padding and everything unknown stay as they stand.
  EXPECT_TRUE(output->starts_with(test::kPacketBegin + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk="));
  EXPECT_TRUE(output->ends_with("</x:xmpmeta>\n" + test::kPadding + test::kPacketEnd));
  for (const char* kept :
       {"<xmp:CreateDate>2020-01-01T10:00:00Z</xmp:CreateDate>", "<xmp:CreatorTool>Writer &amp; Co</xmp:CreatorTool>",
        "<dc:format>application/pdf</dc:format>", "<!-- kept as it stands -->", "pdf:Producer=\"Lib &#x41;\""}) {
    // The spellings &amp; and &#x41; are part of what is looked for, so this fails if unknown
    // content is decoded and encoded again on the way through.
    EXPECT_NE(output->find(kept), std::string::npos) << kept;
  }

  // Replaced where they stood, or removed.
  EXPECT_NE(output->find("<xmp:ModifyDate>" + kDate + "</xmp:ModifyDate>\n         <xmp:CreatorTool>"),
            std::string::npos);
  EXPECT_NE(output->find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">New &amp; &lt;title&gt;</rdf:li></rdf:Alt>"
                         "</dc:title>"),
            std::string::npos);
  // Without angle brackets the search covers start tag and end tag alike; the blank author must
  // take the whole element away.
  EXPECT_EQ(output->find("dc:creator"), std::string::npos);
  EXPECT_EQ(output->find("Old title"), std::string::npos);
  EXPECT_NE(output->find("<dc:subject><rdf:Bag><rdf:li>pdf</rdf:li><rdf:li>tools</rdf:li></rdf:Bag></dc:subject>"),
            std::string::npos);

  // The missing ones in one new Description just before the rdf:RDF end tag.
  EXPECT_NE(
      output->find("<rdf:Description rdf:about=\"\"" + kNewDescriptionAttributes +
                   "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Sub</rdf:li></rdf:Alt></dc:description>"
                   "<pdf:Keywords>pdf, tools</pdf:Keywords>"
                   "<xmp:MetadataDate>" +
                   kDate + "</xmp:MetadataDate></rdf:Description></rdf:RDF>"),
      std::string::npos);

  // Reading back undoes the escaping, so the title has its plain & and < again. A removed property
  // reads as nullopt, not as an empty string.
  const XmpValues reread = read_xmp_properties(*output);
  EXPECT_EQ(reread.title, "New & <title>");
  EXPECT_EQ(reread.author, std::nullopt);
  EXPECT_EQ(reread.subject, "Sub");
  EXPECT_EQ(reread.keywords, "pdf, tools");

  // A second rewrite finds everything in place and adds nothing.
  const auto again = update_xmp_packet(*output, update("Third"));
  ASSERT_TRUE(again);
  // An equal count means that both dates were found in the Description added by the first rewrite;
  // a second new one would make packets grow with every save.
  EXPECT_EQ(count(*again, "<rdf:Description"), count(*output, "<rdf:Description"));
  EXPECT_EQ(read_xmp_properties(*again).title, "Third");
  EXPECT_EQ(xmllint_problems(*again), "");
}

TEST(UpdateXmp, MissingPropertiesGoIntoANewDescription) {
  // The about value is not empty and holds an escaped ampersand. The added Description has to
  // repeat it, escaped again, because both elements must describe the same resource.
  const std::string bare = wrap_packet("<rdf:Description rdf:about=\"uuid:1&amp;2\" " + kXmp +
                                       "><xmp:CreatorTool>X</xmp:CreatorTool></rdf:Description>\n");
  const auto output = update_xmp_packet(bare, update("T"));
  ASSERT_TRUE(output);
  EXPECT_NE(
      output->find("</rdf:Description>\n   <rdf:Description rdf:about=\"uuid:1&amp;2\"" + kNewDescriptionAttributes +
                   "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"
                   "<xmp:ModifyDate>" +
                   kDate + "</xmp:ModifyDate><xmp:MetadataDate>" + kDate +
                   "</xmp:MetadataDate></rdf:Description></rdf:RDF>"),
      std::string::npos)
      << *output;
  EXPECT_EQ(xmllint_problems(*output), "");

  // With a ModifyDate already there, it is replaced where it stands and not added again.
  const std::string dated = wrap_packet("<rdf:Description rdf:about=\"\" " + kXmp +
                                        "><xmp:ModifyDate>old</xmp:ModifyDate></rdf:Description>\n");
  const auto rewritten = update_xmp_packet(dated, update("T"));
  ASSERT_TRUE(rewritten);
  EXPECT_NE(rewritten->find("<xmp:ModifyDate>" + kDate + "</xmp:ModifyDate></rdf:Description>\n   <rdf:Description"),
            std::string::npos);
  EXPECT_EQ(count(*rewritten, "<xmp:ModifyDate>"), 1u);
  // The MetadataDate follows the title directly, so no second ModifyDate was slipped in between
  // them in the new Description.
  EXPECT_NE(rewritten->find("</rdf:Alt></dc:title><xmp:MetadataDate>"), std::string::npos);

  // dc:subject is never added; a packet with nothing missing gains no Description.
  EXPECT_EQ(output->find("dc:subject"), std::string::npos);
  const auto keywords = update_xmp_packet(bare, update("", "", "", "a, b"));
  ASSERT_TRUE(keywords);
  EXPECT_EQ(keywords->find("dc:subject"), std::string::npos);
  // The keywords still reach pdf:Keywords, which is added when missing, unlike dc:subject.
  EXPECT_NE(keywords->find("<pdf:Keywords>a, b</pdf:Keywords>"), std::string::npos);
}

TEST(UpdateXmp, AttributeProperties) {
  const std::string packet = wrap_packet("<rdf:Description rdf:about=\"\" " + kPdf + " " + kDc +
                                         " pdf:Keywords=\"old\" dc:title=\"Old\" dc:subject=\"x\"/>\n");
  const auto output = update_xmp_packet(packet, update("A \"quoted\" title", "", "", "k1, k2"));
  ASSERT_TRUE(output);
  // Attributes can hold only text, so the title gets no rdf:Alt and dc:subject takes the whole
  // string "k1, k2" instead of an rdf:Bag. The quotes in the title must be escaped, or they would
  // end the attribute early.
  EXPECT_NE(output->find("pdf:Keywords=\"k1, k2\" dc:title=\"A &quot;quoted&quot; title\" dc:subject=\"k1, k2\"/>"),
            std::string::npos)
      << *output;
  EXPECT_EQ(xmllint_problems(*output), "");

  // The same packet with no keywords given: both pdf:Keywords and dc:subject have to disappear,
  // since each is written from that one value.
  const auto dropped = update_xmp_packet(packet, update("Kept"));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->find("Keywords"), std::string::npos);
  EXPECT_EQ(dropped->find("dc:subject"), std::string::npos);
  EXPECT_EQ(read_xmp_properties(*dropped).title, "Kept");
}

TEST(UpdateXmp, EmptyElementPropertyBecomesAFullElement) {
  const auto output = update_xmp_packet(
      wrap_packet("<rdf:Description rdf:about=\"\" " + kDc + "><dc:title/><dc:creator/></rdf:Description>\n"),
      update("Filled"));
  ASSERT_TRUE(output);
  // An empty-element tag has no end tag to write before, so it must be opened into a pair. The
  // match runs on to the end of the Description, which shows that the empty dc:creator left
  // nothing behind.
  EXPECT_NE(output->find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Filled</rdf:li></rdf:Alt></dc:title>"
                         "</rdf:Description>"),
            std::string::npos);
  EXPECT_EQ(output->find("dc:creator"), std::string::npos);
}

TEST(UpdateXmp, MatchesByNamespaceAndWritesThePacketsPrefix) {
  // The prefixes mislead on purpose: d is bound to the Dublin Core namespace while dc means
  // something else, and RDF itself goes by r. Matching on the text "dc:title" would overwrite the
  // wrong element.
  const std::string packet =
      "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<r:Description r:about=\"\" xmlns:d=\"http://purl.org/dc/elements/1.1/\" xmlns:dc=\"urn:other\">"
      "<d:title>old</d:title><dc:title>not ours</dc:title></r:Description></r:RDF>";
  const auto output = update_xmp_packet(packet, update("New"));
  ASSERT_TRUE(output);
  EXPECT_NE(output->find("<d:title><r:Alt><r:li xml:lang=\"x-default\">New</r:li></r:Alt></d:title>"
                         "<dc:title>not ours</dc:title>"),
            std::string::npos)
      << *output;
  // The new element uses the packet's r for RDF but declares dc, pdf and xmp on its own start tag,
  // as the root declares none of them.
  EXPECT_NE(output->find("<r:Description r:about=\"\"" + kNewDescriptionAttributes + "<xmp:ModifyDate>"),
            std::string::npos);
  EXPECT_EQ(xmllint_problems(*output), "");
}

TEST(UpdateXmp, RdfAsTheDefaultNamespaceStaysWellFormed) {
  // The RDF elements have no prefix and get their namespace from the default declaration. XML does
  // not apply a default namespace to attributes, so an unprefixed about would not be an RDF
  // attribute. This Description has no about at all, and the added one is expected with an empty
  // value.
  const std::string packet = "<RDF xmlns=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><Description " + kDc +
                             "><dc:title><Alt><li>old</li></Alt></dc:title></Description></RDF>";
  const auto output = update_xmp_packet(packet, update("New", "Ann"));
  ASSERT_TRUE(output);
  EXPECT_EQ(xmllint_problems(*output), "");
  EXPECT_NE(output->find("<dc:title><Alt><li xml:lang=\"x-default\">New</li></Alt></dc:title>"), std::string::npos);
  // The new Description needs a prefix for rdf:about, so it declares one.
  EXPECT_NE(output->find("<rdf:Description xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" rdf:about=\"\""),
            std::string::npos)
      << *output;
  // The title was replaced in the old Description while the author was added in the new one, so
  // the reader has to gather values from both.
  const XmpValues reread = read_xmp_properties(*output);
  EXPECT_EQ(reread.title, "New");
  EXPECT_EQ(reread.author, "Ann");
}

TEST(UpdateXmp, DeclarationsOnAReplacedPropertyAreKept) {
  // The prefix dc is declared on the title element itself. If the replacement dropped that
  // declaration, its own tag would use an unbound prefix. The old xml:lang does go: the expected
  // tag closes right after the declaration.
  const std::string packet = wrap_packet(
      "<rdf:Description rdf:about=\"\"><dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xml:lang=\"en\">"
      "old</dc:title></rdf:Description>\n");
  const auto output = update_xmp_packet(packet, update("New"));
  ASSERT_TRUE(output);
  EXPECT_NE(output->find("<dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><rdf:Alt>"), std::string::npos);
  EXPECT_EQ(xmllint_problems(*output), "");
}

TEST(UpdateXmp, RawTextIsWrittenBackAsItStood) {
  // Text, character references, CDATA, the line ending and the processing instruction must survive
  // byte for byte, as must the byte order mark in front. Quoting of attributes is the exception:
  // single quotes come out as double ones, so the quote inside a"b has to become &quot;.
  const std::string packet = "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n" +
                             wrap_packet("<rdf:Description rdf:about='a\"b' " + kXmp +
                                         "><xmp:Label>&#x41;&lt;<![CDATA[<raw>]]>\r\n</xmp:Label>"
                                         "<?app data?></rdf:Description>\n");
  const auto output = update_xmp_packet(packet, update(""));
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->starts_with("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xpacket begin="));
  EXPECT_NE(output->find("<xmp:Label>&#x41;&lt;<![CDATA[<raw>]]>\r\n</xmp:Label><?app data?>"), std::string::npos);
  EXPECT_NE(output->find("rdf:about=\"a&quot;b\""), std::string::npos);
  EXPECT_EQ(xmllint_problems(*output), "");
}

TEST(UpdateXmp, EscapesWhatItWrites) {
  // The last character is U+0001, which XML 1.0 forbids even as a character reference. Escaping
  // cannot save it, so U+FFFD is expected in its place.
  const auto output = update_xmp_packet(test::typical_packet(), update("A&B <C> 'D' \"E\"\x01"));
  ASSERT_TRUE(output);
  EXPECT_NE(output->find(">A&amp;B &lt;C&gt; &apos;D&apos; &quot;E&quot;\uFFFD</rdf:li>"), std::string::npos);
  EXPECT_EQ(xmllint_problems(*output), "");
}

TEST(UpdateXmp, PacketsThatCannotBeRewritten) {
  // Valid on its own, so a case built from it can fail only for what surrounds it.
  const std::string ok_description =
      "<rdf:Description rdf:about=\"\" " + kDc + "><dc:title>t</dc:title></rdf:Description>";
  struct Case {
    const char* why;
    std::string packet;
  };
  // Each packet has its own defect, and wrap_packet supplies the usual frame for those that need
  // one. The second case uses the prefix rdf with a foreign namespace, which must not pass for
  // RDF.
  const std::vector<Case> cases = {
      {"no rdf:RDF", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + ok_description + "</x:xmpmeta>"},
      {"RDF in another namespace", "<rdf:RDF xmlns:rdf=\"urn:nope\"></rdf:RDF>"},
      {"mismatched tags", wrap_packet("<rdf:Description rdf:about=\"\"></rdf:Descr>")},
      {"truncated", wrap_packet(ok_description).substr(0, 300)},
      {"undeclared prefix", wrap_packet("<foo:bar/>")},
      {"undeclared attribute prefix", wrap_packet("<rdf:Description foo:x=\"1\"/>")},
      {"about not unescapable", wrap_packet("<rdf:Description rdf:about=\"&nope;\"/>")},
      {"bare ampersand", wrap_packet("<rdf:Description><x:y xmlns:x=\"urn:x\">a & b</x:y></rdf:Description>")},
      {"duplicate attribute", wrap_packet("<rdf:Description rdf:about=\"\" rdf:about=\"\"/>")},
      {"less-than in attribute", wrap_packet("<rdf:Description rdf:about=\"<\"/>")},
      {"text beside the root", wrap_packet(ok_description) + "trailing"},
      {"two roots", wrap_packet(ok_description) + "<again/>"},
      {"invalid UTF-8", wrap_packet("<rdf:Description rdf:about=\"\xC3\"/>")},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    // The label is printed on failure, since the loop would otherwise not tell which packet was
    // accepted.
    EXPECT_FALSE(update_xmp_packet(c.packet, update("T"))) << c.why;
  }
}

TEST(UpdateXmp, AbsurdNestingIsRefusedNotRecursedInto) {
  std::string deep;
  // At 200000 levels a parser that calls itself for each element would run out of stack and crash
  // the test program instead of failing one expectation.
  for (int i = 0; i < 200000; ++i) deep += "<x:n xmlns:x=\"urn:x\">";
  for (int i = 0; i < 200000; ++i) deep += "</x:n>";
  const std::string packet =
      wrap_packet("<rdf:Description rdf:about=\"\" " + kDc + "><dc:title>Before</dc:title></rdf:Description>" + deep);
  EXPECT_FALSE(update_xmp_packet(packet, update("T")));
  // Reading is more lenient than rewriting: the title stands before the deep part and is still
  // found, although the update refuses the same packet.
  EXPECT_EQ(read_xmp_properties(packet).title, "Before");
}

}  // namespace
}  // namespace vellum::metadata
