// Paragraph detection, run-styled encoding, rewriting and the room check, on small pages of
// Helvetica lines.

#include "vellum/textedit/paragraph.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "text_helpers.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::textedit {
namespace {

using test::page_content;
using test::page_model;
namespace ts = vellum::testsupport;

constexpr const char* kFull = "lorem ipsum dolor sit amet";

struct Line {
  std::string text;
  double x = 72;
  double y = 700;
  const char* font = "F1";
  double size = 10;
};

std::string line_ops(const Line& line) {
  return "BT /" + std::string(line.font) + " " + util::format_real(static_cast<float>(line.size)) + " Tf 1 0 0 1 " +
         util::format_real(static_cast<float>(line.x)) + " " + util::format_real(static_cast<float>(line.y)) + " Tm (" +
         line.text + ") Tj ET\n";
}

// Lines from y downwards at the given pitch.
std::vector<Line> block(std::vector<std::string> texts, double x = 72, double y = 700, double pitch = 12) {
  std::vector<Line> lines;
  for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back({texts[i], x, y - pitch * static_cast<double>(i)});
  return lines;
}

std::string content_of(const std::vector<Line>& lines, const std::string& extra = "") {
  std::string content;
  for (const Line& line : lines) content += line_ops(line);
  return content + extra;
}

std::vector<Paragraph> paragraphs_of(const std::string& content) {
  const doc::DocModel model = page_model(content);
  auto found = detect_paragraphs(model, 0);
  EXPECT_TRUE(found) << found.error().message();
  return found ? *found : std::vector<Paragraph>{};
}

std::vector<std::string> texts_of(const std::vector<Paragraph>& paragraphs) {
  std::vector<std::string> out;
  for (const Paragraph& p : paragraphs) out.push_back(p.text);
  return out;
}

std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

TEST(Paragraphs, WhichLinesFormParagraphs) {
  const std::string full = kFull;
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<std::string> expected;
  };
  auto indented = block({full, full + " dolor", "end"});
  indented[0].x += 2;
  auto pitch_change = block({full, full, full, "end"});
  pitch_change[2].y -= 1;
  pitch_change[3].y -= 1;
  auto other_size = block({full, full, "end"});
  other_size[1].size = 11;
  auto rotated = block({full, "end"});
  const Case cases[] = {
      {"one line", block({full}), {}},
      {"three lines", block({full, full, "end"}), {joined({full, full, "end"})}},
      {"an indented first line belongs to the paragraph", indented, {joined({full, full + " dolor", "end"})}},
      {"a short line ends the paragraph",
       block({full, "short", full, "end"}),
       {joined({full, "short"}), joined({full, "end"})}},
      {"a pitch change ends it", pitch_change, {joined({full, full}), joined({full, "end"})}},
      {"a line of another size belongs to none", other_size, {}},
      {"too wide a pitch", block({full, "end"}, 72, 700, 21), {}},
      {"too narrow a pitch", block({full, "end"}, 72, 700, 5), {}},
      {"hyphen seam", block({"lorem ipsum dolor sit exam-", "ple"}), {"lorem ipsum dolor sit exam-ple"}},
      {"a digit is no letter",
       block({"lorem ipsum dolor sit amet pre-", "2024"}),
       {"lorem ipsum dolor sit amet pre- 2024"}},
      {"soft hyphen", block({"lorem ipsum dolor sit exam\xAD", "ple"}), {"lorem ipsum dolor sit example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts_of(paragraphs_of(content_of(c.lines))), c.expected);
  }
}

TEST(Paragraphs, ColumnsAndThingsBetween) {
  const std::string full = kFull;
  // Two columns: the list alternates by the height of each paragraph's first line.
  std::vector<Line> lines = block({full, "left"}, 72, 700);
  for (Line l : block({full, "right"}, 320, 706)) lines.push_back(l);
  for (Line l : block({full, "low"}, 72, 640)) lines.push_back(l);
  EXPECT_EQ(texts_of(paragraphs_of(content_of(lines))),
            (std::vector<std::string>{joined({full, "right"}), joined({full, "left"}), joined({full, "low"})}));
  // A caption between two lines (overlapping them) stops the chain.
  std::vector<Line> caption = block({full, full, "end"});
  caption.push_back({"caption", 100, 694, "F1", 4});
  EXPECT_EQ(texts_of(paragraphs_of(content_of(caption))), std::vector<std::string>{joined({full, "end"})});
  // Rotated text is never part of a paragraph.
  EXPECT_TRUE(
      paragraphs_of("BT /F1 10 Tf 0 1 -1 0 100 100 Tm (" + full + ") Tj 0 1 -1 0 112 100 Tm (end) Tj ET").empty());
}

TEST(Paragraphs, MeasuresAndPieces) {
  const std::string full = kFull;
  // A bold run inside the first line: its own piece; the inserted spaces belong to the run before.
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 72 700 Tm (lorem ipsum) Tj /F2 10 Tf ( dolor) Tj /F1 10 Tf "
      "( sit amet) Tj ET\n" +
      line_ops({full, 72, 688}) + line_ops({"end", 72, 676});
  const auto found = paragraphs_of(content);
  ASSERT_EQ(found.size(), 1u);
  const Paragraph& p = found[0];
  EXPECT_EQ(p.text, joined({full, full, "end"}));
  EXPECT_EQ(p.line_count, 3u);
  EXPECT_DOUBLE_EQ(p.leading, 12);
  EXPECT_DOUBLE_EQ(p.left, 72);
  EXPECT_DOUBLE_EQ(p.first_baseline, 700);
  EXPECT_DOUBLE_EQ(p.font_size, 10);
  EXPECT_EQ(p.run_indices, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  ASSERT_EQ(p.pieces.size(), 5u);
  EXPECT_EQ(p.pieces[0].text, "lorem ipsum");
  EXPECT_EQ(p.pieces[1].text, " dolor");
  EXPECT_EQ(p.pieces[2].text, " sit amet ");  // the space between the lines goes with the run before
  EXPECT_EQ(p.run_first_ops.size(), p.run_indices.size());
  EXPECT_DOUBLE_EQ(p.bbox[1], 676 - 2.5);
  EXPECT_DOUBLE_EQ(p.bbox[3], 710);
  // The wrap width stays below the narrowest break: "lorem ipsum ... amet" + space + "end".
  EXPECT_GE(p.width, p.bbox[2] - p.bbox[0] - 1e-9);
}

TEST(Paragraphs, AFirstLineStartingElsewhereBelongsToTheParagraph) {
  const std::string full = kFull;
  const std::string longer = full + " dolor";
  const std::string first = full + " sit";
  // Hanging out to the left: the first line at 72, the rest at 90, ending before their edge.
  std::vector<Line> hanging = block({first, full, "end"}, 90);
  hanging[0].x = 72;
  auto found = paragraphs_of(content_of(hanging));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, joined({first, full, "end"}));
  EXPECT_EQ(found[0].line_count, 3u);
  EXPECT_DOUBLE_EQ(found[0].first_left, 72);
  EXPECT_DOUBLE_EQ(found[0].left, 90);
  EXPECT_DOUBLE_EQ(found[0].bbox[0], 72);
  // Every line fits the wrap width from the left edge of the lines after the first.
  EXPECT_GE(found[0].left + found[0].width, found[0].bbox[2] - 1e-9);
  // Indented: the first line at 90, the rest at 72.
  std::vector<Line> indented = block({full, longer, "end"});
  indented[0].x = 90;
  found = paragraphs_of(content_of(indented));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, joined({full, longer, "end"}));
  EXPECT_DOUBLE_EQ(found[0].first_left, 90);
  EXPECT_DOUBLE_EQ(found[0].left, 72);
  EXPECT_DOUBLE_EQ(found[0].bbox[0], 72);
  // A plain paragraph's first line starts where the rest do.
  found = paragraphs_of(content_of(block({full, full, "end"})));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_DOUBLE_EQ(found[0].first_left, found[0].left);

  // Two lines are not enough to tell; a first line reaching past the others' column, a short
  // line above, a line far off to the side and one that ends before the next starts stay out.
  std::vector<Line> two = block({first, "end"}, 90);
  two[0].x = 72;
  EXPECT_TRUE(paragraphs_of(content_of(two)).empty());
  std::vector<Line> past = block({longer, full, "end"}, 90);
  past[0].x = 72;
  EXPECT_EQ(texts_of(paragraphs_of(content_of(past))), std::vector<std::string>{joined({full, "end"})});
  std::vector<Line> heading = block({"Heading", full, full, "end"});
  heading[0].x = 90;
  EXPECT_EQ(texts_of(paragraphs_of(content_of(heading))), std::vector<std::string>{joined({full, full, "end"})});
  std::vector<Line> far = block({full, full, full, "end"});
  far[0].x = 300;
  EXPECT_EQ(texts_of(paragraphs_of(content_of(far))), std::vector<std::string>{joined({full, full, "end"})});
  std::vector<Line> before = block({"lorem ipsum", full, full, "end"}, 140);
  before[0].x = 72;
  EXPECT_EQ(texts_of(paragraphs_of(content_of(before))), std::vector<std::string>{joined({full, full, "end"})});
}

TEST(Paragraphs, UneditableOrInexactRunsAreNotListed) {
  const std::string full = kFull;
  // The first line's text after a run of unknown width: its start is a guess.
  const std::string guessed = "BT /F9 10 Tf 1 0 0 1 72 700 Tm (x) Tj /F1 10 Tf (" + full + ") Tj ET\n" +
                              line_ops({full, 72, 688}) + line_ops({"end", 72, 676});
  EXPECT_EQ(texts_of(paragraphs_of(guessed)), std::vector<std::string>{joined({full, "end"})});
}

TEST(RunStyled, EncodingAndMeasuring) {
  const doc::DocModel model =
      page_model("BT /F1 10 Tf 2 Tw 1 Tc (a b) Tj ET BT /F9 10 Tf 0 Tw 0 Tc 50 Tz 2 0 0 2 0 0 Tm (x) Tj ET");
  auto runs = extract_text_runs(model, 0).value();
  const StyleMap styles = run_styles(runs, page_font_map(model, 0));
  ASSERT_EQ(styles.size(), 2u);
  // a, space, b: W × 10 + 1 × 2 + 3 × 1.
  const double w = (556 + 278 + 556) / 1000.0;
  auto piece = paragraph_encode_text(styles[0], 0, "a b");
  ASSERT_TRUE(piece && *piece);
  ASSERT_EQ((*piece)->size(), 1u);
  EXPECT_NEAR((*piece)->front().width, w * 10 + 2 + 3, 1e-9);
  EXPECT_FALSE((*piece)->front().standard_font);
  // A font the page does not have: ASCII encodes but cannot be measured; a euro goes to the face.
  auto unmeasured = paragraph_encode_text(styles[1], 1, "x");
  ASSERT_TRUE(unmeasured);
  EXPECT_FALSE(*unmeasured);
  const CharEntry x[] = {{U'x', 1}};
  EXPECT_EQ(encode_pieces(x, styles).error().kind, EditTextError::Kind::RunMoved);
  auto euro = paragraph_encode_text(styles[1], 1, "\u20AC");
  ASSERT_TRUE(euro && *euro);
  ASSERT_EQ((*euro)->size(), 1u);
  EXPECT_EQ((*euro)->front().standard_font, "Helvetica");
  // Scale 50 and matrix a = 2 cancel out.
  EXPECT_NEAR((*euro)->front().width, 0.556 * 10, 1e-9);
  // Stretches by run: a b c d of runs 3 3 5 3 give three pieces (styles for 3 and 5 are missing).
  StyleMap many(6, styles[0]);
  const CharEntry seq[] = {{U'a', 3}, {U'b', 3}, {U'c', 5}, {U'd', 3}};
  auto pieces = encode_pieces(seq, many);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 3u);
  EXPECT_EQ((*pieces)[0].codes, "ab");
  EXPECT_EQ((*pieces)[1].run_index, 5u);
  EXPECT_EQ(measure_pieces(many, {}), 0.0);
  const CharEntry beyond[] = {{U'a', 9}};
  EXPECT_FALSE(measure_pieces(many, beyond));
}

