// PDF syntax of single objects, and the layout of whole files and updates.

#include "vellum/pdf/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::pdf {
namespace {

namespace ts = vellum::testsupport;
using ts::text_of;
namespace fs = std::filesystem;

// Each row pins the exact text of one value. Equality of values after a read would not notice a
// change of spelling, so the forms are fixed here and the way back is tested apart.
TEST(Serialize, Values) {
  struct Case {
    Object value;
    std::string text;
  };
  Dictionary dict;
  dict.set("Type", Object::name("Page"));
  dict.set("A B", Object(ObjectRef{12, 3}));
  // PDF has no exponents, so reals are written out in full, with a point even when whole so that
  // they read back as reals. The long integer is one past 2^53 and would lose its last digit in a
  // double. A NUL cannot stand in a name and is written as an escaped number sign. The control
  // byte before "7" takes three octal digits, \001, since a shorter escape would swallow the 7.
  const std::vector<Case> cases = {
      {Object(), "null"},
      {Object(true), "true"},
      {Object(std::int64_t{-9007199254740993}), "-9007199254740993"},
      {Object::real(0.1), "0.1"},
      {Object::real(612.0), "612.0"},
      {Object::real(-0.0), "0.0"},
      {Object::real(1e-7), "0.0000001"},
      {Object::real(1e20), "100000002004087734272.0"},
      {Object(std::numeric_limits<float>::quiet_NaN()), "0.0"},
      {Object(-std::numeric_limits<float>::infinity()), "-340282346638528859811704183484516925440.0"},
      {Object::name("Name"), "/Name"},
      {Object::name(""), "/"},
      {Object::name("A B#(c)/%\x7f\xe9"), "/A#20B#23#28c#29#2f#25#7f#e9"},
      {Object::name(std::string("a\0b", 3)), "/a#23b"},
      {Object::literal("plain"), "(plain)"},
      {Object::literal("a(b)\\c"), "(a\\(b\\)\\\\c)"},
      {Object::literal(std::string("\r\n\t\b\f\x01"
                                   "7\x7f\xe9",
                                   9)),
       "(\\r\\n\\t\\b\\f\\0017\\177\xe9)"},
      {Object::hex(std::string("\x00\xff\x10", 3)), "<00ff10>"},
      {Object::hex(""), "<>"},
      {Object(Array{Object(1), Object::name("X"), Object(Array{})}), "[1 /X []]"},
      {Object(dict), "<< /Type /Page /A#20B 12 3 R >>"},
      {Object(Dictionary()), "<< >>"},
  };
  for (const Case& c : cases) EXPECT_EQ(serialize_object(c.value), c.text);
}

// The length written is that of the data, 3, whatever the dictionary says. An existing entry, be
// it a reference or a wrong 999, is replaced where it stands, and a missing one is added at the
// end.
TEST(Serialize, StreamsGetTheirDirectLength) {
  struct Case {
    std::optional<Object> length;
    std::string text;
  };
  for (const Case& c : {Case{std::nullopt, "<< /Filter /X /Length 3 >>\nstream\nabc\nendstream"},
                        Case{Object(ObjectRef{9, 0}), "<< /Length 3 /Filter /X >>\nstream\nabc\nendstream"},
                        Case{Object(999), "<< /Length 3 /Filter /X >>\nstream\nabc\nendstream"}}) {
    Stream stream;
    if (c.length) stream.dict.set("Length", *c.length);
    stream.dict.set("Filter", Object::name("X"));
    stream.set_bytes({'a', 'b', 'c'});
    stream.compress = true;  // never acted on
    EXPECT_EQ(serialize_object(Object(stream)), c.text);
  }
}

// What the serializer writes reads back (through qpdf) as the same value.
TEST(Serialize, RoundTripsThroughTheReader) {
  // The values picked are those that need care on the way out: brackets, a backslash and line ends
  // in a string, a number sign and bytes above ASCII in a name, an integer beyond 32 bits, and a
  // reference inside an array.
  Dictionary dict;
  dict.set("S", Object::literal(std::string("(a\\b)\r\n\x01 text", 13)));
  dict.set("H", Object::hex(std::string("\xfe\xff\x00\x41", 4)));
  dict.set("N", Object::name("a b#/\xc3\xa9"));
  dict.set("R", Object::real(3.14159f));
  dict.set("T", Object::real(1e-5));
  dict.set("I", Object(std::int64_t{1} << 40));
  dict.set("A", Object(Array{Object(false), Object(ObjectRef{1, 0})}));
  // Whole reals stay reals, and ones beyond an integer's range do not turn the object null.
  dict.set("W", Object::real(612.0));
  dict.set("Big", Object::real(1e20));
  dict.set("Huge", Object::real(-3e38));
  Document doc = empty_document("1.7");
  // In an empty document add numbers from 1, so the first dictionary is object 1 and the clamped
  // one below is object 2, as the lookups at the end expect.
  doc.add(Object(dict));
  Dictionary clamped;
  clamped.set("Inf", Object(std::numeric_limits<float>::infinity()));
  doc.add(Object(clamped));
  doc.trailer.set("Root", Object(ObjectRef{1, 0}));
  auto file = write_full(doc);
  ASSERT_TRUE(file);
  auto read = read_document(file->bytes);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read->find({1, 0}), Object(dict)) << text_of(file->bytes);
  // The file has already been written at this point, so this changes the expected value alone.
  clamped.set("Inf", Object(std::numeric_limits<float>::max()));
  EXPECT_EQ(*read->find({2, 0}), Object(clamped)) << "infinities are clamped to the implementation limit";
}

