// Edits of real files, checked by the independent tools: swapped letters in runs change only
// those runs (pdftotext words and boxes, pixels of two renderers, pdffonts, qpdf), and moved
// runs and images land exactly where the offset says (mutool trace).

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "checkers.hpp"
#include "fixture.hpp"
#include "text_helpers.hpp"
#include "vellum/util/text.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/textedit/images.hpp"
#include "vellum/textedit/rewrite.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::textedit {
namespace {

using namespace test;
namespace ts = vellum::testsupport;

// Upper limit of runs tried on one page; refused edits use up places too.
constexpr std::size_t kRunsPerPage = 8;
// Used for the pixel comparison alone; word and mark positions are worked out at 72 dpi, where a
// pixel is a point.
constexpr int kDpi = 100;

// Lets a run's text be compared with pdftotext words joined end to end, which have no white space
// between them.
std::string without_white(const std::string& text) {
  std::vector<char32_t> kept;
  for (char32_t c : code_points(text)) {
    if (!is_white(c)) kept.push_back(c);
  }
  return utf8_of(kept);
}

// The white-space-delimited word of `before` that holds the swapped pair, and that word after.
std::pair<std::string, std::string> swapped_word(const std::string& before, const std::string& after) {
  // Finds the first difference and widens it to white space on both sides. For "a (on) b" and "a
  // (no) b" the texts differ at 3, the word spans 2 to 6, and the result is "(on)" and "(no)".
  // Both texts need the same number of code points, since the positions found in the first also
  // cut the second.
  const std::vector<char32_t> a = code_points(before);
  const std::vector<char32_t> b = code_points(after);
  std::size_t at = 0;
  while (at < a.size() && a[at] == b[at]) ++at;
  std::size_t start = at;
  while (start > 0 && !is_white(a[start - 1])) --start;
  std::size_t end = at;
  while (end < a.size() && !is_white(a[end])) ++end;
  const auto cut = [&](const std::vector<char32_t>& chars) {
    return utf8_of(std::vector<char32_t>(chars.begin() + static_cast<std::ptrdiff_t>(start),
                                         chars.begin() + static_cast<std::ptrdiff_t>(end)));
  };
  return {cut(a), cut(b)};
}

// At 72 dpi the region comes out in the same points, origin top left, as the words of pdftotext.
// Boxes that merely share an edge do not count as touching.
bool touches(const Word& word, const PageView& view, const Region& region) {
  const ts::PixelBox box = view.box(region.x0, region.y0, region.x1, region.y1, region.grow, 72);
  return word.x0 < box.x1 && word.x1 > box.x0 && word.y0 < box.y1 && word.y1 > box.y0;
}

// A coordinate that could not be parsed is NaN, which fails these comparisons, so such a word
// matches nothing and shows up as a failure.
bool same_box(const Word& a, const Word& b) {
  return std::abs(a.x0 - b.x0) <= 0.01 && std::abs(a.y0 - b.y0) <= 0.01 && std::abs(a.x1 - b.x1) <= 0.01 &&
         std::abs(a.y1 - b.y1) <= 0.01;
}

// Within 0.05 of an edge of one of the boxes.
bool on_edge(const std::vector<ts::PixelBox>& boxes, double x, double y) {
  // Measures to the edge lines however far they run, not to the edge segments. That is enough for
  // the caller, which asks about points already found inside a moving box.
  return std::any_of(boxes.begin(), boxes.end(), [&](const ts::PixelBox& b) {
    return std::min({std::abs(x - b.x0), std::abs(x - b.x1), std::abs(y - b.y0), std::abs(y - b.y1)}) < 0.05;
  });
}

// Where a Do draws: an image's unit square, a form's BBox through its Matrix, under the CTM.
std::array<double, 4> drawn_box(const doc::DocModel& model, std::uint32_t page, const PlacedImage& placed) {
  // These defaults are right for an image; a form replaces them with its own BBox and Matrix. If
  // the XObject cannot be looked up, the unit square stands.
  std::array<double, 4> unit{0, 0, 1, 1};
  Matrix form = kIdentity;
  if (auto resources = doc::doc_page_resources(model, page)) {
    const pdf::Dictionary* xobjects = resources->dict_at(model.document, "XObject");
    const pdf::Object* object = xobjects ? xobjects->resolved(model.document, placed.name) : nullptr;
    const pdf::Stream* stream = object ? object->as_stream() : nullptr;
    if (stream && stream->dict.get("Subtype") && stream->dict.get("Subtype")->is_name("Form")) {
      if (const pdf::Array* bbox = stream->dict.array_at(model.document, "BBox"); bbox && bbox->size() == 4) {
        for (int i = 0; i < 4; ++i) unit[i] = operand_or_zero((*bbox)[i]);
      }
      if (const pdf::Array* m = stream->dict.array_at(model.document, "Matrix"); m && m->size() == 6) {
        for (int i = 0; i < 6; ++i) form[i] = operand_or_zero((*m)[i]);
      }
    }
  }
  // The form's Matrix applies first and the placement second; the other order would scale the
  // form's own offset wrongly.
  const Matrix full = multiply(form, placed.matrix);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  // All four corners are needed because a rotation changes which of them is outermost. The matrix
  // 0 100 -50 0 200 300 on the unit square gives x from 150 to 200 and y from 300 to 400.
  for (auto [u, v] : {std::pair{unit[0], unit[1]}, {unit[2], unit[1]}, {unit[0], unit[3]}, {unit[2], unit[3]}}) {
    const double x = full[0] * u + full[2] * v + full[4], y = full[1] * u + full[3] * v + full[5];
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  return {x0, y0, x1, y1};
}

class EditedPages : public ts::CorpusFileTest {
 protected:
  void SetUp() override {
    CorpusFileTest::SetUp();
    // A skip in the base SetUp does not leave this function, so it has to be asked for here,
    // before the input is read.
    if (IsSkipped()) return;
    model_ = test::load_model(input_bytes());
    auto count = doc::doc_page_count(model_);
    // Looks at the first two pages at most. A page count that cannot be read gives 0, and the page
    // loops then do nothing.
    pages_ = count ? std::min<std::uint32_t>(*count, 2) : 0;
  }

  fs::path save(doc::DocModel& model, const std::string& name) {
    auto bytes = doc::doc_save_incremental(model);
    EXPECT_TRUE(bytes) << bytes.error().message();
    const fs::path path = output(name);
    // A failed save is recorded above and an empty file is written, so the caller still gets a
    // path and the later checks fail on it.
    ts::write_bytes(path, bytes ? *bytes : std::vector<std::uint8_t>{});
    return path;
  }

  doc::DocModel model_;
  std::uint32_t pages_ = 0;
};

// Adds nothing but a suite name, so that the tests can be instantiated separately.
class SwappedLetters : public EditedPages {};

// For each page, picks runs that lie apart, edits them one after another, saves, and compares the
// file with the input: first the new listing, then the words away from the edits, the words around
// them, the pixels and the fonts.
TEST_P(SwappedLetters, ChangeOnlyTheirRuns) {
  if (IsSkipped()) return;
  const std::vector<std::string> fonts_before = pdffonts_lines(input());
  for (std::uint32_t page = 0; page < pages_; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    // A fresh model per page, so the file saved for page 2 holds no edits of page 1.
    doc::DocModel model = test::load_model(input_bytes());
    auto runs = extract_text_runs(model, page);
    ASSERT_TRUE(runs) << runs.error().message();
    struct Target {
      TextRun run;
      std::string text;
    };
    std::vector<Target> targets;
    for (const TextRun& run : *runs) {
      if (targets.size() == kRunsPerPage) break;
      // Text with U+FFFD in it cannot be compared with what the tools read, so such runs are
      // passed over.
      if (!run.editable || !run.pieces.front().start_exact || has_replacement(run.text)) continue;
      // Runs apart from each other, so pdftotext's words around each show one edit.
      const double reach = 0.6 * drawn_size(run) + 1;
      // Two runs are near when their widened boxes overlap in both directions. With both drawn at
      // size 10, reach and grow are 7 each, so a gap of 14 in x or in y is enough. That is more
      // than the 0.3 of the size by which the regions below grow.
      const bool near = std::any_of(targets.begin(), targets.end(), [&](const Target& t) {
        const double grow = 0.6 * drawn_size(t.run) + 1;
        return run.x0 < t.run.x1 + reach + grow && t.run.x0 < run.x1 + reach + grow &&
               run.y0 < t.run.y1 + reach + grow && t.run.y0 < run.y1 + reach + grow;
      });
      if (near) continue;
      // A run without two different neighbouring letters gives no text to try and is left out
      // without a message.
      if (auto text = swapped(run.text)) targets.push_back({run, *text});
    }
    std::vector<Region> regions;
    std::vector<Target> edited;
    for (const Target& target : targets) {
      // Lists the runs again before each edit, because the edits already made have changed the
      // content the first listing described. The run is found by its old text and place.
      auto now = extract_text_runs(model, page);
      ASSERT_TRUE(now);
      const TextRun* run = find_run(*now, target.run, target.run.text);
      ASSERT_NE(run, nullptr) << "lost track of " << target.run.text;
      // The edit works on a copy that replaces the model after success, so a refused edit leaves
      // no trace in the saved file. A refusal is printed and does not fail the test.
      doc::DocModel attempt = model;
      if (auto done = replace_run_text(attempt, *run, target.text); !done) {
        std::cout << "[ refused  ] " << relative() << " p" << page + 1 << " \"" << target.run.text
                  << "\": " << done.error().message() << "\n";
        continue;
      }
      model = std::move(attempt);
      edited.push_back(target);
      regions.push_back({target.run.x0, target.run.y0, target.run.x1, target.run.y1, 0.3 * drawn_size(target.run)});
    }
    std::cout << "[ edited   ] " << relative() << " p" << page + 1 << ": " << edited.size() << " of " << targets.size()
              << " runs\n";
    // With every edit refused there is nothing to compare, and the page ends here without a
    // failure.
    if (edited.empty()) continue;

    // The new listing has every swapped text, at the run's place.
    auto after_runs = extract_text_runs(model, page);
    ASSERT_TRUE(after_runs);
    for (const Target& target : edited) {
      const TextRun* run = find_run(*after_runs, target.run, target.text);
      // Prints the runs on the same baseline before the assertion below ends the test, to show
      // what became of the text.
      if (run == nullptr) {
        for (const TextRun& r : *after_runs)
          if (std::abs(r.matrix[5] - target.run.matrix[5]) < 1) std::cout << "  on that line: \"" << r.text << "\"\n";
      }
      ASSERT_NE(run, nullptr) << "the new listing lacks " << target.text;
      // The new text may be wider or narrower than the old, so its box is left out of the
      // comparisons as well as the old one.
      regions.push_back({run->x0, run->y0, run->x1, run->y1, 0.3 * drawn_size(target.run)});
    }
    const fs::path after = save(model, "swapped-p" + std::to_string(page + 1) + ".pdf");
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), after));