TEST(Rewrite, TokensAndCarriedRuns) {
  const auto chars = code_points("ab  c1,d");
  EXPECT_EQ(word_tokens(chars),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 4}, {4, 6}, {6, 7}, {7, 8}}));
  const auto entries = [](std::string_view text, std::initializer_list<std::size_t> runs) {
    std::vector<CharEntry> out;
    auto it = runs.begin();
    for (char32_t c : code_points(text)) out.push_back({c, *it++});
    return out;
  };
  const auto runs_of = [](const std::vector<CharEntry>& e) {
    std::vector<std::size_t> out;
    for (const auto& c : e) out.push_back(c.run);
    return out;
  };
  // "a BB c" with BB bold (run 1): a replaced word keeps the replaced word's style.
  const auto old_chars = entries("a BB c", {0, 0, 1, 1, 0, 0});
  EXPECT_EQ(runs_of(carry_run_indices(old_chars, code_points("a XYZ c"), 0)),
            (std::vector<std::size_t>{0, 0, 1, 1, 1, 0, 0}));
  // New words after the end take the last character's style; at the start, the first's.
  const auto tail = entries("a BB", {0, 0, 1, 1});
  EXPECT_EQ(runs_of(carry_run_indices(tail, code_points("a BB new"), 0)),
            (std::vector<std::size_t>{0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(runs_of(carry_run_indices(old_chars, code_points("new a BB c"), 7)),
            (std::vector<std::size_t>{0, 0, 0, 0, 0, 0, 1, 1, 0, 0}));
  // No old text: the default run.
  EXPECT_EQ(runs_of(carry_run_indices({}, code_points("x"), 4)), (std::vector<std::size_t>{4}));
}

class RewriteFixture : public testing::Test {
 protected:
  doc::DocModel model_;
  std::vector<Paragraph> found_;

  void load(const std::string& content) {
    model_ = page_model(content);
    found_ = detect_paragraphs(model_, 0).value();
  }
  std::vector<TextRun> runs() { return extract_text_runs(model_, 0).value(); }
};

TEST_F(RewriteFixture, UnchangedTextIsWrittenAnewAtExactPitch) {
  const std::string full = kFull;
  load(content_of(block({full, full, "end"})));
  ASSERT_EQ(found_.size(), 1u);
  auto result = rewrite_paragraph(model_, found_[0], found_[0].text);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->new_line_count, 3u);
  EXPECT_EQ(result->shift, 0);
  const auto after = runs();
  std::vector<double> baselines;
  for (const TextRun& r : after) {
    EXPECT_DOUBLE_EQ(r.matrix[4] >= 72 ? 0 : 1, 0);
    if (baselines.empty() || baselines.back() != r.matrix[5]) baselines.push_back(r.matrix[5]);
  }
  EXPECT_EQ(baselines, (std::vector<double>{700, 688, 676}));
  auto again = detect_paragraphs(model_, 0).value();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, found_[0].text);
}