// Builds the smallest document the layout tests need, with a catalog as object 1 and an empty page
// tree as object 3. Number 2 is left unused on purpose, so the tests can see how a gap is written.
Document two_objects(XrefForm form) {
  Document doc = empty_document("1.6");
  doc.xref_form = form;
  doc.add(Object::name("placeholder"));
  // The placeholder took number 1 through add and is replaced here. Object 3 goes straight into
  // the map, so max_object_number is set by hand below; new numbers and /Size are counted from it.
  doc.objects[{1, 0}] = Object(Dictionary());
  doc.objects[{1, 0}].as_dict_mut()->set("Type", Object::name("Catalog"));
  doc.objects[{1, 0}].as_dict_mut()->set("Pages", Object(ObjectRef{3, 0}));
  Dictionary pages;
  pages.set("Type", Object::name("Pages"));
  pages.set("Kids", Object(Array{}));
  pages.set("Count", Object(0));
  doc.objects[{3, 0}] = Object(pages);
  doc.max_object_number = 3;
  doc.trailer.set("Root", Object(ObjectRef{1, 0}));
  return doc;
}

// A structural object describes the layout of the file it came from and is dropped on a full
// write. For XRef and ObjStm the type name is not enough and the object must be a stream, while a
// linearization dictionary is a plain one.
TEST(Serialize, OnlyStreamsAreObjectAndCrossReferenceStreams) {
  auto typed = [](const char* type, bool stream) {
    Dictionary dict;
    dict.set("Type", Object::name(type));
    if (!stream) return Object(dict);
    Stream s;
    s.dict = dict;
    return Object(s);
  };
  EXPECT_TRUE(is_structural_object(typed("XRef", true)));
  EXPECT_TRUE(is_structural_object(typed("ObjStm", true)));
  EXPECT_TRUE(is_structural_object(typed("Linearized", false)));
  EXPECT_FALSE(is_structural_object(typed("XRef", false))) << "a page a damaged file calls XRef is still written";
  EXPECT_FALSE(is_structural_object(typed("ObjStm", false)));
  EXPECT_FALSE(is_structural_object(typed("Page", false)));
}

