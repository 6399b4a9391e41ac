// TeX and office files: every run reads as pdftotext reads the page there (through ToUnicode,
// the Encoding and the embedded programs' own encodings), and letters swapped in a run that
// holds spaces stay in the page's own font, spaces included.

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "checkers.hpp"
#include "fixture.hpp"
#include "text_helpers.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/textedit/paragraph.hpp"
#include "vellum/textedit/rewrite.hpp"
#include "vellum/textedit/runs.hpp"
#include "vellum/util/text.hpp"

namespace vellum::textedit {
namespace {

using namespace test;
namespace ts = vellum::testsupport;
// The text compared letter by letter: compatibility-decomposed (ligatures spelt out), without
// white space, without combining marks (pdftotext puts an accent that TeX draws on its own
// after its letter) and without U+FFFD (a glyph whose name stands for nothing known, which
// pdftotext leaves out).
std::string comparable(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  std::string decomposed;
  if (U_SUCCESS(status)) nfkd->normalize(icu::UnicodeString::fromUTF8(text), status).toUTF8String(decomposed);
  std::string out;
  for (char32_t c : code_points(U_SUCCESS(status) ? decomposed : text)) {
    if (!is_white(c) && c != U'\uFFFD' && u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK)
      util::append_utf8(out, c);
  }
  return out;
}

bool upright(const TextRun& run) {
  const Matrix& m = run.matrix;
  return m[0] > 0 && m[3] > 0 && std::abs(m[1]) < 1e-6 && std::abs(m[2]) < 1e-6;
}

// Where a run lies on the displayed page, and whether a pdftotext word is read there: on an
// upright run's line the word's middle lies inside the box grown down by a third of the size
// (for the descenders); a turned run takes the words its box meets.
struct RunPlace {
  const TextRun* run = nullptr;
  ts::PixelBox box;