TEST_F(RewriteFixture, NewLinesAreReadWhereTheParagraphStood) {
  const std::string full = kFull;
  // The paragraph drawn through a CTM, a heading after it in the content, a title before it.
  load("BT /F1 10 Tf 1 0 0 1 72 760 Tm (Title) Tj ET q 2 0 0 2 -36 -350 cm BT /F1 5 Tf 1 0 0 1 54 525 Tm (" + full +
       ") Tj 1 0 0 1 54 519 Tm (end) Tj ET Q BT /F1 10 Tf 1 0 0 1 72 600 Tm (Heading) Tj ET");
  std::vector<std::string> before;
  for (const TextRun& r : runs()) before.push_back(r.text);
  ASSERT_EQ(before, (std::vector<std::string>{"Title", full, "end", "Heading"}));
  const auto paragraph =
      std::find_if(found_.begin(), found_.end(), [](const Paragraph& p) { return p.line_count == 2; });
  ASSERT_NE(paragraph, found_.end());
  const auto old_runs = runs();
  ASSERT_TRUE(rewrite_paragraph(model_, *paragraph, paragraph->text));
  const auto after = runs();
  std::vector<std::string> read;
  for (const TextRun& r : after) read.push_back(r.text);
  EXPECT_EQ(read, before) << page_content(model_);
  // In the same place on the page as before.
  ASSERT_EQ(after.size(), old_runs.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(after[i].x0, old_runs[i].x0, 1e-6) << after[i].text;
    EXPECT_NEAR(after[i].y0, old_runs[i].y0, 1e-6) << after[i].text;
    EXPECT_NEAR(drawn_size(after[i]), drawn_size(old_runs[i]), 1e-6) << after[i].text;
  }
}

