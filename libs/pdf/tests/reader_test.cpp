// Reading files into the object model, and decoding stream data.

#include "vellum/pdf/reader.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <limits>

#include "vellum/pdf/limits.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/bounded.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::pdf {
namespace {

namespace ts = vellum::testsupport;
using ts::bytes_of;
using ts::text_of;

// Options go before the two file names, as a closing "--" in them must end its group first. A
// nonzero exit is recorded with EXPECT because the fatal ASSERT macros need a function that
// returns void; the output is then read all the same.
Bytes via_qpdf(const Bytes& input, const std::vector<std::string>& options) {
  ts::TempDir dir;
  ts::write_bytes(dir / "in.pdf", input);
  std::vector<std::string> argv{"qpdf"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back((dir / "in.pdf").string());
  argv.push_back((dir / "out.pdf").string());
  auto r = ts::run_command(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ts::read_bytes(dir / "out.pdf");
}

TEST(Reader, ClassicFile) {
  // The listed bodies become objects 1 to 4 in order, which is why the references among them can
  // be spelled out. Objects 40 and 41 are named but do not exist.
  const Bytes file = ts::build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Gone 40 0 R /Empty null >>", "<< /Type /Pages /Kids [3 0 R 41 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 90 /UserUnit 1.5 >>",
       "<< /Length ? >>\nstream\nBT ET\nendstream"},
      "/Root 1 0 R", "1.5");
  auto doc = read_document(file);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->version, "1.5");
  EXPECT_EQ(doc->binary_comment, "\xE2\xE3\xCF\xD3");
  EXPECT_EQ(doc->xref_form, XrefForm::Table);
  // The table starts with "0 5" because the free entry 0 is listed beside the four objects. The
  // search runs from the end, and the offset must be that of the keyword itself.
  EXPECT_EQ(doc->last_xref_offset, text_of(file).rfind("xref\n0 5"));
  EXPECT_EQ(doc->objects.size(), 4u);
  EXPECT_EQ(doc->max_object_number, 4u);
  EXPECT_EQ(doc->root_ref(), (ObjectRef{1, 0}));
  const Dictionary& catalog = *doc->find({1, 0})->as_dict();
  EXPECT_EQ(*catalog.get("Gone"), Object(ObjectRef{40, 0})) << "a dangling reference stays a reference";
  EXPECT_FALSE(catalog.contains("Empty")) << "a null value is an absent key";
  EXPECT_FALSE(doc->find({40, 0})) << "no object is invented for it";
  // The two ways of asking for an object differ when it is absent: find gives a null pointer,
  // while lookup gives an error that names the reference.
  EXPECT_EQ(doc->lookup({40, 0}).error().message(), "object (40, 0) is missing");
  const Dictionary& page = *doc->find({3, 0})->as_dict();
  // 1.5 has an exact binary form, so the comparison needs no tolerance.
  EXPECT_EQ(*page.get("UserUnit"), Object::real(1.5));
  EXPECT_EQ(*page.get("Rotate"), Object(90));
  EXPECT_EQ(text_of(doc->find({4, 0})->as_stream()->bytes()), "BT ET");
}

// Generating object streams makes qpdf write a cross-reference stream too, since a classic table
// has no entry for an object inside another one.
TEST(Reader, ObjectStreamsAndCrossReferenceStream) {
  const Bytes file = via_qpdf(ts::simple_pdf(3), {"--object-streams=generate"});
  auto doc = read_document(file);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->xref_form, XrefForm::Stream);
  ASSERT_TRUE(doc->last_xref_offset);
  const Object* xref = nullptr;
  // The cross-reference stream is itself kept among the objects that were read. A full write has
  // to leave it out, which is what is_structural_object decides on the writer's side.
  for (const auto& [ref, object] : doc->objects)
    if (type_name(object) == "XRef") xref = &object;
  ASSERT_TRUE(xref);
  EXPECT_EQ(page_list(*doc).size(), 3u) << "objects from object streams are ordinary objects";
  for (ObjectRef page : page_list(*doc)) EXPECT_EQ(type_name(*doc->find(page)), "Page");
}

