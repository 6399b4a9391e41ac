// The two saves: what an update holds, its trailer, the cross-reference forms and the rules
// for object numbers and Size.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "vellum/doc/model.hpp"
#include "vellum/doc/save_layout.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/util/numbers.hpp"
#include "doc_fixtures.hpp"
#include "page_checks.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using pdf::Object;
using test::load_bytes;
using ts::bytes_of;
using ts::text_of;

// Catalog, pages, one page with content, Info.
pdf::Bytes small_pdf(const std::string& trailer_extra = "", const std::string& version = "1.7") {
  // The tests rely on these numbers: 3 is the page, 4 its content, 5 the Info dictionary, and 6
  // the first one free. trailer_extra is put straight after the Info entry, so it has to begin
  // with a space.
  return ts::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                        "<< /Length ? >>\nstream\n0 0 m 100 100 l S\nendstream", "<< /Title (Old) /Producer (test) >>"},
                       "/Root 1 0 R /Info 5 0 R" + trailer_extra, version);
}

// The same file with an object stream and a cross-reference stream, made by qpdf.
pdf::Bytes with_xref_stream(const pdf::Bytes& bytes) {
  ts::TempDir dir;
  ts::write_bytes(dir / "in.pdf", bytes);
  auto r =
      ts::run_command({"qpdf", "--object-streams=generate", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
  // qpdf exits with 3 when it only has warnings, so a file it merely grumbles about fails here as
  // well.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ts::read_bytes(dir / "out.pdf");
}

// Object numbers written in the part of a file after its first `offset` bytes.
std::vector<std::string> objects_written_after(const pdf::Bytes& file, std::size_t offset) {
  // With offset 0 the whole file is searched. An offset beyond the end would make substr throw.
  std::string update = text_of(file).substr(offset);
  // A header must begin a line; the ^ branch is for an update whose first byte is already the
  // object's number. Matches come in file order, so comparing the lists also checks the order of
  // writing. Objects packed in an object stream have no such header and are not found.
  static const ts::Pattern header(R"((?:^|\n)(\d+) (\d+) obj\n)");
  std::vector<std::string> found;
  for (const ts::Match& m : header.all(update)) found.push_back(m[1] + " " + m[2]);
  return found;
}

// qpdf reads files, so the bytes go through a temporary one. Returning an AssertionResult lets the
// caller's EXPECT_TRUE print the reason for a failure.
testing::AssertionResult passes_check(const pdf::Bytes& file) {
  ts::TempDir dir;
  ts::write_bytes(dir / "out.pdf", file);
  return ts::passes_qpdf_check(dir / "out.pdf");
}

// The line after the last "trailer" keyword (8 characters with its line feed), which works because
// the saves write the dictionary on one line. It is empty for a file that has only cross-reference
// streams.
std::string last_trailer(const pdf::Bytes& file) {
  std::string s = text_of(file);
  auto at = s.rfind("trailer\n");
  return at == std::string::npos ? "" : s.substr(at + 8, s.find('\n', at + 8) - at - 8);
}

TEST(IncrementalSave, UnchangedSaveAppendsOnlyTheFreeHead) {
  pdf::Bytes original = small_pdf();
  DocModel model = load_bytes(original);
  // Read before the save, which moves the model on to the revision it writes.
  const auto prev = *model.base.last_xref_offset;
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved) << saved.error().message();
  // Size is 6, one above the highest object. A table entry is exactly 20 bytes, hence the space
  // before its line feed. startxref is the original's length because the original ends with a line
  // feed and the new section begins right behind it.
  std::string expected_tail =
      "xref\n0 1\n0000000000 65535 f \ntrailer\n"
      "<< /Size 6 /Info 5 0 R /Root 1 0 R /Prev " +
      std::to_string(prev) +
      " >>\n"
      "startxref\n" +
      std::to_string(original.size()) + "\n%%EOF";
  EXPECT_EQ(text_of(*saved), text_of(original) + expected_tail);
  EXPECT_TRUE(passes_check(*saved));
}

// What gets written is found by comparing each object with the loaded revision, not by noting
// which ones were touched. Edits that cancel out, or that only reorder keys, therefore write
// nothing.
TEST(IncrementalSave, WritesExactlyTheObjectsThatDiffer) {
  struct Case {
    const char* name;
    std::function<void(DocModel&)> edit;
    std::vector<std::string> written;
  };
  // NaN is unequal to itself, so an object that holds one never compares equal to its base.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"nothing", [](DocModel&) {}, {}},
      {"changed and changed back",
       [](DocModel& m) {
         // The Title goes from Old to New and back, and ends equal to the base.
         auto info = doc_info_dict(m);
         info.set("Title", Object::literal("New"));
         doc_set_info_dict(m, info);
         info.set("Title", Object::literal("Old"));
         doc_set_info_dict(m, info);
       },
       {}},
      {"keys only reordered",
       [](DocModel& m) {
         pdf::Dictionary reordered;
         reordered.set("Producer", Object::literal("test"));
         reordered.set("Title", Object::literal("Old"));
         doc_set_object(m, {5, 0}, Object(reordered));
       },
       {}},
      {"literal to hexadecimal",
       [](DocModel& m) {
         // The bytes of the string are the same, but literal and hexadecimal strings count as
         // different objects.
         auto info = doc_info_dict(m);
         info.set("Title", Object::hex("Old"));
         doc_set_info_dict(m, info);
       },
       {"5 0"}},
      {"a real holding NaN",
       [nan](DocModel& m) {
         (*doc_dict_mut(m, {3, 0}))->set("UserUnit", Object(nan));
       },
       {"3 0"}},
      {"an added object and a changed page",
       [](DocModel& m) {
         // The new object becomes 6, after the five in the file. The page is written too, since it
         // now names that object.
         ObjectRef added = doc_add_object(m, Object::literal("x"));
         (*doc_dict_mut(m, {3, 0}))->set("Extra", Object(added));
       },
       {"3 0", "6 0"}},
      {"a removed object",
       [](DocModel& m) {
         // An erased object leaves nothing to write. The page's Contents still names it, and the
         // saved file must still pass the check.
         m.document.objects.erase({4, 0});
       },
       {}},
  };
  const pdf::Bytes original = small_pdf();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads the original again, so numbering starts at 6 and no earlier edit or save
    // carries over.
    DocModel model = load_bytes(original);
    c.edit(model);
    auto saved = doc_save_incremental(model);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(objects_written_after(*saved, original.size()), c.written);
    EXPECT_TRUE(passes_check(*saved));
  }
}

