// Creating, restyling and filling form fields through the driver, checked with qpdf's reading
// of the saved file and with what poppler and MuPDF draw of it.

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using nlohmann::json;

// Gives qpdf's own view of the form, so the driver is checked against another reader. The exit
// code is only expected, not asserted: a failure is recorded with qpdf's message and the parse
// still goes ahead.
json qpdf_acroform(const std::filesystem::path& file) {
  auto result = run_command({"qpdf", "--json=2", "--json-key=acroform", file.string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return json::parse(result.out, nullptr, false)["acroform"];
}

// The ref has the form "5 0 R", as the acroform listing gives under "object". In qpdf's version 2
// JSON the second element of the "qpdf" array maps "obj:5 0 R" to the object, and "value" is there
// for objects that are not streams.
json qpdf_object(const std::filesystem::path& file, const std::string& ref) {
  auto result = run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()});
  return json::parse(result.out, nullptr, false)["qpdf"][1]["obj:" + ref]["value"];
}

// Matches the full name and returns the first hit, or nullptr. The pointer leads into the
// argument, so it holds only until that JSON is destroyed or reassigned.
const json* acroform_field(const json& acroform, const std::string& name) {
  for (const json& field : acroform["fields"])
    if (field["fullname"] == name) return &field;
  return nullptr;
}