    const PageView view = PageView::of(model, page);
    const auto words_before = pdftotext_words(input(), static_cast<int>(page) + 1);
    const auto words_after = pdftotext_words(after, static_cast<int>(page) + 1);
    std::vector<Word> kept_before, kept_after;
    // Keeps the words that touch none of the regions. The same regions are applied to both files,
    // so the two kept lists should hold the same words.
    const auto split = [&](const std::vector<Word>& words, std::vector<Word>& kept) {
      for (const Word& w : words) {
        if (std::none_of(regions.begin(), regions.end(), [&](const Region& r) { return touches(w, view, r); }))
          kept.push_back(w);
      }
    };
    split(words_before, kept_before);
    split(words_after, kept_after);
    // pdftotext may lay words out in another order once the edited run is drawn last: every
    // word away from the edits is matched by place.
    ASSERT_EQ(kept_after.size(), kept_before.size()) << "words away from the edits came or went";
    // A word of the new file can be matched once. Together with the equal counts this pairs the
    // words one to one, so a repeated word cannot hide a lost one.
    std::vector<bool> matched(kept_after.size(), false);
    for (const Word& word : kept_before) {
      bool found = false;
      for (std::size_t i = 0; i < kept_after.size() && !found; ++i) {
        if (!matched[i] && kept_after[i].text == word.text && same_box(kept_after[i], word)) found = matched[i] = true;
      }
      EXPECT_TRUE(found) << "\"" << word.text << "\" at " << word.x0 << ", " << word.y0 << " changed or moved";
    }
    // Around each edited run pdftotext reads the text respelt (the words of neighbouring lines
    // that the grown box reaches read as before).
    for (const Target& target : edited) {
      // The pointer cannot be null here: the same search was asserted above on the same listing.
      const TextRun* now = find_run(*after_runs, target.run, target.text);
      const Region r{std::min(target.run.x0, now->x0), std::min(target.run.y0, now->y0),
                     std::max(target.run.x1, now->x1), std::max(target.run.y1, now->y1), 0.3 * drawn_size(target.run)};
      const auto near = [&](const std::vector<Word>& words) {
        // A multiset keeps repeats and is already sorted, as set_difference needs. With "of the
        // the" before and "hte of the" after, "the" is removed and "hte" added, while the
        // unchanged neighbours cancel out.
        std::multiset<std::string> texts;
        for (const Word& w : words) {
          if (touches(w, view, r)) texts.insert(w.text);
        }
        return texts;
      };
      const std::multiset<std::string> before_words = near(words_before);
      const std::multiset<std::string> after_words = near(words_after);
      std::vector<std::string> removed, added;
      std::set_difference(before_words.begin(), before_words.end(), after_words.begin(), after_words.end(),
                          std::back_inserter(removed));
      std::set_difference(after_words.begin(), after_words.end(), before_words.begin(), before_words.end(),
                          std::back_inserter(added));
      // The swap lies inside one word, so the expected text is the removed words joined, with that
      // word respelt. Searching inside the joined text also works where pdftotext glued the word
      // to a neighbour or cut it up.
      const auto [old_word, new_word] = swapped_word(target.run.text, target.text);
      std::string expected;
      for (const std::string& w : removed) expected += w;
      std::string seen;
      for (const std::string& w : added) seen += w;
      const std::size_t at = expected.find(old_word);
      if (at == std::string::npos && removed.empty() && added.empty()) {
        // Letters pdftotext reads as words of their own: the same words, now in the new order
        // along the run's line.
        std::vector<Word> line;
        const ts::PixelBox box = view.box(now->x0, now->y0, now->x1, now->y1, 0, 72);
        for (const Word& w : words_after) {
          // The middle of the word has to lie within the run's own box, which leaves out words of
          // neighbouring lines that the grown region reaches.
          const double cy = (w.y0 + w.y1) / 2;
          if (touches(w, view, r) && cy >= box.y0 && cy <= box.y1) line.push_back(w);
        }
        // Words are put in order from left to right on the displayed page before they are joined.
        std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
        std::string read;
        for (const Word& w : line) read += w.text;
        EXPECT_NE(read.find(without_white(target.text)), std::string::npos) << "pdftotext reads " << read;
        continue;
      }
      ASSERT_NE(at, std::string::npos) << "pdftotext's words around \"" << target.text << "\" do not show the edit";
      // Everything around the word stays in the expected text, so letters glued to it are still
      // checked.
      expected.replace(at, old_word.size(), new_word);
      // The changed words, compared as letters: pdftotext may cut them apart differently.
      std::string sorted_expected = expected, sorted_seen = seen;
      // Swapping letters keeps the same bytes, so the sorted strings agree however the words were
      // cut. Sorting loses the order, which is why the next check looks for the new spelling as
      // one piece.
      std::sort(sorted_expected.begin(), sorted_expected.end());
      std::sort(sorted_seen.begin(), sorted_seen.end());
      EXPECT_EQ(sorted_seen, sorted_expected) << "pdftotext around \"" << target.text << "\"";
      EXPECT_NE(seen.find(new_word), std::string::npos) << "pdftotext reads " << new_word;
    }