// pdfinfo's page count ("Pages:"), which poppler takes from the root's Count; -1 when it fails.
int pdfinfo_pages(const pdf::Bytes& file) {
  ts::TempDir dir;
  ts::write_bytes(dir / "f.pdf", file);
  auto r = ts::run_command({"pdfinfo", (dir / "f.pdf").string()});
  if (r.exit_code != 0) return -1;
  // The line feed in the pattern ties "Pages:" to the start of a line, so the same word inside a
  // title is not taken for the count.
  const auto m = ts::Pattern(R"(\nPages:\s+(\d+))").search(r.out);
  if (!m) return -1;
  return std::stoi((*m)[1]);
}

// A tree of three pages, one Pages node (5) below the root (2), with the Counts given: readers
// take the root's for the page count, so a wrong one hides or invents pages.
pdf::Bytes counted_tree(const std::string& root_count, const std::string& node_count) {
  // The numbers are given explicitly here. The right Counts are 3 for the root and 2 for node 5,
  // which holds pages 3 and 6. They are passed as text so that a case can also give a value of the
  // wrong type.
  return ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count " + root_count + " >>"},
                        {3, "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 100 100] >>"},
                        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"},
                        {5, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R] /Count " + node_count + " >>"},
                        {6, "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 200 200] >>"}});
}

TEST(Saves, WrongPageCountsAreWrittenRight) {
  struct Case {
    const char* root;
    const char* node;
    std::vector<std::string> written;  // by the update
  };
  // Only nodes whose Count is wrong are written. With 3 above 1 that is node 5 alone; with 2 above
  // 2 it is the root alone. The string (3) and the real 2.0 are replaced as well, although 2.0 has
  // the right value, because Count must be an integer. The last case is right already and writes
  // nothing.
  const Case cases[] = {
      {"2", "2", {"2 0"}},
      {"9", "2", {"2 0"}},
      {"3", "1", {"5 0"}},
      {"-3", "7", {"2 0", "5 0"}},
      {"(3)", "2.0", {"2 0", "5 0"}},
      {"3", "2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Count ") + c.root + " above " + c.node);
    const pdf::Bytes original = counted_tree(c.root, c.node);
    DocModel incremental = load_bytes(original);
    auto saved = doc_save_incremental(incremental);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(objects_written_after(*saved, original.size()), c.written);
    EXPECT_TRUE(passes_check(*saved));
    EXPECT_EQ(pdfinfo_pages(*saved), 3);
    {
      ts::TempDir dir;
      ts::write_bytes(dir / "saved.pdf", *saved);
      EXPECT_EQ(ts::qpdf_page_count(dir / "saved.pdf"), 3);
    }
    // Read back through the loader, both Counts must be the integers 3 and 2 whatever the case
    // began with.
    DocModel reread = load_bytes(*saved);
    EXPECT_EQ(*doc_dict(reread, {2, 0})->get("Count"), Object(3));
    EXPECT_EQ(*doc_dict(reread, {5, 0})->get("Count"), Object(2));

    // The revision a commit adopts and the full rewrite say the same.
    DocModel committed = load_bytes(original);
    // The model is checked as well as the bytes: the corrected Count has to be in it afterwards,
    // or the model and its revision would disagree.
    auto revision = doc_save_incremental_revision(committed);
    ASSERT_TRUE(revision);
    EXPECT_EQ(pdfinfo_pages(revision->to_bytes()), 3);
    EXPECT_EQ(*doc_dict(committed, {2, 0})->get("Count"), Object(3));
    DocModel rewritten = load_bytes(original);
    auto full = doc_save_full(rewritten);
    ASSERT_TRUE(full);
    EXPECT_EQ(pdfinfo_pages(*full), 3);
  }
}

TEST(IncrementalSave, NanIsWrittenByEverySaveAsZero) {
  DocModel model = load_bytes(small_pdf());
  (*doc_dict_mut(model, {3, 0}))->set("UserUnit", Object(std::numeric_limits<float>::quiet_NaN()));
  // Nothing is edited between the two saves. The model still holds NaN, which differs even from
  // the revision just written, so the second update writes the page again.
  auto first = doc_save_incremental(model);
  ASSERT_TRUE(first);
  auto second = doc_save_incremental(model);
  ASSERT_TRUE(second);
  EXPECT_EQ(objects_written_after(*second, first->size()), std::vector<std::string>{"3 0"});
  // An update only appends, so whatever follows the first file's length belongs to the second
  // save.
  std::string tail = text_of(*second).substr(first->size());
  // The space after 0.0 makes sure the number ends there. PDF has no way to write NaN, and the
  // bare word would not read as a number.
  EXPECT_NE(tail.find("/UserUnit 0.0 "), std::string::npos) << tail;
  EXPECT_EQ(tail.find("nan"), std::string::npos);
  EXPECT_TRUE(passes_check(*second));
}