// Losing the offset is not a failure to read. The document must open with its page, and only
// last_xref_offset stays empty, so nothing can be chained to a place that holds no cross-reference
// data.
TEST(Reader, StartxrefThatPointsNowhereIsNotUsable) {
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
  };
  // The first two rows damage the pointer at the end, the last two the header. Five bytes of junk
  // in front shift everything, so each stored offset is five too low, whereas the versionless
  // header has the same eight characters as the one it replaces and moves nothing.
  const std::vector<Case> cases = {
      {"off by one",
       [](std::string s) {
         // The ten characters skipped are the keyword and its newline, so at stands on the first
         // digit. The digits up to the next newline are replaced by the number less one: 500 would
         // become 499, the byte before the table. Working from the last match leaves earlier text
         // alone.
         auto at = s.rfind("startxref\n") + 10;
         return s.replace(at, s.find('\n', at) - at, std::to_string(std::stoul(s.substr(at)) - 1));
       }},
      {"missing", [](std::string s) { return s.replace(s.rfind("startxref"), 9, "startxrex"); }},
      {"header not at the start", [](std::string s) { return "junk\n" + s; }},
      // qpdf takes no header without a version, and would take an update's comment line for one.
      {"header without a version", [](std::string s) { return s.replace(0, 8, "%PDF-..7"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = read_document(bytes_of(c.damage(text_of(ts::simple_pdf(1)))));
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_FALSE(doc->last_xref_offset);
    EXPECT_EQ(page_list(*doc).size(), 1u) << "qpdf still recovers the file";
  }
}

// The update of a file whose last revision lost its startxref: qpdf looks for one only in the
// file's tail and, finding none, rebuilds the cross-reference data from the objects themselves.
std::string with_unindexed_update(const std::string& file) {
  // The new object 3 gets neither a table nor a startxref of its own. The 2000 filler bytes in
  // object 9 push the older startxref away from the end, so a search of the tail does not meet it.
  return file + "\n3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Rotate 90 >>\nendobj\n" + "9 0 obj\n(" +
         std::string(2000, 'x') + ")\nendobj\n";
}

// Each row is checked twice, once through the whole reader and once through startxref_offset on
// the end of the file, and the two must agree on both the offset and its absence.
TEST(Reader, StartxrefIsTakenFromTheTailAsQpdfTakesIt) {
  const std::string file = text_of(ts::simple_pdf(1));
  struct Case {
    const char* name;
    std::string bytes;
    bool usable;
  };
  // This is where the table begins, the one value each usable row must give. The rows that add
  // text do so behind the table, so it holds for them as well.
  const std::uint64_t at = file.rfind("xref\n0 ");
  // A trailing startxref without a number is passed over in favour of the one before it. In the
  // last row the file is cut at its startxref and gets a new ending, where a comment stands
  // between the keyword and the number.
  const std::vector<Case> cases = {
      {"an earlier revision's startxref, far from the end", with_unindexed_update(file), false},
      {"a later word that is not a number", file + "\n% startxref none\n", true},
      {"a comment between keyword and number",
       file.substr(0, file.rfind("startxref")) + "startxref % here\n" + std::to_string(at) + "\n%%EOF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = read_document(bytes_of(c.bytes));
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->last_xref_offset, c.usable ? std::optional<std::uint64_t>(at) : std::nullopt);
    // The same offset from the file's end alone, as a look that has not read the whole file takes it.
    const std::string_view end =
        std::string_view(c.bytes).substr(c.bytes.size() - std::min(c.bytes.size(), 2 * kStartxrefTailBytes));
    // The smaller of the two sizes is taken off above so that a file shorter than the window is
    // passed whole, instead of the unsigned subtraction wrapping round.
    EXPECT_EQ(startxref_offset(end), c.usable ? std::optional<std::uint64_t>(at) : std::nullopt);
  }
}

TEST(Reader, RebuiltCrossReferenceDataIsNotChainedTo) {
  // Object 3's entry points at object 2, and object 5 is in no table: qpdf rebuilds the data
  // when it reads object 3, after opening the file through its table.
  std::string file = text_of(ts::build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", "<< /Length ? >>\nstream\nBT ET\nendstream", "(five)"}));
  // The header "xref\n0 6\n" is nine characters long and each entry is 20 bytes, so the entry of
  // object n starts at table + 9 + 20 * n. The edits below rest on this arithmetic.
  const std::size_t table = file.rfind("xref\n0 6\n");
  ASSERT_NE(table, std::string::npos);
  const std::size_t entries = table + 9;
  // The entry of object 2, at 40 bytes into the entries, is copied over that of object 3, at 60.
  // Both are 20 bytes, so nothing moves.
  const std::string second = file.substr(entries + 2 * 20, 20);
  file.replace(entries + 3 * 20, 20, second);
  // The last entry goes, and the header then has to count five instead of six. Only bytes behind
  // the start of the table shift, so the offsets of the objects and the startxref value remain
  // right and the file still opens through its table.
  file.erase(entries + 5 * 20, 20);
  file.replace(table, 9, "xref\n0 5\n");
  auto doc = read_document(bytes_of(file));
  ASSERT_TRUE(doc) << doc.error().message();
  // The table was good enough to open the file but not to read it, so its offset is withheld: an
  // update pointing back to it would carry on the wrong entry of object 3.
  EXPECT_FALSE(doc->last_xref_offset);
  ASSERT_TRUE(doc->find({3, 0}));
  EXPECT_EQ(type_name(*doc->find({3, 0})), "Page");
  ASSERT_TRUE(doc->find({5, 0})) << "objects the rebuild found are read too";
  EXPECT_EQ(*doc->find({5, 0}), Object::literal("five"));
}

// None of the three number signs starts a valid escape: "#B" and "#4" have one hexadecimal digit
// before a space, and the two letters of "#zz" are not hexadecimal at all. A key, a name value and
// a key with an integer value are covered.
TEST(Reader, StrayNumberSignsInNamesStayNumberSigns) {
  // qpdf hands a '#' that no two hexadecimal digits follow over as a NUL, which no name may
  // hold: written back as #00 it made qpdf drop the whole dictionary.
  const Bytes file =
      ts::build_pdf({"<< /Type /Catalog /Pages 2 0 R /A#B /x#4 /Key#zz 1 >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  auto doc = read_document(file);
  ASSERT_TRUE(doc) << doc.error().message();
  const Dictionary& catalog = *doc->find({1, 0})->as_dict();
  ASSERT_TRUE(catalog.get("A#B"));
  EXPECT_EQ(*catalog.get("A#B"), Object::name("x#4"));
  EXPECT_EQ(*catalog.get("Key#zz"), Object(1));
  // Writing must escape the sign itself, as #23, or the second read would see a different name.
  // Comparing the two catalogs covers both directions, and qpdf's check shows that the file is
  // accepted elsewhere.
  auto written = write_full(*doc);
  ASSERT_TRUE(written);
  ts::TempDir dir;
  ts::write_bytes(dir / "out.pdf", written->bytes);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "out.pdf"));
  auto again = read_document(written->bytes);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again->find({1, 0}), *doc->find({1, 0}));
}

// A file whose objects 2 and 3 stand in an object stream (unfiltered, so a test can spell what
// it holds), listed by a cross-reference stream with the catalog (1) beside it.
Bytes with_object_stream(const std::string& pages, const std::string& page) {
  // Each offset is taken from the size of the string just before the object is appended, so the
  // parts must be added in this order and nothing may later be inserted in front of them.
  std::string file = "%PDF-1.7\n";
  const std::size_t catalog = file.size();
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::string members = pages + "\n" + page + "\n";
  // The header holds pairs of object number and offset, counted from /First. Object 2 starts at 0
  // and object 3 behind the first member and its newline: a Pages text of 41 characters gives "2 0
  // 3 42 ", which is nine characters, so /First is 9.
  const std::string header = "2 0 3 " + std::to_string(pages.size() + 1) + " ";
  const std::size_t stream = file.size();
  file += "4 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Length " +
          std::to_string(header.size() + members.size()) + " >>\nstream\n" + header + members + "\nendstream\nendobj\n";
  const std::size_t xref = file.size();
  std::string rows;
  // A row is seven bytes, matching /W [1 4 2]: one for the type, four for the field with the high
  // byte first, and two for the last number. An offset of 300 comes out as 00 00 01 2C.
  auto row = [&rows](int type, std::size_t field, int second) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xFF);
    rows += static_cast<char>(second >> 8);
    rows += static_cast<char>(second & 0xFF);
  };
  // There is no /Index, so the rows stand for objects 0 to 5 in order. Type 1 rows give a byte
  // offset and a generation. Type 2 rows give the object stream, here 4, and the position inside
  // it, 0 for the Pages node and 1 for the page.
  row(0, 0, 65535);
  row(1, catalog, 0);
  row(2, 4, 0);
  row(2, 4, 1);
  row(1, stream, 0);
  // The cross-reference stream lists itself, which works because its offset was taken before its
  // rows were built.
  row(1, xref, 0);
  file += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
          " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytes_of(file);
}

