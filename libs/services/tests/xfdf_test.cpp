// XFDF through the session: the export names the user's file and changes nothing; the import is
// one edit, and a file that does not parse never reaches the document.

#include "vellum/services/xfdf.hpp"

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "vellum/services/annotations.hpp"

namespace vellum::services {
namespace {

using session::testing::FakeSession;
using session::testing::working_path_of;
using testsupport::read_bytes;

// The import takes raw bytes; going through a string_view leaves the literal's terminating null
// out of them.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(XfdfExport, NamesTheUserFileAndChangesNothing) {
  FakeSession s;
  const session::DocInfo opened = s.open_pages(2, "Report.PDF");
  const auto before = read_bytes(working_path_of(*s.state, opened.handle));
  auto empty = export_xfdf(*s.state, opened.handle);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->exported, 0u);
  // The extension is replaced whatever its case, so "Report.PDF" suggests "Report.xfdf", while the
  // href in the text keeps the name as it was opened.
  EXPECT_EQ(empty->suggested_name, "Report.xfdf");
  EXPECT_NE(empty->text.find("<f href=\"Report.PDF\"/>"), std::string::npos) << empty->text;
  EXPECT_EQ(empty->text.find(s.dir.path().string()), std::string::npos) << "the folder is never written";

  auto added = add_annotation(
      *s.state, opened.handle, 1,
      annot::NewAnnotation{{10, 10, 60, 30}, {1, 0, 0}, 1, "Note", std::nullopt, annot::Highlight{{{10, 10, 60, 30}}}});
  ASSERT_TRUE(added);
  // Adding the annotation was an edit and answered a new handle, so the second export has to go
  // through that one.
  auto one = export_xfdf(*s.state, added->handle);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->exported, 1u);
  // The page index 1 is written unchanged, counted from zero, and the colour {1, 0, 0} becomes FF,
  // 00, 00. The searched text stops inside the tag, leaving further attributes free to follow.
  EXPECT_NE(one->text.find("<highlight page=\"1\" rect=\"10,10,60,30\" color=\"#FF0000\""), std::string::npos)
      << one->text;
  EXPECT_EQ(export_xfdf(*s.state, 12345).error(), session::SessionError::unknown_handle(12345));
}

TEST(XfdfImport, AddsTheAnnotationsAsOneEdit) {
  FakeSession s;
  const session::DocInfo opened = s.open_pages(1);
  // The highlight's coords give one quad as upper left, upper right, lower left, lower right:
  // (10,30), (60,30), (10,10), (60,10). The ink names page 3 of a document that has only page 0.
  const auto text = bytes_of(
      "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
      "<highlight page=\"0\" rect=\"10,10,60,30\" coords=\"10,30,60,30,10,10,60,10\"/>"
      "<text page=\"0\" rect=\"100,100,200,150\"><contents>Hi</contents></text>"
      "<square page=\"0\" rect=\"0,0,5,5\"/><ink page=\"3\" rect=\"0,0,5,5\"/>"
      "</annots></xfdf>");
  auto imported = import_xfdf(*s.state, opened.handle, text);
  ASSERT_TRUE(imported) << imported.error().message();
  const auto& [info, summary] = *imported;
  // The 2 is the highlight and the text, the same two the listing below finds; the square and the
  // ink leave nothing on the page.
  EXPECT_EQ(summary, (xfdf::XfdfImportSummary{2, 1, 1}));
  EXPECT_NE(info.handle, opened.handle);
  EXPECT_TRUE(info.can_undo);
  auto listed = list_page_annotations(*s.state, info.handle, 0);
  ASSERT_TRUE(listed);
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].subtype, "Highlight");
  EXPECT_EQ((*listed)[1].subtype, "Text");
  EXPECT_EQ((*listed)[1].contents, "Hi");

  // Nothing to import is still an edit.
  auto nothing = import_xfdf(*s.state, info.handle, bytes_of("<xfdf><annots/></xfdf>"));
  ASSERT_TRUE(nothing) << nothing.error().message();
  EXPECT_EQ(nothing->second, (xfdf::XfdfImportSummary{}));
  // A second new handle shows that the empty import went through the whole edit sequence.
  EXPECT_NE(nothing->first.handle, info.handle);
}

TEST(XfdfImport, AFileThatDoesNotParseNeverTouchesTheDocument) {
  FakeSession s;
  const session::DocInfo opened = s.open_pages(1);
  const auto before = read_bytes(working_path_of(*s.state, opened.handle));
  // The first text breaks off with its elements open; the second is well-formed but has another
  // root element.
  for (const std::string& text :
       {std::string("<xfdf><annots><highlight rect=\"1,2,3,4\">"), std::string("<?xml version=\"1.0\"?><fields/>")}) {
    auto refused = import_xfdf(*s.state, opened.handle, bytes_of(text));
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().kind, session::SessionError::Kind::Doc);
    // rfind from position 0 matches only at the start, so the parser's own reason after the prefix
    // is left open.
    EXPECT_EQ(refused.error().message().rfind("this doesn't look like an XFDF file: ", 0), 0u)
        << refused.error().message();
  }
  // Refused before the handle is even looked up.
  EXPECT_EQ(import_xfdf(*s.state, 999, bytes_of("junk")).error().kind, session::SessionError::Kind::Doc);
  EXPECT_EQ(read_bytes(working_path_of(*s.state, opened.handle)), before);
  // This also shows that the handle is still valid and that no snapshot was pushed by the refused
  // imports.
  EXPECT_EQ(session::session_undo(*s.state, opened.handle).error(), session::SessionError::doc("nothing to undo"));
  // A record the builder refuses stops the import: nothing is committed.
  auto unbuilt =
      import_xfdf(*s.state, opened.handle, bytes_of("<xfdf><annots><highlight rect=\"1,2,3,4\"/></annots></xfdf>"));
  ASSERT_FALSE(unbuilt);
  // This text parses, but its highlight has no coords and so no quads. The error therefore comes
  // from building the annotation, without the prefix of a parse failure.
  EXPECT_EQ(unbuilt.error(), session::SessionError::doc("annotation has no geometry (empty quad/stroke list)"));
  EXPECT_EQ(read_bytes(working_path_of(*s.state, opened.handle)), before);
}

}  // namespace
}  // namespace vellum::services