// The saved file without NeedAppearances, so that poppler and MuPDF draw the appearance
// streams the file holds instead of their own.
std::filesystem::path plain_appearances(const std::filesystem::path& file, const std::filesystem::path& out) {
  // In QDF form each entry sits on a line of its own; blanking it keeps every offset.
  run_command({"qpdf", "--qdf", "--object-streams=disable", file.string(), out.string()});
  // Binary mode on reading and writing keeps each byte as it is; a translated line ending would
  // shift the offsets in the cross-reference table.
  std::ifstream in(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string needle = "/NeedAppearances true";
  // The search can resume at the same position because the text just written there is blanks and
  // cannot match again.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at))
    text.replace(at, needle.size(), std::string(needle.size(), ' '));
  // The stream is a temporary, closed and flushed at the end of this statement, so the file is
  // complete before a renderer opens it.
  std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
  return out;
}

// Holds three bytes per pixel, rows from the top down. A lookup takes PDF points instead, measured
// from the bottom left of a page whose box starts at 0, 0.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(double x_pt, double y_pt, double px_per_pt) const {
    const int x = static_cast<int>(x_pt * px_per_pt);
    // Flips the axis: on a page 792 pt high at 2 pixels per point, y_pt 90 gives row 1584 - 180 =
    // 1404. A y_pt of 0 would give the row past the last, so points must lie above the bottom
    // edge.
    const int y = static_cast<int>(height - y_pt * px_per_pt);
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Draws the first page to stem.ppm with either tool. 144 dpi is 2 pixels per point, the scale
// callers must pass on to at(). With -singlefile pdftoppm adds no page number to the name, so both
// branches leave the same file to read.
Pixels render(const std::string& tool, const std::filesystem::path& file, const std::filesystem::path& stem) {
  if (tool == "pdftoppm")
    run_command({"pdftoppm", "-r", "144", "-singlefile", file.string(), stem.string()});
  else
    run_command({"mutool", "draw", "-q", "-r", "144", "-o", stem.string() + ".ppm", file.string(), "1"});
  std::ifstream in(stem.string() + ".ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  Pixels p;
  in >> magic >> p.width >> p.height >> max;
  // Takes exactly the one whitespace byte that ends the header. Skipping whitespace in general
  // could swallow first pixels whose values happen to look like blanks.
  in.get();
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  return p;
}

// Compares channel by channel with the limit included: a wanted 242 with tolerance 1 accepts 241
// to 243. That leaves room for the renderers to round a colour differently.
testing::AssertionResult near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not (" << want[0]
                                         << ", " << want[1] << ", " << want[2] << ")";
  return testing::AssertionSuccess();
}

// Lists the drawing calls as text, which lets a test check font, text matrix and line width
// exactly where pixels would only hint at them.
std::string trace(const std::filesystem::path& file) { return run_command({"mutool", "trace", file.string()}).out; }

// The parameter is a file's path within the corpus; the test runs once for each.
class FormCommands : public CommandsTest, public testing::WithParamInterface<std::string> {};

TEST_P(FormCommands, CreateRestyleAndFill) {
  const auto path = copy(GetParam());
  std::uint64_t handle = handle_of(open(path));
  // The é is spelled as its two UTF-8 bytes. The name therefore tests that non-ASCII text survives
  // the request, the saved file and qpdf's reading.
  const std::string name = "Pr\xC3\xA9nom";
  // Each editing command answers with a handle, and the following calls must use that one.
  // Wrapping the call in next() stores it in the shared variable.
  auto next = [&](const json& info) { return handle = handle_of(info); };

  next(driver.ok(
      "create_form_field_cmd",
      {{"request",
        {{"handle", handle}, {"pageIndex", 0}, {"rect", {380, 40, 540, 62}}, {"kind", "text"}, {"name", name}}}}));
  // Here the request is a plain array in field order, while the one before names its fields; both
  // shapes have to work. The last element is the style: font, size, colour and mark.
  next(driver.ok(
      "create_form_field_cmd",
      {{"request", {handle, 0, {380, 80, 400, 100}, "checkbox", "agree", {"helvetica", 0, {1, 0, 0}, "square"}}}}));
  const auto created = folder / "created.pdf";
  driver.ok("save_document_as", {{"handle", handle}, {"path", created.string()}});
  json acroform = qpdf_acroform(created);
  ASSERT_NE(acroform_field(acroform, name), nullptr) << "the name comes back as it was sent";
  ASSERT_NE(acroform_field(acroform, "agree"), nullptr);
  // The four style values sent at creation must come back unchanged, including size 0, which in
  // PDF stands for automatic sizing.
  EXPECT_EQ(driver.ok("form_field_style_cmd", {{"request", {handle, 0, "agree"}}}),
            json::parse(R"({"font":"helvetica","fontSize":0.0,"color":[1.0,0.0,0.0],"checkStyle":"square"})"));

  // Off: a light grey box in a mid-grey border, in both renderers.
  const auto off = plain_appearances(created, folder / "off.pdf");
  for (const std::string tool : {"pdftoppm", "mutool"}) {
    const Pixels p = render(tool, off, folder / (tool + "-off"));
    // The box spans 380 to 400 by 80 to 100, so (390, 90) is its centre. At 2 pixels per point x
    // 380.6 falls in column 761, just right of the edge at 760 and so within the border.
    EXPECT_TRUE(near(p.at(390, 90, 2), {242, 242, 242}, 1)) << tool;
    EXPECT_TRUE(near(p.at(380.6, 90, 2), {89, 89, 89}, 1)) << tool;
  }

  // Values are keyed by field name and sent as strings; "true" ticks the checkbox, which qpdf
  // later reports as /Yes.
  next(driver.ok("fill_form_fields_cmd",
                 {{"request", {{"handle", handle}, {"values", {{name, "Hello"}, {"agree", "true"}}}}}}));
  // Only font, size and colour are sent. The value filled in just before must survive the
  // restyling, which the check for "Hello" below confirms.
  next(driver.ok("update_form_field_cmd", {{"request",
                                            {{"handle", handle},
                                             {"pageIndex", 0},
                                             {"name", name},
                                             {"font", "courier"},
                                             {"fontSize", 14},
                                             {"color", {0, 0, 1}}}}}));
  // This request also passes the widget's rectangle. The text field was never given a mark, yet
  // its style still reports "check".
  EXPECT_EQ(driver.ok("form_field_style_cmd", {{"request", {handle, 0, name, {380, 40, 540, 62}}}}),
            json::parse(R"({"font":"courier","fontSize":14.0,"color":[0.0,0.0,1.0],"checkStyle":"check"})"));
  const auto restyled = folder / "restyled.pdf";
  driver.ok("save_document_as", {{"handle", handle}, {"path", restyled.string()}});
  EXPECT_TRUE(passes_qpdf_check(corpus_dir() / GetParam(), restyled));
  acroform = qpdf_acroform(restyled);
  // The listing supplies the object reference and the object supplies its /DA. qpdf's JSON marks
  // text strings with "u:", while names such as /Yes keep their slash and have no such prefix.
  EXPECT_EQ(qpdf_object(restyled, (*acroform_field(acroform, name))["object"].get<std::string>())["/DA"],
            "u:/Cour 14 Tf 0 0 1 rg");
  EXPECT_EQ((*acroform_field(acroform, name))["value"], "u:Hello");
  EXPECT_EQ((*acroform_field(acroform, "agree"))["value"], "/Yes");

  const auto on = plain_appearances(restyled, folder / "on.pdf");
  // The trace shows what is really drawn: blue, Courier, a text matrix of 14 by 14 for size 14,
  // and the first glyph of "Hello". A correct /DA beside a stale appearance stream would fail
  // here.
  const std::string drawn = trace(on);
  EXPECT_NE(drawn.find(R"(color="0 0 1")"), std::string::npos);
  EXPECT_NE(drawn.find(R"(font="Courier")"), std::string::npos);
  EXPECT_NE(drawn.find(R"(trm="14 0 0 14")"), std::string::npos);
  EXPECT_NE(drawn.find(R"(<g unicode="H")"), std::string::npos);
  for (const std::string tool : {"pdftoppm", "mutool"}) {
    const Pixels p = render(tool, on, folder / (tool + "-on"));
    // The same centre point that was light grey when off is now covered by the red square, while
    // the border keeps its grey.
    EXPECT_TRUE(near(p.at(390, 90, 2), {255, 0, 0}, 1)) << tool << ": the mark in its colour";
    EXPECT_TRUE(near(p.at(380.6, 90, 2), {89, 89, 89}, 1)) << tool;
  }

  // A new mark: the square becomes a stroked cross.
  next(driver.ok("update_form_field_cmd",
                 {{"request", {handle, 0, "agree", nullptr, nullptr, nullptr, nullptr, nullptr, "cross"}}}));
  const auto crossed = folder / "crossed.pdf";
  driver.ok("save_document_as", {{"handle", handle}, {"path", crossed.string()}});
  const std::string cross = trace(plain_appearances(crossed, folder / "cross.pdf"));
  // A stroke is what tells the cross from the filled square. The failure message is cut to 3000
  // characters because a page's trace can be long.
  EXPECT_NE(cross.find(R"(<stroke_path linewidth="2.8")"), std::string::npos) << cross.substr(0, 3000);
  EXPECT_EQ(driver.ok("form_field_style_cmd", {{"request", {handle, 0, "agree"}}})["checkStyle"], "cross");
}

INSTANTIATE_TEST_SUITE_P(Files, FormCommands,
                         testing::Values("plain/samplefiles-libreoffice-writer.pdf", "forms/qpdf-field-types.pdf"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the path itself cannot serve. Names must also be unique: a
                           // second file under plain/, or another outside it, needs a new rule
                           // here.
                           return info.param.starts_with("plain/") ? std::string("Plain") : std::string("Form");
                         });

// Widgets that are their own fields, named by no Fields array, beside one that is: the listing
// holds all of them before and after the pages are drawn, and each one it lists fills.
TEST_F(CommandsTest, ListingHoldsEveryWidgetWhateverHasBeenDrawn) {
  const auto path = folder / "unlisted.pdf";
  // Fields names object 5 alone; 6 and 7 can be reached only through their pages' Annots. No
  // widget has an appearance stream, and /DR supplies the /Helv font that each /DA uses.
  write_bytes(path, build_pdf({
                        {1,
                         "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) "
                         "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> >>"},
                        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>"},
                        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>"},
                        {5,
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (listed) /V (one) /F 4 /Rect [100 700 300 720] "
                         "/DA (/Helv 12 Tf 0 g) >>"},
                        {6,
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (unlisted) /V (two) /F 4 /Rect [100 600 300 620] "
                         "/DA (/Helv 12 Tf 0 g) >>"},
                        {7,
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (second) /F 4 /Rect [100 600 300 620] /DA (/Helv "
                         "12 Tf 0 g) >>"},
                    }));
  const std::uint64_t handle = handle_of(open(path));
  // Taken before any page is drawn, since drawing could itself make the engine aware of more
  // widgets.
  const json before = driver.ok("list_form_fields_cmd", {{"handle", handle}});
  std::vector<std::string> names;
  for (const json& field : before) names.push_back(field["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"listed", "unlisted", "second"}));
  // The second page is drawn first, so a listing that depended on drawing order would show it.
  for (int page : {1, 0}) {
    const auto drawn =
        driver.send_line(json({{"tile", "/" + std::to_string(handle) + "/" + std::to_string(page) + "/400"}}).dump());
    ASSERT_TRUE(drawn.ok) << drawn.line;
    // Compares the whole listing, so order, values and rectangles must stay the same as well as
    // the names.
    EXPECT_EQ(driver.ok("list_form_fields_cmd", {{"handle", handle}}), before) << "after drawing page " << page;
  }
  json filled = driver.ok(
      "fill_form_fields_cmd",
      {{"request", {{"handle", handle}, {"values", {{"unlisted", "Unlisted filled"}, {"second", "Second filled"}}}}}});
  const auto saved = folder / "filled.pdf";
  driver.ok("save_document_as", {{"handle", filled["handle"]}, {"path", saved.string()}});
  EXPECT_TRUE(passes_qpdf_check(saved));
  // With NeedAppearances blanked, the text found must come from appearance streams written by the
  // fill, not from ones pdftotext would build.
  const std::string text = pdftotext(plain_appearances(saved, folder / "plain.pdf"));
  EXPECT_NE(text.find("Unlisted filled"), std::string::npos) << text;
  EXPECT_NE(text.find("Second filled"), std::string::npos) << text;
}

// Some writers leave a field's widget without Parent: only the field's Kids names it. The
// listing holds those widgets too, in their places among the page's other fields.
TEST_F(CommandsTest, ListingHoldsWidgetsOnlyTheirFieldNames) {
  // Widget 7 has no Parent and is named by field 6. Widget 10 has none either and sits two levels
  // down, under 9, which leads up to 8. Widget 12 does have its Parent, and 11 is a square
  // annotation that must not be listed.
  const auto path = folder / "kids.pdf";
  write_bytes(
      path,
      build_pdf({
          {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 8 0 R] >> >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 7 0 R 10 0 R 11 0 R 12 0 R] >>"},
          {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [100 700 300 720] >>"},
          {6, "<< /FT /Btn /T (agree) /V /Yes /Ff 1 /Kids [7 0 R] >>"},
          {7,
           "<< /Type /Annot /Subtype /Widget /AS /Yes /Rect [130 600 100 630] "
           "/AP << /N << /Yes 20 0 R /Off 20 0 R >> >> >>"},
          {8, "<< /FT /Btn /T (size) /Ff 49152 /V /L /Kids [9 0 R 12 0 R] >>"},
          {9, "<< /Parent 8 0 R /Kids [10 0 R] >>"},
          {10,
           "<< /Type /Annot /Subtype /Widget /AS /L /Rect [100 500 110 510] /AP << /N << /L 20 0 R /Off 20 0 R >> >> "
           ">>"},
          {11, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>"},
          {12,
           "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /Off /Rect [100 480 110 490] "
           "/AP << /N << /S 20 0 R /Off 20 0 R >> >> >>"},
          {20, "<< /Length ? /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>\nstream\n0 0 10 10 re f\nendstream"},
      }));
  const json fields = driver.ok("list_form_fields_cmd", {{"handle", handle_of(open(path))}});
  // Each field becomes one line of text. dump() keeps quotes on strings, so null, false and "Yes"
  // stay distinct and a mismatch is easy to read.
  std::vector<std::string> rows;
  for (const json& field : fields)
    rows.push_back(field["name"].get<std::string>() + " " + field["kind"].get<std::string>() + " " +
                   field["rect"].dump() + " " + field["value"].dump() + " " + field["isChecked"].dump() + " " +
                   field["isReadOnly"].dump());
  // Rows follow the page's Annots, 5, 7, 10, 12. The reversed rectangle 130 to 100 comes back in
  // order, and "agree" is read-only through its field's /Ff 1. 49152 is 32768 + 16384, and the
  // 32768 bit makes "size" a radio group. Each button reports its own on state, but only "L"
  // matches the group's value and is checked.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "name text [100.0,700.0,300.0,720.0] \"Ann\" null false",
                      "agree checkbox [100.0,600.0,130.0,630.0] \"Yes\" true true",
                      "size radioButton [100.0,500.0,110.0,510.0] \"L\" true false",
                      "size radioButton [100.0,480.0,110.0,490.0] \"S\" false false",
                  }));
}

// Runs every failing call on one open document, then checks that none of them left a trace in it
// or on disk.
TEST_F(CommandsTest, FormCommandErrors) {
  const auto path = copy("forms/qpdf-field-types.pdf");
  const std::uint64_t handle = handle_of(open(path));
  // Only one document is opened here, so a number this far past its handle stands for none.
  const std::uint64_t gone = handle + 1000;
  const std::string missing = std::to_string(gone);
  struct Case {
    const char* command;
    json args;
    json error;
  };
  // An unknown handle is reported in two shapes: listing and filling give an "Engine" message,
  // while style, update and create give "UnknownHandle" with the number. One fill pairs a real
  // field with a missing one and must be refused as a whole. Page indexes start at 0, so 1 is
  // already out of range for a single page.
  const std::vector<Case> cases = {
      {"list_form_fields_cmd", {{"handle", gone}}, {{"Engine", "unknown document handle " + missing}}},
      {"fill_form_fields_cmd",
       {{"request", {gone, json::object()}}},
       {{"Engine", "unknown document handle " + missing}}},
      {"fill_form_fields_cmd",
       {{"request", {handle, {{"text", "x"}, {"nobody", "y"}}}}},
       {{"Engine", "no fillable form field named nobody"}}},
      {"fill_form_fields_cmd",
       {{"request", {handle, {{"list1", "nine"}}}}},
       {{"Doc", "\"nine\" is not one of the options of \"list1\""}}},
      {"form_field_style_cmd",
       {{"request", {handle, 0, "nobody"}}},
       {{"Doc", "there is no field \"nobody\" on this page"}}},
      {"form_field_style_cmd", {{"request", {gone, 0, "text"}}}, {{"UnknownHandle", gone}}},
      {"update_form_field_cmd",
       {{"request", {handle, 0, "nobody", nullptr, nullptr, "times"}}},
       {{"Doc", "there is no field \"nobody\" on this page"}}},
      {"update_form_field_cmd", {{"request", {gone, 0, "text"}}}, {{"UnknownHandle", gone}}},
      {"create_form_field_cmd",
       {{"request", {handle, 0, {10, 10, 100, 30}, "text", ""}}},
       {{"Doc", "field name must not be empty"}}},
      {"create_form_field_cmd",
       {{"request", {handle, 1, {10, 10, 100, 30}, "text", "t"}}},
       {{"Doc", "page index 1 out of range (document has 1 pages)"}}},
      {"create_form_field_cmd", {{"request", {gone, 0, {10, 10, 100, 30}, "text", "t"}}}, {{"UnknownHandle", gone}}},
  };
  const auto before = read_bytes(path);
  // All cases share the handle, so each also shows that the failures before it left the document
  // usable.
  for (const Case& c : cases) EXPECT_EQ(driver.err(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  // Nothing changed: the handle still answers and nothing can be undone.
  EXPECT_EQ(driver.ok("list_form_fields_cmd", {{"handle", handle}}).size(), 15u);
  // An empty undo history shows that no refused command recorded a step, not even the fill whose
  // first name was valid.
  EXPECT_EQ(driver.err("undo_cmd", {{"handle", handle}}), json({{"Doc", "nothing to undo"}}));
  EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
}  // namespace vellum::testsupport
