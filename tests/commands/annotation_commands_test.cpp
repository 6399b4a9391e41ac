// The annotation commands through the driver: each kind drawn on a real page and saved, checked
// with qpdf and three renderers; the listing against qpdf's own reading of corpus files; markup
// removal; and bad requests, each refused with its one error and without a trace.

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "commands_fixture.hpp"
#include "page_pixels.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

constexpr const char* kTextPages = "plain/samplefiles-pdflatex-4-pages.pdf";

using Colour = std::array<float, 3>;
// Colour components run from 0 to 1, as requests take them, while kWhite is a pixel value from 0
// to 255 for comparing with rendered pages.
constexpr Colour kYellow{1, 0.92f, 0.23f};
constexpr Colour kBlue{0.08f, 0.3f, 0.8f};
constexpr Colour kRed{0.96f, 0.26f, 0.21f};
constexpr Colour kGreen{0.05f, 0.48f, 0.24f};
constexpr Colour kSky{0.36f, 0.66f, 1};
constexpr Rgb kWhite{255, 255, 255};

// The arguments of add_annotation_cmd, for the first page. Callers that need another page or a
// field not listed here change the returned object.
json request(std::uint64_t handle, json rect, Colour colour, float opacity, json annotation) {
  return {{"request",
           {{"handle", handle},
            {"pageIndex", 0},
            {"rect", rect},
            {"color", colour},
            {"opacity", opacity},
            {"annotation", annotation}}}};
}

// A point that must show a colour, in page points.
struct Probe {
  // Coordinates are in PDF page space, so y grows upwards from the bottom of the page.
  const char* what;
  double x;
  double y;
  Rgb colour;
};

// In qpdf's JSON version 2 the "qpdf" array holds a header first and the map of objects second.
// The map's keys look like "obj:12 0 R", which lets the tests follow a reference by putting "obj:"
// in front of it.
json qpdf_objects(const std::filesystem::path& file) {
  auto result = run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()});
  return json::parse(result.out, nullptr, false)["qpdf"][1];
}

// Takes a reference such as "12 0 R" and cuts it at the first blank, as qpdf is asked by object
// number. The stream comes back as stored, with no filter undone.
std::string raw_stream(const std::filesystem::path& file, const std::string& ref) {
  const std::string number = ref.substr(0, ref.find(' '));
  return run_command({"qpdf", "--show-object=" + number, "--raw-stream-data", file.string()}).out;
}