TEST(WriteFull, ClassicTableLayout) {
  Document doc = two_objects(XrefForm::Table);
  Stream objstm;
  objstm.dict.set("Type", Object::name("ObjStm"));
  doc.objects[{5, 0}] = Object(objstm);  // structural: never written
  doc.objects[{0, 0}] = Object(1);       // object 0 is the free head, never an object
  // Both entries belong to the cross-reference data of an earlier file. The expected trailer below
  // has neither, since the new file has one table and nothing before it to point to.
  doc.trailer.set("Prev", Object(10));
  doc.trailer.set("Index", Object(Array{}));
  auto file = write_full(doc);
  ASSERT_TRUE(file);
  const std::string head = "%PDF-1.6\n%\xBB\xAD\xC0\xDE\n";
  const std::string one = "1 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
  const std::string three = "3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  // The table follows the last object directly, so its offset is the length of everything written
  // before it.
  const std::size_t xref = head.size() + one.size() + three.size();
  // An offset takes ten digits with leading zeros, which together with the generation, the letter
  // and the two closing characters makes each entry 20 bytes. The head is 15 bytes long, so object
  // 1 is listed at 0000000015.
  auto offset = [](std::size_t n) {
    std::string s = std::to_string(n);
    return std::string(10 - s.size(), '0') + s;
  };
  // One subsection from 0: the unused number 2 is listed free.
  EXPECT_EQ(text_of(file->bytes), head + one + three + "xref\n0 4\n0000000000 65535 f \n" + offset(head.size()) +
                                      " 00000 n \n0000000000 00000 f \n" + offset(head.size() + one.size()) +
                                      " 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
                                      std::to_string(xref) + "\n%%EOF");
  EXPECT_EQ(file->xref_offset, xref);
  // The size is one more than the highest number, 3, and not the count of objects written, which
  // is 2.
  EXPECT_EQ(file->size, 4u);
  ts::TempDir dir;
  ts::write_bytes(dir / "out.pdf", file->bytes);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "out.pdf"));
}

// The numbers 0 to 8 get one row each, and at 1 + 4 + 2 = 7 bytes a row that makes the /Length of
// 63.
TEST(WriteFull, CrossReferenceStreamLayout) {
  Document doc = two_objects(XrefForm::Stream);
  doc.max_object_number = 7;  // the stream takes the number above the running highest
  auto file = write_full(doc);
  ASSERT_TRUE(file);
  const std::string s = text_of(file->bytes);
  EXPECT_EQ(file->xref_stream_number, 8u);
  EXPECT_EQ(file->size, 9u);
  EXPECT_EQ(s.substr(file->xref_offset, 8), "8 0 obj\n");
  EXPECT_NE(s.find("<< /Size 9 /Root 1 0 R /Type /XRef /W [1 4 2] /Index [0 9] /Length 63 >>"), std::string::npos) << s;
  // Type 0 head, type 1 entries with 4-byte offsets and 2-byte generations, the unused
  // numbers 2, 4, 5, 6, 7 free.
  const std::string data = s.substr(s.find("stream\n", file->xref_offset) + 7, 63);
  EXPECT_EQ(data.substr(0, 7), std::string("\x00\x00\x00\x00\x00\xff\xff", 7));
  EXPECT_EQ(data[7], '\x01');
  EXPECT_EQ(data.substr(14, 7), std::string("\x00\x00\x00\x00\x00\x00\x00", 7));
  EXPECT_EQ(data.substr(49, 7), std::string("\x00\x00\x00\x00\x00\x00\x00", 7));
  EXPECT_EQ(data[56], '\x01');
  ts::TempDir dir;
  ts::write_bytes(dir / "out.pdf", file->bytes);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "out.pdf"));
}