TEST(Saves, LargeRealsKeepEveryPageReadable) {
  // A real of 2^63 or more printed without a point reads as an overflowing integer, and the
  // page holding it as null; beyond the format's limit a real is clamped to it.
  const pdf::Bytes original = ts::simple_pdf(3);
  // Both saves have to print reals the same way, so each goes through the same checks.
  for (bool incremental : {true, false}) {
    SCOPED_TRACE(incremental ? "incremental" : "full");
    DocModel model = load_bytes(original);
    const auto pages = doc_page_list(model);
    ASSERT_EQ(pages.size(), 3u);
    (*doc_dict_mut(model, pages[0]))->set("VCXScale", Object::real(1e20));
    (*doc_dict_mut(model, pages[1]))->set("VCXScale", Object(-std::numeric_limits<float>::infinity()));
    auto saved = incremental ? doc_save_incremental(model) : doc_save_full(model);
    ASSERT_TRUE(saved) << saved.error().message();
    ts::TempDir dir;
    ts::write_bytes(dir / "in.pdf", original);
    ts::write_bytes(dir / "out.pdf", *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(dir / "in.pdf", dir / "out.pdf"));
    EXPECT_EQ(ts::qpdf_page_count(dir / "out.pdf"), 3);
    // Text is taken from every page, including the third, which was not edited; a page read as
    // null would have none.
    for (int page = 1; page <= 3; ++page)
      EXPECT_NE(ts::pdftotext(dir / "out.pdf", page).find("Page " + std::to_string(page)), std::string::npos) << page;
    DocModel again = load_bytes(*saved);
    // Both saves keep object numbers, the full one too, so the references taken before the save
    // still name the same pages.
    ASSERT_EQ(doc_page_list(again), pages);
    // 1e20 is above 2^63, about 9.2e18, yet within the limit for reals, so it comes back
    // unchanged. Minus infinity is clamped and comes back as the lowest real allowed.
    EXPECT_EQ(*test::dict_of(again, pages[0]).get("VCXScale"), Object::real(1e20));
    EXPECT_EQ(*test::dict_of(again, pages[1]).get("VCXScale"), Object(-util::kMaxPdfReal));
  }
}

// A save leaves the base's own cross-reference streams out. A page is not a stream, so a Type of
// XRef must not get it dropped along with them.
TEST(Saves, APageWhoseTypeSaysXRefIsKept) {
  const pdf::Bytes original =
      ts::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                     "<< /Type /XRef /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  for (bool incremental : {true, false}) {
    SCOPED_TRACE(incremental ? "incremental" : "full");
    DocModel model = load_bytes(original);
    // The page list accepts object 4 because of its place in Kids, in spite of its Type.
    ASSERT_EQ(doc_page_list(model).size(), 2u);
    (*doc_dict_mut(model, {4, 0}))->set("Rotate", Object(90));
    auto saved = incremental ? doc_save_incremental(model) : doc_save_full(model);
    ASSERT_TRUE(saved) << saved.error().message();
    DocModel again = load_bytes(*saved);
    ASSERT_EQ(doc_page_list(again).size(), 2u);
    const pdf::Dictionary page = test::dict_of(again, {4, 0});
    ASSERT_TRUE(page.get("Rotate")) << "the page's change was not written";
    EXPECT_EQ(*page.get("Rotate"), Object(90));
  }
}

TEST(IncrementalSave, TrailerKeepsBaseRootAndIdAndTakesInfoAndPrev) {
  pdf::Bytes original = small_pdf(" /ID [<0102> <0304>]");
  DocModel model = load_bytes(original);
  // Taken before the save; the first update must name this section as Prev.
  const auto prev = *model.base.last_xref_offset;
  ObjectRef info = doc_add_object(model, Object(pdf::Dictionary()));
  // Root and ID in the model's trailer are changed to values the update must ignore. Root now
  // names the page, so a trailer that took it would have no catalog. Info is the one change here
  // that has to come through.
  model.document.trailer.set("Root", Object(ObjectRef{3, 0}));
  model.document.trailer.set("ID", Object(pdf::Array{Object::hex("\x09"), Object::hex("\x09")}));
  model.document.trailer.set("Info", Object(info));
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved);
  // The added Info is object 6, which makes Size 7; Root and ID are the base's.
  EXPECT_EQ(last_trailer(*saved),
            "<< /Size 7 /ID [<0102> <0304>] /Info 6 0 R /Root 1 0 R /Prev " + std::to_string(prev) + " >>");
  // The next update's Prev is the section just written.
  const std::string first = text_of(*saved);
  // "startxref" with its line feed is 10 characters, and the digits up to the next line feed are
  // the offset of the first update's section.
  const auto first_xref = first.substr(first.rfind("startxref\n") + 10);
  auto again = doc_save_incremental(model);
  ASSERT_TRUE(again);
  EXPECT_NE(last_trailer(*again).find("/Prev " + first_xref.substr(0, first_xref.find('\n')) + " >>"),
            std::string::npos);
  EXPECT_TRUE(passes_check(*again));
}

