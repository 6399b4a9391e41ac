// Redactions through the driver on files made here: redact_page_cmd and the flow's redact step
// read the saved file back as the panel's redaction does, and say when something outside the
// areas changed.

#include <nlohmann/json.hpp>

#include "dispatch_process.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A word on a coarse gray image (4 x 4 samples over 200 pt, so a sample is 50 pt wide) and one
// on the white page beside it. Image samples an area touches are filled whole (a sample is the
// least of an image that can change): redacting the first word changes the drawing well beyond
// its area, the second nothing outside it.
std::vector<std::uint8_t> word_on_coarse_image() {
  const std::string samples(16, 'a');
  return build_pdf(std::vector<NumberedObject>{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 9 0 R >> /XObject << /Im 10 0 R >> >> >>"},
      {4,
       "<< /Length ? >>\nstream\nq 200 0 0 200 72 450 cm /Im Do Q "
       "BT /F1 14 Tf 110 560 Td (OVERIMAGE) Tj ET BT /F1 14 Tf 360 560 Td (ONWHITE) Tj ET "
       "BT /F1 12 Tf 72 720 Td (Plain words stay.) Tj ET\nendstream"},
      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {10,
       "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Length ? >>\nstream\n" +
           samples + "\nendstream"},
  });
}

class RedactionCommands : public testing::Test {
 protected:
  void SetUp() override { write_bytes(input, word_on_coarse_image()); }

  // The one quad the scan finds for the word.
  json quad_of(const json& handle, const std::string& word) {
    json scan = driver.ok(
        "scan_for_redaction_cmd",
        {{"request", {{"handle", handle}, {"categories", json::array()}, {"terms", {word}}, {"matchCase", true}}}});
    EXPECT_EQ(scan["candidates"].size(), 1u) << scan.dump();
    return scan["candidates"].empty() ? json::array({0, 0, 0, 0}) : scan["candidates"][0]["quads"][0];
  }

  TempDir folder;
  fs::path input = folder / "coarse.pdf";
  DispatchProcess driver;
};

TEST_F(RedactionCommands, RedactPageSaysWhenTheDrawingOutsideTheAreaChanged) {
  struct Row {
    const char* word;
    std::vector<std::uint32_t> changed;
  };
  for (const Row& row : {Row{"OVERIMAGE", {0}}, Row{"ONWHITE", {}}}) {
    json opened = driver.ok("open_document", {{"path", input.string()}});
    json redacted = driver.ok(
        "redact_page_cmd",
        {{"request", {{"handle", opened["handle"]}, {"pageIndex", 0}, {"rect", quad_of(opened["handle"], row.word)}}}});
    // The new document's DocInfo, its keys where they always were, and the check beside them.
    EXPECT_TRUE(redacted["handle"].is_number()) << redacted.dump();
    EXPECT_EQ(redacted["page_count"], 1) << redacted.dump();
    EXPECT_EQ(redacted["stillReadable"], json::array()) << row.word;
    EXPECT_EQ(redacted["changedOutside"].get<std::vector<std::uint32_t>>(), row.changed) << row.word;
    driver.ok("close_document", {{"handle", redacted["handle"]}});
  }
}

// The panel's redaction names what went whole beside the area, besides the page that changed.
TEST_F(RedactionCommands, RedactAreasNamesWhatWentWholeBesideTheArea) {
  struct Row {
    const char* word;
    json removed;
  };
  for (const Row& row :
       {Row{"OVERIMAGE", json::array({{{"pageIndex", 0}, {"kind", "imageSamples"}}})}, Row{"ONWHITE", json::array()}}) {
    json opened = driver.ok("open_document", {{"path", input.string()}});
    const json areas = json::array({{{"pageIndex", 0}, {"rect", quad_of(opened["handle"], row.word)}}});
    json redacted = driver.ok("redact_areas_cmd", {{"request", {{"handle", opened["handle"]}, {"areas", areas}}}});
    EXPECT_EQ(redacted["removedWhole"], row.removed) << row.word;
    EXPECT_EQ(redacted["changedOutside"], row.removed.empty() ? json::array() : json::array({0})) << row.word;
    driver.ok("close_document", {{"handle", redacted["document"]["handle"]}});
  }
}

TEST_F(RedactionCommands, TheFlowStepSaysWhenSomethingOutsideItsMatchesChanged) {
  const fs::path out = folder / "out";
  fs::create_directories(out);
  const json steps =
      json::array({{{"op", "redact"}, {"terms", {"OVERIMAGE"}}, {"matchCase", true}, {"fill", "black"}}});
  auto reply = driver.call(
      "run_flow_cmd",
      {{"request",
        {{"flow", {{"name", "Test"}, {"steps", steps}}}, {"inputs", {input.string()}}, {"outputDir", out.string()}}},
       {"onProgress", "__CHANNEL__:1"}});
  ASSERT_TRUE(reply.ok) << reply.line;
  const json& result = reply.value["results"][0];
  ASSERT_TRUE(result["ok"].get<bool>()) << result.dump();
  const fs::path written = result["location"].get<std::string>();
  EXPECT_EQ(pdftotext(written).find("OVERIMAGE"), std::string::npos);
  EXPECT_NE(pdftotext(written).find("ONWHITE"), std::string::npos);

  // The redaction's own note, the one that says the page changed beyond the matches, and the
  // one that says why: the image's samples under the word reach far beyond it.
  ASSERT_EQ(result["notes"].size(), 3u) << result.dump();
  EXPECT_EQ(result["notes"][0]["detail"]["kind"], "redacted");
  EXPECT_EQ(result["notes"][1]["detail"], json({{"kind", "changedOutside"}, {"pages", {1}}}));
  EXPECT_EQ(result["notes"][2]["detail"],
            json({{"kind", "removedWhole"}, {"kinds", {"imageSamples"}}, {"pages", {1}}}));
  const std::string changed = result["notes"][1]["text"], why = result["notes"][2]["text"];
  EXPECT_EQ(changed, "Something outside the redacted areas changed too (page 1) — check this file");
  EXPECT_EQ(why,
            "Content beside the redacted areas that could not be cut at their edges went with them: whole pixels "
            "of a coarse image (page 1) — check this file");
  const std::string summary = read_text(out / "redaction-summary.txt");
  EXPECT_NE(summary.find("  Find & redact: " + changed + "\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  Find & redact: " + why + "\n"), std::string::npos) << summary;
}

}  // namespace
}  // namespace vellum::testsupport