// A whole file whose numbers have gaps (objects dropped from an object stream, a reference to
// nothing) is read by poppler as it reads a table from 0: with subsections it looks the gap up
// in no table, rebuilds the table from the objects and fails.
TEST(WriteFull, UnusedNumbersReadInPoppler) {
  // Both forms of cross-reference data are tried, because a gap is spelled differently in each.
  // With the page as object 6, the numbers 2, 4 and 5 are unused, and the page refers to 4.
  for (const XrefForm form : {XrefForm::Table, XrefForm::Stream}) {
    Document doc = two_objects(form);
    doc.objects[{3, 0}].as_dict_mut()->set("Kids", Object(Array{Object(ObjectRef{6, 0})}));
    doc.objects[{3, 0}].as_dict_mut()->set("Count", Object(1));
    Dictionary page;
    page.set("Type", Object::name("Page"));
    page.set("Parent", Object(ObjectRef{3, 0}));
    page.set("MediaBox", Object(Array{Object(0), Object(0), Object(200), Object(200)}));
    page.set("Resources", Object(ObjectRef{4, 0}));  // a number no object has
    doc.objects[{6, 0}] = Object(page);
    doc.max_object_number = 6;
    auto file = write_full(doc);
    ASSERT_TRUE(file);
    ts::TempDir dir;
    ts::write_bytes(dir / "out.pdf", file->bytes);
    EXPECT_TRUE(ts::passes_qpdf_check(dir / "out.pdf"));
    // The exit status alone is not enough: poppler can print a syntax error and still finish, so
    // its error output is searched as well.
    const auto info = ts::run_command({"pdfinfo", (dir / "out.pdf").string()});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info.err.find("Syntax Error"), std::string::npos) << info.err;
    // Without a "Pages:" in the output, find gives npos, and substr would throw on that. Taking
    // the smaller value leaves an empty text, so count stays 0 and the expectation fails in the
    // ordinary way.
    std::istringstream pages(info.out.substr(std::min(info.out.find("Pages:"), info.out.size())));
    std::string label;
    int count = 0;
    pages >> label >> count;
    EXPECT_EQ(count, 1) << info.out;
  }
}

// Where qpdf finds each object of a file: "compressed" (in an object stream) or "uncompressed".
std::map<ObjectRef, std::string> xref_kinds(const fs::path& file) {
  std::map<ObjectRef, std::string> kinds;
  std::istringstream lines(ts::run_command({"qpdf", "--show-xref", file.string()}).out);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned number = 0;
    unsigned generation = 0;
    char kind[32] = {};
    // A line such as "12/0: compressed; ..." gives number, generation and word, the scan ending at
    // the first character that is not a small letter. At most 31 letters are taken, which leaves
    // room for the closing zero in kind. Lines of another shape are passed over.
    if (std::sscanf(line.c_str(), "%u/%u: %31[a-z]", &number, &generation, kind) == 3)
      kinds[{number, static_cast<std::uint16_t>(generation)}] = kind;
  }
  return kinds;
}