TEST_F(CommandsTest, EachKindDrawsItsMarkInEveryRenderer) {
  const auto path = copy(kTextPages);
  const auto before = qpdf_check(path);
  auto handle = handle_of(open(path));
  // The page's text runs from y 114 to 754: the marks go in the empty bands above and below it.
  const std::vector<std::pair<std::string, json>> calls = {
      {"Highlight", request(0, {20, 40, 120, 90}, kYellow, 0.4f,
                            {{"kind", "highlight"}, {"quads", {{20, 60, 120, 90}, {20, 40, 70, 60}}}})},
      {"Underline", request(0, {140, 60, 240, 90}, kBlue, 1, {{"kind", "underline"}, {"quads", {{140, 60, 240, 90}}}})},
      {"StrikeOut", request(0, {260, 60, 360, 90}, kRed, 1, {{"kind", "strikeOut"}, {"quads", {{260, 60, 360, 90}}}})},
      {"Ink",
       request(0, {378, 73, 482, 77}, kGreen, 1, {{"kind", "ink"}, {"strokes", {{{380, 75}, {430, 75}, {480, 75}}}}})},
      {"FreeText", request(0, {300, 790, 500, 830}, kYellow, 1,
                           {{"kind", "freeText"}, {"text", "Hello note\nsecond line"}, {"fontSize", 12}})},
      {"Square", request(0, {20, 780, 120, 830}, kRed, 1, {{"kind", "square"}, {"lineWidth", 2}})},
      {"Circle", request(0, {140, 780, 240, 830}, kSky, 1, {{"kind", "circle"}, {"lineWidth", 2}})},
  };
  // The pair is copied, so filling in the handle leaves the list itself unchanged for the checks
  // further down, which use its names and order.
  for (auto [subtype, call] : calls) {
    call["request"]["handle"] = handle;
    // A fixed date for the note alone, so that its /M entry can be compared exactly later on.
    if (subtype == "FreeText") call["request"]["modified"] = "D:20240102030405-05'30'";
    json info = driver.ok("add_annotation_cmd", call);
    // An edit answers with a new handle. The next request must use that one for the marks to pile
    // up in the same document.
    ASSERT_NE(handle_of(info), handle) << subtype;
    handle = handle_of(info);
  }
  json listed = driver.ok("list_page_annotations", {{"handle", handle}, {"pageIndex", 0}});
  ASSERT_EQ(listed.size(), calls.size());
  // Annotations are listed in the order they were added. The code below depends on it: index i
  // means the same mark in calls and in listed, and 4 is the note.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(listed[i]["subtype"], calls[i].first);
  // The note's box fits its two lines from the requested top-left corner.
  const json note = listed[4]["rect"];
  // The left and top edges stay as requested, while the height shrinks from the 40 points asked
  // for to 38.92, which puts the bottom edge near 791.08.
  EXPECT_EQ(note[0], 300.0);
  EXPECT_EQ(note[3], 830.0);
  EXPECT_NEAR(note[3].get<double>() - note[1].get<double>(), 38.92, 1e-3);
  driver.ok("save_document", {{"handle", handle}});
  EXPECT_TRUE(passes_qpdf_check(before, path));

  // qpdf reads every entry the builder writes, and the appearance streams unfiltered.
  json objects = qpdf_objects(path);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first);
    // The listed id is a pair of object number and generation. Just the number is used, with
    // generation 0 expected for these newly added objects.
    const std::string id = std::to_string(listed[i]["id"][0].get<int>()) + " 0 R";
    const json annot = objects["obj:" + id]["value"];
    EXPECT_EQ(annot["/Type"], "/Annot");
    EXPECT_EQ(annot["/Subtype"], "/" + calls[i].first);
    // Flag value 4 is the PDF Print bit: the mark shows up on paper as well as on screen.
    EXPECT_EQ(annot["/F"], 4);
    EXPECT_NEAR(annot["/CA"].get<double>(), calls[i].first == "Highlight" ? 0.4 : 1.0, 1e-6);
    EXPECT_EQ(annot["/C"].size(), 3u);
    EXPECT_EQ(annot["/Rect"], listed[i]["rect"]);
    // The first three calls are the text markup kinds, which describe their area by quads; the
    // other four must not carry the entry.
    EXPECT_EQ(annot.contains("/QuadPoints"), i < 3);
    EXPECT_EQ(annot.contains("/InkList"), calls[i].first == "Ink");
    // The normal appearance is an indirect reference, which qpdf gives as a string, so it serves
    // directly as the key of the form's stream.
    const std::string appearance = annot["/AP"]["/N"];
    const json stream = objects["obj:" + appearance]["stream"]["dict"];
    EXPECT_EQ(stream["/Subtype"], "/Form");
    // A viewer fits the form's box to the annotation's /Rect. With both equal, and no matrix in
    // play, the drawing lands unscaled where its page coordinates say.
    EXPECT_EQ(stream["/BBox"], listed[i]["rect"]);
    EXPECT_FALSE(stream.contains("/Filter"));
    // A search that may match at position 0 alone, that is, a test for the prefix. The graphics
    // state has to be set before any painting for the opacity to reach the whole mark.
    EXPECT_EQ(raw_stream(path, appearance).rfind("/GS0 gs\n", 0), 0u);
  }
  const json note_dict = objects["obj:" + std::to_string(listed[4]["id"][0].get<int>()) + " 0 R"]["value"];
  // The "u:" in front is qpdf's sign for a text string, not part of the stored value; names start
  // with a slash instead.
  EXPECT_EQ(note_dict["/DA"], "u:/Helv 12 Tf 0.1 0.1 0.1 rg");
  EXPECT_EQ(note_dict["/Contents"], "u:Hello note\nsecond line");
  EXPECT_EQ(note_dict["/M"], "u:D:20240102030405-05'30'");

  // mutool reads the note's lines off the page.
  auto text_out = run_command({"mutool", "draw", "-q", "-F", "txt", path.string(), "1"});
  EXPECT_NE(text_out.out.find("Hello note\nsecond line"), std::string::npos) << text_out.out;

  // Inside each mark its colour at its opacity over white; white around it.
  const Colour note_fill{1, 0.964f, 0.654f};
  // The note's fill is paler than the colour requested: 45 percent of it over white turns 0.92
  // into 0.964 and 0.23 into about 0.654. Its probe is placed from the listed rectangle, because
  // the box is fitted to the text. The point at (100, 50) lies inside the highlight's /Rect but in
  // neither quad, so a mark that filled the whole rectangle would fail there. The ellipse's corner
  // tests the same for its box.
  const std::vector<Probe> probes = {
      {"highlight", 70, 75, over_white(kYellow, 0.4f)},
      {"highlight's second quad", 45, 50, over_white(kYellow, 0.4f)},
      {"beside the highlight's second quad", 100, 50, kWhite},
      {"right of the highlight", 126, 75, kWhite},
      {"underline", 190, 62.4, over_white(kBlue, 1)},
      {"above the underline", 190, 80, kWhite},
      {"below the underline", 190, 57, kWhite},
      {"strike-out", 310, 75, over_white(kRed, 1)},
      {"under the strike-out", 310, 66, kWhite},
      {"ink", 430, 75, over_white(kGreen, 1)},
      {"above the ink", 430, 80, kWhite},
      {"note", note[2].get<double>() - 2.5, note[1].get<double>() + 2.5, over_white(note_fill, 1)},
      {"above the note", 400, 839, kWhite},
      {"square's left side", 21, 805, over_white(kRed, 1)},
      {"inside the square", 70, 805, kWhite},
      {"left of the square", 16, 805, kWhite},
      {"ellipse's left point", 141, 805, over_white(kSky, 1)},
      {"inside the ellipse", 190, 805, kWhite},
      {"ellipse's corner", 143, 782, kWhite},
  };
  for (const PagePixels& page : {poppler_page(path, 1, 144), mupdf_page(path, 1, 144), pdfium_page(path, 1, 144)}) {
    SCOPED_TRACE(page.renderer);
    // Stops here when a renderer gave no page, before the probes ask for pixels.
    ASSERT_GT(page.width, 0);
    for (const Probe& p : probes) {
      const Rgb seen = page.at(p.x, p.y);
      // The tolerance of 3 leaves room for the renderers' differing rounding of blended colours.
      EXPECT_TRUE(near(seen, p.colour, 3)) << p.what << ": " << text(seen) << ", expected " << text(p.colour);
    }
  }
}

