// Properties written into copies of real files, read back by poppler: pdfinfo shows the new
// Title, Author, Subject, Keywords and ModDate, and the XMP packet it shows is well-formed.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "vellum/metadata/info.hpp"
#include "vellum/metadata/xmp.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::metadata {
namespace {

namespace ts = testsupport;

// The instant also stands below as the literals "D:20240305091502Z" and "2024-03-05T09:15:02Z", so
// a new value here needs both forms changed too.
constexpr std::int64_t kStampedAt = 1709630102;  // 2024-03-05T09:15:02Z

// pdfinfo -rawdates as key -> value (values trimmed of the padding blanks).
std::map<std::string, std::string> pdfinfo(const ts::fs::path& file) {
  auto result = ts::run_command({"pdfinfo", "-rawdates", "-enc", "UTF-8", file.string()});
  std::map<std::string, std::string> fields;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    // Splitting at the first colon keeps later ones in the value: "ModDate: D:20240305091502Z"
    // gives key "ModDate" and value "D:20240305091502Z".
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(' ', colon + 1);
    // A line with nothing but blanks after its colon must become "" here, because substr with npos
    // as its start would throw.
    fields[line.substr(0, colon)] = start == std::string::npos ? "" : line.substr(start);
  }
  return fields;
}

// Empty when poppler's packet is well-formed XML (or there is none).
std::string packet_problems(const ts::fs::path& file) {
  auto meta = ts::run_command({"pdfinfo", "-meta", file.string()});
  // Empty output is not passed to xmllint, since a file without a packet counts as having no
  // problems.
  return meta.out.empty() ? std::string{} : ts::xmllint_problems(meta.out);
}

class InfoCorpusFile : public ts::CorpusFileTest {};

TEST_P(InfoCorpusFile, WrittenPropertiesReadBackInPoppler) {
  auto loaded = doc::doc_load(input_bytes());
  ASSERT_TRUE(loaded) << loaded.error().message();
  // Decided on the loaded file before any write; the cases compare it with the reported outcome.
  const bool had_packet = doc::doc_metadata_ref(*loaded).has_value();
  auto before = pdfinfo(input());  // pdfinfo leaves out absent entries: [] reads them as ""

  struct Case {
    const char* name;
    PropertiesUpdate update;
    std::map<std::string, std::string> shown;  // what pdfinfo must show; "" for a removed entry
  };
  // The title literal is split after \x9C because a hex escape swallows all hex digits that
  // follow, and the "be" of "ber" would join it. In the second case a blank text and an empty one
  // both ask for removal, and the title loses its outer blanks.
  const Case cases[] = {
      {"unicode",
       {"Vellum \xC3\x9C"
        "ber \xE2\x80\x94 \xE2\x9C\x93",
        "Ada Lovelace", "Notes & <tests>", " pdf,  tools,, editor "},
       {{"Title",
         "Vellum \xC3\x9C"
         "ber \xE2\x80\x94 \xE2\x9C\x93"},
        {"Author", "Ada Lovelace"},
        {"Subject", "Notes & <tests>"},
        {"Keywords", "pdf, tools, editor"}}},
      {"removing",
       {"  Plain title  ", " ", "", ""},
       {{"Title", "Plain title"}, {"Author", ""}, {"Subject", ""}, {"Keywords", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting again from the loaded model keeps the cases independent: "removing" has to take out
    // the entries of the input file, not those that "unicode" wrote.
    doc::DocModel model = *loaded;
    auto outcome = doc_write_properties(model, c.update, kStampedAt);
    ASSERT_TRUE(outcome) << outcome.error().message();
    // Holds in both directions: NoPacket must be reported for a file without a packet and must not
    // be reported for a file that had one.
    EXPECT_EQ(*outcome == XmpOutcome::NoPacket, !had_packet);
    // A removed packet is an accepted outcome for real files, so it is noted in the output and
    // does not fail the test.
    if (*outcome == XmpOutcome::Removed)
      std::cout << "[ note ] " << relative() << ": its packet could not be rewritten\n";
    auto saved = doc::doc_save_incremental(model);
    ASSERT_TRUE(saved) << saved.error().message();
    const auto written = output(std::string(c.name) + ".pdf");
    ts::write_bytes(written, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), written));

    auto shown = pdfinfo(written);
    // The map is not const because operator[] adds "" for a missing key. That makes an entry
    // pdfinfo leaves out equal to the "" expected for a removed one.
    for (const auto& [key, value] : c.shown) EXPECT_EQ(shown[key], value) << key;
    EXPECT_EQ(shown["ModDate"], "D:20240305091502Z");
    EXPECT_EQ(shown["Producer"], before["Producer"]) << "Producer is never written";
    // If the input has no such entry, both sides are "", so this also checks that none was added.
    EXPECT_EQ(shown["CreationDate"], before["CreationDate"]);
    EXPECT_EQ(packet_problems(written), "");

    // Our own reader of the saved file agrees, and so does the packet where there is one.
    auto reloaded = doc::doc_load(*saved);
    ASSERT_TRUE(reloaded);
    const DocProperties read = doc_read_properties(*reloaded);
    // value_or("") brings an absent property to the same "" that the table uses for a removed
    // entry.
    EXPECT_EQ(read.title.value_or(""), c.shown.at("Title"));
    EXPECT_EQ(read.keywords.value_or(""), c.shown.at("Keywords"));
    EXPECT_EQ(read.modified, "2024-03-05T09:15:02Z");
    // With NoPacket or Removed there is no packet left to compare, so the packet's values are
    // checked after a rewrite alone.
    if (*outcome == XmpOutcome::Rewritten) {
      auto meta = ts::run_command({"pdfinfo", "-meta", written.string()});
      const XmpValues xmp = read_xmp_properties(meta.out);
      EXPECT_EQ(xmp.title.value_or(""), c.shown.at("Title"));
      EXPECT_EQ(xmp.author.value_or(""), c.shown.at("Author"));
      EXPECT_NE(meta.out.find("2024-03-05T09:15:02Z"), std::string::npos) << "the packet's dates follow";
    }
  }

  // Stamping alone.
  doc::DocModel stamped = *loaded;
  // Works on a model taken from the loaded file, so the title compared at the end is the input's
  // own and not one written by a case above.
  doc_stamp_mod_date(stamped, kStampedAt);
  auto saved = doc::doc_save_incremental(stamped);
  ASSERT_TRUE(saved);
  ts::write_bytes(output("stamped.pdf"), *saved);
  EXPECT_TRUE(ts::passes_qpdf_check(input_check(), output("stamped.pdf")));
  auto shown = pdfinfo(output("stamped.pdf"));
  EXPECT_EQ(shown["ModDate"], "D:20240305091502Z");
  EXPECT_EQ(shown["Title"], before["Title"]);
}

// Runs while gtest registers its tests, before any test body. An empty list would leave the suite
// without a single test, so a placeholder name is added when no file is found.
std::vector<std::string> files() {
  std::vector<std::string> all;
  for (const char* folder : {"plain", "forms", "annotated", "outline-links", "encrypted", "incremental"})
    for (auto& file : ts::corpus_pdfs(folder))
      if (file != "outline-links/pikepdf-cyclic-toc.pdf") all.push_back(file);  // no pages for poppler
  if (all.empty()) all.push_back("(no corpus)");
  return all;
}

INSTANTIATE_TEST_SUITE_P(Corpus, InfoCorpusFile, testing::ValuesIn(files()), ts::corpus_param_name);

}  // namespace
}  // namespace vellum::metadata
