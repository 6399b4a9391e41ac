// Flattening through the driver: corpus files with each switch (the qpdf rule), the pages as
// poppler draws them before and after, the forms left without AcroForm and widgets but with
// their values on the page, and a field whose value only another program could draw.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "commands_fixture.hpp"
#include "page_pixels.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

// One run of the flattening: the two booleans go to the command as its annotations and formFields
// switches, and the name appears in traces and in the names of the copies.
struct Switches {
  const char* name;
  bool annotations;
  bool form_fields;
};
// The order matters: tests below take kSwitches[0] for annotations alone and kSwitches[2] for
// both, so a new entry belongs at the end.
constexpr Switches kSwitches[] = {{"annotations", true, false}, {"fields", false, true}, {"both", true, true}};

bool in_folders(const std::string& relative, std::initializer_list<const char*> folders) {
  // rfind with start 0 can match only at the beginning, so this is a prefix test. The added slash
  // keeps "forms" from matching a folder such as "forms-old".
  return std::any_of(folders.begin(), folders.end(),
                     [&](const char* f) { return relative.rfind(std::string(f) + "/", 0) == 0; });
}

// The fraction of pixels whose colour differs by more than tolerance in some component, outside
// the masked rects (in pixels).
struct PixelRect {
  // Both ends are inclusive. The values may lie outside the page, since they are only compared
  // with pixel positions and never used as an index.
  int x0, y0, x1, y1;
};
double differing(const PagePixels& a, const PagePixels& b, int tolerance, const std::vector<PixelRect>& masked = {}) {
  // Pages of different size, or an empty first one, count as wholly different, so an upper bound
  // on the result fails instead of passing on nothing.
  if (a.width != b.width || a.height != b.height || a.width == 0) return 1;
  std::size_t diff = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      bool skip = false;
      for (const PixelRect& r : masked) skip = skip || (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1);
      if (skip) continue;
      // Three components per pixel, row after row: in an image 100 wide, pixel (5, 2) starts at (2
      // * 100 + 5) * 3 = 615.
      const std::size_t i =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)) * 3;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > tolerance) {
          ++diff;
          // One component over the tolerance is enough; leaving here counts the pixel once and not
          // up to three times.
          break;
        }
      }
    }
  }
  // Masked pixels stay in the divisor, so the result is a share of the whole page and thresholds
  // mean the same however much is masked.
  return static_cast<double>(diff) / (static_cast<double>(a.width) * a.height);
}

// The pixels an annotation left on an unrotated page covers, grown by a few pixels for its border.
PixelRect pixels_of(const json& rect, const json& page, double scale) {
  // PDF heights grow upwards from the bottom and pixel rows downwards from the top, so y is
  // measured from the box's upper edge. With box [0 0 612 792], scale 2 and rect [100 700 300
  // 720], the result is x 196 to 604 and y 140 to 188.
  const double bx = page["box"][0], by1 = page["box"][3];
  // A PDF rectangle may name any two opposite corners, so the smaller and larger values are sorted
  // out first.
  const double x0 = std::min(rect[0].get<double>(), rect[2].get<double>()),
               x1 = std::max(rect[0].get<double>(), rect[2].get<double>());
  const double y0 = std::min(rect[1].get<double>(), rect[3].get<double>()),
               y1 = std::max(rect[1].get<double>(), rect[3].get<double>());
  return {static_cast<int>((x0 - bx) * scale) - 4, static_cast<int>((by1 - y1) * scale) - 4,
          static_cast<int>((x1 - bx) * scale) + 4, static_cast<int>((by1 - y0) * scale) + 4};
}

class FlattenCorpus : public CommandsTest {
 protected:
  // What flatten() hands back. ok stays false when the file could not be opened or flattened, and
  // then reply and left hold nothing to check. left is indexed by zero-based page.
  struct Flattened {
    bool ok = false;
    json reply;
    std::vector<json> left;  // each page's annotations afterwards
  };

  // Opens the file, flattens it, lists what is left on each page, then saves and closes. The tests
  // afterwards read the result from the same path, so pass a copy that may change.
  Flattened flatten(const std::filesystem::path& path, const Switches& s) {
    Flattened out;
    auto opened = driver.call("open_document", {{"path", path.string()}});
    // A corpus file that does not open is no failure here; the caller sees ok == false and
    // decides. A file that opens but is not flattened does fail the test, in the expectation
    // below.
    if (!opened.ok) return out;
    auto flat = driver.call(
        "flatten_document_cmd",
        {{"request",
          {{"handle", handle_of(opened.value)}, {"annotations", s.annotations}, {"formFields", s.form_fields}}}});
    EXPECT_TRUE(flat.ok) << flat.value;
    if (!flat.ok) return out;
    out.reply = flat.value;
    // Flattening answers with a new document handle. Listing, saving and closing must use this
    // one, as the handle from opening stands for the earlier revision.
    const auto handle = handle_of(flat.value["document"]);
    for (std::uint32_t page = 0; page < flat.value["document"]["page_count"].get<std::uint32_t>(); ++page) {
      out.left.push_back(driver.ok("list_page_annotations", {{"handle", handle}, {"pageIndex", page}}));
    }
    driver.ok("save_document", {{"handle", handle}});
    driver.ok("close_document", {{"handle", handle}});
    out.ok = true;
    return out;
  }
};