TEST_F(CommandsTest, ListingMatchesQpdfOnCorpusFiles) {
  std::size_t annotations = 0;
  for (const std::string& relative : corpus_pdfs()) {
    const std::string top = relative.substr(0, relative.find('/'));
    // Limits the run to the corpus folders named here; the other folders are passed over before
    // any copy is made or tool started.
    if (top != "annotated" && top != "forms" && top != "outline-links" && top != "signed") continue;
    SCOPED_TRACE(relative);
    const auto path = plain_corpus_copy(relative, folder.path());
    auto opened = driver.call("open_document", {{"path", path.string()}});
    if (!opened.ok) continue;  // files the session refuses are the open command's tests
    const auto handle = handle_of(opened.value);
    auto pages = run_command({"qpdf", "--json=2", "--json-key=pages", path.string()});
    json qpdf_pages = json::parse(pages.out, nullptr, false)["pages"];
    json objects = qpdf_objects(path);
    // Page numbers pair the two readings below, so a differing page count has to stop the test
    // first.
    ASSERT_EQ(qpdf_pages.size(), opened.value["page_count"].get<std::size_t>());
    // The whole document in one call: one list per page, each as the page's own call lists it.
    const json every_page =
        driver.ok("list_annotations_cmd", {{"handle", handle}, {"firstPage", 0}, {"pageCount", qpdf_pages.size()}});
    ASSERT_EQ(every_page.size(), qpdf_pages.size());
    for (std::size_t page = 0; page < qpdf_pages.size(); ++page) {
      const json listed = driver.ok("list_page_annotations", {{"handle", handle}, {"pageIndex", page}});
      // Ties the two commands together: the list for a page must be the same whether it is asked
      // for alone or as part of the whole document.
      EXPECT_EQ(every_page[page], listed) << "page " << page;
      // qpdf's own list of the page's annotation objects (dictionaries only).
      json expected = json::array();
      const json page_dict = objects["obj:" + qpdf_pages[page]["object"].get<std::string>()]["value"];
      // /Annots may be missing, a direct array, or a reference to an array held elsewhere. The
      // reference is followed once, and whatever is still no array counts as an empty list.
      json annots = page_dict.value("/Annots", json());
      if (annots.is_string()) annots = objects["obj:" + annots.get<std::string>()]["value"];
      if (!annots.is_array()) annots = json::array();
      for (const json& ref : annots) {
        // Annotations written directly into the array have no object number and are left out, as
        // are references whose target is missing or no dictionary. The listing is expected to
        // leave out the same ones.
        if (!ref.is_string()) continue;
        const json object = objects.value("obj:" + ref.get<std::string>(), json());
        if (!object.contains("value") || !object["value"].is_object()) continue;
        expected.push_back(ref);
      }
      ASSERT_EQ(listed.size(), expected.size()) << "page " << page;
      for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string ref = expected[i];
        const json dict = objects["obj:" + ref]["value"];
        // Rebuilds the reference from number and generation, "12 0 R" from the pair 12 and 0.
        // Comparing by index also checks that the listing keeps the order of /Annots.
        EXPECT_EQ(
            std::to_string(listed[i]["id"][0].get<int>()) + " " + std::to_string(listed[i]["id"][1].get<int>()) + " R",
            ref);
        const json subtype = dict.value("/Subtype", json());
        // The leading slash of the name is dropped, so "/Link" is listed as "Link". A subtype that
        // is missing or no name is listed as an empty string.
        EXPECT_EQ(listed[i]["subtype"], subtype.is_string() && subtype.get<std::string>().starts_with("/")
                                            ? subtype.get<std::string>().substr(1)
                                            : "");
        const json rect = dict.value("/Rect", json());
        // Compared just when the file holds four plain numbers; rectangles of other shapes are not
        // checked here.
        if (rect.is_array() && rect.size() == 4 &&
            std::all_of(rect.begin(), rect.end(), [](const json& v) { return v.is_number(); })) {
          for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(listed[i]["rect"][k].get<double>(), rect[k].get<double>(), 1e-3);
        }
        ++annotations;
      }
    }
  }
  // Files that do not open are skipped above, so without this count the test could pass after
  // comparing nothing.
  EXPECT_GT(annotations, 50u);
}