// qpdf gives up on an object holding an integer beyond 64 bits (and on the objects after it in
// an object stream); the page must not go with it. Such an integer reads as the nearest real,
// which the format leaves invalid where it wants an integer (a Rotate).
TEST(Reader, IntegersBeyondSixtyFourBitsReadAsTheNearestReal) {
  // Rotate is about 1e19, past the largest 64-bit integer of about 9.22e18, while Fits is exactly
  // that largest value and must stay an integer. Sixty nines are beyond a float as well. The
  // digits inside the string must be left as they are, so a plain replacement over the whole text
  // would not do.
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 100000000000000000000] /Rotate 9999999999999999990 "
      "/PieceInfo << /App << /LastModified -123456789012345678901234 /Big " +
      std::string(60, '9') + " /Fits 9223372036854775807 >> >> /Name (a 100000000000000000000 string) >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The same page is reached by two routes, since an object with a byte offset of its own and a
  // member of an object stream are found differently.
  const Case cases[] = {
      {"at an offset", ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, pages}, {3, page}})},
      // The page comes first in the stream, so the Pages node after it goes too in qpdf's read.
      {"in an object stream", with_object_stream(pages, page)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = read_document(c.bytes);
    ASSERT_TRUE(whole) << whole.error().message();
    // A copy of the bytes is handed over, as the case is const and its bytes are shared with the
    // read above.
    auto lazy = read_document_lazily(FileBytes(Bytes(c.bytes)));
    ASSERT_TRUE(lazy) << lazy.error().message();
    for (const Document* doc : {&*whole, &*lazy}) {
      ASSERT_EQ(page_list(*doc), (std::vector<ObjectRef>{{3, 0}}));
      const Dictionary& read = *doc->find({3, 0})->as_dict();
      // Only the number that is too large becomes a real. Its neighbours in the same array are
      // still integers, which matters because equality keeps integer and real apart.
      EXPECT_EQ(*read.get("MediaBox"), Object(Array{Object(0), Object(0), Object(612), Object::real(1e20f)}));
      EXPECT_EQ(*read.get("Rotate"), Object::real(1e19f));
      const Dictionary& app = *read.dict_at(*doc, "PieceInfo")->dict_at(*doc, "App");
      EXPECT_EQ(*app.get("LastModified"), Object::real(-1.23456789e23f));
      EXPECT_EQ(*app.get("Big"), Object::real(std::numeric_limits<float>::max())) << "clamped to the largest real";
      EXPECT_EQ(*app.get("Fits"), Object(std::int64_t{9223372036854775807}));
      EXPECT_EQ(*read.get("Name"), Object::literal("a 100000000000000000000 string"));
      // The Pages node has no large number in it but shares the object stream with the page, so it
      // must survive there too, and the lazy read must give what the whole read gives.
      EXPECT_EQ(*doc->find({2, 0}), *whole->find({2, 0}));
    }
  }
}