TEST_F(FlattenCorpus, EverySwitchSavesAFileQpdfFindsSound) {
  int flattened = 0;
  for (const std::string& relative : corpus_pdfs()) {
    if (!in_folders(relative, {"annotated", "forms", "outline-links", "signed"})) continue;
    const auto source = plain_corpus_copy(relative, folder.path());
    // Taken once per source, since all three copies start from the same bytes. Each flattened copy
    // is then judged against this result.
    const QpdfCheck before = qpdf_check(source);
    for (const Switches& s : kSwitches) {
      SCOPED_TRACE(relative + " " + s.name);
      // The switch name in front keeps the three results of one source apart, as in "both-a.pdf".
      const auto path = folder / (s.name + std::string("-") + source.filename().string());
      std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
      const Flattened done = flatten(path, s);
      if (!done.ok) continue;
      EXPECT_TRUE(passes_qpdf_check(before, path));
      flattened += done.reply["flattened"].get<int>();
      // Links always stay; with both switches nothing but links and undrawable annotations does.
      for (const json& page : done.left) {
        for (const json& a : page) {
          if (s.form_fields) {
            EXPECT_NE(a["subtype"], "Widget");
          }
          if (s.annotations) {
            EXPECT_NE(a["subtype"], "Popup");
          }
        }
      }
    }
  }
  // Files that fail to open are skipped silently above, so this floor keeps the test from passing
  // on an almost empty run.
  EXPECT_GT(flattened, 100);
}

TEST_F(FlattenCorpus, PagesLookTheSameAndOnlyWhatStayedIsStillAnAnnotation) {
  int pages_compared = 0;
  int marked_pages = 0;
  for (const std::string& relative : corpus_pdfs()) {
    if (!in_folders(relative, {"annotated", "outline-links"})) continue;
    SCOPED_TRACE(relative);
    const auto source = plain_corpus_copy(relative, folder.path());
    const auto path = folder / ("flat-" + source.filename().string());
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    const Flattened done = flatten(path, kSwitches[0]);
    if (!done.ok) continue;
    const json doc = done.reply["document"];
    // At most the first four pages of a file, since each one costs four poppler renderings.
    for (std::size_t page = 0; page < done.left.size() && page < 4; ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      const int one_based = static_cast<int>(page) + 1;
      const PagePixels shown_before = poppler_page(source, one_based, 96);
      const PagePixels after = poppler_page(path, one_based, 96);
      if (shown_before.width == 0) continue;  // a page poppler does not draw at all
      ASSERT_GT(after.width, 0);
      // The marks are where they were: only antialiasing tells the two apart.
      EXPECT_LT(differing(shown_before, after, 48), 0.002);
      // The page whose marks the flattening kept in sight.
      if (differing(shown_before, poppler_page(source, one_based, 96, {"-hide-annotations"}), 8) > 0.001)
        ++marked_pages;
      const json& size = doc["page_sizes"][page];
      // pixels_of() maps unrotated pages only, so a rotated page gets the comparison of looks
      // above but not the masked one below.
      if (size["rotation"] != 0) continue;
      // What is still drawn as an annotation is only what stayed one.
      std::vector<PixelRect> left;
      for (const json& a : done.left[page]) left.push_back(pixels_of(a["rect"], size, after.scale));
      const PagePixels hidden = poppler_page(path, one_based, 96, {"-hide-annotations"});
      // Hiding annotations in the flattened file may change pixels only inside the rects of those
      // that stayed. A change elsewhere would mean that a mark is still drawn as an annotation.
      EXPECT_LT(differing(after, hidden, 8, left), 0.0005);
      ++pages_compared;
    }
  }
  EXPECT_GE(pages_compared, 8);
  EXPECT_GE(marked_pages, 4);
}

// Turns each run of blanks and line breaks into one space and drops leading ones; a single
// trailing space can remain. " a\n\n b " becomes "a b ", and blanks alone give an empty string.
std::string collapse(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == '\f') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  return out;
}