// A letter page with a line of text under a full-page soft-masked image (objects 6 and 7), as
// pen and highlighter flattened by another program look; content_text replaces the page's
// content when given.
std::vector<std::uint8_t> layered_page(const std::string& content_text = "") {
  // The text is drawn first and the image last, so the image lies on top. An image fills a unit
  // square, and the matrix 612 0 0 792 stretches that to the full size of the page.
  const std::string content = content_text.empty()
                                  ? "BT /F1 24 Tf 72 400 Td (Hello markup) Tj ET\nq 612 0 0 792 0 0 cm /Im1 Do Q"
                                  : content_text;
  return build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>"},
      {4, "<< /Length ? >>\nstream\n" + content + "\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {6,
       "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
       "/SMask 7 0 R /Filter /ASCIIHexDecode /Length ? >>\nstream\nff0000ff0000ff0000ff0000>\nendstream"},
      {7,
       "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Filter /ASCIIHexDecode /Length ? >>\nstream\n40000040>\nendstream"},
  });
}

// pdfimages' rows for page 1 (page number first on each row).
std::size_t images_on_first_page(const std::filesystem::path& file) {
  auto listed = run_command({"pdfimages", "-list", file.string()});
  std::size_t count = 0;
  std::size_t pos = 0;
  for (std::string line; pos < listed.out.size();) {
    const auto end = listed.out.find('\n', pos);
    // On a last line without a newline, end is npos; substr then stops at the end of the text, and
    // the next line moves pos there to end the loop.
    line = listed.out.substr(pos, end - pos);
    pos = end == std::string::npos ? listed.out.size() : end + 1;
    const auto first = line.find_first_not_of(' ');
    // The blank after the 1 is part of the match, so that rows for pages 10 to 19 do not count.
    if (first != std::string::npos && line.compare(first, 2, "1 ") == 0) ++count;
  }
  return count;
}

