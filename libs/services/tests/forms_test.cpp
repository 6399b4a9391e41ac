// Filling, creating and restyling form fields through the session with the real engine, checked
// with qpdf's reading of the outputs, the listing under the new handle and other renderers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "vellum/doc/catalog.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/services/forms.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

namespace ts = vellum::testsupport;
using engine::FormFieldInfo;
using engine::FormFieldKind;
using Values = std::map<std::string, std::string>;

// The engine is started on the first call and shared by the tests of this program. If the start
// throws, the static stays uninitialised and the next call tries again. Since the engine outlives
// each session, a test has to close its own documents.
std::shared_ptr<const engine::PdfEngine> real_engine() {
  static const std::shared_ptr<const engine::PdfEngine> engine = [] {
    std::optional<fs::path> folder = engine::locate_pdfium_folder();
    // A non-empty variable wins over the folder that was located; an empty one counts as unset.
    if (const char* env = std::getenv("VELLUM_PDFIUM_DIR"); env && *env) folder = fs::path(env);
    auto spawned = engine::spawn_engine_thread(folder);
    if (!spawned) throw std::runtime_error("the engine did not start: " + spawned.error().message());
    return std::make_shared<const engine::EngineHandle>(std::move(*spawned));
  }();
  return engine;
}

// Unreadable output does not throw here: with exceptions turned off, parse returns a discarded
// value, which the caller can test with is_discarded. The exit code is ignored, so tests that need
// a sound file also ask qpdf_json_exit.
nlohmann::json qpdf_json(const fs::path& file, const std::string& key) {
  auto result = ts::run_command({"qpdf", "--json=2", "--json-key=" + key, file.string()});
  return nlohmann::json::parse(result.out, nullptr, false);
}

// qpdf exits with 3 when it has mere warnings, so comparing with 0 also rules those out.
int qpdf_json_exit(const fs::path& file) { return ts::run_command({"qpdf", "--json=2", file.string()}).exit_code; }

// Takes off the mark that qpdf's JSON puts before a value: "u:Val1" becomes "Val1" and "/Yes"
// becomes "Yes". A value that is not a string gives "", and text without either mark comes back
// unchanged.
std::string bare(const nlohmann::json& value) {
  if (!value.is_string()) return "";
  std::string text = value.get<std::string>();
  if (text.starts_with("u:") || text.starts_with("/")) return text.substr(text[0] == '/' ? 1 : 2);
  return text;
}

// One temporary folder holds the inputs, the session's working copies and the saved outputs. Calls
// that change the document return a new handle, and the helpers here must be given the current
// one.
class FormSession : public ::testing::Test {
 protected:
  void SetUp() override {
    state =
        std::make_unique<session::SessionState>(real_engine(), std::make_unique<session::DiskFileStore>(), dir.path());
  }
  // Destroying the state alone is not relied on: the engine is shared, so the documents are closed
  // while the session still exists.
  void TearDown() override { session::session_close_all(*state); }

  // A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value. The caller then gets handle 0 and goes on.
  session::Handle open(const fs::path& file) {
    auto info = session::session_open(*state, file);
    EXPECT_TRUE(info) << (info ? "" : info.error().message());
    return info ? info->handle : 0;
  }
  session::Handle open_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name = "fixture.pdf") {
    ts::write_bytes(dir / name, bytes);
    return open(dir / name);
  }
  // Asks the engine directly, so the answer shows what it has loaded under this handle and not
  // what the session remembers. There is one entry for each widget, so a radio group gives several
  // with the same name. A failed listing gives an empty vector.
  std::vector<FormFieldInfo> fields(session::Handle handle) {
    auto listed = state->engine->list_form_fields(handle);
    EXPECT_TRUE(listed) << (listed ? "" : listed.error().message());
    return listed.value_or(std::vector<FormFieldInfo>{});
  }
  // The handle must be open, because the entry found is used without a check. The path is copied
  // out before the guard is released, so the caller holds no lock.
  fs::path working_path(session::Handle handle) {
    auto docs = session::detail::docs_lock(*state).lock();
    return (*session::detail::find_doc_entry(*docs, handle))->working_path;
  }
  // The path is returned even when saving fails; the failure is already recorded by then.
  fs::path save_copy(session::Handle handle, const std::string& name) {
    auto saved = session::session_save_as(*state, handle, dir / name);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message());
    return dir / name;
  }

  // Declared before the state and therefore destroyed after it, so the folder is still there while
  // the session goes away.
  ts::TempDir dir;
  std::unique_ptr<session::SessionState> state;
};

