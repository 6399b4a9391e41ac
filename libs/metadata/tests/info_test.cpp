/*
 * Exercises reading, stamping and writing of document properties on tiny PDFs built in memory. The
 * load() helper turns object texts into a parsed DocModel with fixed object numbers, which is why
 * the tests can address the catalog as {1, 0}, Info as {4, 0} and the packet as {5, 0}. A test
 * then calls one of the property functions and inspects the model's dictionaries and stream, or
 * reads the properties back from the same model. Nothing is saved to disk, so the checks concern
 * the state of the model itself.
 */
#include "vellum/metadata/info.hpp"

#include <gtest/gtest.h>

#include "packets.hpp"
#include "vellum/metadata/xmp.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::metadata {
namespace {

using test::wrap_packet;

constexpr std::int64_t kNow = 1709630102;  // 2024-03-05T09:15:02Z

// Two digits per byte, high half first: 0xC3 gives digits[12] and digits[3], "C3".
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned because a plain char may be signed, and a byte such as 0xFF
  // would then give a negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Catalog 1, Pages 2, page 3; Info (when given) is object 4, a packet (when given) object 5,
// stored ASCIIHex-encoded so the tests see the filter go.
doc::DocModel load(const std::string& info, const std::optional<std::string>& packet = std::nullopt,
                   const std::vector<std::string>& more = {}) {
  // An object's number is its place in this list plus one. Absent Info or packet is stored as
  // "null" so that later objects keep their numbers, and the ">" after the hex digits is the end
  // marker of ASCIIHex data.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R" + std::string(packet ? " /Metadata 5 0 R" : "") + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      info.empty() ? "null" : info,
      packet ? "<< /Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode /Length ? >>\nstream\n" + hex(*packet) +
                   ">\nendstream"
             : "null"};
  // Extra objects are numbered from 6 on, with or without Info and packet.
  objects.insert(objects.end(), more.begin(), more.end());
  // The trailer names Info only when it was given; the stamping test depends on the entry being
  // absent otherwise.
  auto model = doc::doc_load(testsupport::build_pdf(objects, info.empty() ? "/Root 1 0 R" : "/Root 1 0 R /Info 4 0 R"));
  // ASSERT_TRUE cannot be used here, as it returns without a value and this function returns a
  // model.
  EXPECT_TRUE(model) << model.error().message();
  return std::move(*model);
}

// A missing or unreadable packet yields a marker text, so a failed comparison shows which of the
// two it was.
std::string packet_of(const doc::DocModel& model) {
  auto ref = doc::doc_metadata_ref(model);
  if (!ref) return "<none>";
  auto data = doc::doc_stream_content(model, *ref);
  return data ? std::string(data->begin(), data->end()) : "<unreadable>";
}

// The title is raw PDF syntax placed after /Title, so a case can be a hex string, a literal
// string, a name or a reference. An expected nullopt means the property must be absent, not empty.
struct TextCase {
  const char* name;
  std::string title;  // the Info entry as written in the file
  std::optional<std::string> expected;
};

TEST(DocReadProperties, InfoTextRules) {
  // The leading bytes choose the decoding: FEFF means UTF-16BE, EFBBBF means UTF-8, and anything
  // else is PDFDocEncoding. For the surrogate pair, D83D and DE00 give 0x10000 + (0x3D << 10) +
  // 0x200 = U+1F600. Damaged text drops the whole value, while an odd last byte or an undefined
  // PDFDocEncoding byte is just left out.
  const TextCase cases[] = {
      {"UTF-16BE", "<FEFF00480069>", "Hi"},
      {"UTF-16BE with a final zero unit", "<FEFF004800690000>", "Hi"},
      {"UTF-16BE with an odd last byte", "<FEFF0048006900>", "Hi"},
      {"a lone surrogate drops the value", "<FEFF0048D800>", std::nullopt},
      {"a lone low surrogate", "<FEFFDC000048>", std::nullopt},
      {"a surrogate pair", "<FEFFD83DDE00>", "\xF0\x9F\x98\x80"},
      {"leading byte-order marks inside", "<FEFFFEFFFEFF0041>", "A"},
      {"ideographic spaces trimmed", "<FEFF300000413000>", "A"},
      {"UTF-8 with a byte-order mark", "<EFBBBFC3A9>", "\xC3\xA9"},
      {"invalid UTF-8 drops the value", "<EFBBBFC3>", std::nullopt},
      {"leading blanks", "(  Hi)", "Hi"},
      {"tab and line feed dropped", "(H\\ti\\n)", "Hi"},
      {"PDFDocEncoding letters", "<E9>", "\xC3\xA9"},
      {"PDFDocEncoding bullet and euro", "<80A0>", "\xE2\x80\xA2\xE2\x82\xAC"},
      {"undefined bytes dropped", "<487F9FAD69>", "Hi"},
      {"PDFDocEncoding 0xA0 is the euro sign", "<A048>", "\xE2\x82\xACH"},
      {"no-break spaces trimmed", "<FEFF00A0004800A0>", "H"},
      {"blank", "(   )", std::nullopt},
      {"empty", "()", std::nullopt},
      {"a reference to a string", "6 0 R", std::nullopt},
      {"a name", "/Hi", std::nullopt},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Object 6 really is a string, so the "6 0 R" case shows that the reference itself is not
    // followed rather than that its target is missing.
    doc::DocModel model = load("<< /Title " + c.title + " >>", std::nullopt, {"(Referenced)"});
    EXPECT_EQ(doc_read_properties(model).title, c.expected);
  }
}