TEST(IncrementalSave, AddedObjectsFollowTheHighestNumber) {
  // Forty-one objects, most of them empty dictionaries, so the running number stands at 41 and the
  // first object added is 42.
  std::vector<std::string> objects(41, "<< >>");
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [] /Count 0 >>";
  DocModel model = load_bytes(ts::build_pdf(objects));
  ASSERT_EQ(model.document.max_object_number, 41u);
  std::vector<ObjectRef> added;
  for (int i = 0; i < 3; ++i) added.push_back(doc_add_object(model, Object(i)));
  EXPECT_EQ(added, (std::vector<ObjectRef>{{42, 0}, {43, 0}, {44, 0}}));
  // Number 90 is chosen by the caller, and the running number stays at 44. Objects added later
  // would go on from 45.
  doc_set_object(model, {90, 0}, Object(1));
  EXPECT_EQ(model.document.max_object_number, 44u) << "doc_set_object does not raise the running number";
}

TEST(IncrementalSave, BaseWithoutFinalLineFeedGetsOne) {
  pdf::Bytes original = small_pdf();
  // Without a line feed in between, the update would run on from the marker as "%%EOFxref", and
  // the keyword would not begin a line.
  original.pop_back();  // "%%EOF" without its line feed
  DocModel model = load_bytes(original);
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved);
  EXPECT_EQ(text_of(*saved).substr(original.size(), 10), "\nxref\n0 1\n");
}

