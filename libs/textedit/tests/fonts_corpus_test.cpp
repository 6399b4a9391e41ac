// New text in the page's own fonts, checked on real files and cairo-made subsets: a subset's
// letters stay in the subset, letters it lacks go to the standard face (never a missing
// glyph), a standard face in a foreign encoding is not reused, Type0 fonts keep their font.

#include <gtest/gtest.h>

#include "checkers.hpp"
#include "fixture.hpp"
#include "text_helpers.hpp"
#include "vellum/util/text.hpp"
#include "vellum/testsupport/cairo_pdf.hpp"
#include "vellum/textedit/rewrite.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::textedit {
namespace {

using namespace test;
namespace ts = vellum::testsupport;

class FontEdits : public testing::Test {
 protected:
  void SetUp() override {
    if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  }

  doc::DocModel corpus_model(const std::string& relative) {
    const fs::path copy = ts::plain_corpus_copy(relative, dir_.path());
    input_ = copy;
    return load_model(ts::read_bytes(copy));
  }

  fs::path save(doc::DocModel& model, const std::string& name) {
    auto bytes = doc::doc_save_incremental(model);
    EXPECT_TRUE(bytes) << bytes.error().message();
    const fs::path path = dir_ / name;
    ts::write_bytes(path, bytes ? *bytes : std::vector<std::uint8_t>{});
    return path;
  }

  static TextRun first_run(const doc::DocModel& model, std::uint32_t page = 0) {
    auto runs = extract_text_runs(model, page);
    EXPECT_TRUE(runs && !runs->empty());
    return runs->front();
  }

  static std::vector<TextRun> runs_of(const doc::DocModel& model, std::uint32_t page = 0) {
    return extract_text_runs(model, page).value();
  }

  // The first run of the page whose text holds `part`.
  static TextRun run_reading(const doc::DocModel& model, const std::string& part) {
    for (const TextRun& run : runs_of(model))
      if (run.text.find(part) != std::string::npos) return run;
    ADD_FAILURE() << "no run reads " << part;
    return {};
  }

  // The glyphs mutool draws for a character: none may be the missing glyph.
  static void expect_drawn(const fs::path& file, const std::string& chars) {
    const auto marks = mutool_marks(file, 1);
    for (char32_t c : code_points(chars)) {
      std::string one;
      util::append_utf8(one, c);
      bool seen = false;
      for (const Mark& m : marks) {
        if (!m.what.starts_with("g " + one + " ")) continue;
        seen = true;
        const std::string glyph = m.what.substr(3 + one.size());
        EXPECT_NE(glyph, ".notdef") << one;
        EXPECT_NE(glyph, "0") << one;
      }
      EXPECT_TRUE(seen) << "mutool draws no " << one;
    }
  }

  ts::TempDir dir_;
  fs::path input_;
};

TEST_F(FontEdits, LettersASubsetLacksGoToTheStandardFace) {
  // CMR10's ToUnicode names the whole alphabet, its CharSet has no q or z.
  doc::DocModel model = corpus_model("plain/samplefiles-pdflatex-4-pages.pdf");
  const TextRun run = first_run(model);
  const FontInfo font = page_font_map(model, 0).at(run.font);
  EXPECT_FALSE(fallback_face(codes_for_new_text(font, "Hello").value())) << "letters the subset has";
  EXPECT_EQ(fallback_face(codes_for_new_text(font, "quiz").value()), "Helvetica");
  ASSERT_TRUE(replace_run_text(model, run, "quiz"));
  const fs::path after = save(model, "quiz.pdf");
  expect_drawn(after, "quiz");
  const auto fonts = pdffonts_lines(after);
  EXPECT_TRUE(
      std::any_of(fonts.begin(), fonts.end(), [](const std::string& l) { return l.starts_with("Helvetica "); }));
}

TEST_F(FontEdits, AWinAnsiType1CSubsetWithoutToUnicode) {
  doc::DocModel model = corpus_model("plain/samplefiles-crazyones-pdfa.pdf");
  const TextRun title = first_run(model);  // "The Crazy Ones"
  const FontInfo font = page_font_map(model, 0).at(title.font);
  ASSERT_TRUE(font.to_unicode.empty());
  EXPECT_FALSE(fallback_face(codes_for_new_text(font, "Crazy").value()));
  // A letter WinAnsiEncoding has but the subset lacks.
  std::optional<char> absent;
  for (char c = 'a'; c <= 'z' && !absent; ++c) {
    if (fallback_face(codes_for_new_text(font, std::string(1, c)).value())) absent = c;
  }
  ASSERT_TRUE(absent) << "the subset holds every letter";
  ASSERT_TRUE(replace_run_text(model, title, std::string("Crazy") + *absent));
  const fs::path after = save(model, "absent.pdf");
  expect_drawn(after, std::string(1, *absent));
}

TEST_F(FontEdits, AStandardFaceInAnotherEncodingIsNotReused) {
  // pdfminer-simple1's Helvetica is MacRomanEncoding: é is its code 0x8E (WinAnsi's 0xE9 would
  // show as È there); Š, which MacRomanEncoding lacks, goes to a face in WinAnsiEncoding.
  doc::DocModel model = corpus_model("plain/pdfminer-simple1.pdf");
  ASSERT_TRUE(replace_run_text(model, first_run(model), "H\u00E9llo \u0160"));
  EXPECT_EQ(run_reading(model, "H\u00E9llo").font, "F1");
  EXPECT_NE(page_content(model).find("<488e6c6c6f"), std::string::npos) << page_content(model);
  EXPECT_EQ(run_reading(model, "\u0160").font, "VCXHelv");
  const fs::path after = save(model, "hello.pdf");
  EXPECT_NE(ts::pdftotext(after, 1).find("H\u00E9llo \u0160"), std::string::npos) << ts::pdftotext(after, 1);
}

TEST_F(FontEdits, CharactersNoFontHasAreRefused) {
  doc::DocModel model = corpus_model("plain/pdfminer-simple1.pdf");
  const std::string before = page_content(model);
  auto refused = replace_run_text(model, first_run(model), "\u0142 and \u03A9");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "the standard PDF fonts have no character for: \u0142\u03A9 (without an embedded font, text is limited to "
            "the Western European characters of WinAnsiEncoding)");
  EXPECT_EQ(page_content(model), before);
}