// Values for every field a user could fill: a text, checked boxes, the second button of each
// radio group, the last option of each choice.
Values values_for(const std::vector<FormFieldInfo>& listed, const nlohmann::json& qpdf_fields) {
  // Flags come from qpdf and are looked up by full name. A field that qpdf did not list counts as
  // having none.
  std::map<std::string, long> flags;
  for (const auto& field : qpdf_fields) flags[field["fullname"].get<std::string>()] = field["fieldflags"].get<long>();
  // The listing has an entry for each widget, but a value belongs to a field, so the widgets are
  // first grouped by name.
  std::map<std::string, std::vector<const FormFieldInfo*>> widgets;
  for (const FormFieldInfo& field : listed) widgets[field.name].push_back(&field);
  Values values;
  int n = 0;
  for (const auto& [name, group] : widgets) {
    const FormFieldInfo& first = *group.front();
    const long ff = flags.contains(name) ? flags[name] : 0;
    // Fields without a name or marked read-only are left out, as are those with the 0x2000000
    // flag.
    if (name.empty() || first.is_read_only || (ff & 0x2000000) != 0) continue;
    switch (first.kind) {
      case FormFieldKind::Text:
        ++n;
        // Odd fields get plain ASCII and even ones an accented letter, so two text fields receive
        // "Val1" and "Val2 caf\xC3\xA9". A form with at least two of them thus tests both kinds of
        // text.
        values[name] = "Val" + std::to_string(n) + (n % 2 ? "" : " caf\xC3\xA9");
        break;
      case FormFieldKind::Checkbox: values[name] = "true"; break;
      case FormFieldKind::RadioButton:
        // The second button is chosen by its own value. A group with a single button, or whose
        // second button has no value, is left out.
        if (group.size() >= 2 && group[1]->value) values[name] = *group[1]->value;
        break;
      case FormFieldKind::ComboBox:
      case FormFieldKind::ListBox:
        // The label is used, not an export value, because the listing checked after filling
        // reports labels.
        if (!first.options.empty() && first.options.back().label) values[name] = *first.options.back().label;
        break;
      default: break;
    }
  }
  return values;
}

class FormFile : public ts::CorpusFileTest {
 protected:
  void SetUp() override {
    CorpusFileTest::SetUp();
    // A skip in the base class only returns from the base SetUp, so without this check the setup
    // would go on. The state then stays null, which TearDown allows for because it still runs.
    if (IsSkipped()) return;
    state = std::make_unique<session::SessionState>(real_engine(), std::make_unique<session::DiskFileStore>(),
                                                    dir().path());
  }
  void TearDown() override {
    if (state) session::session_close_all(*state);
  }
  std::unique_ptr<session::SessionState> state;
};