TEST_F(CommandsTest, RemoveMarkupTakesTheFlattenedLayerAndTheAnnotations) {
  const auto path = folder / "layered.pdf";
  write_bytes(path, layered_page());
  ASSERT_EQ(images_on_first_page(path), 2u);  // the image and its mask
  const std::string text_before = pdftotext(path);
  auto handle = handle_of(open(path));
  // Adds a real annotation beside the flattened layer, so that the removal has one of each to find
  // and the two counts can be told apart from a shared total.
  handle = handle_of(driver.ok("add_annotation_cmd",
                               request(handle, {72, 500, 200, 520}, kBlue, 1, {{"kind", "square"}, {"lineWidth", 1}})));
  json removed = driver.ok("remove_markup_cmd", {{"request", {{"handle", handle}}}});
  // One annotation is the square added above; one layer is the image, with its mask not counted
  // separately.
  EXPECT_EQ(removed["annotations"], 1);
  EXPECT_EQ(removed["layers"], 1);
  EXPECT_NE(handle_of(removed["document"]), handle);
  EXPECT_EQ(removed["document"]["can_undo"], true);
  driver.ok("save_document", {{"handle", handle_of(removed["document"])}});
  EXPECT_TRUE(passes_qpdf_check(path));
  // Both rows must go. A mask left behind on the page would still be listed.
  EXPECT_EQ(images_on_first_page(path), 0u);
  // The text lay underneath the image and has to come through the rewriting of the page's content
  // unchanged.
  EXPECT_EQ(pdftotext(path), text_before);
  EXPECT_EQ(driver.ok("list_page_annotations", {{"handle", handle_of(removed["document"])}, {"pageIndex", 0}}),
            json::array());

  // Nothing left to remove: both counts 0, and still a new revision to undo.
  json again = driver.ok("remove_markup_cmd", {{"request", {handle_of(removed["document"])}}});
  EXPECT_EQ(again["annotations"], 0);
  EXPECT_EQ(again["layers"], 0);
}