TEST_F(FontEdits, Type0RunsKeepTheirFont) {
  doc::DocModel model = corpus_model("plain/samplefiles-google-doc-document.pdf");
  const TextRun title = first_run(model);  // "Example document", ArialMT Identity-H
  ASSERT_EQ(title.text, "Example document");
  const auto fonts_before = pdffonts_lines(input_);
  ASSERT_TRUE(replace_run_text(model, title, "Example dcoument"));
  const TextRun now = runs_of(model).front();  // in the place of the old run
  EXPECT_EQ(now.text, "Example dcoument");
  EXPECT_EQ(now.font, title.font);
  const fs::path after = save(model, "type0.pdf");
  EXPECT_EQ(pdffonts_lines(after), fonts_before);
  expect_drawn(after, "dcoument");
}

// cairo pages in the corpus fonts: a Latin TrueType subset and a CJK Type0 subset.
class CairoFonts : public FontEdits {
 protected:
  doc::DocModel cairo_model(const std::vector<ts::CairoText>& texts) {
    ts::CairoPage page;
    page.texts = texts;
    return load_model(ts::cairo_pdf({page}));
  }
  // The fonts' ToUnicode entries taken out, as some producers write them.
  static void strip_to_unicode(doc::DocModel& model) {
    std::vector<pdf::ObjectRef> refs;
    for (const auto& entry : model.document.objects) refs.push_back(entry.first);
    for (const pdf::ObjectRef ref : refs) {
      auto dict = doc::doc_dict_mut(model, ref);
      if (dict && (*dict)->get("Type") && (*dict)->get("Type")->is_name("Font")) (*dict)->remove("ToUnicode");
    }
  }
};

TEST_F(CairoFonts, CjkRunsKeepTheirSubsetAndRefuseWhatItLacks) {
  doc::DocModel model = cairo_model({{ts::corpus_font("DroidSansFallbackFull.ttf"), 14, 72, 700, "中文字符测试"}});
  const TextRun run = first_run(model);
  ASSERT_EQ(run.text, "中文字符测试");
  ASSERT_TRUE(run.editable);
  const std::string before = page_content(model);
  auto refused = replace_run_text(model, run, "中国");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().characters, (std::vector<char32_t>{U'国'})) << "the subset has 中";
  EXPECT_EQ(page_content(model), before);
  const fs::path original = save(model, "cjk-before.pdf");
  ASSERT_TRUE(replace_run_text(model, run, "测试中文字符"));
  EXPECT_EQ(runs_of(model).front().font, run.font);
  const fs::path after = save(model, "cjk.pdf");
  EXPECT_EQ(pdffonts_lines(after), pdffonts_lines(original));
  EXPECT_NE(ts::pdftotext(after, 1).find("测试中文字符"), std::string::npos);
}

TEST_F(CairoFonts, ASubsetWithoutToUnicode) {
  doc::DocModel model = cairo_model({{ts::corpus_font("DejaVuSerif.ttf"), 12, 72, 700, "Hello world"}});
  strip_to_unicode(model);
  const TextRun run = first_run(model);
  const FontInfo font = page_font_map(model, 0).at(run.font);
  ASSERT_TRUE(font.to_unicode.empty());
  ASSERT_TRUE(font.encoding) << "cairo writes its Latin subsets in WinAnsiEncoding";
  EXPECT_FALSE(fallback_face(codes_for_new_text(font, "Hello world").value()));
  EXPECT_EQ(fallback_face(codes_for_new_text(font, "quiz").value()), "Helvetica");
  ASSERT_TRUE(replace_run_text(model, run, "quiz"));
  const fs::path after = save(model, "stripped.pdf");
  expect_drawn(after, "quiz");

  // A CJK Type0 subset without ToUnicode cannot be read back: its runs are not editable, and
  // new text goes straight to the standard face.
  doc::DocModel cjk = cairo_model({{ts::corpus_font("DroidSansFallbackFull.ttf"), 14, 72, 700, "中文"}});
  strip_to_unicode(cjk);
  const TextRun unreadable = first_run(cjk);
  EXPECT_FALSE(unreadable.editable);
  ASSERT_TRUE(replace_run_text(cjk, unreadable, "CJK"));
  EXPECT_EQ(runs_of(cjk).back().font, "VCXHelv");
}

}  // namespace
}  // namespace vellum::textedit