// Every fillable field of the corpus's forms filled at once: the file is sound, qpdf reads the
// values where viewers read them, and the engine lists them again under the new handle.
TEST_P(FormFile, FillsEveryKindOfField) {
  // The values are chosen from the engine's listing and qpdf's flags, written by the fill, saved,
  // and then read back in two independent ways: from the file by qpdf and under the new handle by
  // the engine.
  auto opened = session::session_open(*state, input());
  ASSERT_TRUE(opened) << opened.error().message();
  const auto acroform = qpdf_json(input(), "acroform");
  auto listed = state->engine->list_form_fields(opened->handle);
  ASSERT_TRUE(listed);
  // If qpdf could not read the input, an empty array stands in for its fields, and the values are
  // chosen from the engine's listing alone.
  const Values values =
      values_for(*listed, acroform.is_discarded() ? nlohmann::json::array() : acroform["acroform"]["fields"]);
  if (values.empty()) GTEST_SKIP() << "no fillable fields";
  auto filled = fill_form_fields(*state, {opened->handle, values});
  ASSERT_TRUE(filled) << filled.error().message();
  EXPECT_NE(filled->handle, opened->handle);
  EXPECT_TRUE(filled->can_undo);
  const fs::path out = output("filled.pdf");
  ASSERT_TRUE(session::session_save_as(*state, filled->handle, out));
  EXPECT_TRUE(ts::passes_qpdf_check(input_check(), out));
  EXPECT_EQ(qpdf_json_exit(out), 0);

  const auto after = qpdf_json(out, "acroform");
  // In this JSON format the "qpdf" entry is an array with a header first and the objects second,
  // hence the index 1.
  const auto objects = qpdf_json(out, "qpdf")["qpdf"][1];
  std::map<std::string, std::vector<nlohmann::json>> by_name;
  for (const auto& field : after["acroform"]["fields"]) by_name[field["fullname"].get<std::string>()].push_back(field);
  for (const auto& [name, value] : values) {
    // A name missing from the output creates an empty group here, which the next check reports
    // before front() is used.
    const auto& group = by_name[name];
    ASSERT_FALSE(group.empty()) << name;
    const auto& field = group.front();
    if (field["istext"].get<bool>()) {
      EXPECT_EQ(bare(field["value"]), value) << name;
    } else if (field["ischeckbox"].get<bool>()) {
      // A checkbox may be shown by several widgets, and each of them has to be switched on.
      for (const auto& widget : group) EXPECT_NE(bare(widget["annotation"]["appearancestate"]), "Off") << name;
      EXPECT_TRUE(field["value"].get<std::string>().starts_with("/")) << name << ": V is a name";
    } else if (field["isradiobutton"].get<bool>()) {
      // Counting the buttons that are on catches both a group with none chosen and one where the
      // old button stayed on. An empty state counts as off.
      int on = 0;
      for (const auto& widget : group) {
        const std::string state = bare(widget["annotation"]["appearancestate"]);
        if (state != "Off" && !state.empty()) {
          ++on;
          EXPECT_EQ(state, value) << name;
        }
      }
      EXPECT_EQ(on, 1) << name << ": one button on";
      EXPECT_EQ(field["value"], "/" + value) << name;
    } else if (field["ischoice"].get<bool>()) {
      // qpdf lists plain options only (not export and label pairs); the listing below checks labels.
      const auto& choices = field["choices"];
      // For options made of pairs this may be the export value and not the label, so it is
      // compared with the choices only when qpdf lists some.
      const std::string stored = bare(field["value"]);
      EXPECT_FALSE(stored.empty()) << name;
      if (!choices.empty()) {
        EXPECT_NE(std::find(choices.begin(), choices.end(), stored), choices.end()) << name;
      }
      // The flag 0x20000 is clear for a list box. Its dictionary is found by reference, so an
      // object "12 0 R" is looked up as "obj:12 0 R".
      if ((field["fieldflags"].get<long>() & 0x20000) == 0) {
        const auto& dict = objects["obj:" + field["object"].get<std::string>()]["value"];
        EXPECT_TRUE(dict.contains("/I")) << name << ": a list box keeps its selection index";
      }
    }
  }
  // The engine reads the same values under the new handle.
  auto relisted = state->engine->list_form_fields(filled->handle);
  ASSERT_TRUE(relisted);
  for (const FormFieldInfo& field : *relisted) {
    auto value = values.find(field.name);
    if (value == values.end()) continue;
    switch (field.kind) {
      case FormFieldKind::Text: EXPECT_EQ(field.value, value->second) << field.name; break;
      case FormFieldKind::Checkbox: EXPECT_EQ(field.is_checked, true) << field.name; break;
      // Each button reports its own value, not the group's, so it has to be checked exactly when
      // that value is the chosen one.
      case FormFieldKind::RadioButton: EXPECT_EQ(field.is_checked, field.value == value->second) << field.name; break;
      case FormFieldKind::ComboBox:
      case FormFieldKind::ListBox: EXPECT_EQ(field.value, value->second) << field.name; break;
      default: break;
    }
  }
}
// Runs the test once for each file in the corpus's forms folder, named after the file.
INSTANTIATE_TEST_SUITE_P(Corpus, FormFile, ::testing::ValuesIn(ts::corpus_params({"forms"})), ts::corpus_param_name);

// ---- What other renderers show --------------------------------------------------------------

struct Raster {
  int width = 0;
  int height = 0;
  // Three bytes a pixel, row after row from the top, with width * height * 3 bytes in total.
  std::vector<std::uint8_t> rgb;
};