// Empty input, a header with no objects behind it and text that is no PDF each give a Parse error
// with a message, instead of an empty document.
TEST(Reader, FailuresAreErrors) {
  struct Case {
    Bytes bytes;
    PdfError::Kind kind;
  };
  for (const Case& c : {Case{{}, PdfError::Kind::Parse}, Case{bytes_of("%PDF-1.4\n%%EOF\n"), PdfError::Kind::Parse},
                        Case{bytes_of("not a pdf at all"), PdfError::Kind::Parse}}) {
    auto doc = read_document(c.bytes);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind, c.kind);
    EXPECT_FALSE(doc.error().message().empty());
  }
}

TEST(Reader, EncryptedFilesOpenWithTheirPassword) {
  const Bytes plain = ts::simple_pdf(1);
  // The options are the user password, the owner password and the key length, and the "--" closes
  // the encryption group.
  const Bytes encrypted = via_qpdf(plain, {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"});
  auto wrong = read_document(encrypted, std::string("nope"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, PdfError::Kind::Password);
  // Giving no password is reported like giving a wrong one, so a caller can tell a locked file
  // from a damaged one, which gives Parse.
  EXPECT_EQ(read_document(encrypted).error().kind, PdfError::Kind::Password);
  auto doc = read_document(encrypted, std::string("user"));
  ASSERT_TRUE(doc) << doc.error().message();
  // The document still counts as encrypted after it was opened, although its contents are now
  // readable.
  EXPECT_TRUE(is_encrypted(*doc));
  // Strings and streams come decrypted.
  ObjectRef page = page_list(*doc).at(0);
  auto contents = doc->find(page)->as_dict()->get("Contents")->as_reference();
  auto data = decode_stream(*doc, *doc->find(*contents)->as_stream());
  ASSERT_TRUE(data) << data.error().message();
  // Finding the text operator in clear shows that decryption was done before the stream's filters,
  // if it has some, were undone.
  EXPECT_NE(text_of(*data).find("(Page 1) Tj"), std::string::npos);
}

// compressBound gives the largest size the result can have, compress2 puts the real size into the
// same variable, and the resize cuts off the unused rest.
Bytes deflate(const Bytes& input) {
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  Bytes out(size);
  compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), 9);
  out.resize(size);
  return out;
}

TEST(Decode, ThroughTheFilters) {
  Document doc = empty_document("1.7");
  Dictionary parms;
  parms.set("Predictor", Object(1));
  // The parameters become an object of the document so that a row can name them by reference. This
  // is why decode_stream is given the document besides the stream.
  ObjectRef parms_ref = doc.add(Object(parms));
  struct Case {
    const char* name;
    Object filter;
    std::optional<Object> parms;
    Bytes data;
    std::optional<std::string> decoded;  // nothing: Decode error
  };
  // In the chain the hexadecimal text is undone first, its space skipped and ">" ending it, and
  // the result is then inflated to "r". Parameters pair with filters by position, so the null
  // entry says that the first filter has none. An empty filter list hands the data back unchanged.
  const std::vector<Case> cases = {
      {"no filter list", Object(Array{}), std::nullopt, bytes_of("raw"), "raw"},
      {"flate", Object::name("FlateDecode"), std::nullopt, deflate(bytes_of("q 1 0 0 1 0 0 cm Q")),
       "q 1 0 0 1 0 0 cm Q"},
      {"chain with referenced parameters", Object(Array{Object::name("ASCIIHexDecode"), Object::name("FlateDecode")}),
       Object(Array{Object(), Object(parms_ref)}), bytes_of("789c2b02 0000730073>"), "r"},
      {"damaged flate", Object::name("FlateDecode"), std::nullopt, bytes_of("garbage"), std::nullopt},
      {"lossy filter is not decoded", Object::name("DCTDecode"), std::nullopt, bytes_of("\xff\xd8"), std::nullopt},
      {"unknown filter", Object::name("NoSuchDecode"), std::nullopt, bytes_of("x"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream stream;
    stream.dict.set("Filter", c.filter);
    if (c.parms) stream.dict.set("DecodeParms", *c.parms);
    stream.set_bytes(c.data);
    auto decoded = decode_stream(doc, stream);
    if (c.decoded) {
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(text_of(*decoded), *c.decoded);
    } else {
      // Damaged data, an image codec and an unknown name are all refused with the same kind of
      // error, and no partial or raw data comes back in its place.
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().kind, PdfError::Kind::Decode);
    }
  }
}

// The compressed data are built one mebibyte at a time, so the test never holds the 300 MiB
// itself. That total lies above the 256 MiB named in the expected message.
TEST(Decode, DecompressionBombStopsAtTheLimit) {
  // 300 MiB of zeros deflate to about 300 KiB.
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  Bytes zeros(1 << 20, 0), out(1 << 20);
  Bytes compressed;
  for (int i = 0; i < 300; ++i) {
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    // A full output buffer means that zlib may have more to give, so it is emptied and the call
    // repeated. The round is over once a call leaves room in it, as all its input has been taken
    // by then.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      // This is zlib's deflate, found through the type of its argument, and not the helper above
      // that takes Bytes. Only the last round, 299, asks it to finish, which writes the end of the
      // stream.
      deflate(&z, i == 299 ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  Stream stream;
  stream.dict.set("Filter", Object::name("FlateDecode"));
  stream.set_bytes(std::move(compressed));
  auto decoded = decode_stream(empty_document("1.7"), stream);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, PdfError::Kind::Decode);
  // The kind alone would also fit damaged data, so the message is searched for the limit to make
  // sure that it was what stopped the decoding.
  EXPECT_NE(decoded.error().message().find("256 MiB"), std::string::npos) << decoded.error().message();
}

// Predictor rows wider than any picture's are refused before the filter allocates two of them;
// in a child of 512 MiB of address space, the widest that used to take a gigabyte answers the
// refusal, and a row at the bound still decodes.
TEST(Decode, PredictorRowsAreBounded) {
  // The width of a row follows from the parameters alone, so 64 bytes of data serve each row of
  // the table.
  const Bytes data = deflate(Bytes(64, 0));
  const auto predicted = [&](std::int64_t colors, std::int64_t bits, std::int64_t columns, bool listed) {
    Dictionary parms;
    parms.set("Predictor", Object(15));
    parms.set("Colors", Object(colors));
    parms.set("BitsPerComponent", Object(bits));
    parms.set("Columns", Object(columns));
    Stream stream;
    // A filter and its parameters may stand alone or in arrays paired by position. Both forms have
    // to lead to the bound, so listed switches the two entries together.
    stream.dict.set("Filter", listed ? Object(Array{Object::name("FlateDecode")}) : Object::name("FlateDecode"));
    stream.dict.set("DecodeParms", listed ? Object(Array{Object(parms)}) : Object(parms));
    stream.set_bytes(data);
    return stream;
  };
  struct Case {
    const char* what;
    Stream stream;
    const char* refusal;  // nothing: decodes
  };
  // The row one bit past asks for 16777216 * 8 + 1 = 134217729 columns of one bit. At the bound, 4
  // * 16 bits are 8 bytes a column, and widest / 8 columns make exactly widest bytes. The
  // overflowing row is 2^84 bits, which would wrap to 0 in 64 bits and pass for a narrow one.
  const std::int64_t widest = static_cast<std::int64_t>(kMaxPredictorRowBytes);
  const Case cases[] = {
      {"2147483647 columns", predicted(1, 8, 2147483647, false),
       "cannot decode stream: a predictor row of 1 × 8 × 2147483647 bits is larger than 16 MiB"},
      {"in a list of filters", predicted(1, 8, 2147483647, true),
       "cannot decode stream: a predictor row of 1 × 8 × 2147483647 bits is larger than 16 MiB"},
      {"colors that overflow", predicted(std::int64_t{1} << 40, 16, std::int64_t{1} << 40, false),
       "cannot decode stream: a predictor row of 1099511627776 × 16 × 1099511627776 bits is larger than 16 MiB"},
      {"one bit past", predicted(1, 1, widest * 8 + 1, false),
       "cannot decode stream: a predictor row of 1 × 1 × 134217729 bits is larger than 16 MiB"},
      {"at the bound", predicted(4, 16, widest / 8, false), nullptr},
  };
  for (const Case& c : cases) {
    // The verdict comes back from the child as a number: 1 when a row at the bound did not decode,
    // 2 when a row that is too wide was accepted, and 3 when the refusal had another text. Only 0
    // counts as the expected outcome.
    const ts::LimitedRun run = ts::run_with_memory_limit(std::size_t{512} << 20, [&] {
      auto decoded = decode_stream(empty_document("1.7"), c.stream);
      if (!c.refusal) return decoded ? 0 : 1;
      if (decoded) return 2;
      return decoded.error().message() == c.refusal ? 0 : 3;
    });
    EXPECT_TRUE(run.ok()) << c.what << ": " << run.description();
  }
}

}  // namespace
}  // namespace vellum::pdf