TEST(DocReadProperties, InfoWinsAndTheXmpPacketFillsIn) {
  const std::string packet = wrap_packet(
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li><rdf:li "
      "xml:lang=\"de\">B</rdf:li></rdf:Alt></dc:title>"
      "<dc:creator><rdf:Seq><rdf:li>Xmp Author</rdf:li></rdf:Seq></dc:creator>"
      "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description>\n");
  doc::DocModel model = load(
      "<< /Author (Info Author) /Creator (Writer) /Producer (Press) /CreationDate (D:20230102030405+05'30') "
      "/ModDate (D:2023) >>",
      packet);
  // Both sources name an author and Info's is taken; title and keywords come from the packet
  // because Info has neither. Parts missing from a date get their lowest value, so D:2023 becomes
  // 1 January at midnight, without a zone as none was given.
  DocProperties expected;
  expected.title = "A, B";
  expected.author = "Info Author";
  expected.keywords = "one, two";
  expected.creator = "Writer";
  expected.producer = "Press";
  expected.created = "2023-01-02T03:04:05+05:30";
  expected.modified = "2023-01-01T00:00:00";
  expected.has_xmp = true;
  EXPECT_EQ(doc_read_properties(model), expected);

  // Month 13 and a text that is no date both leave the property unset.
  DocProperties bad_dates = doc_read_properties(load("<< /CreationDate (D:20231302) /ModDate (yesterday) >>"));
  EXPECT_FALSE(bad_dates.created);
  EXPECT_FALSE(bad_dates.modified);
  EXPECT_FALSE(bad_dates.has_xmp);
}

TEST(DocReadProperties, UnreadablePacketsCountAsNone) {
  // The byte 0xFF cannot occur in UTF-8, so the packet counts as absent although the catalog
  // refers to it.
  doc::DocModel not_utf8 = load("", std::string("<x>\xFF</x>"));
  EXPECT_FALSE(doc_read_properties(not_utf8).has_xmp);
  doc::DocModel no_info = load("");
  EXPECT_EQ(doc_read_properties(no_info), DocProperties{});
}

TEST(DocStampModDate, SetsModDateCreatingInfoWhenMissing) {
  doc::DocModel model = load("");
  ASSERT_FALSE(model.document.trailer.contains("Info"));
  doc_stamp_mod_date(model, kNow);
  const pdf::Object* info = model.document.trailer.get("Info");
  // Info has to be an indirect object, and its number is taken from the trailer because load() did
  // not assign one to it.
  ASSERT_TRUE(info && info->as_reference());
  const pdf::Dictionary dict = doc::doc_dict(model, *info->as_reference()).value();
  // Comparing the full key list shows that a newly created Info holds nothing but the date.
  EXPECT_EQ(dict.keys(), std::vector<std::string>{"ModDate"});
  EXPECT_EQ(*dict.get("ModDate"), pdf::Object::literal("D:20240305091502Z"));

  doc::DocModel existing = load("<< /Title (Kept) /ModDate (D:2001) >>");
  // Zero is an ordinary time here, the start of 1970, and not a sign for "no date".
  doc_stamp_mod_date(existing, 0);
  const pdf::Dictionary kept = doc::doc_dict(existing, {4, 0}).value();
  EXPECT_EQ(*kept.get("ModDate"), pdf::Object::literal("D:19700101000000Z"));
  EXPECT_EQ(*kept.get("Title"), pdf::Object::literal("Kept"));
  EXPECT_EQ(doc_read_properties(existing).modified, "1970-01-01T00:00:00Z");
}

