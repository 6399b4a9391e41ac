// Content streams as operations: parsing and encoding.

#include "vellum/pdf/content.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::pdf {
namespace {

using vellum::testsupport::bytes_of;
using vellum::testsupport::text_of;

std::vector<ContentOperation> parse(std::string_view s) {
  auto ops = parse_content(bytes_of(s));
  // A parse error is recorded without ending the test, and the caller gets an empty list. Callers
  // that index the result therefore check its size first or use at().
  EXPECT_TRUE(ops) << (ops ? "" : ops.error().message());
  return ops ? *ops : std::vector<ContentOperation>{};
}

TEST(Content, ParsesOperandsOfEveryKind) {
  // The string operand covers the escapes: the escaped parentheses and backslash stand for
  // themselves, \101 is octal for A, and the escaped n gives one newline while the raw CR LF after
  // it gives a second, single one. In the name, #20 is a space.
  auto ops = parse(
      "q 1 0 0 1 72.5 -.5 cm % a comment\n/F1 12 Tf [(A) -120 <4142>] TJ\n"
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
  // The operands pick out the choices the encoder makes: a real keeps a decimal point (1.0) so
  // that it reads back as a real and not as the integer 1, bytes outside ASCII turn a literal into
  // hex, and a third is written with enough digits to give the same float again.
  std::vector<ContentOperation> ops = {
      op("rg", {Object::real(1), Object::real(0.5), Object::real(0.25)}),
      op("Tf", {Object::name("VCXHelv"), Object(12)}),
      op("Tj", {Object::literal("a(b)")}),
      op("Tj", {Object::hex("\xfe\xff")}),
      op("cm", {Object::real(1.0f / 3.0f), Object(std::numeric_limits<float>::quiet_NaN())}),
      op("Q"),
  };
  EXPECT_EQ(text_of(encode_content(ops)),
            "1.0 0.5 0.25 rg\n/VCXHelv 12 Tf\n(a\\(b\\)) Tj\n<feff> Tj\n0.33333334 0.0 cm\nQ\n");
  // Encoding then parsing gives the operations back (a NaN comes back as 0).
  auto again = parse(text_of(encode_content(ops)));
  // The loop below indexes both lists by the same i, so a difference in length has to stop the
  // test here.
  ASSERT_EQ(again.size(), ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Operation 4 holds the NaN, which is written as 0.0 and so cannot equal what went in; it is
    // compared on its own after the loop.
    if (i == 4) continue;
    EXPECT_EQ(again[i], ops[i]) << i;
  }
  EXPECT_EQ(again[4], op("cm", {Object::real(1.0f / 3.0f), Object::real(0)}));
}

TEST(Content, InlineImagesAreKeptByteExact) {
  // Binary data holding "EI" inside, found by the size the dictionary gives...
  const std::string sized = std::string("BI /W 4 /H 1 /BPC 8 /CS /G ID ") + std::string("a EI", 4) + "\nEI";
  // ...and, for filtered data, by the first EI that content follows.
  const std::string filtered = std::string("BI /W 10 /H 10 /F /AHx ID 0 EI\xff\x01 EI");
  // In the first image 4 x 1 pixels of 8-bit gray make 4 data bytes, exactly "a EI", so the EI
  // inside them is data and the one after the newline ends the image. In the second the EI before
  // byte 0xFF is passed over, since no readable content follows it.
  for (const std::string& image : {sized, filtered}) {
    auto ops = parse("q " + image + " Q");
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1].op, "BI");
    // The operation holds the whole image from BI through EI as raw text, which is what lets the
    // encoder write it back unchanged.
    EXPECT_EQ(ops[1].inline_image, image);
    EXPECT_EQ(text_of(encode_content(ops)), "q\n" + image + "\nQ\n");
  }
}