// Reads a binary PPM with a text header. If the renderer wrote no file, the sizes stay 0 and the
// raster is empty, so a comparison finds no changed points and the caller's check that something
// changed fails.
Raster read_ppm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int max = 0;
  Raster r;
  in >> magic >> r.width >> r.height >> max;
  // Exactly one whitespace byte ends the header. Skipping more would swallow pixel bytes that
  // happen to have the value of a space or a line end.
  in.get();
  r.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
  in.read(reinterpret_cast<char*>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
  return r;
}

// The same file without NeedAppearances, so the renderers show the appearance streams we wrote.
fs::path without_need_appearances(const fs::path& file, const fs::path& out) {
  // Works on a parsed copy and writes a complete new file, so the given file stays as it is. A
  // document without an AcroForm is written out with nothing removed.
  auto doc = pdf::read_document(ts::read_bytes(file));
  if (!doc) throw std::runtime_error(doc.error().message());
  pdf::Dictionary* catalog = doc->objects.get_mut(*doc->root_ref())->as_dict_mut();
  if (pdf::Dictionary* acroform = catalog->dict_at_mut(*doc, "AcroForm")) acroform->remove("NeedAppearances");
  ts::write_bytes(out, pdf::write_full(*doc)->bytes);
  return out;
}

// Pixels of two renders at 72 dpi (one pixel a point) that differ, as page points.
std::vector<std::pair<int, int>> changed_points(const Raster& a, const Raster& b) {
  std::vector<std::pair<int, int>> points;
  for (int y = 0; y < std::min(a.height, b.height); ++y)
    for (int x = 0; x < std::min(a.width, b.width); ++x) {
      // The row length of the first raster is used for both, so the two renders must have the same
      // width.
      const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
      // The differences of the three channels are added up: 8 + 8 + 8 = 24 does not count as a
      // change, 9 + 8 + 8 = 25 does. Raster rows run down and page points run up, so in a page 792
      // pixels high row 0 becomes y = 791.
      if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
              std::abs(a.rgb[i + 2] - b.rgb[i + 2]) >
          24)
        points.emplace_back(x, a.height - 1 - y);
    }
  return points;
}

// Two points of slack on each side take in edge pixels that rounding moves across the border: a
// widget at [100 700 300 720] accepts x from 98 to 302 and y from 698 to 722. With no rectangles
// the answer is false.
bool inside_any(std::pair<int, int> p, const std::vector<engine::Rect>& rects) {
  for (const engine::Rect& r : rects)
    if (p.first >= r[0] - 2 && p.first <= r[2] + 2 && p.second >= r[1] - 2 && p.second <= r[3] + 2) return true;
  return false;
}

TEST_F(FormSession, OtherRenderersShowTheValuesInsideTheirWidgetsOnly) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  const fs::path input = ts::plain_corpus_copy("forms/qpdf-field-types.pdf", dir.path());
  const session::Handle handle = open(input);
  // The radio value is read from the third widget in the listing and not written out here. If that
  // widget has none, "?" is sent in its place.
  const Values values{
      {"text", "Hello caf\xC3\xA9"}, {"checkbox1", "true"}, {"r1", fields(handle)[2].value.value_or("?")},
      {"combolist1", "pi"},          {"list1", "seven"},    {"drop1", "elephant"}};
  auto filled = fill_form_fields(*state, {handle, values});
  ASSERT_TRUE(filled) << filled.error().message();
  // Both files go through the same rewrite, so the renders differ by the filled values and not by
  // the missing flag.
  const fs::path before = without_need_appearances(input, dir / "before.pdf");
  const fs::path after = without_need_appearances(save_copy(filled->handle, "filled.pdf"), dir / "after.pdf");

  const std::string text = ts::run_command({"mutool", "draw", "-q", "-F", "txt", "-o", "-", after.string()}).out;
  for (const char* shown : {"Hello caf\xC3\xA9", "pi", "elephant"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;

  // Each widget with a filled name is allowed to change, so a radio group contributes the
  // rectangles of its other buttons too.
  std::vector<engine::Rect> rects;
  for (const FormFieldInfo& field : fields(filled->handle))
    if (values.contains(field.name)) rects.push_back(field.rect);
  for (const std::string tool : {"pdftoppm", "mutool"}) {
    // The tools name their output differently: pdftoppm adds ".ppm" to the stem itself, while
    // mutool needs the full name and the page number.
    auto render = [&](const fs::path& file, const std::string& stem) {
      if (tool == "pdftoppm")
        ts::run_command({"pdftoppm", "-r", "72", "-singlefile", file.string(), (dir / stem).string()});
      else
        ts::run_command(
            {"mutool", "draw", "-q", "-r", "72", "-o", (dir / (stem + ".ppm")).string(), file.string(), "1"});
      return read_ppm(dir / (stem + ".ppm"));
    };
    const std::vector<std::pair<int, int>> changed =
        changed_points(render(before, tool + "-before"), render(after, tool + "-after"));
    // Without this the check below would pass for a blank or missing render, in which no pixel
    // changes anywhere.
    EXPECT_GT(changed.size(), 50u) << tool << ": the values show";
    std::size_t outside = 0;
    for (const auto& p : changed) outside += inside_any(p, rects) ? 0 : 1;
    EXPECT_EQ(outside, 0u) << tool << ": pixels changed outside the filled widgets";
  }
}

// ---- A text field shown by two widgets ------------------------------------------------------

std::vector<std::uint8_t> kid_fixture() {
  // The type, name, value and default appearance sit on object 5, and the widgets 6 and 7 only
  // point to it with Parent. The form lists the field while the page lists the widgets, so a fill
  // that starts from a widget has to go up to the parent to store the value.
  return ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R 7 0 R] >>"},
      {4, "<< /Length ? >>\nstream\nBT /F1 12 Tf ET\nendstream"},
      {5, "<< /FT /Tx /T (twice) /V (old) /DA (/Helv 12 Tf 0 g) /Kids [6 0 R 7 0 R] >>"},
      {6, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 700 300 720] /F 4 >>"},
      {7, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 600 300 620] /F 4 >>"},
  });
}