// A hybrid file: a classic table without the Pages node (2) and the page (3), and the
// cross-reference stream its trailer's XRefStm names, which lists them in an object stream.
pdf::Bytes hybrid_pdf() {
  // The file is put together by hand because every offset in its two cross-reference sections has
  // to be right. Objects 2 and 3 exist only inside object stream 5, and only stream 6 lists them.
  std::string file = "%PDF-1.5\n";
  std::vector<std::size_t> at(7, 0);
  // Notes where the object begins before appending it. The offsets are used by the stream's and
  // the table's entries, so every object must be added before the table is written.
  auto object = [&file, &at](int number, const std::string& body) {
    at[static_cast<std::size_t>(number)] = file.size();
    file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const std::string content = "BT /F1 24 Tf 72 700 Td (Hybrid) Tj ET";
  object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
  // An object stream begins with pairs of object number and offset, the offset counted from First.
  // The Pages body is 41 characters long and a line feed follows, so page 3 is at 42; the head is
  // "2 0 3 42 " and First is 9.
  const std::string head = "2 0 3 " + std::to_string(pages.size() + 1) + " ";
  const std::string members = head + pages + "\n" + page + "\n";
  object(5, "<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " /Length " +
                std::to_string(members.size()) + " >>\nstream\n" + members + "\nendstream");
  std::string rows;
  // One row of widths 1, 4 and 2: type 2 for an object in an object stream, the stream's number 5,
  // and the index within it. Two rows of 7 bytes give the Length of 14. The string is built from a
  // list of characters because the zero bytes would end a literal.
  for (int index : {0, 1}) rows += std::string{'\x02', '\0', '\0', '\0', '\x05', '\0', static_cast<char>(index)};
  // Index [2 2] says that the rows are for two objects, starting at number 2.
  object(6, "<< /Type /XRef /Size 7 /Index [2 2] /W [1 4 2] /Length 14 >>\nstream\n" + rows + "\nendstream");
  const std::size_t table = file.size();
  file += "xref\n0 2\n0000000000 65535 f \n";
  for (int number : {1, 4, 5, 6}) {
    // The table's first part covers 0 and 1. Its second begins at 4 and holds three entries, which
    // leaves 2 and 3 out of the table.
    if (number == 4) file += "4 3\n";
    const std::string offset = std::to_string(at[static_cast<std::size_t>(number)]);
    // Offsets are padded to ten digits, as the fixed 20-byte entries need.
    file += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
  }
  file += "trailer\n<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(at[6]) + " >>\nstartxref\n" +
          std::to_string(table) + "\n%%EOF\n";
  return bytes_of(file);
}

// An update appends objects, a table and a trailer only; after a hybrid file's section its
// trailer names that section's cross-reference stream again, or Ghostscript takes the objects
// only that stream lists for free ones and draws nothing.
TEST(IncrementalSave, UpdatesOfAHybridFileReadInEveryReader) {
  ts::TempDir dir;
  const pdf::Bytes original = hybrid_pdf();
  // The place where object 6 begins, which is the value hybrid_pdf gives XRefStm.
  const std::string stream_offset = std::to_string(text_of(original).find("6 0 obj"));
  DocModel model = load_bytes(original);
  ASSERT_EQ(doc_page_list(model).size(), 1u);
  // This changes page 3, which the original holds only in its object stream.
  ASSERT_TRUE(doc_rotate_page(model, 0, 90));
  auto first = doc_save_incremental(model);
  ASSERT_TRUE(first) << first.error().message();
  (*doc_dict_mut(model, {1, 0}))->set("Lang", Object::literal("en"));
  // The second update changes just the catalog, so a reader has to find the turned page through
  // the first update and the Pages node through the hybrid section behind that.
  auto second = doc_save_incremental(model);
  ASSERT_TRUE(second) << second.error().message();
  for (const pdf::Bytes* saved : {&*first, &*second}) {
    // The last "%PDF-" in the file must be the one at its start.
    EXPECT_EQ(text_of(*saved).rfind("%PDF-"), 0u) << "no second header";
    EXPECT_NE(last_trailer(*saved).find("/XRefStm " + stream_offset + " >>"), std::string::npos)
        << last_trailer(*saved);
    const auto path = dir / "saved.pdf";
    ts::write_bytes(path, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(path));
    EXPECT_EQ(checks::pdfinfo_boxes(path, 1).at(0).rotation, 90);
    EXPECT_NE(ts::pdftotext(path).find("Hybrid"), std::string::npos);
    const auto gs = ts::run_command({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite",
                                     "-sOutputFile=" + (dir / "gs.txt").string(), path.string()});
    // Ghostscript can report an error and still exit with 0, so its output is searched as well.
    EXPECT_EQ(gs.exit_code, 0) << gs.out << gs.err;
    EXPECT_EQ(gs.out.find("Error"), std::string::npos) << gs.out;
    EXPECT_NE(ts::read_text(dir / "gs.txt").find("Hybrid"), std::string::npos) << "Ghostscript draws the page";
    const auto mutool = ts::run_command({"mutool", "draw", "-F", "txt", "-o", "-", path.string()});
    EXPECT_NE(mutool.out.find("Hybrid"), std::string::npos) << mutool.err;
  }
}

// A form whose Fields name numbers its one table frees (a producer's leftovers, 5, 6 and 8).
pdf::Bytes freed_fields_pdf() {
  std::string file = "%PDF-1.4\n";
  // Indexed by object number. The places for 0, 5, 6 and 8 stay 0 and are not read, since those
  // rows come from the free list below.
  std::vector<std::size_t> at(10, 0);
  auto object = [&file, &at](int number, const std::string& body) {
    at[static_cast<std::size_t>(number)] = file.size();
    file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 8 0 R] >> >>");
  object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  object(4, "<< /Length 18 >>\nstream\n0 0 m 100 100 l S\nendstream");
  object(7, "<< /Title (Freed) >>");
  object(9, "<< /Producer (test) >>");
  const std::size_t table = file.size();
  // The free list as writers chain it: 0 -> 5 -> 6 -> 8 -> 0.
  const std::map<int, std::string> frees = {{0, "0000000005 65535 f \n"},
                                            {5, "0000000006 00001 f \n"},
                                            {6, "0000000008 00001 f \n"},
                                            {8, "0000000000 00001 f \n"}};
  file += "xref\n0 10\n";
  // A single part covers 0 to 9, so every number needs its row, in order. A free row holds the
  // next free number where the others hold an offset: the row for 5 names 6, the row for 6 names
  // 8, and the row for 8 goes back to 0.
  for (int number = 0; number < 10; ++number) {
    if (frees.count(number)) {
      file += frees.at(number);
      continue;
    }
    const std::string offset = std::to_string(at[static_cast<std::size_t>(number)]);
    file += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
  }
  file += "trailer\n<< /Size 10 /Root 1 0 R /Info 9 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return bytes_of(file);
}

// Poppler rebuilds its table on the first reference to a freed number, and once the file has
// two sections it then calls every later one "Invalid XRef entry". The first update gives each
// an object of its own, null, as a reference to a free number reads; the next one writes only
// what it changes.
TEST(IncrementalSave, ReferencesToFreedNumbersReadInPopplerAfterUpdates) {
  ts::TempDir dir;
  const pdf::Bytes original = freed_fields_pdf();
  DocModel model = load_bytes(original);
  ASSERT_TRUE(doc_rotate_page(model, 0, 90));
  auto first = doc_save_incremental(model);
  ASSERT_TRUE(first) << first.error().message();
  // The turned page is in this list too, so the test looks for the three numbers and does not
  // compare the whole list.
  const std::vector<std::string> filled = objects_written_after(*first, original.size());
  for (const char* object : {"5 0", "6 0", "8 0"})
    EXPECT_NE(std::find(filled.begin(), filled.end(), object), filled.end()) << object;
  const std::size_t first_size = first->size();
  (*doc_dict_mut(model, {1, 0}))->set("Lang", Object::literal("de"));
  auto second = doc_save_incremental(model);
  ASSERT_TRUE(second) << second.error().message();
  // The null objects are part of the revision after the first update, so they no longer differ and
  // only the changed catalog is written.
  EXPECT_EQ(objects_written_after(*second, first_size), std::vector<std::string>{"1 0"});
  for (const pdf::Bytes* saved : {&*first, &*second}) {
    const auto path = dir / "saved.pdf";
    ts::write_bytes(path, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(path));
    // The low resolution keeps the drawing quick; only the exit code and the messages are looked
    // at.
    const auto drawn = ts::run_command({"pdftoppm", "-r", "10", "-png", path.string(), (dir / "page").string()});
    EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
    EXPECT_EQ(drawn.err.find("Error"), std::string::npos) << drawn.err;
    EXPECT_EQ(checks::pdfinfo_boxes(path, 1).at(0).rotation, 90);
  }
}

TEST(IncrementalSave, CrossReferenceStreamBaseGetsStreamUpdate) {
  pdf::Bytes original = with_xref_stream(small_pdf());
  DocModel model = load_bytes(original);
  ASSERT_EQ(model.base.xref_form, pdf::XrefForm::Stream);
  const std::uint32_t highest = model.base.max_object_number;
  // The page is looked up because qpdf may number the objects anew when it rewrites a file.
  const ObjectRef page = doc_page_list(model).at(0);
  (*doc_dict_mut(model, page))->set("Rotate", Object(90));
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved) << saved.error().message();
  std::string update = text_of(*saved).substr(original.size());
  EXPECT_EQ(update.find("\nxref\n"), std::string::npos);
  const std::string page_number = std::to_string(page.number);
  // The update holds the page and then its own cross-reference stream, which takes the next free
  // number.
  EXPECT_EQ(objects_written_after(*saved, original.size()),
            (std::vector<std::string>{page_number + " 0", std::to_string(highest + 1) + " 0"}));
  // Cuts out the last object's dictionary: from behind its header, whose end " 0 obj" is 7
  // characters with the line feed, up to the stream keyword. This works because the
  // cross-reference stream is written last.
  std::string xref_dict = update.substr(update.rfind(" 0 obj\n") + 7);
  xref_dict = xref_dict.substr(0, xref_dict.find("\nstream\n"));
  // The stream itself is highest + 1, so Size is highest + 2.
  EXPECT_TRUE(xref_dict.starts_with("<< /Size " + std::to_string(highest + 2) + " ")) << xref_dict;
  // Three rows of 1 + 4 + 2 bytes make 21: the free head, the page and the stream itself. The
  // three parts stay separate because the page's number borders on neither 0 nor the stream's.
  EXPECT_NE(xref_dict.find("/Type /XRef /W [1 4 2] /Index [0 1 " + page_number + " 1 " + std::to_string(highest + 1) +
                           " 1] /Length 21 >>"),
            std::string::npos)
      << xref_dict;
  EXPECT_EQ(ts::Pattern("/Prev").found_in(xref_dict), true);
  for (const char* absent : {"/Filter", "/DecodeParms", "/XRefStm"})
    EXPECT_EQ(xref_dict.find(absent), std::string::npos) << absent;
  EXPECT_EQ(model.document.max_object_number, highest + 1);
  EXPECT_TRUE(passes_check(*saved));
  // A second update numbers its stream above the first one's.
  auto again = doc_save_incremental(model);
  ASSERT_TRUE(again);
  // Nothing was changed since, so the second update is its cross-reference stream and nothing
  // more.
  EXPECT_EQ(objects_written_after(*again, saved->size()), std::vector<std::string>{std::to_string(highest + 2) + " 0"});
  EXPECT_TRUE(passes_check(*again));
}