    // The regions hold the old and new box of each edited run, so a pixel changed anywhere else on
    // the page fails.
    expect_same_pixels(input(), after, static_cast<int>(page) + 1, view, regions, kDpi, dir().path());

    // Every font as before; a standard face only where a run's own font could not show the text.
    std::vector<std::string> fonts_after = pdffonts_lines(after);
    for (const std::string& line : fonts_before) {
      // Each line found is taken out of the list, so equal lines are counted one by one and what
      // remains was added by the edits.
      const auto found = std::find(fonts_after.begin(), fonts_after.end(), line);
      EXPECT_NE(found, fonts_after.end()) << "pdffonts lost: " << line;
      if (found != fonts_after.end()) fonts_after.erase(found);
    }
    for (const std::string& line : fonts_after) {
      // pdffonts prints the name first, so a subset-tagged name would not pass as the standard
      // face.
      EXPECT_TRUE(line.starts_with("Helvetica")) << "pdffonts gained: " << line;
      std::cout << "[ standard ] " << relative() << " p" << page + 1 << ": " << line << "\n";
    }
  }
}

// Each page's runs and images moved by (15, -10): their glyphs or image matrix shift by exactly
// that; nothing else moves.
class MovedObjects : public EditedPages {};

// Moves up to four runs and the page's first image, then pairs the marks mutool draws before and
// after. Marks that lay in a moved box must turn up shifted, the others where they were.
TEST_P(MovedObjects, ShiftExactlyByTheOffset) {
  if (IsSkipped()) return;
  constexpr double dx = 15, dy = -10;
  for (std::uint32_t page = 0; page < pages_; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    doc::DocModel model = test::load_model(input_bytes());
    const PageView view = PageView::of(model, page);
    const auto a = view.to_display(0, 0);
    const auto b = view.to_display(dx, dy);
    // Subtracting two mapped points cancels the page box's origin and leaves the offset as
    // displayed. Without rotation (15, -10) becomes (15, 10), since y runs down there; on a page
    // rotated by 90 it becomes (-10, 15).
    const double sx = b[0] - a[0], sy = b[1] - a[1];

    auto runs = extract_text_runs(model, page);
    ASSERT_TRUE(runs);
    std::vector<Region> moved_regions;
    std::size_t moved = 0;
    // Moving a run appends it: the runs still to move keep their indices below it.
    for (std::size_t i = runs->size(); i-- > 0 && moved < 4;) {
      const TextRun& run = (*runs)[i];
      if (has_replacement(run.text)) continue;
      auto now = extract_text_runs(model, page);
      ASSERT_TRUE(now);
      const TextRun* current = find_run(*now, run, run.text);
      if (current == nullptr) continue;
      // As with the swapped letters, the move is tried on a copy, so a refused one leaves the
      // model as it was.
      doc::DocModel attempt = model;
      if (auto done = move_run_by_offset(attempt, *current, dx, dy); !done) {
        std::cout << "[ refused  ] " << relative() << " p" << page + 1 << " move \"" << run.text
                  << "\": " << done.error().message() << "\n";
        continue;
      }
      model = std::move(attempt);
      // Records the box before the move, because it is used below to pick marks of the unedited
      // file.
      moved_regions.push_back({run.x0, run.y0, run.x1, run.y1, 0.3 * drawn_size(run)});
      ++moved;
    }
    // The content is read after the text moves, so the placement describes the content that the
    // image move will change.
    auto content = doc::doc_page_content(model, page);
    ASSERT_TRUE(content);
    auto placements = collect_image_placements(*content, page);
    ASSERT_TRUE(placements);
    std::vector<PlacedImage> images_moved;
    if (!placements->empty()) {
      const PlacedImage first = placements->front();
      // Unlike a text move, a refused image move fails the test.
      ASSERT_TRUE(move_image_placement(model, first, dx, dy));
      images_moved.push_back(first);
    }
    if (moved == 0 && images_moved.empty()) continue;
    const fs::path after = save(model, "moved-p" + std::to_string(page + 1) + ".pdf");
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), after));

    const auto before_marks = mutool_marks(input(), static_cast<int>(page) + 1);
    const auto after_marks = mutool_marks(after, static_cast<int>(page) + 1);
    // Where things were before that must move: the moved runs' boxes and the moved draw's box,
    // on the displayed page.
    std::vector<ts::PixelBox> moving;
    // The 0.01 margin lets a glyph whose origin lies exactly on the edge of its run count as
    // inside.
    for (const Region& r : moved_regions) moving.push_back(view.box(r.x0, r.y0, r.x1, r.y1, 0.01, 72));
    for (const PlacedImage& image : images_moved) {
      // The placement was copied before the image moved, so this gives the old box; the edited
      // model serves to look up the XObject.
      const auto box = drawn_box(model, page, image);
      moving.push_back(view.box(box[0], box[1], box[2], box[3], 0.01, 72));
    }
    const auto in_moving = [&](double x, double y) {
      return std::any_of(moving.begin(), moving.end(),
                         [&](const ts::PixelBox& b) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; });
    };
    ASSERT_EQ(after_marks.size(), before_marks.size()) << "mutool trace shows marks come or go";
    std::vector<bool> used(after_marks.size(), false);
    std::size_t shifted = 0;
    for (const Mark& m : before_marks) {
      // An image's centre tells whether it was drawn by the moved XObject.
      double cx = m.x, cy = m.y;
      if (m.what == "image") {
        // The mark's place is one corner of the image, and half of both side vectors leads to the
        // centre. A matrix 100 0 0 -50 at (200, 300) has its centre at (250, 275).
        cx = m.x + (m.linear[0] + m.linear[2]) / 2;
        cy = m.y + (m.linear[1] + m.linear[3]) / 2;
      }
      const bool moves = in_moving(cx, cy);
      const double ex = m.x + (moves ? sx : 0), ey = m.y + (moves ? sy : 0);
      // Looks for an unused mark of the same kind at the place, with the same matrix within 0.01,
      // and claims it. Claiming stops two equal glyphs from being matched to one. Glyph marks
      // carry a zero matrix, so for them the place decides.
      const auto match = [&](double x, double y) {
        for (std::size_t i = 0; i < after_marks.size(); ++i) {
          const Mark& n = after_marks[i];
          if (used[i] || n.what != m.what || std::abs(n.x - x) > 0.01 || std::abs(n.y - y) > 0.01) continue;
          bool same_linear = true;
          for (int k = 0; k < 4; ++k) same_linear = same_linear && std::abs(n.linear[k] - m.linear[k]) <= 0.01;
          if (same_linear) {
            used[i] = true;
            return true;
          }
        }
        return false;
      };
      bool found = match(ex, ey);
      // A glyph starting right where a moved run ends belongs to the run after it.
      if (!found && moves && m.what != "image" && on_edge(moving, m.x, m.y)) found = match(m.x, m.y);
      // Counts the matched marks from moved boxes. Without this, a page where no mark fell into
      // those boxes could pass with everything unmoved.
      shifted += moves && found;
      EXPECT_TRUE(found) << m.what << " at " << m.x << ", " << m.y
                         << (moves ? " did not move by the offset" : " moved");
    }
    EXPECT_GT(shifted, 0u) << "nothing moved";
  }
}

// Both suites take their files from this one list.
std::vector<std::string> swap_files() { return ts::corpus_params({"plain", "tables-columns"}); }

INSTANTIATE_TEST_SUITE_P(Corpus, SwappedLetters, testing::ValuesIn(swap_files()), ts::corpus_param_name);
INSTANTIATE_TEST_SUITE_P(Corpus, MovedObjects, testing::ValuesIn(swap_files()), ts::corpus_param_name);

}  // namespace
}  // namespace vellum::textedit