TEST_F(FormSession, ATextFieldWithTwoWidgetsTakesItsValueOnTheField) {
  const session::Handle handle = open_bytes(kid_fixture());
  auto filled = fill_form_fields(*state, {handle, {{"twice", "new value"}}});
  ASSERT_TRUE(filled) << filled.error().message();
  const fs::path out = save_copy(filled->handle, "kids.pdf");
  EXPECT_TRUE(ts::passes_qpdf_check(out));
  EXPECT_EQ(qpdf_json_exit(out), 0);
  for (const auto& field : qpdf_json(out, "acroform")["acroform"]["fields"]) EXPECT_EQ(field["value"], "u:new value");
  auto doc = pdf::read_document(ts::read_bytes(out));
  ASSERT_TRUE(doc);
  int kids = 0;
  // Goes through the objects of the saved file itself, because the readers used above report an
  // inherited value and one on the widget alike.
  for (const auto& [ref, object] : doc->objects) {
    const pdf::Dictionary* dict = object.as_dict();
    // A page also has a Parent, so the Subtype is needed to keep just the widgets.
    if (!dict || !dict->contains("Parent") || !dict->get("Subtype") || !dict->get("Subtype")->is_name("Widget"))
      continue;
    ++kids;
    EXPECT_FALSE(dict->contains("V")) << "no kid keeps a V of its own";
  }
  // Makes sure the loop really saw both widgets, otherwise the check on V could pass without
  // testing anything.
  EXPECT_EQ(kids, 2);
  for (const FormFieldInfo& field : fields(filled->handle)) EXPECT_EQ(field.value, "new value");
  const std::string text = ts::run_command({"mutool", "draw", "-q", "-F", "txt", "-o", "-",
                                            without_need_appearances(out, dir / "kids-plain.pdf").string()})
                               .out;
  std::size_t shown = 0;
  // Counts the occurrences in the text drawn from the appearance streams. One hit would mean that
  // the second widget still shows its old look or none.
  for (std::size_t at = text.find("new value"); at != std::string::npos; at = text.find("new value", at + 1)) ++shown;
  EXPECT_EQ(shown, 2u) << "both widgets show the value\n" << text;
}

// ---- What a failed fill leaves behind -------------------------------------------------------