TEST_F(RewriteFixture, AFirstLineStartingElsewhereKeepsItsPlace) {
  const std::string full = kFull;
  const std::string first = full + " sit";
  std::vector<Line> hanging = block({first, full, "end"}, 90);
  hanging[0].x = 72;
  load(content_of(hanging));
  ASSERT_EQ(found_.size(), 1u);
  const Paragraph before = found_[0];
  // The same text comes back line for line where it stood.
  ASSERT_TRUE(rewrite_paragraph(model_, before, before.text));
  std::vector<std::pair<double, double>> starts;
  for (const TextRun& r : runs()) starts.emplace_back(r.x0, r.matrix[5]);
  EXPECT_EQ(starts, (std::vector<std::pair<double, double>>{{72, 700}, {90, 688}, {90, 676}}));
  auto again = detect_paragraphs(model_, 0).value();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, before.text);
  EXPECT_DOUBLE_EQ(again[0].first_left, 72);
  EXPECT_DOUBLE_EQ(again[0].left, 90);
  // Longer text: the first line, from its own start, reaches the right edge the rest share.
  load(content_of(hanging));
  const std::string text = before.text + " " + full;
  auto result = rewrite_paragraph(model_, found_[0], text);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->new_line_count, 4u);
  const double right = before.left + before.width;
  std::vector<std::pair<double, std::string>> lines;  // start and text of each baseline
  double baseline = 0;
  for (const TextRun& r : runs()) {
    EXPECT_LE(r.x1, right + 0.02) << r.text;
    if (lines.empty() || r.matrix[5] != baseline) {
      lines.emplace_back(r.x0, r.text);
    } else {
      lines.back().second += r.text;
    }
    baseline = r.matrix[5];
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (std::pair<double, std::string>{72, first}));
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_DOUBLE_EQ(lines[i].first, 90) << i;
}