// A packed file holds every object that may stand in an object stream there, and each reads
// back as it was written; what may not stays an object of its own.
TEST(WriteFull, PackedLayout) {
  Document doc = empty_document("1.4");
  // The catalog is added empty because the page tree has no number yet, and gets its /Pages entry
  // once that is known.
  doc.trailer.set("Root", Object(doc.add(Object(Dictionary()))));
  Dictionary pages;
  pages.set("Type", Object::name("Pages"));
  pages.set("Kids", Object(Array{}));
  pages.set("Count", Object(0));
  const ObjectRef pages_ref = doc.add(Object(pages));
  doc.objects[{1, 0}].as_dict_mut()->set("Pages", Object(pages_ref));
  Dictionary signature;
  signature.set("Type", Object::name("Sig"));
  signature.set("Contents", Object::hex("\x30\x82"));
  const ObjectRef sig_ref = doc.add(Object(signature));
  Dictionary untyped_signature;
  // This dictionary has no /Type and is still to be treated as a signature, so the /ByteRange must
  // be enough to tell.
  untyped_signature.set("ByteRange", Object(Array{Object(0), Object(1), Object(2), Object(3)}));
  const ObjectRef untyped_ref = doc.add(Object(untyped_signature));
  Stream content;
  content.set_bytes({'q', ' ', 'Q'});
  const ObjectRef stream_ref = doc.add(Object(content));
  // An object stream can only hold objects of generation 0, as its cross-reference entries have no
  // place for another one. Generation 2 therefore keeps this string outside.
  const ObjectRef older{doc.max_object_number + 1, 2};
  doc.objects[older] = Object::literal("a generation of its own");
  doc.max_object_number = older.number;
  // More than one stream's worth of small objects.
  std::vector<ObjectRef> many;
  // With the catalog and the page tree this makes 152 objects that can be packed, which the writer
  // spreads over two object streams.
  for (int i = 0; i < 150; ++i) many.push_back(doc.add(Object(Array{Object(i), Object::literal("(text)")})));
  // The copy taken before the first write serves as the expected content and as the input of the
  // two later writes.
  Document table = doc;

  auto file = write_full(doc, {}, FullLayout{.object_streams = true});
  ASSERT_TRUE(file) << file.error().message();
  ts::TempDir dir;
  ts::write_bytes(dir / "packed.pdf", file->bytes);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "packed.pdf"));
  EXPECT_EQ(text_of(file->bytes).substr(0, 9), "%PDF-1.5\n") << "object streams need 1.5";
  // The numbers run on without a gap: first the objects, then the object streams, then the
  // cross-reference stream, with the size one above that. Nothing that already had a number gets a
  // new one.
  EXPECT_EQ(file->object_streams.size(), 2u);
  EXPECT_EQ(file->object_streams.front(), many.back().number + 1) << "numbered after every object";
  EXPECT_EQ(file->xref_stream_number, file->object_streams.back() + 1);
  EXPECT_EQ(file->size, file->xref_stream_number + 1u);

  const auto kinds = xref_kinds(dir / "packed.pdf");
  for (ObjectRef packed : {ObjectRef{1, 0}, pages_ref, many.front(), many.back()})
    EXPECT_EQ(kinds.at(packed), "compressed") << to_string(packed);
  // These four stay outside for three reasons: two are signatures, with and without a type, one is
  // a stream, and one has a generation other than 0.
  for (ObjectRef own : {sig_ref, untyped_ref, stream_ref, older})
    EXPECT_EQ(kinds.at(own), "uncompressed") << to_string(own);

  auto read = read_document(file->bytes);
  ASSERT_TRUE(read) << read.error().message();
  for (const auto& [ref, object] : table.objects) {
    const Object* back = read->find(ref);
    ASSERT_TRUE(back) << to_string(ref);
    // For a stream only the data are compared. The dictionary gained a /Length when it was
    // written, so the whole objects would differ.
    if (object.as_stream())
      EXPECT_TRUE(std::ranges::equal(back->as_stream()->view(), object.as_stream()->view())) << to_string(ref);
    else
      EXPECT_EQ(*back, object) << to_string(ref);
  }
  // Packing signatures too moves only them.
  auto with_signatures = write_full(table, {}, FullLayout{.object_streams = true, .pack_signatures = true});
  ASSERT_TRUE(with_signatures) << with_signatures.error().message();
  ts::write_bytes(dir / "signatures.pdf", with_signatures->bytes);
  EXPECT_TRUE(ts::passes_qpdf_check(dir / "signatures.pdf"));
  const auto signature_kinds = xref_kinds(dir / "signatures.pdf");
  for (ObjectRef packed : {sig_ref, untyped_ref, pages_ref})
    EXPECT_EQ(signature_kinds.at(packed), "compressed") << to_string(packed);
  // The option lifts the exception for signatures and nothing else: streams and objects of another
  // generation cannot be packed in either case.
  for (ObjectRef own : {stream_ref, older}) EXPECT_EQ(signature_kinds.at(own), "uncompressed") << to_string(own);
  auto signatures_back = read_document(with_signatures->bytes);
  ASSERT_TRUE(signatures_back) << signatures_back.error().message();
  EXPECT_EQ(*signatures_back->find(sig_ref), *table.find(sig_ref));

  // The default layout is untouched by the option's existence.
  auto plain = write_full(table);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->object_streams.empty());
  // Without object streams there is no need for a newer version, so the document's own 1.4 is
  // kept.
  EXPECT_EQ(text_of(plain->bytes).substr(0, 9), "%PDF-1.4\n");
}