TEST_F(FormSession, AFailedFillLeavesTheOpenDocumentAsItWas) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  const session::Handle handle = open(ts::plain_corpus_copy("forms/qpdf-field-types.pdf", dir.path()));
  const std::vector<FormFieldInfo> listed = fields(handle);
  // Rendered without the cache, before and after, so the comparison sees the engine's document as
  // it is and not a stored picture.
  const auto page = state->engine->render_page_uncached(handle, 0, 400);
  const session::Bytes working = ts::read_bytes(working_path(handle));
  // One value is good and the other is not an option of its list. The fill has to succeed or fail
  // as a whole, so the good one must not stay behind in the picture, the listing or the working
  // file.
  auto failed = fill_form_fields(*state, {handle, {{"text", "not kept"}, {"list1", "nine"}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, session::SessionError::Kind::Doc);
  EXPECT_EQ(failed.error().message(), "\"nine\" is not one of the options of \"list1\"");
  EXPECT_EQ(state->engine->render_page_uncached(handle, 0, 400)->pixels, page->pixels);
  const std::vector<FormFieldInfo> again = fields(handle);
  ASSERT_EQ(again.size(), listed.size());
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].value, listed[i].value) << again[i].name;
  EXPECT_EQ(ts::read_bytes(working_path(handle)), working);
  // The old handle must still take edits. A value left over inside the engine would not show until
  // the next successful fill wrote it out, so "text" is looked at again afterwards.
  auto later = fill_form_fields(*state, {handle, {{"text2", "later"}}});
  ASSERT_TRUE(later) << later.error().message();
  for (const FormFieldInfo& field : fields(later->handle)) {
    if (field.name == "text") {
      EXPECT_NE(field.value, "not kept") << "the failed value is not carried";
    }
    if (field.name == "text2") {
      EXPECT_EQ(field.value, "later");
    }
  }
}

TEST_F(FormSession, ChoosingAnotherRadioButtonSwitchesTheGroup) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  const session::Handle handle = open(ts::plain_corpus_copy("forms/qpdf-field-types.pdf", dir.path()));
  std::vector<FormFieldInfo> r1;
  for (const FormFieldInfo& field : fields(handle))
    if (field.name == "r1") r1.push_back(field);
  ASSERT_EQ(r1.size(), 3u);
  // The group must start with its first button on, otherwise the test would not show that choosing
  // the second switches the first off.
  ASSERT_EQ(r1[0].is_checked, true);
  ASSERT_TRUE(r1[1].value);
  auto filled = fill_form_fields(*state, {handle, {{"r1", *r1[1].value}}});
  ASSERT_TRUE(filled) << filled.error().message();
  std::vector<bool> checked;
  for (const FormFieldInfo& field : fields(filled->handle))
    if (field.name == "r1") checked.push_back(field.is_checked.value_or(false));
  // The buttons come in listing order: the first has gone off, the second is on and the third is
  // unchanged.
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false}));
}

// ---- Bad input ------------------------------------------------------------------------------