TEST_F(RewriteFixture, LineBreaksSpacesAndLongWords) {
  const std::string full = kFull;
  struct Case {
    std::string text;
    std::size_t lines;
  };
  const Case cases[] = {
      {"a\r\nb\rc\nd", 4},
      {"a\n\nb", 3},  // an empty line keeps its place
      {"a\n", 1},     // a trailing line feed adds no line
      {"  a  b  ", 1},
      {std::string(200, 'm'), 0},  // broken between characters: counted below
      {"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    load(content_of(block({full, full, "end"}, 72, 700, 12)));
    ASSERT_EQ(found_.size(), 1u);
    // Room below is plenty: nothing else is on the page.
    auto result = rewrite_paragraph(model_, found_[0], c.text);
    ASSERT_TRUE(result) << result.error().message();
    if (c.lines) {
      EXPECT_EQ(result->new_line_count, c.lines);
    } else {
      // m is 833/1000 at 10 pt: a line of width w holds floor(w / 8.33) of them.
      const std::size_t per_line = static_cast<std::size_t>((found_[0].width + 0.01) / 8.33);
      EXPECT_EQ(result->new_line_count, (200 + per_line - 1) / per_line);
    }
  }
  // Empty text removes the runs and writes an empty block where the paragraph began.
  load(content_of(block({full, "end"})));
  ASSERT_TRUE(rewrite_paragraph(model_, found_[0], ""));
  EXPECT_TRUE(runs().empty());
  const std::string content = page_content(model_);
  EXPECT_TRUE(content.starts_with("q\n")) << content;
  EXPECT_NE(content.find("q\nBT\nET\nQ\nQ\nBT\n"), std::string::npos) << content;
}

TEST_F(RewriteFixture, MixedWordSpacingIsDropped) {
  const std::string full = kFull;
  load("BT /F1 10 Tf 0.5 Tw 1 0 0 1 72 700 Tm (" + full + ") Tj 0.7 Tw 1 0 0 1 72 688 Tm (end) Tj ET");
  ASSERT_EQ(found_.size(), 1u);
  ASSERT_TRUE(rewrite_paragraph(model_, found_[0], found_[0].text));
  // The new lines' text object, drawn where the old one began from a state without word spacing.
  const auto new_lines = [](const std::string& content) {
    const std::size_t from = content.find("\nq\nBT\n");
    EXPECT_NE(from, std::string::npos) << content;
    return content.substr(from, content.find("\nET\nQ\n", from) - from);
  };
  const std::string content = page_content(model_);
  EXPECT_TRUE(content.starts_with("q\n0 Tc\n0 Tw\n")) << content;
  EXPECT_EQ(new_lines(content).find("Tw"), std::string::npos) << content;
  load("BT /F1 10 Tf 0.5 Tw 1 0 0 1 72 700 Tm (" + full + ") Tj 1 0 0 1 72 688 Tm (end) Tj ET");
  ASSERT_TRUE(rewrite_paragraph(model_, found_[0], found_[0].text));
  const std::string shared = page_content(model_);
  EXPECT_NE(new_lines(shared).find("0.5 Tw"), std::string::npos) << shared;
}

TEST_F(RewriteFixture, GrowingMovesTheTextBelowOrIsRefused) {
  const std::string full = kFull;
  const std::string paragraph = content_of(block({full, full, "end"}));
  const std::string below = line_ops({"below", 72, 650});
  load(paragraph + below);
  ASSERT_EQ(found_.size(), 1u);
  const std::string longer = found_[0].text + " " + full;
  auto grown = rewrite_paragraph(model_, found_[0], longer);
  ASSERT_TRUE(grown) << grown.error().message();
  EXPECT_EQ(grown->new_line_count, 4u);
  EXPECT_DOUBLE_EQ(grown->shift, 12);
  bool found_below = false;
  for (const TextRun& r : runs()) {
    if (r.text == "below") {
      EXPECT_DOUBLE_EQ(r.matrix[5], 638);
      found_below = true;
    }
  }
  EXPECT_TRUE(found_below);

  // A rule right below the paragraph blocks it; one that reaches only 0.25 pt in does not.
  load(paragraph + "72 664 300 1 re f");
  auto refused = rewrite_paragraph(model_, found_[0], longer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "the paragraph would grow into the text or drawing below it, and there is no room on this page to move "
            "that down. Shorten it, or make room below it first");
  const std::string unchanged = page_content(model_);
  EXPECT_EQ(unchanged, page_content(page_model(paragraph + "72 664 300 1 re f")));
  // The grown area reaches 676 - 12 - 2.5 = 661.5: a rule up to 661.75 touches within a quarter point.
  load(paragraph + "72 660 300 1.75 re f");
  EXPECT_TRUE(rewrite_paragraph(model_, found_[0], longer));

  // Shrinking leaves the text below where it was.
  load(paragraph + below);
  auto shrunk = rewrite_paragraph(model_, found_[0], "short");
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->shift, 0);
  for (const TextRun& r : runs()) {
    if (r.text == "below") {
      EXPECT_DOUBLE_EQ(r.matrix[5], 650);
    }
  }
}