TEST(Content, SyntaxItCannotReadIsAnError) {
  // The cases are strings, arrays and dictionaries left open, a bad hex digit, closing brackets
  // without an opening one, a dictionary key that is no name, images that never reach an EI, and
  // an operator inside an array.
  for (const char* bad : {"(unterminated", "[1 2", "<< /A 1", "<4x> Tj", "1 ] Tj", ">> x", "<< 1 2 >> d",
                          "BI /W 1 ID abc", "BI /W 1", "[1 re]"}) {
    auto ops = parse_content(bytes_of(bad));
    ASSERT_FALSE(ops) << bad;
    EXPECT_EQ(ops.error().kind, PdfError::Kind::Parse);
  }
  EXPECT_TRUE(parse_content(bytes_of(""))->empty());
  // Odd words are operators, so they survive a round trip.
  // A name holds no NUL: #00 stays as written.
  EXPECT_EQ(parse("/a#00b#41 n").at(0).operands.at(0), Object::name("a#00bA"));
  // Neither 1.2.3 nor --4 reads as a number, so each becomes an operator of its own and the three
  // words give three operations instead of one x with two operands.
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

// A page's content is its streams joined; tokens may run across their boundaries.
Bytes page_content(const Document& doc, const Dictionary& page) {
  Bytes joined;
  const Object* contents = page.get("Contents");
  // A page without Contents is valid and simply blank, so it gives empty content.
  if (!contents) return joined;
  const Object& resolved = doc.resolve(*contents);
  // Contents may be one stream or an array of them. A single one becomes a list of one, still as
  // the unresolved reference, because the loop resolves each part anyway.
  std::vector<Object> parts = resolved.as_array() ? *resolved.as_array() : std::vector<Object>{*contents};
  for (const Object& part : parts) {
    const Object& target = doc.resolve(part);
    if (!target.as_stream()) continue;
    auto data = decode_stream(doc, *target.as_stream());
    // A stream that cannot be decoded contributes its bytes as stored, so the page is still tried
    // and not dropped.
    const Bytes& bytes = data ? *data : target.as_stream()->bytes();
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    // The newline keeps the last token of one stream apart from the first of the next: Q followed
    // by q would otherwise read as the one word Qq. It also means that content with any stream in
    // it ends in a newline, which seed_streams relies on when it cuts.
    joined.push_back('\n');
  }
  return joined;
}

class CorpusContent : public testing::TestWithParam<std::string> {};

TEST_P(CorpusContent, ReencodedPagesKeepTheirText) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const auto input = ts::plain_corpus_copy(GetParam(), dir.path());
  auto doc = read_document(ts::read_bytes(input));
  // A file the reader refuses says nothing about content streams, so it is skipped and not counted
  // as a failure.
  if (!doc) GTEST_SKIP() << "does not load: " << doc.error().message();
  for (ObjectRef page : page_list(*doc)) {
    const Dictionary& dict = *doc->find(page)->as_dict();
    if (!dict.get("Contents")) continue;
    auto ops = parse_content(page_content(*doc, dict));
    ASSERT_TRUE(ops) << to_string(page) << ": " << ops.error().message();
    Bytes encoded = encode_content(*ops);
    auto again = parse_content(encoded);
    ASSERT_TRUE(again) << to_string(page) << ": " << again.error().message();
    // The second encoding must match the first byte for byte. This has to come before encoded is
    // moved into the new stream below.
    EXPECT_EQ(encode_content(*again), encoded) << to_string(page) << ": encoding is not stable";
    Stream stream;
    stream.set_bytes(std::move(encoded));
    // dict refers into the document's own objects, which the add and the assignment below change,
    // so the copy is taken first and dict is not used after it.
    Dictionary changed = dict;
    // The content goes into a new stream object; the old one stays as it was, since another page
    // may refer to it too.
    changed.set("Contents", Object(doc->add(Object(std::move(stream)))));
    doc->objects[page] = Object(std::move(changed));
  }
  // This check comes after the loop so that the pages of an encrypted document are still parsed
  // and encoded; only the writing and the text comparison are left out.
  if (is_encrypted(*doc)) GTEST_SKIP() << "encrypted";
  auto file = write_full(*doc);
  ASSERT_TRUE(file) << file.error().message();
  ts::write_bytes(dir / "out.pdf", file->bytes);
  // The text is extracted by an outside program from both files, so a mistake shared by this
  // library's parser and encoder can still show up.
  EXPECT_EQ(ts::pdftotext(dir / "out.pdf"), ts::pdftotext(input));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusContent, testing::ValuesIn(ts::corpus_params({}, "(none)")),
                         ts::corpus_param_name);

// --- parse, encode, parse: the same operations, over the corpus and mutations of it ----------