TEST(IncrementalSave, SizeCoversTheBaseWithoutCountingUnwrittenStructure) {
  // qpdf's rewrite puts its cross-reference stream last: the highest object is never written
  // again, and Size must still be the base's.
  pdf::Bytes original = with_xref_stream(small_pdf());
  DocModel model = load_bytes(original);
  auto size = model.base.trailer.get("Size")->as_integer();
  ASSERT_TRUE(size);
  // A stream update would take a number for its own stream and so raise Size by itself.
  model.base.xref_form = pdf::XrefForm::Table;  // an update with a table shows the rule plainly
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved);
  EXPECT_NE(last_trailer(*saved).find("/Size " + std::to_string(*size) + " "), std::string::npos);
}

TEST(IncrementalSave, UnusableStartxrefWritesTheFullRewrite) {
  pdf::Bytes original = small_pdf();
  std::string s = text_of(original);
  // Moves past "startxref" and its line feed, 10 characters, to the digits of the offset.
  auto at = s.rfind("startxref\n") + 10;
  s.replace(at, s.find('\n', at) - at, std::to_string(std::stoul(s.substr(at)) + 1));  // off by one
  original = bytes_of(s);
  DocModel model = load_bytes(original);
  // One byte off, the offset no longer leads to the section. Without a usable offset there is
  // nothing for a Prev to name, so the save cannot append.
  EXPECT_FALSE(model.base.last_xref_offset);
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved);
  EXPECT_EQ(text_of(*saved).find("%PDF-1.7\n"), 0u);
  EXPECT_EQ(text_of(*saved).find("/Prev"), std::string::npos);
  // The first marker found is also the last five bytes of the file, so there is just one, and no
  // line feed follows it.
  EXPECT_EQ(text_of(*saved).find("%%EOF"), saved->size() - 5) << "one revision only";
  EXPECT_TRUE(passes_check(*saved));
  ASSERT_TRUE(model.base.last_xref_offset) << "the rewrite's section is usable for the next update";
}

TEST(IncrementalSave, FileWithoutAHeaderQpdfTakesGetsTheFullRewrite) {
  // An update's own "%PDF-1.4" line, within the first 1024 bytes, would be the header qpdf
  // counts every offset from.
  std::string s = text_of(small_pdf());
  // The replacement is as long as "%PDF-1.7", so every offset in the file stays right and the
  // header alone is the reason for the rewrite.
  s.replace(0, 8, "%PDF-..3");
  DocModel model = load_bytes(bytes_of(s));
  EXPECT_FALSE(model.base.last_xref_offset);
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(text_of(*saved).starts_with("%PDF-1.")) << text_of(*saved).substr(0, 10);
  EXPECT_EQ(text_of(*saved).find("%%EOF"), saved->size() - 5) << "one revision only";
  EXPECT_TRUE(passes_check(*saved));
  EXPECT_EQ(doc_page_list(load_bytes(*saved)).size(), 1u);
}

TEST(IncrementalSave, RebuiltCrossReferenceDataWritesTheFullRewrite) {
  // The last revision turns the page and lost its section and startxref; the only startxref
  // left is the first revision's, far from the end, so qpdf rebuilds the data from the objects.
  const std::string first = text_of(small_pdf());
  // Object 3 now appears twice, the second time with Rotate 90. Object 9 is 2000 characters of
  // padding, which pushes the remaining startxref out of the last 1024 bytes, where readers look
  // for it.
  const pdf::Bytes original =
      bytes_of(first + "\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " +
               "/Contents 4 0 R /Rotate 90 >>\nendobj\n9 0 obj\n(" + std::string(2000, 'x') + ")\nendobj\n");
  DocModel model = load_bytes(original);
  EXPECT_FALSE(model.base.last_xref_offset);
  (*doc_dict_mut(model, {5, 0}))->set("Title", Object::literal("New"));
  auto saved = doc_save_incremental(model);
  ASSERT_TRUE(saved);
  EXPECT_EQ(text_of(*saved).find("/Prev"), std::string::npos) << "no update chained to the stale section";
  EXPECT_EQ(text_of(*saved).find("%%EOF"), saved->size() - 5) << "one revision only";
  EXPECT_TRUE(passes_check(*saved));
  DocModel again = load_bytes(*saved);
  // Of two objects with the same number the later one counts. Following the first revision's table
  // instead would have lost the rotation.
  EXPECT_EQ(*(*doc_dict(again, {3, 0})).get("Rotate"), Object(90)) << "the last revision's page is kept";
  EXPECT_EQ(*(*doc_dict(again, {5, 0})).get("Title"), Object::literal("New"));
}