TEST_F(RewriteFixture, EuroAloneSwitchesToTheFace) {
  // F5 is Times-Roman in StandardEncoding: it has no euro.
  model_ = test::load_model(
      test::page_pdf_with_fonts(content_of({{std::string(kFull), 72, 700, "F5"}, {"end", 72, 688, "F5"}}),
                                "/F5 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
  found_ = detect_paragraphs(model_, 0).value();
  ASSERT_EQ(found_.size(), 1u);
  ASSERT_TRUE(rewrite_paragraph(model_, found_[0], "lorem \u20AC5 dolor sit amet end"));
  const FontMap fonts = page_font_map(model_, 0);
  ASSERT_TRUE(fonts.contains("VCXHelv"));
  EXPECT_EQ(fonts.at("VCXHelv").base_font, "Helvetica");
  std::vector<std::string> faces;
  for (const TextRun& r : runs()) faces.push_back(r.font + ":" + r.text);
  EXPECT_EQ(faces, (std::vector<std::string>{"F5:lorem ", "VCXHelv:\u20AC", "F5:5 dolor sit amet", "F5:end"}));
}

TEST_F(RewriteFixture, StaleParagraphsAreRefused) {
  load(content_of(block({kFull, "end"})));
  Paragraph stale = found_[0];
  stale.run_first_ops[0] += 1;
  EXPECT_EQ(rewrite_paragraph(model_, stale, "x").error().kind, EditTextError::Kind::RunMoved);
  stale = found_[0];
  stale.run_indices[1] = 40;
  EXPECT_EQ(rewrite_paragraph(model_, stale, "x").error().kind, EditTextError::Kind::RunMoved);
}

TEST(Room, ObstaclesAndLimits) {
  // placement_blocked: a quarter point of overlap is allowed on either axis.
  const Box area{0, 0, 10, 10};
  const Box touching[] = {{9.75, 0, 20, 10}};
  const Box overlapping[] = {{9.7, 0, 20, 10}};
  EXPECT_FALSE(placement_blocked(std::span(&area, 1), -100, touching));
  EXPECT_TRUE(placement_blocked(std::span(&area, 1), -100, overlapping));
  EXPECT_TRUE(placement_blocked(std::span(&area, 1), 0.3, {}));
  EXPECT_FALSE(placement_blocked(std::span(&area, 1), 0.25, {}));
  EXPECT_FALSE(placement_blocked({}, 1000, overlapping));
  // drawing_boxes: filled and stroked paths; a clip ended by n gives none.
  const std::string drawing = "q 2 0 0 2 0 0 cm 1 1 m 2 3 l S Q 0 0 5 5 re W n 10 10 m 20 30 40 50 60 5 c f";
  const auto boxes = drawing_boxes(std::vector<std::uint8_t>(drawing.begin(), drawing.end()));
  EXPECT_EQ(boxes, (std::vector<Box>{{2, 2, 4, 6}, {10, 5, 60, 50}}));
  EXPECT_TRUE(drawing_boxes(std::vector<std::uint8_t>{'('}).empty());
  // annotation_rects: four numbers, normalised; other shapes skipped.
  const doc::DocModel model = test::load_model(test::page_pdf("", "",
                                                              {{20, "<< /Type /Annot /Rect [100 200 50 150] >>"},
                                                               {21, "<< /Type /Annot /Rect [1 2 3] >>"},
                                                               {22, "<< /Type /Annot /Rect 5 >>"},
                                                               {23, "<< /Type /Annot /Rect [1 2 3 4 5] >>"}},
                                                              "/Annots [20 0 R 21 0 R 22 0 R 23 0 R]"));
  EXPECT_EQ(annotation_rects(model, 0), (std::vector<Box>{{50, 150, 100, 200}}));
  EXPECT_EQ(lowest_text_bottom({}), std::numeric_limits<double>::infinity());
}

TEST_F(RewriteFixture, RoomBelowChainsNearbyRunsOnly) {
  const std::string full = kFull;
  // Below the paragraph: a close run, then one far below the chain, then one in another column.
  load(content_of(block({full, full, "end"})) + line_ops({"near", 72, 650}) + line_ops({"far", 72, 560}) +
       line_ops({"aside", 400, 640}));
  ASSERT_EQ(found_.size(), 1u);
  auto all = runs();
  auto room = room_below(model_, 0, all, found_[0], 4);
  ASSERT_TRUE(room) << room.error().message();
  std::vector<std::string> moved;
  for (std::size_t i : room->moved) moved.push_back(all[i].text);
  EXPECT_EQ(moved, std::vector<std::string>{"near"});
  EXPECT_DOUBLE_EQ(room->shift, 12);
  // Growing by six lines lands the moved run on "far".
  EXPECT_EQ(room_below(model_, 0, all, found_[0], 10).error().kind, EditTextError::Kind::NoRoomBelow);
  // A footer at 20 pt lowers the limit to its bottom; the paragraph may grow down to it.
  load(content_of(block({full, full, "end"})) + line_ops({"footer", 300, 20}));
  all = runs();
  EXPECT_TRUE(room_below(model_, 0, all, found_[0], 50));
  EXPECT_FALSE(room_below(model_, 0, all, found_[0], 58));
}

TEST_F(RewriteFixture, PanelsCoveringTheParagraphAreNoObstacle) {
  const std::string full = kFull;
  const std::string text = content_of(block({full, full, "end"}));
  load("0.9 g 60 660 400 60 re f 0 g " + text);
  EXPECT_TRUE(room_below(model_, 0, runs(), found_[0], 4));
  // A box over the last line only, reaching below the paragraph, blocks it.
  load("0.9 g 60 660 400 25 re f 0 g " + text);
  EXPECT_FALSE(room_below(model_, 0, runs(), found_[0], 4));
}

TEST_F(RewriteFixture, WordsAsTheyStoodKeepTheirGlyphs) {
  // F4 reads its codes through ToUnicode, which leaves out code 5: "ips\u{FFFD}m". Changing the
  // last word keeps that glyph; typing U+FFFD into a word is refused.
  std::string widths;
  for (int code = 5; code <= 'z'; ++code) widths += "500 ";
  const std::vector<ts::NumberedObject> f4 = {
      {20, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 5 /LastChar 122 /Widths [" + widths +
               "] /ToUnicode 21 0 R >>"},
      {21, test::stream_body("beginbfrange <20> <7A> <0020> endbfrange")},
  };
  std::vector<Line> lines = block({"lorem ips\\005m dolor sit amet", "lorem ipsum dolor sit amet", "end"});
  for (Line& line : lines) line.font = "F4";
  const std::string content = content_of(lines);
  model_ = test::load_model(test::page_pdf_with_fonts(content, "/F4 20 0 R", f4));
  found_ = detect_paragraphs(model_, 0).value();
  ASSERT_EQ(found_.size(), 1u);
  const std::string old_text = found_[0].text;
  ASSERT_NE(old_text.find("ips\uFFFDm"), std::string::npos) << old_text;
  const std::string text = old_text.substr(0, old_text.size() - 3) + "ends";
  ASSERT_TRUE(rewrite_paragraph(model_, found_[0], text));
  EXPECT_NE(page_content(model_).find("697073056d"), std::string::npos) << page_content(model_);
  ts::TempDir dir;
  const auto saved = dir.path() / "kept.pdf";
  ts::write_bytes(saved, doc::doc_save_incremental(model_).value());
  EXPECT_NE(ts::pdftotext(saved, 1).find("ends"), std::string::npos) << ts::pdftotext(saved, 1);

  found_ = detect_paragraphs(model_, 0).value();
  ASSERT_EQ(found_.size(), 1u);
  auto refused = rewrite_paragraph(model_, found_[0], "lorem ip\uFFFD");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().characters, (std::vector<char32_t>{U'\uFFFD'}));
}

}  // namespace
}  // namespace vellum::textedit