// A file of the given objects read lazily over bytes that can be read aside, counting each read
// aside, so a test can tell what was read through the bytes' memory and what was not.
struct AsideFile {
  std::shared_ptr<Bytes> bytes;
  // The counter is shared, so reads made through different FileBytes of the same source add up in
  // one place, and a test compares the count before and after.
  std::shared_ptr<int> reads = std::make_shared<int>(0);
  FileBytes file() const {
    // The callback holds its own shared pointers, so the bytes and the counter live as long as the
    // FileBytes does, even when the AsideFile is gone.
    auto held = bytes;
    auto count = reads;
    return FileBytes(held, *held, [held, count](std::uint64_t offset, std::span<std::uint8_t> into) {
      // The offset is checked first so that the subtraction after it cannot wrap. With 100 bytes
      // held, 20 bytes from 90 are refused because only 10 are left. A refused read is not
      // counted.
      if (offset > held->size() || into.size() > held->size() - offset) return false;
      std::copy_n(held->begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
      ++*count;
      return true;
    });
  }
};

// Page 3 with a content stream larger than a piece the sink is handed, an object a look cannot
// read without qpdf (a comment in it), and an unreachable one.
AsideFile large_file() {
  // Three million bytes are more than two pieces of 1 MiB, so the stream cannot be handed on in
  // fewer than three.
  const std::string big(3'000'000, 'x');
  return AsideFile{std::make_shared<Bytes>(
      ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /X 5 0 R >>"},
                     {4, "<< /Length ? >>\nstream\n" + big + "\nendstream"},
                     {5, "[(text) % a comment\n 1]"},
                     {6, "<< /Unreachable true >>"}}))};
}

TEST(WriteFull, InMemoryAndThroughASinkWriteWhatWriteFullWrites) {
  const AsideFile source = large_file();
  for (const FullLayout layout : {FullLayout{}, FullLayout{.object_streams = true}}) {
    SCOPED_TRACE(layout.object_streams ? "packed" : "plain");
    // The yardstick is the plain route: the whole file is read, then written into memory. Both
    // lazy routes must give the same bytes in either layout.
    auto expected = write_full(*read_document(*source.bytes), {}, layout);
    ASSERT_TRUE(expected) << expected.error().message();

    auto lazy = read_document_lazily(source.file());
    ASSERT_TRUE(lazy) << lazy.error().message();
    auto in_memory = write_full_file(*lazy, {}, layout);
    ASSERT_TRUE(in_memory) << in_memory.error().message();
    EXPECT_TRUE(in_memory->file == expected->bytes);
    // The file itself is returned in one place, and written carries the facts about it, such as
    // the offset and the size, with its own bytes left empty.
    EXPECT_TRUE(in_memory->written.bytes.empty());
    EXPECT_EQ(in_memory->written.xref_offset, expected->xref_offset);
    EXPECT_EQ(in_memory->written.size, expected->size);
    // The plain layout only looks at objects: none is kept but the one a look cannot read.
    for (std::uint32_t n : {1u, 2u, 3u, 4u, 6u}) EXPECT_EQ(lazy->objects.is_read({n, 0}), layout.object_streams) << n;
    // Object 5 has a comment inside, so even the plain layout has to read it in full. Packing
    // reads the others as well, which is why the loop above compares with the layout.
    EXPECT_TRUE(lazy->objects.is_read({5, 0}));

    Bytes streamed;
    std::size_t pieces = 0;
    // A fresh document is opened, because the write before it may have left objects read in the
    // first one.
    auto again = read_document_lazily(source.file());
    ASSERT_TRUE(again) << again.error().message();
    // Opening the file may already read aside, so the count is taken after that and only the reads
    // of the write itself are measured.
    const int reads_before = *source.reads;
    auto sunk = write_full_to(
        *again,
        [&](std::span<const std::uint8_t> piece) {
          streamed.insert(streamed.end(), piece.begin(), piece.end());
          ++pieces;
          return true;
        },
        {}, layout);
    ASSERT_TRUE(sunk) << sunk.error().message();
    EXPECT_EQ(streamed, expected->bytes);
    EXPECT_GE(pieces, 3u) << "the file is handed on in pieces, never whole";
    // The 3 MB of stream data go into pieces of 1 MiB, each read aside.
    EXPECT_GE(*source.reads - reads_before, 3) << "the stream data is read aside";
  }
}