TEST_F(CommandsTest, BadRequestsAreRefusedWithoutATrace) {
  const auto path = copy(kTextPages);
  // Taken before the document is opened, for the byte comparison with the saved file at the end.
  const auto bytes_before = read_bytes(path);
  const auto handle = handle_of(open(path));
  const json highlight = {{"kind", "highlight"}, {"quads", {{100, 700, 200, 712}}}};
  struct Case {
    const char* what;
    std::string command;
    json args;
    json error;
  };
  // Each error is compared whole, its text included. Pages count from 0, so index 4 is the first
  // one past a four-page document, and a listing of three pages from index 2 fails on 4.
  // Generation 70000 does not fit 16 bits and must be reported as given, not wrapped round to
  // 4464.
  const std::vector<Case> cases = {
      {"unknown handle",
       "add_annotation_cmd",
       request(handle + 50, {0, 0, 10, 10}, kYellow, 0.4f, highlight),
       {{"UnknownHandle", handle + 50}}},
      {"page out of range",
       "add_annotation_cmd",
       [&] {
         // The helper sets page 0, so the index is changed afterwards, inside a lambda to keep the
         // case in the table.
         json call = request(handle, {0, 0, 10, 10}, kYellow, 0.4f, highlight);
         call["request"]["pageIndex"] = 9;
         return call;
       }(),
       {{"Annot", "page index 9 out of range (document has 4 pages)"}}},
      {"empty quads",
       "add_annotation_cmd",
       request(handle, {0, 0, 10, 10}, kYellow, 0.4f, {{"kind", "underline"}, {"quads", json::array()}}),
       {{"Annot", "annotation has no geometry (empty quad/stroke list)"}}},
      {"no stroke with a point",
       "add_annotation_cmd",
       request(handle, {0, 0, 10, 10}, kYellow, 1, {{"kind", "ink"}, {"strokes", {json::array()}}}),
       {{"Annot", "annotation has no geometry (empty quad/stroke list)"}}},
      {"generation beyond 16 bits",
       "delete_annotation_cmd",
       {{"request", {{"handle", handle}, {"pageIndex", 0}, {"annotationId", {12, 70000}}}}},
       {{"Annot", "annotation (12, 70000) is not on the given page's /Annots array"}}},
      {"not an annotation of the page",
       "delete_annotation_cmd",
       {{"request", {{"handle", handle}, {"pageIndex", 0}, {"annotationId", {3, 0}}}}},
       {{"Annot", "annotation (3, 0) is not on the given page's /Annots array"}}},
      {"listing a page out of range",
       "list_page_annotations",
       {{"handle", handle}, {"pageIndex", 4}},
       {{"Annot", "page index 4 out of range (document has 4 pages)"}}},
      {"listing an unknown handle",
       "list_page_annotations",
       {{"handle", 4242}, {"pageIndex", 0}},
       {{"UnknownHandle", 4242}}},
      {"listing pages past the last",
       "list_annotations_cmd",
       {{"handle", handle}, {"firstPage", 2}, {"pageCount", 3}},
       {{"Annot", "page index 4 out of range (document has 4 pages)"}}},
      {"removing markup of an unknown handle", "remove_markup_cmd", {{"request", {4242}}}, {{"UnknownHandle", 4242}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(driver.err(c.command, c.args), c.error);
    // A refused request must not leave a revision behind. With one there, this undo would succeed
    // instead of answering with the error.
    EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle}}), json({{"Doc", "nothing to undo"}}));
  }
  // The handle still names the untouched document; the next edit commits itself alone.
  json next = driver.ok("add_annotation_cmd", request(handle, {100, 700, 200, 712}, kYellow, 0.4f, highlight));
  EXPECT_EQ(driver.ok("list_page_annotations", {{"handle", handle_of(next)}, {"pageIndex", 0}}).size(), 1u);
  json undone = driver.ok("undo_cmd", {{"handle", handle_of(next)}});
  // A single undo leads back to the start, so the successful edit is the one revision made after
  // all the refusals.
  EXPECT_EQ(undone["can_undo"], false);
  driver.ok("save_document", {{"handle", handle_of(undone)}});
  // Saving after the undo must give the original file byte for byte, with no trace of the added
  // and withdrawn highlight.
  EXPECT_EQ(read_bytes(path), bytes_before);
}

TEST_F(CommandsTest, MarkupRemovalRefusesContentItCannotRead) {
  const auto path = folder / "unreadable.pdf";
  // The string opened before Hello is never closed, so it swallows the rest of the content and the
  // stream cannot be split into operators.
  write_bytes(path, layered_page("BT /F1 24 Tf 72 400 Td (Hello Tj ET\nq 612 0 0 792 0 0 cm /Im1 Do Q"));
  const auto handle = handle_of(open(path));
  // Braces round a lone value make an array, so the request is sent as a list holding the handle,
  // while the removal test above sends an object with a named field.
  json refused = driver.err("remove_markup_cmd", {{"request", {handle}}});
  ASSERT_TRUE(refused.contains("Doc")) << refused;
  // Just the start of the message is fixed; the detail after the colon may vary.
  EXPECT_EQ(refused["Doc"].get<std::string>().rfind("failed to decode content stream: ", 0), 0u) << refused;
  // The refusal must leave the session as it was: no revision to undo, and the old handle still
  // answers the listing below.
  EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle}}), json({{"Doc", "nothing to undo"}}));
  EXPECT_EQ(driver.ok("list_page_annotations", {{"handle", handle}, {"pageIndex", 0}}), json::array());
}

}  // namespace
}  // namespace vellum::testsupport
