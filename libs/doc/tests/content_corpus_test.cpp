// Content and resource edits on copies of real files: after each edit and a save, the output
// passes the project's qpdf rule and poppler reads the new text (and the old, where it stays).

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "vellum/doc/content.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/text.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using ts::bytes_of;

// The visible characters of a text and how often each occurs. pdftotext orders and groups
// words by layout (and bidi runs), which added text may change, so texts compare as
// multisets of characters; white space and bidi marks are left out.
std::map<char32_t, int> char_counts(const std::string& text) {
  std::map<char32_t, int> counts;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = util::next_code_point(text, pos);
    const bool bidi_mark = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (!util::is_white_space(c) && !bidi_mark) ++counts[c];
  }
  return counts;
}

// Every character of before occurs in after at least as often.
testing::AssertionResult keeps_text(const std::string& before, const std::string& after) {
  const auto had = char_counts(before);
  const auto has = char_counts(after);
  for (const auto& [c, count] : had) {
    auto found = has.find(c);
    if (found == has.end() || found->second < count)
      return testing::AssertionFailure() << "lost text of:\n" << before << "\nnow:\n" << after;
  }
  return testing::AssertionSuccess();
}

// Text in the standard font at the page's lower left, isolated from whatever state it finds.
std::string marked_text(const std::string& font, const std::string& mark) {
  return "q BT /" + font + " 14 Tf 1 0 0 1 40 40 Tm (" + mark + ") Tj ET Q";
}

class ContentCorpusFile : public ts::CorpusFileTest {};

TEST_P(ContentCorpusFile, EditsSaveCleanAndShowTheirText) {
  auto loaded = doc_load(input_bytes());
  ASSERT_TRUE(loaded) << loaded.error().message();
  if (doc_page_list(*loaded).empty() || ts::qpdf_page_count(input()) < 1) GTEST_SKIP() << "no pages for the checkers";
  const std::string old_text = ts::pdftotext(input(), 1);
  // What page 1 shows without its content (form fields and annotations draw text too).
  std::string bare_text;
  {
    DocModel bare = *loaded;
    ASSERT_TRUE(doc_replace_page_content(bare, 0, {}));
    auto saved = doc_save_incremental(bare);
    ASSERT_TRUE(saved) << saved.error().message();
    ts::write_bytes(output("bare.pdf"), *saved);
    bare_text = ts::pdftotext(output("bare.pdf"), 1);
  }

  struct Edit {
    const char* name;
    bool keeps_old_text;
    bool full;
    // The text layer is drawn after the old content without isolating it, so content that
    // leaves a transform in place (a flip, in the rotated sample) draws it transformed: only
    // its characters are checked then.
    bool isolated;
    std::function<void(DocModel&)> apply;
  };
  const Edit edits[] = {
      {"overlay", true, false, true,
       [](DocModel& m) {
         auto font = doc_ensure_page_font(m, 0, "Helvetica");
         ASSERT_TRUE(font) << font.error().message();
         ASSERT_TRUE(doc_overlay_page_content(m, 0, bytes_of(marked_text(*font, "VellumOverlayMark"))));
       }},
      {"overlay-full", true, true, true,
       [](DocModel& m) {
         auto font = doc_ensure_page_font(m, 0, "Courier");
         ASSERT_TRUE(font) << font.error().message();
         ASSERT_TRUE(doc_overlay_page_content(m, 0, bytes_of(marked_text(*font, "VellumOverlayMark"))));
       }},
      {"text-layer", true, false, false,
       [](DocModel& m) {
         pdf::Dictionary font;
         font.set("Type", pdf::Object::name("Font"));
         font.set("Subtype", pdf::Object::name("Type1"));
         font.set("BaseFont", pdf::Object::name("Helvetica"));
         ObjectRef font_ref = doc_add_object(m, pdf::Object(std::move(font)));
         pdf::Stream layer;
         const std::string text = "BT 3 Tr /OcrHelv 12 Tf 1 0 0 1 40 60 Tm (VellumOverlayMark) Tj ET";
         layer.dict.set("Length", pdf::Object(static_cast<std::int64_t>(text.size())));
         layer.set_bytes(bytes_of(text));
         const LayerFont fonts[] = {{"OcrHelv", font_ref}};
         ASSERT_TRUE(doc_add_ocr_text_layer(m, 0, doc_add_object(m, pdf::Object(std::move(layer))), fonts));
       }},
      {"replace", false, false, true,
       [](DocModel& m) {
         auto name = doc_add_page_resource(m, 0, "Font", "VCXHelv", [&] {
           pdf::Dictionary font;
           font.set("Type", pdf::Object::name("Font"));
           font.set("Subtype", pdf::Object::name("Type1"));
           font.set("BaseFont", pdf::Object::name("Times-Roman"));
           return doc_add_object(m, pdf::Object(std::move(font)));
         }());
         ASSERT_TRUE(name) << name.error().message();
         ASSERT_TRUE(doc_replace_page_content(m, 0, bytes_of(marked_text(*name, "VellumOverlayMark"))));
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    DocModel model = *loaded;
    edit.apply(model);
    if (testing::Test::HasFatalFailure()) return;
    auto saved = edit.full ? doc_save_full(model) : doc_save_incremental(model);
    ASSERT_TRUE(saved) << saved.error().message();
    const auto edited = output(std::string(edit.name) + ".pdf");
    ts::write_bytes(edited, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), edited));
    const std::string new_text = ts::pdftotext(edited, 1);
    if (edit.isolated)
      EXPECT_NE(new_text.find("VellumOverlayMark"), std::string::npos) << new_text;
    else
      EXPECT_TRUE(keeps_text("VellumOverlayMark", new_text));
    if (edit.keeps_old_text) {
      EXPECT_TRUE(keeps_text(old_text, new_text));
    } else {
      auto expected = char_counts(bare_text + "VellumOverlayMark");
      EXPECT_EQ(char_counts(new_text), expected) << new_text;
    }
    // The content we read back holds the new text too.
    auto reloaded = doc_load(*saved);
    ASSERT_TRUE(reloaded);
    auto content = doc_page_content(*reloaded, 0);
    ASSERT_TRUE(content) << content.error().message();
    EXPECT_NE(std::string(content->begin(), content->end()).find("(VellumOverlayMark) Tj"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ContentCorpusFile,
                         testing::ValuesIn(ts::corpus_params({"forms", "annotated", "outline-links", "plain",
                                                              "encrypted"})),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::doc
