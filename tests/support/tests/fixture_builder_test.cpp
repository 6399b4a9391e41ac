// The fixture builders against qpdf: what they write must pass qpdf --check without a warning
// (a wrong offset, length or Size shows there), and qpdf must read back the objects as given.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {
namespace {

// Returns the path so a call can be nested straight in a qpdf check. A second file in the same
// folder needs its own name, as simple.pdf has below, or it would land on f.pdf again.
fs::path written(const TempDir& dir, const std::vector<std::uint8_t>& bytes, const std::string& name = "f.pdf") {
  write_bytes(dir / name, bytes);
  return dir / name;
}

// The object is given in qpdf's own form: "9", "7,2" for number and generation, or "trailer". Only
// the output is returned, not the exit code, so a failed lookup shows up as text that doesn't
// match. With stream_data, qpdf prints the decoded stream data instead of the dictionary.
std::string shown(const fs::path& file, const std::string& object, bool stream_data = false) {
  std::vector<std::string> argv{"qpdf", "--show-object=" + object};
  if (stream_data) argv.push_back("--filtered-stream-data");
  argv.push_back(file.string());
  return run_command(argv).out;
}

TEST(FixtureBuilder, NumberedObjectsKeepTheirNumbersAndGenerations) {
  TempDir dir;
  // Out of order, with gaps and a later generation.
  const auto file =
      written(dir, build_pdf({{9, "<< /Length ? >>\nstream\nBT ET\r\nendstream"},
                              {1, "<< /Type /Catalog /Pages 4 0 R >>"},
                              {4, "<< /Type /Pages /Kids [7 2 R] /Count 1 >>"},
                              {7, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 10 10] /Contents 9 0 R >>", 2}}));
  EXPECT_TRUE(passes_qpdf_check(file));
  EXPECT_EQ(qpdf_page_count(file), 1);
  EXPECT_NE(shown(file, "7,2").find("/Contents 9 0 R"), std::string::npos);
  // The CR LF before endstream ends the line and isn't data, so the length filled in for the ? has
  // to be 5; counting the CR would give it back here.
  EXPECT_EQ(shown(file, "9", true), "BT ET");
  // Size is the highest object number plus one, 9 + 1, and not the number of objects given, which
  // is four.
  EXPECT_NE(shown(file, "trailer").find("/Size 10"), std::string::npos);
}

TEST(FixtureBuilder, BodiesAloneAreNumberedFromOne) {
  TempDir dir;
  const std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  const auto from_bodies = build_pdf(bodies);
  // Position decides the number, so the first body becomes object 1, and the result must match the
  // numbered form byte for byte.
  EXPECT_EQ(from_bodies, build_pdf({{1, bodies[0]}, {2, bodies[1]}}));
  EXPECT_EQ(from_bodies, build_pdf({bodies[0], bodies[1]}));
  EXPECT_TRUE(passes_qpdf_check(written(dir, from_bodies)));
  EXPECT_TRUE(passes_qpdf_check(written(dir, simple_pdf(3), "simple.pdf")));
  EXPECT_EQ(qpdf_page_count(dir / "simple.pdf"), 3);
}

// Object 3 is written twice and number 4 is left out, so the first section has a gap and the
// second replaces an object. The highest number grows from 5 to 6, so {{size}} must yield 6 and
// then 7.
TEST(FixtureBuilder, TemplateWithAnIncrementalUpdate) {
  TempDir dir;
  const auto file = written(
      dir, pdf_from_template(
               "%PDF-1.7\n"
               "{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
               "{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
               "{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 5 0 R >> endobj\n"
               "{{object 5}} << {{streamlen}} >>\nstream\n0 0 m 5 5 l S\nendstream\nendobj\n"
               "{{xref}}trailer << /Size {{size}} /Root 1 0 R >>\n{{startxref}}\n%%EOF\n"
               "{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 5 0 R >> endobj\n"
               "{{object 6}} << /Title (update) >> endobj\n"
               "{{xref}}trailer << /Size {{size}} /Root 1 0 R /Info 6 0 R /Prev {{prev}} >>\n{{startxref}}\n%%EOF\n"));
  EXPECT_TRUE(passes_qpdf_check(file));
  // qpdf prints arrays with spaces inside the brackets, unlike the template.
  EXPECT_NE(shown(file, "3").find("/MediaBox [ 0 0 20 20 ]"), std::string::npos) << "the update's object counts";
  // Object 5 stands only in the first section, so the update's /Prev has to lead there.
  EXPECT_EQ(shown(file, "5", true), "0 0 m 5 5 l S");
  const std::string text = read_text(file);
  // "3 1" heads a run of one entry starting at object 3; object 6 can't join it because 4 and 5
  // aren't in the update.
  EXPECT_NE(text.find("xref\n3 1\n"), std::string::npos) << "the update lists only its own objects";
}

TEST(FixtureBuilder, MistakesAreRefused) {
  const std::vector<std::pair<const char*, std::string>> templates = {
      {"unknown marker", "{{objekt 1}}"},
      {"object without a number", "{{object}}"},
      {"object number 0", "{{object 0}}"},
      {"generation too large", "{{object 1 65536}}"},
      {"not a number", "{{object x}}"},
      {"startxref before xref", "{{startxref}}"},
      {"prev without two sections", "{{object 1}} null endobj {{xref}} {{prev}}"},
      {"marker left open", "{{object 1"},
  };
  // EXPECT_THROW doesn't end the test, so the remaining templates still run after a failure, and
  // the label tells which one failed.
  for (const auto& [what, text] : templates) EXPECT_THROW(pdf_from_template(text), std::invalid_argument) << what;
  EXPECT_THROW(build_pdf({{2, "null"}, {2, "null"}}), std::invalid_argument) << "a number given twice";
  const std::uint32_t free_entry = 0;  // a literal 0 would also read as a null pointer
  EXPECT_THROW(build_pdf({{free_entry, "null"}}), std::invalid_argument) << "the free entry's number";
}

}  // namespace
}  // namespace vellum::testsupport