// The corpus's page contents (each cut to its first 16 KiB at a line end, so mutating stays
// quick) and streams holding inline images of every kind the parser tells apart.
std::vector<Bytes> seed_streams() {
  std::vector<Bytes> seeds;
  // These seeds need no corpus, so the list is never empty. The round-trip test depends on that
  // when it takes a run number modulo the number of seeds.
  for (std::string_view text :
       {"q BI /W 4 /H 1 /BPC 8 /CS /G ID a EI\nEI Q", "BI /W 10 /H 10 /F /AHx ID 0 EI\xff\x01 EI Q",
        "BI /L 4 /F /Fl ID \x01 EI EI (x) Tj", "BI /IM true /W 8 /H 2 ID \xff\n EI /F1 12 Tf",
        "BI /W 1 /H 1 /BPC 8 /CS /RGB ID EI  EI 1 0 0 1 0 0 cm", "BI /F /DCT ID \xff EI %c\n EI Q"}) {
    seeds.emplace_back(text.begin(), text.end());
  }
  if (!ts::corpus_available()) return seeds;
  for (const std::string& relative : ts::corpus_pdfs()) {
    auto doc = read_document(ts::read_bytes(ts::corpus_dir() / relative), ts::corpus_password(relative));
    if (!doc) continue;
    for (ObjectRef page : page_list(*doc)) {
      Bytes content = page_content(*doc, *doc->find(page)->as_dict());
      if (content.size() > 16384) {
        // The search starts at byte 16384, so a seed can be somewhat longer than that, up to the
        // next line end. One is always found, because page_content ends its result with a newline.
        // Cutting at a line end makes it less likely that a token is split.
        auto cut = std::find(content.begin() + 16384, content.end(), '\n');
        content.erase(cut, content.end());
      }
      if (!content.empty()) seeds.push_back(std::move(content));
    }
  }
  return seeds;
}

// Pieces a mutation splices in: the syntax whose reading depends on what surrounds it.
const std::string_view kPieces[] = {"BI",
                                    "ID",
                                    "EI",
                                    " EI ",
                                    "\nEI\n",
                                    " EI",
                                    "EI ",
                                    "(",
                                    ")",
                                    "<",
                                    ">",
                                    "<<",
                                    ">>",
                                    "[",
                                    "]",
                                    "{",
                                    "/",
                                    "%",
                                    "\n",
                                    "\r",
                                    " ",
                                    "\\",
                                    "#",
                                    "1.5",
                                    "-.5",
                                    "4.",
                                    "99999999999999999999",
                                    "1e20",
                                    "true",
                                    "null",
                                    "Tj",
                                    "Q",
                                    "\x80\xff",
                                    std::string_view("\0", 1),
                                    "(x)",
                                    "(a EI b)",
                                    "<41 45 49>",
                                    "/L 3",
                                    "/Length 2",
                                    "/W 2 /H 1 /BPC 8 /CS /G",
                                    "BI /W 4 /H 1 /BPC 8 /CS /G ID a EI\nEI",
                                    "BI /W 2 /H 2 /IM true ID \xff EI",
                                    "BI /F /AHx ID 41 EI\x80 EI ",
                                    "BI /L 5 /F /Fl ID  EI a EI",
                                    "BI /CS /RGB /W 1 /H 1 /BPC 8 ID EI  EI",
                                    " EI Q ",
                                    " EI (x) ",
                                    " EI %c\n",
                                    " EI \x80x ",
                                    " EI foo "};

// An inline image of random dictionary and data, the data drawn from bytes that make its end
// hard to find: white space, "EI", delimiters and binary bytes.
std::string random_inline_image(std::mt19937& random) {
  // The bound is included: pick(40) gives 0 to 40. That is why indexes into a list are drawn with
  // its size less one.
  auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(random); };
  std::string data;
  const std::size_t length = pick(40);
  // length is a lower limit, not an exact size: at 39 of 40 bytes a four-byte " EI " can still be
  // added, giving 43.
  while (data.size() < length) {
    // pick(7) has eight outcomes, and both 6 and 7 fall to the default, so plain letters come up
    // twice as often as any other kind.
    switch (pick(7)) {
      case 0: data += static_cast<char>(pick(255)); break;
      case 1: data += " EI "; break;
      case 2: data += "EI"; break;
      case 3: data += "\n"; break;
      case 4: data += "()%/<>[] "[pick(8)]; break;
      case 5: data += static_cast<char>(0x80 + pick(127)); break;
      default: data += static_cast<char>('a' + pick(25));
    }
  }
  static constexpr std::string_view kDictionaries[] = {
      "/W 4 /H 1 /BPC 8 /CS /G", "/F /AHx", "/F /Fl /W 3 /H 3", "/IM true /W 8 /H 3", "/CS /RGB /W 2 /H 1 /BPC 8", ""};
  std::string image = "BI " + std::string(kDictionaries[pick(std::size(kDictionaries) - 1)]);
  // About one image in four states its length, and of those about one in three is sure to state
  // the true one. The rest get a number from 0 to 48, so the parser also meets lengths that point
  // into the data or past its end.
  if (pick(3) == 0) image += " /L " + std::to_string(pick(2) == 0 ? data.size() : pick(48));
  image += " ID " + data + (pick(1) == 0 ? " " : "\n") + "EI";
  return image;
}