TEST_F(FormSession, BadRequestsChangeNothing) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  const session::Handle handle = open(ts::plain_corpus_copy("forms/pdfbox-AcroFormsBasicFields.pdf", dir.path()));
  // The name is taken from the listing because the expected message has to quote it. With several
  // push buttons the last one is used.
  std::string push_button;
  for (const FormFieldInfo& field : fields(handle))
    if (field.kind == FormFieldKind::PushButton) push_button = field.name;
  ASSERT_FALSE(push_button.empty());
  const session::Bytes working = ts::read_bytes(working_path(handle));
  struct Case {
    const char* what;
    // The calls are stored and run later in the loop, so that the state can be compared after each
    // one. They refer to the handle and the button name, which both outlive the table.
    std::function<std::expected<session::DocInfo, session::SessionError>()> call;
    session::SessionError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown field",
       [&] {
         return fill_form_fields(*state, {handle, {{"nobody", "x"}}});
       },
       session::SessionError::Kind::Engine, "no fillable form field named nobody"},
      {"unfillable field",
       [&] {
         return fill_form_fields(*state, {handle, {{push_button, "x"}}});
       },
       session::SessionError::Kind::Engine,
       "form field " + push_button + " (type PushButton) cannot be filled with a plain value"},
      {"value not an option",
       [&] {
         return fill_form_fields(*state, {handle, {{"ComboBox", "no such"}}});
       },
       session::SessionError::Kind::Doc, "\"no such\" is not one of the options of \"ComboBox\""},
      {"unknown handle",
       [&] {
         // There is nothing to fill here, so the error shows that the handle is checked even for
         // an empty request.
         return fill_form_fields(*state, {999999, {}});
       },
       session::SessionError::Kind::Engine, "unknown document handle 999999"},
      {"empty name",
       [&] {
         // A name made of spaces counts as empty.
         return create_form_field(*state, {handle, 0, {10, 10, 100, 30}, forms::NewFieldKind::Text, "  "});
       },
       session::SessionError::Kind::Doc, "field name must not be empty"},
      {"create beyond the pages",
       [&] {
         // Page indexes start at 0, so a document with one page accepts index 0 alone.
         return create_form_field(*state, {handle, 5, {10, 10, 100, 30}, forms::NewFieldKind::Checkbox, "c"});
       },
       session::SessionError::Kind::Doc, "page index 5 out of range (document has 1 pages)"},
      {"no such field",
       [&] {
         return update_form_field(*state, {handle, 0, "nobody", {}, {}, forms::FieldFont::Times});
       },
       session::SessionError::Kind::Doc, "there is no field \"nobody\" on this page"},
      {"update beyond the pages",
       [&] {
         return update_form_field(*state, {handle, 3, "TextField"});
       },
       session::SessionError::Kind::Doc, "page index 3 out of range (document has 1 pages)"},
  };
  for (const Case& c : cases) {
    auto result = c.call();
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind, c.kind) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
    // Finding the path already needs the handle's entry, so this line depends on the refused call
    // having kept the document open.
    EXPECT_EQ(ts::read_bytes(working_path(handle)), working) << c.what;
    // The locks are handed over without being held, and working_path has released its own guard
    // before the call starts.
    auto info = session::session_doc_info(*state->engine, session::detail::docs_lock(*state),
                                          session::detail::history_lock(*state), working_path(handle), handle);
    ASSERT_TRUE(info) << c.what << ": the handle stays";
    EXPECT_FALSE(info->can_undo) << c.what;
  }
  auto style = form_field_style(*state, {handle, 0, "nobody"});
  ASSERT_FALSE(style);
  EXPECT_EQ(style.error().message(), "there is no field \"nobody\" on this page");
  // The style query reports an unknown handle with a kind of its own, whereas the fill above
  // answers with an engine error for the same mistake.
  EXPECT_EQ(form_field_style(*state, {424242, 0, "x"}).error().kind, session::SessionError::Kind::UnknownHandle);
}

// ---- Creating and restyling -----------------------------------------------------------------

TEST_F(FormSession, CreatedFieldsCanBeFilledRestyledAndUndone) {
  const session::Handle handle = open_bytes(ts::simple_pdf(1));
  // Each step works on the handle returned by the one before, so the creations, the restyling and
  // the fill form one chain of undo steps.
  auto text = create_form_field(*state, {handle, 0, {72, 500, 232, 522}, forms::NewFieldKind::Text, "text_1"});
  ASSERT_TRUE(text) << text.error().message();
  auto box =
      create_form_field(*state, {text->handle, 0, {72, 450, 86, 464}, forms::NewFieldKind::Checkbox, "checkbox_1"});
  ASSERT_TRUE(box) << box.error().message();
  EXPECT_EQ(fields(box->handle).size(), 2u);
  auto style = form_field_style(*state, {box->handle, 0, "text_1"});
  ASSERT_TRUE(style);
  EXPECT_EQ(*style, forms::FieldStyle{}) << "a text field made without a style: Helvetica, automatic, black";
  auto restyled = update_form_field(*state, {box->handle, 0, "text_1", std::nullopt, std::nullopt,
                                             forms::FieldFont::Courier, 14.0f, forms::Color{0, 0, 1}});
  ASSERT_TRUE(restyled) << restyled.error().message();
  // The style lists size, colour, check mark and font in that order, while the request above gives
  // the font before the size.
  EXPECT_EQ(*form_field_style(*state, {restyled->handle, 0, "text_1"}),
            (forms::FieldStyle{14, {0, 0, 1}, forms::CheckStyle::Check, forms::FieldFont::Courier}));
  auto filled = fill_form_fields(*state, {restyled->handle, {{"text_1", "typed"}, {"checkbox_1", "true"}}});
  ASSERT_TRUE(filled) << filled.error().message();
  const fs::path out = save_copy(filled->handle, "made.pdf");
  EXPECT_TRUE(ts::passes_qpdf_check(out));
  EXPECT_NE(ts::pdftotext(out).find("Page 1"), std::string::npos) << "the page keeps its text";
  const std::string text_shown = ts::run_command({"mutool", "draw", "-q", "-F", "txt", "-o", "-",
                                                  without_need_appearances(out, dir / "made-plain.pdf").string()})
                                     .out;
  EXPECT_NE(text_shown.find("typed"), std::string::npos) << text_shown;
  // One undo takes back the text and the tick together, since a fill is a single step. An empty
  // text may be reported as no value or as "", and both are accepted.
  auto undone = session::session_undo(*state, filled->handle);
  ASSERT_TRUE(undone);
  for (const FormFieldInfo& field : fields(undone->handle)) {
    if (field.name == "text_1") {
      EXPECT_EQ(field.value.value_or(""), "");
    }
    if (field.name == "checkbox_1") {
      EXPECT_EQ(field.is_checked, false);
    }
  }
}