TEST(DocWriteProperties, InfoEntries) {
  doc::DocModel model = load("<< /Author (Old) /Producer (Press) >>");
  // The texts are title, author, subject and keywords, in that order.
  auto outcome =
      doc_write_properties(model, {"Caf\xC3\xA9 menu", "   ", "Plain subject", "pdf,  tools,, editor "}, kNow);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, XmpOutcome::NoPacket);
  EXPECT_FALSE(doc::doc_metadata_ref(model)) << "no packet is created";
  const pdf::Dictionary info = doc::doc_dict(model, {4, 0}).value();
  // The length is given because the zero bytes would otherwise end the string: 2 bytes of
  // byte-order mark plus 9 characters of 2 bytes make 20. The é forces UTF-16BE in a hex string,
  // while the ASCII texts below stay literal strings.
  EXPECT_EQ(*info.get("Title"), pdf::Object::hex(std::string("\xFE\xFF\0C\0a\0f\0\xE9\0 \0m\0e\0n\0u", 20)));
  EXPECT_FALSE(info.contains("Author")) << "a blank author removes the entry";
  EXPECT_EQ(*info.get("Subject"), pdf::Object::literal("Plain subject"));
  EXPECT_EQ(*info.get("Keywords"), pdf::Object::literal("pdf, tools, editor"));
  EXPECT_EQ(*info.get("ModDate"), pdf::Object::literal("D:20240305091502Z"));
  EXPECT_EQ(*info.get("Producer"), pdf::Object::literal("Press")) << "untouched keys stay";

  DocProperties read = doc_read_properties(model);
  EXPECT_EQ(read.title, "Caf\xC3\xA9 menu");
  EXPECT_FALSE(read.author);
  EXPECT_EQ(read.keywords, "pdf, tools, editor");
  EXPECT_EQ(read.modified, "2024-03-05T09:15:02Z");
}

TEST(DocWriteProperties, PacketRewrittenRemovedOrLeftAlone) {
  // The body has two dc:creator properties, Ann and Bob in the typical part and Old in the added
  // one, so a blank author has to remove both.
  const std::string packet =
      wrap_packet(test::kTypicalDescriptions +
                  "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<dc:creator><rdf:Seq><rdf:li>Old</rdf:li></rdf:Seq></dc:creator>"
                  "</rdf:Description>\n");
  doc::DocModel model = load("<< /Author (Old) >>", packet);
  auto outcome = doc_write_properties(model, {" Title & <more> ", "", "", "a,b"}, kNow);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, XmpOutcome::Rewritten);
  const pdf::Stream* stream = model.document.find({5, 0})->as_stream();
  ASSERT_TRUE(stream);
  // The new bytes are plain XML, so a leftover ASCIIHexDecode entry would make readers decode them
  // wrongly.
  EXPECT_FALSE(stream->dict.contains("Filter"));
  EXPECT_TRUE(stream->dict.get("Type")->is_name("Metadata")) << "other keys stay";
  EXPECT_EQ(*stream->dict.get("Length")->as_integer(), static_cast<std::int64_t>(stream->bytes().size()));
  const std::string written = packet_of(model);
  // The expected call shows what is handed on: the time as ISO text, the title still with its
  // outer blanks, and the keywords already normalised from "a,b" to "a, b". The title is trimmed
  // in the packet code, as the values read below show.
  EXPECT_EQ(written, update_xmp_packet(packet, {"2024-03-05T09:15:02Z", " Title & <more> ", "", "", "a, b"}).value());
  const XmpValues values = read_xmp_properties(written);
  EXPECT_EQ(values.title, "Title & <more>");
  EXPECT_FALSE(values.author) << "a blank author removes dc:creator";
  EXPECT_EQ(values.keywords, "a, b");

  // One packet has mismatched tags and the other invalid UTF-8. Neither can be rewritten, yet the
  // write succeeds, with the new title in Info.
  for (const std::string& broken : {std::string("<x:xmpmeta><rdf:RDF></x:xmpmeta>"), std::string("<a>\xFF</a>")}) {
    SCOPED_TRACE(broken);
    doc::DocModel unusable = load("", broken);
    auto removed = doc_write_properties(unusable, {"T", "", "", ""}, kNow);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, XmpOutcome::Removed);
    EXPECT_FALSE(doc::doc_metadata_ref(unusable));
    // The catalog's reference has to go with the packet, or it would still lead readers to the old
    // values.
    EXPECT_FALSE(doc::doc_dict(unusable, {1, 0})->contains("Metadata"));
    EXPECT_EQ(doc_read_properties(unusable).title, "T");
  }
}

}  // namespace
}  // namespace vellum::metadata
