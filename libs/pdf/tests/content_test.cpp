// Content streams as operations: parsing and encoding.

#include "vellum/pdf/content.hpp"

#include <gtest/gtest.h>

namespace vellum::pdf {
namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::vector<ContentOperation> parse(std::string_view s) {
  auto ops = parse_content(bytes_of(s));
  EXPECT_TRUE(ops) << (ops ? "" : ops.error().message());
  return ops ? *ops : std::vector<ContentOperation>{};
}

TEST(Content, ParsesOperandsOfEveryKind) {
  auto ops = parse("q 1 0 0 1 72.5 -.5 cm % a comment\n/F1 12 Tf [(A) -120 <4142>] TJ\n"
                   "/OC << /MCID 3 /Tag /P#20x /On true /Off null >> BDC (a\\(b\\)\\\\ \\101\\n\r\nc) Tj EMC Q 5 6");
  std::vector<ContentOperation> expected = {
      op("q"),
      op("cm", {Object(1), Object(0), Object(0), Object(1), Object::real(72.5), Object::real(-0.5)}),
      op("Tf", {Object::name("F1"), Object(12)}),
      op("TJ", {Object(Array{Object::literal("A"), Object(-120), Object::hex("AB")})}),
  };
  Dictionary props;
  props.set("MCID", Object(3));
  props.set("Tag", Object::name("P x"));
  props.set("On", Object(true));
  props.set("Off", Object());
  expected.push_back(op("BDC", {Object::name("OC"), Object(props)}));
  expected.push_back(op("Tj", {Object::literal("a(b)\\ A\n\nc")}));
  expected.push_back(op("EMC"));
  expected.push_back(op("Q"));
  EXPECT_EQ(ops, expected) << "trailing operands without an operator are dropped";
}

TEST(Content, EncodesOneOperationALine) {
  std::vector<ContentOperation> ops = {
      op("rg", {Object::real(1), Object::real(0.5), Object::real(0.25)}),
      op("Tf", {Object::name("VCXHelv"), Object(12)}),
      op("Tj", {Object::literal("a(b)")}),
      op("Tj", {Object::hex("\xfe\xff")}),
      op("cm", {Object::real(1.0f / 3.0f), Object(std::numeric_limits<float>::quiet_NaN())}),
      op("Q"),
  };
  EXPECT_EQ(text(encode_content(ops)), "1 0.5 0.25 rg\n/VCXHelv 12 Tf\n(a\\(b\\)) Tj\n<feff> Tj\n0.33333334 0 cm\nQ\n");
  // Encoding then parsing gives the operations back (reals that print whole come back as integers).
  auto again = parse(text(encode_content(ops)));
  ASSERT_EQ(again.size(), ops.size());
  EXPECT_EQ(again[2], ops[2]);
  EXPECT_EQ(again[3], ops[3]);
}

TEST(Content, InlineImagesAreKeptByteExact) {
  // Binary data holding "EI" inside, found by the size the dictionary gives...
  const std::string sized = std::string("BI /W 4 /H 1 /BPC 8 /CS /G ID ") + std::string("a EI", 4) + "\nEI";
  // ...and, for filtered data, by the first EI that content follows.
  const std::string filtered = std::string("BI /W 10 /H 10 /F /AHx ID 0 EI\xff\x01 EI");
  for (const std::string& image : {sized, filtered}) {
    auto ops = parse("q " + image + " Q");
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1].op, "BI");
    EXPECT_EQ(ops[1].inline_image, image);
    EXPECT_EQ(text(encode_content(ops)), "q\n" + image + "\nQ\n");
  }
}

TEST(Content, SyntaxItCannotReadIsAnError) {
  for (const char* bad : {"(unterminated", "[1 2", "<< /A 1", "<4x> Tj", "1 ] Tj", ">> x", "<< 1 2 >> d",
                          "BI /W 1 ID abc", "BI /W 1", "[1 re]"}) {
    auto ops = parse_content(bytes_of(bad));
    ASSERT_FALSE(ops) << bad;
    EXPECT_EQ(ops.error().kind, PdfError::Kind::Parse);
  }
  EXPECT_TRUE(parse_content(bytes_of(""))->empty());
  // Odd words are operators, so they survive a round trip.
  auto odd = parse("1.2.3 --4 x");
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[0].op, "1.2.3");
}

}  // namespace
}  // namespace vellum::pdf

// Every page of the real corpus: its content parses, and the encoded operations, written back
// as the page's content, give the same text.
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::pdf {
namespace {

namespace ts = vellum::testsupport;

class CorpusContent : public testing::TestWithParam<std::string> {};

TEST_P(CorpusContent, ReencodedPagesKeepTheirText) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const auto input = ts::plain_corpus_copy(GetParam(), dir.path());
  auto doc = read_document(ts::read_bytes(input));
  if (!doc) GTEST_SKIP() << "does not load: " << doc.error().message();
  for (ObjectRef page : page_list(*doc)) {
    const Dictionary& dict = *doc->find(page)->as_dict();
    const Object* contents = dict.get("Contents");
    if (!contents) continue;
    // A page's content is its streams joined; tokens may run across their boundaries.
    Bytes joined;
    const Object& resolved = doc->resolve(*contents);
    std::vector<Object> parts = resolved.as_array() ? *resolved.as_array() : std::vector<Object>{*contents};
    for (const Object& part : parts) {
      const Object& target = doc->resolve(part);
      if (!target.as_stream()) continue;
      auto data = decode_stream(*doc, *target.as_stream());
      const Bytes& bytes = data ? *data : target.as_stream()->bytes();
      joined.insert(joined.end(), bytes.begin(), bytes.end());
      joined.push_back('\n');
    }
    auto ops = parse_content(joined);
    ASSERT_TRUE(ops) << to_string(page) << ": " << ops.error().message();
    Bytes encoded = encode_content(*ops);
    auto again = parse_content(encoded);
    ASSERT_TRUE(again) << to_string(page) << ": " << again.error().message();
    EXPECT_EQ(encode_content(*again), encoded) << to_string(page) << ": encoding is not stable";
    Stream stream;
    stream.set_bytes(std::move(encoded));
    Dictionary changed = dict;
    changed.set("Contents", Object(doc->add(Object(std::move(stream)))));
    doc->objects[page] = Object(std::move(changed));
  }
  if (is_encrypted(*doc)) GTEST_SKIP() << "encrypted";
  auto file = write_full(*doc);
  ASSERT_TRUE(file) << file.error().message();
  ts::write_bytes(dir / "out.pdf", file->bytes);
  EXPECT_EQ(ts::pdftotext(dir / "out.pdf"), ts::pdftotext(input));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusContent, testing::ValuesIn(ts::corpus_params({}, "(none)")),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::pdf