// The sink refuses its very first piece. The write must end there with a Write error, although
// about 3 MB are still to come.
TEST(WriteFull, ASinkThatRefusesStopsTheWrite) {
  const AsideFile source = large_file();
  std::size_t pieces = 0;
  auto sunk = write_full_to(*read_document_lazily(source.file()), [&](std::span<const std::uint8_t>) {
    ++pieces;
    return false;
  });
  ASSERT_FALSE(sunk);
  EXPECT_EQ(sunk.error().kind, PdfError::Kind::Write);
  EXPECT_EQ(sunk.error().message(), "the file could not be written");
  EXPECT_EQ(pieces, 1u) << "nothing more is handed to a sink once it refused";
}

// The version is raised to 1.5 when it is lower and otherwise kept. The parts are compared as
// numbers: 1.10 is above 1.5, though as text it would sort below. A version that cannot be read,
// such as "x" or an empty one, gives 1.5 too.
TEST(WriteFull, VersionWithObjectStreams) {
  const std::pair<const char*, const char*> cases[] = {{"1.4", "1.5"},   {"1.0", "1.5"}, {"1.5", "1.5"}, {"1.7", "1.7"},
                                                       {"1.10", "1.10"}, {"2.0", "2.0"}, {"x", "1.5"},   {"", "1.5"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(version_with_object_streams(in), out) << in;
}

TEST(WriteIncremental, SizeAndSubsections) {
  const Bytes previous = ts::simple_pdf(1);  // objects 1 to 5
  // The set has two neighbouring numbers that exist already, 2 and 3, and a new one, 7, which
  // leaves 6 unused.
  std::map<ObjectRef, Object> changed;
  changed[{2, 0}] = Object(Dictionary());
  changed[{3, 0}] = Object(1);
  changed[{7, 0}] = Object(2);
  UpdateLayout layout;
  layout.trailer.set("Root", Object(ObjectRef{1, 0}));
  layout.trailer.set("Prev", Object(5));
  layout.highest_number = 5;
  // This is the size of the earlier file, one above its highest number. The update must raise it
  // to 8 because it adds object 7.
  layout.size = 6;
  auto file = write_incremental(previous, changed, layout);
  ASSERT_TRUE(file);
  // The earlier bytes stay in front unchanged, so cutting off their length leaves just the update.
  const std::string update = text_of(file->bytes).substr(previous.size());
  // Unlike a whole file, an update lists only what it changes: the free head, then "2 2" for
  // objects 2 and 3, then "7 1". Number 6 is not mentioned, as a gap starts a new subsection.
  EXPECT_NE(update.find("xref\n0 1\n0000000000 65535 f \n2 2\n"), std::string::npos) << update;
  EXPECT_NE(update.find(" 00000 n \n7 1\n"), std::string::npos) << update;
  // /Size comes first and is worked out anew, while /Root and /Prev are passed on from the
  // layout's trailer as they were given.
  EXPECT_NE(update.find("trailer\n<< /Size 8 /Root 1 0 R /Prev 5 >>"), std::string::npos) << update;
  EXPECT_EQ(file->size, 8u);
}

}  // namespace
}  // namespace vellum::pdf