TEST(Saves, EncryptedModelsAreRefusedByBoth) {
  ts::TempDir dir;
  ts::write_bytes(dir / "plain.pdf", small_pdf());
  auto r = ts::run_command(
      {"qpdf", "--encrypt", "", "owner", "256", "--", (dir / "plain.pdf").string(), (dir / "enc.pdf").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto encrypted = ts::read_bytes(dir / "enc.pdf");
  DocModel model = load_bytes(encrypted);
  ASSERT_TRUE(model.document.trailer.contains("Encrypt"));
  // Both functions have the same signature, so one loop serves them; each gets its own copy of the
  // model.
  for (auto save : {&doc_save_incremental, &doc_save_full}) {
    DocModel copy = model;
    auto saved = save(copy);
    ASSERT_FALSE(saved);
    // The full save gives the same message, with its mention of an incremental update.
    EXPECT_EQ(saved.error().message(), "failed to write incremental update: the document is encrypted");
    // A refused save must leave the model's bytes as they were loaded.
    EXPECT_EQ(copy.bytes, encrypted);
  }
}

TEST(FullSave, DropsUnreachableAndTrimsTheTrailer) {
  DocModel model = load_bytes(small_pdf());
  // Replaced content leaves the old stream unreferenced.
  pdf::Stream content;
  content.set_bytes(bytes_of("0 0 m 50 50 l S"));
  // The new stream becomes object 6, and once Contents names it nothing refers to object 4.
  ObjectRef fresh = doc_add_object(model, Object(content));
  (*doc_dict_mut(model, {3, 0}))->set("Contents", Object(fresh));
  // These keys belong to a cross-reference section, not to the document. Carried into the new
  // file, Prev and XRefStm would send a reader to offsets that mean nothing there.
  model.document.trailer.set("Prev", Object(123));
  model.document.trailer.set("XRefStm", Object(456));
  model.document.trailer.set("W", Object(pdf::Array{Object(1)}));
  auto saved = doc_save_full(model);
  ASSERT_TRUE(saved) << saved.error().message();
  // The remaining objects keep their numbers. 4 is left as a gap, and Size is still 7 because 6 is
  // in use.
  EXPECT_EQ(objects_written_after(*saved, 0), (std::vector<std::string>{"1 0", "2 0", "3 0", "5 0", "6 0"}));
  EXPECT_EQ(last_trailer(*saved), "<< /Size 7 /Info 5 0 R /Root 1 0 R >>");
  EXPECT_EQ(text_of(*saved).substr(0, 15), "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_TRUE(passes_check(*saved));
  // The model follows the file: the dropped object is gone from it, and the base now matches the
  // document, so the next update is compared with the rewrite.
  EXPECT_FALSE(model.document.find({4, 0}));
  EXPECT_EQ(model.base.objects.size(), model.document.objects.size());
}

TEST(FullSave, SizeIsOneAboveTheHighestWrittenNumber) {
  DocModel model = load_bytes(small_pdf());
  doc_add_object(model, Object::literal("unreferenced"));  // number 6, dropped by the rewrite
  model.document.trailer.remove("Info");                   // 5 becomes unreachable too
  auto saved = doc_save_full(model);
  ASSERT_TRUE(saved);
  // Objects 5 and 6 are both dropped, so the highest one written is 4.
  EXPECT_EQ(last_trailer(*saved), "<< /Size 5 /Root 1 0 R >>");
  EXPECT_TRUE(passes_check(*saved));
  // The running number had reached 6 before the rewrite and does not fall back with Size.
  EXPECT_EQ(doc_add_object(model, Object(1)), (ObjectRef{7, 0})) << "numbers are never reused";
}

TEST(FullSave, KeepsTheCrossReferenceStreamForm) {
  DocModel model = load_bytes(with_xref_stream(small_pdf()));
  auto saved = doc_save_full(model);
  ASSERT_TRUE(saved);
  std::string s = text_of(*saved);
  // The keyword must stand on its own line to match, so the "xref" within "startxref" does not
  // count.
  EXPECT_EQ(s.find("\nxref\n"), std::string::npos);
  EXPECT_NE(s.find("/Type /XRef"), std::string::npos);
  EXPECT_EQ(s.find("/ObjStm"), std::string::npos) << "objects of object streams are written as ordinary objects";
  EXPECT_TRUE(passes_check(*saved));
}

// A full save streamed to a target writes what doc_save_full writes, and the model then holds
// what the target gives back as its revision, ready for an update.
TEST(FullSave, IntoATargetWritesTheFullSaveAndTakesTheFileBack) {
  // Both cross-reference forms are tried. doc_save_full on a second model gives the expected bytes
  // and the expected offset of the section.
  for (const pdf::Bytes& input : {small_pdf(), with_xref_stream(small_pdf())}) {
    DocModel expected_model = load_bytes(input);
    auto expected = doc_save_full(expected_model);
    ASSERT_TRUE(expected) << expected.error().message();

    DocModel model = load_bytes(input);
    pdf::Bytes written;
    std::size_t taken_back = 0;
    // The file arrives in pieces, in order; returning true says that a piece was taken.
    FullSaveTarget target{[&](std::span<const std::uint8_t> piece) {
                            written.insert(written.end(), piece.begin(), piece.end());
                            return true;
                          },
                          [&]() -> std::optional<pdf::FileBytes> {
                            // Called to get the finished file back. The count checks that this
                            // happens once for each save.
                            ++taken_back;
                            return pdf::FileBytes(written);
                          }};
    auto saved = doc_save_full_into(model, target);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(written, *expected);
    EXPECT_EQ(taken_back, 1u);
    EXPECT_TRUE(*saved == written);
    EXPECT_TRUE(model.bytes == written);
    EXPECT_EQ(model.document.last_xref_offset, expected_model.document.last_xref_offset);

    (*doc_dict_mut(model, {3, 0}))->set("Rotate", Object(90));
    // The update needs the offset of the section in the streamed file, so it succeeds only if the
    // model really took that file as its base.
    auto updated = doc_save_incremental(model);
    ASSERT_TRUE(updated) << updated.error().message();
    // std::equal reads as many bytes of the update as were written before; an update only appends,
    // so it is at least that long.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), updated->begin())) << "an update after the file written";
    EXPECT_TRUE(passes_check(*updated));
    EXPECT_EQ(*load_bytes(*updated).document.find({3, 0}), *model.document.find({3, 0}));
  }
}

TEST(FullSave, IntoATargetThatFailsIsAWriteError) {
  struct Case {
    const char* name;
    bool write_ok;
    bool give_back;
    const char* message;
  };
  // The first case could give a file back, but the refused piece must end the save with its own
  // message. In the second every piece is taken, and the save still fails because the model would
  // have no bytes to go on from.
  const Case cases[] = {
      {"refused piece", false, true, "failed to write incremental update: the file could not be written"},
      {"nothing given back", true, false,
       "failed to write incremental update: the written file could not be read back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocModel model = load_bytes(small_pdf());
    // Kept to show that a failed save leaves the model on its old revision, even when all pieces
    // had been written.
    const pdf::FileBytes before = model.bytes;
    FullSaveTarget target{[&](std::span<const std::uint8_t>) { return c.write_ok; },
                          [&]() -> std::optional<pdf::FileBytes> {
                            if (!c.give_back) return std::nullopt;
                            return pdf::FileBytes(pdf::Bytes{});
                          }};
    auto saved = doc_save_full_into(model, target);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, DocError::Kind::Write);
    EXPECT_EQ(saved.error().message(), c.message);
    EXPECT_TRUE(model.bytes == before.to_bytes()) << "the model keeps its revision";
  }
}

// A packed copy is a file whose next update follows its cross-reference stream, and whose
// object numbers (object streams included) the update does not reuse.
TEST(FullSave, PackedLayoutTakesUpdates) {
  // Object streams came with PDF 1.5, so the 1.4 given here has to be raised by the packed save.
  DocModel model = load_bytes(small_pdf("", "1.4"));
  auto packed = doc_save_full_as(model, pdf::FullLayout{.object_streams = true});
  ASSERT_TRUE(packed) << packed.error().message();
  EXPECT_EQ(text_of(*packed).substr(0, 9), "%PDF-1.5\n") << "a 1.4 header cannot name object streams";
  EXPECT_NE(text_of(*packed).find("/ObjStm"), std::string::npos);
  EXPECT_TRUE(passes_check(*packed));
  EXPECT_EQ(model.document.xref_form, pdf::XrefForm::Stream);
  const ObjectRef added = doc_add_object(model, Object::literal("after the copy"));
  EXPECT_GT(added.number, 6u) << "past the object stream and the cross-reference stream";
  model.document.trailer.set("Extra", Object(added));
  auto updated = doc_save_incremental(model);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_TRUE(passes_check(*updated));
  DocModel back = load_bytes(*updated);
  ASSERT_TRUE(back.document.find(added));
  EXPECT_EQ(*back.document.find(added), Object::literal("after the copy"));
  // The page was packed into an object stream and must read back the same, under its old number.
  EXPECT_EQ(*back.document.find({3, 0}), *model.document.find({3, 0}));
}

TEST(Version, HigherOfHeaderAndCatalog) {
  struct Case {
    std::string header;
    std::string catalog_version;  // an object body, or empty for none
    std::string expected;
  };
  // The parts of a version are compared as numbers: 1.10 is above 1.9, although it sorts below it
  // as text. The catalog's Version counts only as a name of the right form, so the string (1.7)
  // and the name /junk leave the header's version standing.
  for (const Case& c : std::vector<Case>{{"1.4", "/1.7", "1.7"},
                                         {"1.7", "/1.4", "1.7"},
                                         {"1.9", "/1.10", "1.10"},
                                         {"1.4", "(1.7)", "1.4"},
                                         {"1.7", "", "1.7"},
                                         {"1.7", "/1.7", "1.7"},
                                         {"1.5", "/2.0", "2.0"},
                                         {"1.6", "/junk", "1.6"}}) {
    SCOPED_TRACE(c.header + " " + c.catalog_version);
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R" +
                          (c.catalog_version.empty() ? std::string() : " /Version " + c.catalog_version) + " >>";
    DocModel model =
        load_bytes(ts::build_pdf({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}, "/Root 1 0 R", c.header));
    EXPECT_EQ(doc_pdf_version(model), c.expected);
  }
}

}  // namespace
}  // namespace vellum::doc