Bytes mutate(const Bytes& seed, std::mt19937& random) {
  Bytes data = seed;
  auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(random); };
  // One to four changes are made, each to the result of the one before.
  const std::size_t steps = 1 + pick(3);
  for (std::size_t step = 0; step < steps; ++step) {
    // at can equal the size, which is a valid place to insert or cut but not to overwrite, hence
    // the check in case 0. With empty data it is 0.
    const std::size_t at = pick(data.size());
    auto insert = [&](std::string_view piece, std::size_t where) {
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(where), piece.begin(), piece.end());
    };
    switch (pick(6)) {
      case 0:
        if (at < data.size()) data[at] = static_cast<std::uint8_t>(pick(255));
        break;
      case 1: insert(kPieces[pick(std::size(kPieces) - 1)], at); break;
      case 2:
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + pick(16))));
        break;
      case 3: {
        const std::size_t from = pick(data.size());
        const std::size_t length = std::min(data.size() - from, pick(64));
        // The piece is copied out first, because inserting a vector's own range into itself is
        // undefined behaviour.
        Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(from),
                    data.begin() + static_cast<std::ptrdiff_t>(from + length));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      // Cutting the end off leaves strings, arrays and images unfinished. The data may become
      // empty, which the later steps can handle.
      case 4: data.resize(at); break;
      // Of the seven outcomes of pick(6) two land here, 5 and 6, so a random image is twice as
      // likely as any other change.
      default: {
        // Between two lines, where the content around it still reads.
        auto line = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), '\n');
        // Without a newline after at, the search ends at the end of the data and the image is
        // appended there.
        const std::size_t where = static_cast<std::size_t>(line - data.begin());
        insert("\n" + random_inline_image(random) + "\n", where);
      }
    }
  }
  return data;
}

std::string shown(const Bytes& bytes) {
  std::string text;
  for (std::uint8_t c : bytes) {
    // A backslash is escaped as well, to \x5c, so that in a failure message it cannot be mistaken
    // for the start of another escape.
    if (c >= 0x20 && c < 0x7F && c != '\\')
      text += static_cast<char>(c);
    else if (c == '\n')
      text += "\\n";
    else
      text += "\\x" + std::string{"0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
  }
  return text;
}

// parse -> encode -> parse answers the operations of the first parse; the reason when not.
std::optional<std::string> round_trip_fault(const Bytes& content) {
  auto first = parse_content(content);
  // Content that does not parse has no operations to compare, so it counts as no fault. The caller
  // counts readable streams separately to make sure enough of them were compared.
  if (!first) return std::nullopt;
  auto second = parse_content(encode_content(*first));
  if (!second) return "encoded operations do not parse: " + second.error().message();
  if (*second != *first) return std::string("encoded operations parse differently");
  return std::nullopt;
}

TEST(ContentRoundTrip, CorpusStreamsAndMutationsParseToTheSameOperations) {
  const std::vector<Bytes> seeds = seed_streams();
  // The fixed seed makes a failure repeatable. The engine's numbers are set by the C++ standard
  // but the distribution's are not, so another standard library may produce other mutations.
  std::mt19937 random(20240601);
  const std::size_t kRuns = 17000;
  std::size_t parsed = 0, faults = 0;
  std::string first_faults;
  auto check = [&](const Bytes& content) {
    if (parse_content(content)) ++parsed;
    if (auto fault = round_trip_fault(content)) {
      // Every fault is counted, but only the first three are described, each with at most 4000
      // characters of its stream, to keep the message readable.
      if (++faults <= 3) first_faults += *fault + " for:\n" + shown(content).substr(0, 4000) + "\n\n";
    }
  };
  for (const Bytes& seed : seeds) check(seed);
  // The runs take the seeds in turn, so with six seeds run 6 starts again from the first; the
  // shared generator has moved on by then and changes it differently.
  for (std::size_t run = 0; run < kRuns; ++run) check(mutate(seeds[run % seeds.size()], random));
  EXPECT_EQ(faults, 0u) << faults << " of " << seeds.size() + kRuns << " streams:\n" << first_faults;
  // The mutations must leave most streams readable, or the run shows nothing.
  EXPECT_GT(parsed, (seeds.size() + kRuns) / 4);
}

}  // namespace
}  // namespace vellum::pdf
