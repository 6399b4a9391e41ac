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
      const std::string there =
          left_to_right(read, [](const Word& w) { return w.x0; }, [](const Word& w) { return w.text; });
      const std::string ours = comparable(run.text);
      const std::string theirs = comparable(there);
      if (upright(run)) {
        EXPECT_NE(theirs.find(ours), std::string::npos) << "run \"" << run.text << "\", pdftotext there \"" << there << "\"";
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
      const std::string ours = comparable(
          left_to_right(over, [](const TextRun& r) { return r.x0; }, [](const TextRun& r) { return r.text; }));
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
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           std::string name = info.param.file;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vellum::textedit