// A text field made without a style takes the look of the page's nearest text: this transcript
// draws its lines in Courier New at Tf 1 scaled to 12 points, its running head in Times New Roman
// at 9.96 points.
TEST_F(FormSession, ANewTextFieldTakesTheNearestTextOfThePage) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  session::Handle handle =
      open(ts::plain_corpus_copy("tables-columns/pdfplumber-scotus-transcript-p1.pdf", dir.path()));
  struct Case {
    const char* what;
    util::Rect rect;
    forms::FieldStyle style;
  };
  // The first and third rectangles differ only in height. At 735 - 715 = 20 points the field takes
  // the 12 point size of the text; at 727 - 715 = 12 points it falls back to size 0, automatic,
  // but keeps the font. The second takes 9.96 points rounded to 10.
  const std::vector<Case> cases = {
      {"beside the court's name",
       {460, 715, 560, 735},
       {12, {0, 0, 0}, forms::CheckStyle::Check, forms::FieldFont::Courier}},
      {"above the running head",
       {256, 765, 394, 783},
       {10, {0, 0, 0}, forms::CheckStyle::Check, forms::FieldFont::Times}},
      {"too low for the court's name",
       {460, 715, 560, 727},
       {0, {0, 0, 0}, forms::CheckStyle::Check, forms::FieldFont::Courier}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The fields are added to one document one after another, so each needs its own name to be
    // found again.
    const std::string name = "field_" + std::to_string(++n);
    auto made = create_form_field(*state, {handle, 0, c.rect, forms::NewFieldKind::Text, name});
    ASSERT_TRUE(made) << c.what << ": " << made.error().message();
    handle = made->handle;
    auto style = form_field_style(*state, {handle, 0, name});
    ASSERT_TRUE(style) << c.what << ": " << style.error().message();
    EXPECT_EQ(*style, c.style) << c.what;
  }
  // The document saved here holds the three fields together.
  EXPECT_TRUE(ts::passes_qpdf_check(save_copy(handle, "styled.pdf")));
}

// Adds nothing to its base; a type of its own lets this test run over a different set of corpus
// files than FormFile.
class DamagedFile : public ts::CorpusFileTest {};

// Damaged files never crash listing, filling or creating; each either works or answers an error.
TEST_P(DamagedFile, NeverCrashesTheFormOperations) {
  session::SessionState state(real_engine(), std::make_unique<session::DiskFileStore>(), dir().path());
  auto opened = session::session_open(state, input());
  // Refusing to open a damaged file is an accepted answer, and then there is nothing left to try.
  if (!opened) GTEST_SKIP() << opened.error().message();
  session::Handle handle = opened->handle;
  auto listed = state.engine->list_form_fields(handle);
  // Once a file has opened, listing has to succeed; the operations after it may fail.
  ASSERT_TRUE(listed);
  // A successful step replaces the handle and a failed one leaves the old handle in use, so the
  // next operation runs either way.
  if (auto filled = fill_form_fields(state, {handle, {}}); filled) handle = filled->handle;
  if (auto made = create_form_field(state, {handle, 0, {10, 10, 100, 30}, forms::NewFieldKind::Text, "x"}); made)
    handle = made->handle;
  // If the field "x" could not be created, this asks for one that does not exist and is expected
  // to answer with an error, which is ignored here.
  if (auto changed = update_form_field(state, {handle, 0, "x", std::nullopt, std::nullopt, std::nullopt, 9.0f});
      changed)
    handle = changed->handle;
  (void)form_field_style(state, {handle, 0, "x"});
  // This session belongs to the test body and has no TearDown, so its documents are closed here
  // before the shared engine serves the next file.
  session::session_close_all(state);
}
INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFile, ::testing::ValuesIn(ts::corpus_params({"malformed"})),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::services