TEST_F(FlattenCorpus, FormsLoseTheirFieldsAndKeepTheirValues) {
  int values = 0;
  for (const std::string& relative : corpus_pdfs("forms")) {
    SCOPED_TRACE(relative);
    const auto path = plain_corpus_copy(relative, folder.path());
    auto opened = driver.call("open_document", {{"path", path.string()}});
    if (!opened.ok) continue;
    // The values are read before flattening, because afterwards there are no fields left to list
    // them from.
    const json fields = driver.ok("list_form_fields_cmd", {{"handle", handle_of(opened.value)}});
    driver.ok("close_document", {{"handle", handle_of(opened.value)}});
    const Flattened done = flatten(path, kSwitches[2]);
    ASSERT_TRUE(done.ok);
    auto acroform = run_command({"qpdf", "--json", "--json-key=acroform", path.string()});
    const json form = json::parse(acroform.out, nullptr, false)["acroform"];
    EXPECT_EQ(form["hasacroform"], false) << form.dump().substr(0, 200);
    EXPECT_TRUE(form["fields"].empty());
    for (const json& page : done.left) {
      for (const json& a : page) EXPECT_NE(a["subtype"], "Widget");
    }
    const std::string text = collapse(pdftotext(path));
    for (const json& field : fields) {
      if (field["kind"] != "text" || !field["value"].is_string()) continue;
      const std::string value = collapse(field["value"].get<std::string>());
      // Only short printable ASCII is looked for, as longer or other text may not come out of
      // pdftotext in one matching piece. A value of 39 bytes is checked, one of 40 is passed over.
      bool ascii = !value.empty() && value.size() < 40;
      // As unsigned char, the bytes of non-ASCII UTF-8 are 0x80 or more and fall outside the
      // range.
      for (unsigned char c : value) ascii = ascii && c >= 0x20 && c < 0x7F;
      if (!ascii || value == " ") continue;
      EXPECT_NE(text.find(value), std::string::npos) << field["name"] << " = " << value;
      ++values;
    }
  }
  EXPECT_GT(values, 3);
}

// A text field whose value has no WinAnsi code (Cyrillic): this program cannot draw it, so
// flattening draws the appearance the other program made, not an empty frame.
TEST_F(CommandsTest, AFieldOnlyAnotherProgramCouldDrawKeepsItsAppearance) {
  const auto path = folder / "cyrillic.pdf";
  // The appearance stream draws words that differ from the field's value. Finding them on the page
  // later shows that this stream was used and not a new drawing of the value.
  write_bytes(path, build_pdf({
                        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true >> >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>"},
                        {4,
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V <FEFF0416043E0440> "
                         "/Rect [100 700 300 720] /P 3 0 R /AP << /N 5 0 R >> >>"},
                        {5,
                         "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F0 6 0 R >> >> "
                         "/Length ? >>\nstream\nBT /F0 12 Tf 2 5 Td (Zhor drawn elsewhere) Tj ET\nendstream"},
                        {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
                    }));
  auto handle = handle_of(open(path));
  // The request is given here as an array, in the order handle, annotations, form fields.
  json flat = driver.ok("flatten_document_cmd", {{"request", {handle, true, true}}});
  EXPECT_EQ(flat["flattened"], 1);
  EXPECT_EQ(flat["skipped"], 0);
  driver.ok("save_document", {{"handle", handle_of(flat["document"])}});
  EXPECT_TRUE(passes_qpdf_check(path));
  EXPECT_NE(collapse(pdftotext(path)).find("Zhor drawn elsewhere"), std::string::npos);
  EXPECT_EQ(driver.ok("list_page_annotations", {{"handle", handle_of(flat["document"])}, {"pageIndex", 0}}),
            json::array());
}

TEST_F(CommandsTest, FlattenRefusals) {
  // No document was opened under 4242; the error repeats the handle it was given.
  EXPECT_EQ(driver.err("flatten_document_cmd", {{"request", {4242, true, false}}}), json({{"UnknownHandle", 4242}}));
  const auto path = copy("plain/samplefiles-pdflatex-4-pages.pdf");
  const auto handle = handle_of(open(path));
  // Nothing to flatten is no failure: a new revision with zero counts.
  json none = driver.ok("flatten_document_cmd",
                        {{"request", {{"handle", handle}, {"annotations", true}, {"formFields", false}}}});
  EXPECT_EQ(none["flattened"], 0);
  EXPECT_EQ(none["skipped"], 0);
  EXPECT_EQ(none["popupsRemoved"], 0);
  EXPECT_NE(handle_of(none["document"]), handle);
}

}  // namespace
}  // namespace vellum::testsupport