  RunPlace(const TextRun& r, const PageView& view) : run(&r) {
    const double grow = upright(r) ? drawn_size(r) / 3 : 0;
    box = view.box(r.x0, r.y0 - grow, r.x1, r.y1, 0, 72);
  }
  bool reads(const Word& w) const {
    const double cy = (w.y0 + w.y1) / 2;
    const bool on_line = upright(*run) ? cy >= box.y0 && cy <= box.y1 : w.y1 > box.y0 && w.y0 < box.y1;
    return on_line && w.x1 > box.x0 && w.x0 < box.x1;
  }
  bool holds(const Word& w) const { return reads(w) && w.x0 >= box.x0 - 1 && w.x1 <= box.x1 + 1; }
};

// The items' texts in the order of their left edges, joined by spaces.
template <typename T, typename Left, typename Text>
std::string left_to_right(std::vector<const T*> items, Left left, Text text) {
  std::stable_sort(items.begin(), items.end(), [&](const T* a, const T* b) { return left(*a) < left(*b); });
  std::string out;
  for (const T* item : items) out += text(*item) + " ";
  return out;
}

std::vector<char32_t> sorted_chars(const std::string& text) {
  std::vector<char32_t> chars = code_points(text);
  std::sort(chars.begin(), chars.end());
  return chars;
}

std::string case_name(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// White space as single spaces, trimmed.
std::string normalised_spaces(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char32_t c : code_points(text)) {
    if (is_white(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    util::append_utf8(out, c);
  }
  return out;
}

// The edited model saved incrementally to `output`: the file passes qpdf, and pdffonts lists
// exactly the input's fonts.
fs::path saved_in_the_same_fonts(doc::DocModel& model, const fs::path& input, const fs::path& output) {
  auto bytes = doc::doc_save_incremental(model);
  EXPECT_TRUE(bytes) << bytes.error().message();
  ts::write_bytes(output, bytes ? *bytes : std::vector<std::uint8_t>{});
  EXPECT_TRUE(ts::passes_qpdf_check(input, output));
  EXPECT_EQ(pdffonts_lines(output), pdffonts_lines(input));
  return output;
}

struct ReadCase {
  const char* file;
  std::uint32_t pages;     // the first pages read
  bool every_glyph_known;  // no run holds U+FFFD
};

class TexFiles : public testing::TestWithParam<ReadCase> {};

TEST_P(TexFiles, EveryRunReadsAsPdftotext) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const fs::path input = ts::plain_corpus_copy(GetParam().file, dir.path());
  const doc::DocModel model = load_model(ts::read_bytes(input));
  for (std::uint32_t page = 0; page < GetParam().pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const auto runs = extract_text_runs(model, page).value();
    ASSERT_FALSE(runs.empty());
    const auto words = pdftotext_words(input, static_cast<int>(page) + 1);
    const PageView view = PageView::of(model, page);
    std::vector<RunPlace> places;
    for (const TextRun& run : runs) places.emplace_back(run, view);

    for (const RunPlace& place : places) {
      const TextRun& run = *place.run;
      if (GetParam().every_glyph_known) {
        EXPECT_EQ(run.text.find("\uFFFD"), std::string::npos) << run.text;
      }
      // A word that crosses a change of font is read whole by pdftotext and cut by the runs.
      std::vector<const Word*> read;
      for (const Word& w : words) {
        if (place.reads(w)) read.push_back(&w);
      }
      const std::string there = left_to_right(
          read, [](const Word& w) { return w.x0; }, [](const Word& w) { return w.text; });
      const std::string ours = comparable(run.text);
      const std::string theirs = comparable(there);
      if (upright(run)) {
        EXPECT_NE(theirs.find(ours), std::string::npos)
            << "run \"" << run.text << "\", pdftotext there \"" << there << "\"";
      } else {
        // Turned lines come apart in another order: the same letters, at least.
        const auto a = sorted_chars(ours), b = sorted_chars(theirs);
        EXPECT_TRUE(std::includes(b.begin(), b.end(), a.begin(), a.end()))
            << "run \"" << run.text << "\", pdftotext there \"" << there << "\"";
      }
    }
    // Every word lying within a run is read by the runs there (an accent or a circle drawn over
    // a letter is a run of its own).
    for (const Word& w : words) {
      std::vector<const TextRun*> over;
      bool held = false;
      for (const RunPlace& place : places) {
        held = held || place.holds(w);
        if (place.reads(w)) over.push_back(place.run);
      }
      if (!held) continue;
      const std::string ours = comparable(left_to_right(
          over, [](const TextRun& r) { return r.x0; }, [](const TextRun& r) { return r.text; }));
      EXPECT_NE(ours.find(comparable(w.text)), std::string::npos) << "no run reads " << w.text << ": " << ours;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, TexFiles,
                         testing::Values(ReadCase{"plain/pypdf-crazyones.pdf", 1, true},
                                         ReadCase{"plain/samplefiles-pdflatex-4-pages.pdf", 4, true},
                                         ReadCase{"plain/samplefiles-crazyones-pdfa.pdf", 1, true},
                                         ReadCase{"tables-columns/pdfjs-tracemonkey.pdf", 14, false},
                                         ReadCase{"forms/pypdf-form.pdf", 1, true},
                                         ReadCase{"outline-links/samplefiles-pdflatex-outline.pdf", 4, true},
                                         ReadCase{"outline-links/pikepdf-outlines.pdf", 1, true},
                                         ReadCase{"malformed/pdfminer-zen_of_python_corrupted.pdf", 1, true},
                                         ReadCase{"plain/samplefiles-libreoffice-writer.pdf", 1, true},
                                         ReadCase{"tables-columns/pdfminer-table1.pdf", 1, true},
                                         ReadCase{"tables-columns/pdfplumber-scotus-transcript-p1.pdf", 1, true}),
                         [](const testing::TestParamInfo<ReadCase>& info) { return case_name(info.param.file); });

// Without their ToUnicode maps the fonts read the same: through the Encoding's glyph names
// (crazyones), through the embedded Type 1 programs' own encodings (pdfTeX's Computer Modern,
// which has no Encoding entry).
class WithoutToUnicode : public testing::TestWithParam<const char*> {};

TEST_P(WithoutToUnicode, RunsReadTheSame) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  doc::DocModel model = load_model(ts::read_bytes(ts::plain_corpus_copy(GetParam(), dir.path())));
  const auto with = extract_text_runs(model, 0).value();
  const pdf::Dictionary resources = doc::doc_page_resources(model, 0).value();
  const pdf::Dictionary* fonts = resources.dict_at(model.document, "Font");
  ASSERT_NE(fonts, nullptr);
  std::size_t stripped = 0;
  for (std::size_t i = 0; i < fonts->size(); ++i) {
    const auto ref = fonts->value_at(i).as_reference();
    ASSERT_TRUE(ref);
    stripped += doc::doc_dict_mut(model, *ref).value()->remove("ToUnicode");
  }
  ASSERT_GT(stripped, 0u);
  const auto without = extract_text_runs(model, 0).value();
  ASSERT_EQ(without.size(), with.size());
  for (std::size_t i = 0; i < with.size(); ++i) {
    EXPECT_EQ(comparable(without[i].text), comparable(with[i].text));
    EXPECT_FALSE(has_replacement(without[i].text)) << without[i].text;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, WithoutToUnicode,
                         testing::Values("plain/pypdf-crazyones.pdf", "plain/samplefiles-pdflatex-4-pages.pdf",
                                         "outline-links/samplefiles-pdflatex-outline.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) { return case_name(info.param); });

// The crazyones body font is a CFF subset without a space glyph, its Encoding WinAnsiEncoding:
// a space in new text becomes a gap, the run's own, else the width the font gives its space
// code, else a quarter of the size.
TEST(TexGaps, WidthsOfASpaceTheProgramCannotShow) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  doc::DocModel model = load_model(ts::read_bytes(ts::plain_corpus_copy("plain/pypdf-crazyones.pdf", dir.path())));
  // The show that new text for the only run of `content` is drawn with (the TJ number after it
  // only takes the position on).
  const auto new_show = [&](const std::string& content, const std::string& text) {
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    EXPECT_TRUE(doc::doc_replace_page_content(model, 0, bytes));
    const auto runs = extract_text_runs(model, 0).value();
    EXPECT_EQ(runs.size(), 1u);
    const auto done = replace_run_text(model, runs.at(0), text);
    EXPECT_TRUE(done) << done.error().message();
    const auto ops = pdf::parse_content(doc::doc_page_content(model, 0).value()).value();
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
      const bool shows =
          op->op == "Tj" ||
          (op->op == "TJ" && std::any_of(op->operands[0].as_array()->begin(), op->operands[0].as_array()->end(),
                                         [](const pdf::Object& o) { return o.as_string(); }));
      if (shows) {
        const auto shown = pdf::encode_content(std::span(&*op, 1));
        return std::string(shown.begin(), shown.end());
      }
    }
    return std::string();
  };
  EXPECT_EQ(new_show("BT /F3 10 Tf 100 700 Td [(ab) -400 (cd)] TJ ET", "ba dc"), "[<6261> -400.0 <6463>] TJ\n");
  EXPECT_EQ(new_show("BT /F3 10 Tf 100 700 Td (ab) Tj ET", "b a"), "[<62> -250.0 <61>] TJ\n");

  // Give the space code a width (the subset still has no glyph for it).
  const pdf::Dictionary resources = doc::doc_page_resources(model, 0).value();
  const auto font_ref = resources.dict_at(model.document, "Font")->ref_at("F3").value();
  pdf::Dictionary& font = *doc::doc_dict_mut(model, font_ref).value();
  const auto first = static_cast<std::size_t>(*font.get("FirstChar")->as_integer());
  pdf::Object widths = model.document.resolve(*font.get("Widths"));
  (*widths.as_array_mut())[32 - first] = pdf::Object(std::int64_t{333});
  font.set("Widths", std::move(widths));
  EXPECT_EQ(new_show("BT /F3 10 Tf 100 700 Td (ab) Tj ET", "b a"), "[<62> -333.0 <61>] TJ\n");
}

struct ParagraphCase {
  const char* file;
  std::uint32_t page;
  std::size_t paragraph;
};

class TexParagraphs : public testing::TestWithParam<ParagraphCase> {};

// A paragraph rewrapped with two letters swapped stays in the page's fonts, spaces included,
// and pdftotext reads the new word.
TEST_P(TexParagraphs, RewrapInThePageFonts) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const fs::path input = ts::plain_corpus_copy(GetParam().file, dir.path());
  doc::DocModel model = load_model(ts::read_bytes(input));
  const auto found = detect_paragraphs(model, GetParam().page).value();
  ASSERT_GT(found.size(), GetParam().paragraph);
  const Paragraph& paragraph = found[GetParam().paragraph];
  const std::string text = swapped(paragraph.text).value();
  const auto done = rewrite_paragraph(model, paragraph, text);
  ASSERT_TRUE(done) << done.error().message();
  const fs::path output = saved_in_the_same_fonts(model, input, dir / "rewrapped.pdf");
  // The paragraph's letters, the swapped pair included, in order on the page.
  const std::string page_text = comparable(ts::pdftotext(output, static_cast<int>(GetParam().page) + 1));
  EXPECT_NE(page_text.find(comparable(text)), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Corpus, TexParagraphs,
                         testing::Values(ParagraphCase{"plain/pypdf-crazyones.pdf", 0, 0},
                                         ParagraphCase{"plain/samplefiles-pdflatex-4-pages.pdf", 0, 0},
                                         ParagraphCase{"tables-columns/pdfjs-tracemonkey.pdf", 0, 1}),
                         [](const testing::TestParamInfo<ParagraphCase>& info) {
                           return case_name(info.param.file) + "_" + std::to_string(info.param.paragraph);
                         });

struct SwapCase {
  const char* file;
  std::uint32_t page;
};

class TexSwaps : public testing::TestWithParam<SwapCase> {};

// Letters swapped in runs that hold spaces: the page keeps its fonts (pdffonts lists just what
// it listed), nothing moves outside the runs (two renderers), pdftotext reads the new words
// there, and the listing reads them back in the run's own font.
TEST_P(TexSwaps, KeepThePageFonts) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  constexpr std::size_t kRuns = 6;
  ts::TempDir dir;
  const fs::path input = ts::plain_corpus_copy(GetParam().file, dir.path());
  const std::uint32_t page = GetParam().page;
  doc::DocModel model = load_model(ts::read_bytes(input));
  const auto runs = extract_text_runs(model, page).value();
  struct Target {
    TextRun run;
    std::string text;
  };
  std::vector<Target> targets;
  for (const TextRun& run : runs) {
    if (targets.size() == kRuns) break;
    const std::string trimmed = comparable(run.text);
    if (!run.pieces.front().start_exact || has_replacement(run.text) || !upright(run)) continue;
    if (normalised_spaces(run.text).find(' ') == std::string::npos || trimmed.size() < 6) continue;
    const double reach = drawn_size(run) + 1;
    const bool near = std::any_of(targets.begin(), targets.end(), [&](const Target& t) {
      return run.x0 < t.run.x1 + reach && t.run.x0 < run.x1 + reach && run.y0 < t.run.y1 + reach &&
             t.run.y0 < run.y1 + reach;
    });
    if (near) continue;
    if (auto text = swapped(run.text)) targets.push_back({run, *text});
  }
  ASSERT_FALSE(targets.empty());

  std::vector<Region> regions;
  for (const Target& target : targets) {
    SCOPED_TRACE(target.run.text);
    const auto now = extract_text_runs(model, page).value();
    const TextRun* run = find_run(now, target.run, target.run.text);
    ASSERT_NE(run, nullptr);
    const auto done = replace_run_text(model, *run, target.text);
    ASSERT_TRUE(done) << done.error().message();
    const auto after = extract_text_runs(model, page).value();
    const TextRun* edited = find_run(after, target.run, target.text);
    ASSERT_NE(edited, nullptr) << "the listing does not read the new text back";
    EXPECT_EQ(edited->font, target.run.font);
    std::cout << "[ line end ] " << GetParam().file << " \"" << target.text << "\": " << edited->x1 - target.run.x1
              << " pt\n";
    const double grow = 0.3 * drawn_size(target.run);
    regions.push_back({target.run.x0, target.run.y0, target.run.x1, target.run.y1, grow});
    regions.push_back({edited->x0, edited->y0, edited->x1, edited->y1, grow});
  }
  const fs::path output = saved_in_the_same_fonts(model, input, dir / "swapped.pdf");

  const PageView view = PageView::of(model, page);
  expect_same_pixels(input, output, static_cast<int>(page) + 1, view, regions, 100, dir.path());

  const auto words = pdftotext_words(output, static_cast<int>(page) + 1);
  const auto listed = extract_text_runs(model, page).value();
  for (const Target& target : targets) {
    const TextRun* edited = find_run(listed, target.run, target.text);
    ASSERT_NE(edited, nullptr);
    const RunPlace place(*edited, view);
    std::vector<const Word*> read;
    for (const Word& w : words) {
      if (place.reads(w)) read.push_back(&w);
    }
    const std::string there = left_to_right(
        read, [](const Word& w) { return w.x0; }, [](const Word& w) { return w.text; });
    EXPECT_NE(comparable(there).find(comparable(target.text)), std::string::npos)
        << "pdftotext reads \"" << there << "\" for \"" << target.text << "\"";
    // The words come apart where the run's spaces were.
    std::vector<std::string> tool_words;
    for (const Word* w : read) tool_words.push_back(w->text);
    EXPECT_GE(tool_words.size(), 2u) << there;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, TexSwaps,
                         testing::Values(SwapCase{"plain/pypdf-crazyones.pdf", 0},
                                         SwapCase{"plain/samplefiles-pdflatex-4-pages.pdf", 0},
                                         SwapCase{"plain/samplefiles-pdflatex-4-pages.pdf", 3},
                                         SwapCase{"plain/samplefiles-crazyones-pdfa.pdf", 0},
                                         SwapCase{"tables-columns/pdfjs-tracemonkey.pdf", 0},
                                         SwapCase{"tables-columns/pdfjs-tracemonkey.pdf", 1},
                                         SwapCase{"outline-links/samplefiles-pdflatex-outline.pdf", 1},
                                         SwapCase{"plain/samplefiles-libreoffice-writer.pdf", 0}),
                         [](const testing::TestParamInfo<SwapCase>& info) {
                           return case_name(info.param.file) + "_p" + std::to_string(info.param.page + 1);
                         });

}  // namespace
}  // namespace vellum::textedit
