// The content of text and choice appearances: the font choice and the four layouts, measured in
// Helvetica (a 556, b 556, c 500, W 944).
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/appearance.hpp"

namespace vellum::forms {
namespace {

using fixture::ops_text;

// An operand that is not a number turns into a value far outside any layout, so the comparison
// fails visibly and nothing is dereferenced.
double number(const pdf::Object& object) { return object.as_number().value_or(-1e9); }

// What the text operations of an appearance say: the size, where each line or cell starts, its
// bytes, and which rows are highlighted.
struct Shown {
  // Starts at -1, a size no case expects, so an appearance without a Tf cannot pass by accident.
  double size = -1;
  std::vector<std::pair<double, double>> at;
  std::vector<std::string> text;
  std::vector<double> highlight_bottoms;
};

// Reads the operations back in order. Each line, cell or row sets its own Tm before its Tj, so the
// entries of at and text correspond by index.
Shown shown(const std::vector<pdf::ContentOperation>& ops) {
  Shown s;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const pdf::ContentOperation& op = ops[i];
    if (op.op == "Tf") s.size = number(op.operands[1]);
    // The last two of the six matrix operands are the translation, that is, the start of the
    // baseline.
    if (op.op == "Tm") s.at.emplace_back(number(op.operands[4]), number(op.operands[5]));
    if (op.op == "Tj") s.text.push_back(op.operands[0].as_string()->bytes);
    // Only a rectangle directly after rg counts as a highlight. The clip rectangle follows q, and
    // the background in these tests is set with g, so neither is mistaken for one.
    if (op.op == "re" && i > 0 && ops[i - 1].op == "rg") s.highlight_bottoms.push_back(number(op.operands[1]));
  }
  return s;
}

// A plain widget with black text and no border, background, value or font size; the tests add what
// they need.
WidgetAppearanceInput box(double width, double height) {
  WidgetAppearanceInput input;
  input.width = width;
  input.height = height;
  input.color_ops = {pdf::op("g", {pdf::Object(0)})};
  return input;
}

// Has a catalog but no AcroForm, so no font can be found in it. It is built once and shared by the
// tests.
const pdf::Document& empty_doc() {
  static const pdf::Document doc = fixture::load({{1, "<< /Type /Catalog >>"}});
  return doc;
}

// With an empty form context the font always falls back to the standard Helvetica, whose widths
// the expected numbers are built on. The result is empty when the text cannot be drawn.
std::optional<TextAppearance> draw(const WidgetAppearanceInput& input) {
  return build_text_appearance(input, empty_doc(), AcroFormContext{});
}

struct LayoutCase {
  const char* what;
  WidgetAppearanceInput input;
  double size;
  std::vector<std::pair<double, double>> at;
  std::vector<std::string> text;
};

using In = WidgetAppearanceInput;

// Takes the input by value and returns the changed copy, so a case can be written as one
// expression inside the table.
template <typename Change>
In with(In input, Change&& change) {
  change(input);
  return input;
}

// A failed ASSERT leaves only this helper, so the caller's loop still runs the remaining cases.
void expect_layout(const LayoutCase& c) {
  std::optional<TextAppearance> drawn = draw(c.input);
  ASSERT_TRUE(drawn) << c.what;
  const Shown s = shown(drawn->ops);
  EXPECT_NEAR(s.size, c.size, 1e-3) << c.what;
  // The counts must agree before the loop below indexes both lists.
  ASSERT_EQ(s.at.size(), c.at.size()) << c.what;
  for (std::size_t i = 0; i < s.at.size(); ++i) {
    EXPECT_NEAR(s.at[i].first, c.at[i].first, 1e-3) << c.what << " x of " << i;
    EXPECT_NEAR(s.at[i].second, c.at[i].second, 1e-3) << c.what << " y of " << i;
  }
  EXPECT_EQ(s.text, c.text) << c.what;
}

TEST(TextAppearance, SingleLineAndCombLayouts) {
  // A 100 by 20 box without border: pad 2, inner width 96, automatic size (20 - 4) / 1.15.
  const double automatic = 16 / 1.15;
  // Ten W are 9440 units wide, so 96 points of room allow 96000 / 9440, about 10.17. Forty W would
  // need about 2.54 and stop at the minimum of 4, even though the text then overflows. The
  // baseline centres the line vertically: at 12 it is (20 - 0.511 * 12) / 2 = 6.934.
  const std::vector<LayoutCase> cases = {
      {"automatic size",
       with(box(100, 20), [](In& i) { i.value = "ab"; }),
       automatic,
       {{2, (20 - 0.511 * automatic) / 2}},
       {"ab"}},
      {"shrunk to fit",
       with(box(100, 20), [](In& i) { i.value = std::string(10, 'W'); }),
       96000.0 / 9440,
       {{2, (20 - 0.511 * 96000.0 / 9440) / 2}},
       {std::string(10, 'W')}},
      {"never below 4",
       with(box(100, 20), [](In& i) { i.value = std::string(40, 'W'); }),
       4,
       {{2, (20 - 0.511 * 4) / 2}},
       {std::string(40, 'W')}},
      {"a fixed size is not shrunk",
       with(box(100, 20),
            [](In& i) {
              i.value = std::string(40, 'W');
              // At 12 points the forty W are about 453 wide in a 96 point space. A size given by
              // the field is kept and the excess is left to the clip.
              i.font_size = 12;
            }),
       12,
       {{2, (20 - 0.511 * 12) / 2}},
       {std::string(40, 'W')}},
      {"centred",
       with(box(100, 20),
            [](In& i) {
              i.value = "ab";
              i.font_size = 12;
              // "ab" is 1112 units, 13.344 points at size 12, so the centred line starts at (100 -
              // 13.344) / 2 = 43.328.
              i.quadding = 1;
            }),
       12,
       {{(100 - 13.344) / 2, (20 - 6.132) / 2}},
       {"ab"}},
      {"right-aligned inside a border",
       with(box(100, 20),
            [](In& i) {
              i.value = "ab";
              i.font_size = 12;
              i.quadding = 2;
              i.border.emplace();
              // The border raises the padding on the right from 2 to 3, so the text starts at 100
              // - 3 - 13.344 = 83.656.
              i.border->colour = pdf::op("G", {pdf::Object(0)});
            }),
       12,
       {{100 - 3 - 13.344, (20 - 6.132) / 2}},
       {"ab"}},
      {"line breaks and tabs become spaces",
       with(box(100, 20),
            [](In& i) {
              // CR and LF are replaced one by one, which is why two spaces follow the a.
              i.value = "a\r\nb\tc";
              i.font_size = 10;
            }),
       10,
       {{2, (20 - 5.11) / 2}},
       {"a  b c"}},
      {"comb cells",
       with(box(100, 20),
            [](In& i) {
              i.value = "abc";
              i.comb = true;
              // Five cells share the full width of 100, 20 each, without padding. Each character
              // is centred in its own cell by its own width, so the narrower c starts at a
              // slightly different offset than a and b.
              i.max_len = 5;
            }),
       automatic,
       {{(20 - 556 * automatic / 1000) / 2, (20 - 0.511 * automatic) / 2},
        {20 + (20 - 556 * automatic / 1000) / 2, (20 - 0.511 * automatic) / 2},
        {40 + (20 - 500 * automatic / 1000) / 2, (20 - 0.511 * automatic) / 2}},
       {"a", "b", "c"}},
      {"more characters than cells: one line",
       with(box(100, 20),
            [](In& i) {
              // Six characters do not fit five cells, so the comb is dropped for the whole value
              // and no character is cut off.
              i.value = "abcdef";
              i.comb = true;
              i.max_len = 5;
              i.font_size = 10;
            }),
       10,
       {{2, (20 - 5.11) / 2}},
       {"abcdef"}},
  };
  for (const LayoutCase& c : cases) expect_layout(c);
}

TEST(TextAppearance, MultiLineSearchesItsSize) {
  // 100 by 40 without border: inner height 40, first baseline 40 - 2 - 0.718 size.
  auto paragraphs = [](int n) {
    // The separator goes between paragraphs only. A trailing line break would count as one more
    // empty line.
    std::string value;
    for (int i = 0; i < n; ++i) value += (i ? "\n" : "") + std::string("ab");
    return value;
  };
  // Baselines are 1.15 times the size apart. At 12 the first is 38 - 8.616 = 29.384 and the second
  // 13.8 lower, at 15.584.
  auto rows = [](double size, int n) {
    std::vector<std::pair<double, double>> at;
    for (int i = 0; i < n; ++i) at.emplace_back(2, 38 - 0.718 * size - 1.15 * size * i);
    return at;
  };
  // The search starts at 12 and does not go higher: two lines take only 27.6 of the 40 points.
  // Three lines need 41.4 at 12 but 37.95 at 11, so 11 is chosen; 11.5 would fit as well, but only
  // whole sizes are expected here. Ten lines take 46 even at 4 and are drawn regardless.
  const std::vector<LayoutCase> cases = {
      {"two lines fit at 12",
       with(box(100, 40),
            [&](In& i) {
              i.multiline = true;
              i.value = paragraphs(2);
            }),
       12,
       rows(12, 2),
       {"ab", "ab"}},
      {"three lines need 11",
       with(box(100, 40),
            [&](In& i) {
              i.multiline = true;
              i.value = paragraphs(3);
            }),
       11,
       rows(11, 3),
       {"ab", "ab", "ab"}},
      {"ten lines are shown at 4 anyway",
       with(box(100, 40),
            [&](In& i) {
              i.multiline = true;
              i.value = paragraphs(10);
            }),
       4, rows(4, 10), std::vector<std::string>(10, "ab")},
      {"an empty value shows one empty line",
       with(box(100, 40), [](In& i) { i.multiline = true; }),
       12,
       rows(12, 1),
       {""}},
      {"CR and CR LF break lines",
       with(box(100, 40),
            [](In& i) {
              i.multiline = true;
              // CR LF counts as one break, unlike in a single-line field. The break at the end
              // opens a third, empty line.
              i.value = "a\rb\r\n";
              i.font_size = 8;
            }),
       8,
       rows(8, 3),
       {"a", "b", ""}},
  };
  for (const LayoutCase& c : cases) expect_layout(c);
}

TEST(TextAppearance, ListBoxRowsKeepTheSelectionVisible) {
  // 100 by 40 without border at 12: pitch 13.8, two whole rows visible, a third cut by the clip.
  struct Case {
    const char* what;
    ListBoxState list;
    std::vector<std::string> rows;
    std::vector<double> highlighted;
  };
  const std::vector<std::string> four{"one", "two", "three", "four"};
  // With two whole rows visible, selecting index 3 moves the top from 0 to 2, so the selection is
  // the second row and its highlight ends at 40 - 27.6 = 12.4. With the top at 2 and index 0
  // selected, the top drops to 0. A top of 9 among four options is limited to 3.
  const std::vector<Case> cases = {
      {"from the top", {four, {}, 0}, {"one", "two", "three"}, {}},
      {"the selection below moves the first row down", {four, {3}, 0}, {"three", "four"}, {40 - 2 * 13.8}},
      {"the selection above moves it up", {four, {0}, 2}, {"one", "two", "three"}, {40 - 13.8}},
      {"a top index past the end starts at the last", {four, {}, 9}, {"four"}, {}},
      {"no options: no rows", {{}, {}, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    WidgetAppearanceInput input = box(100, 40);
    input.list_box = c.list;
    std::optional<TextAppearance> drawn = draw(input);
    ASSERT_TRUE(drawn) << c.what;
    const Shown s = shown(drawn->ops);
    EXPECT_EQ(s.text, c.rows) << c.what;
    ASSERT_EQ(s.highlight_bottoms.size(), c.highlighted.size()) << c.what;
    for (std::size_t i = 0; i < c.highlighted.size(); ++i)
      EXPECT_NEAR(s.highlight_bottoms[i], c.highlighted[i], 1e-3) << c.what;
    // The case without options has no first row to measure. In all others the first baseline is
    // the same, whichever option the list starts at.
    if (!s.at.empty()) {
      EXPECT_NEAR(s.at[0].second, 40 - 13.8 + (13.8 - 0.511 * 12) / 2, 1e-3) << c.what;
    }
  }
  WidgetAppearanceInput none = box(100, 40);
  // A list box state that is present but empty still selects the list layout. The clip is written,
  // but no text object.
  none.list_box = ListBoxState{};
  EXPECT_EQ(ops_text(draw(none)->ops), "/Tx BMC | q | 0.0 0.0 100.0 40.0 re | W | n | Q | EMC");
}

TEST(TextAppearance, TheWholeOperationList) {
  WidgetAppearanceInput input = box(100, 20);
  input.value = "ab";
  input.font_size = 10;
  input.background = pdf::op("g", {pdf::Object::real(1)});
  // The background is painted before the marked content begins, so it stays outside the part that
  // holds the text. The baseline 7.445 is (20 - 5.11) / 2.
  EXPECT_EQ(
      ops_text(draw(input)->ops),
      "1.0 g | 0.0 0.0 100.0 20.0 re | f | /Tx BMC | q | 0.0 0.0 100.0 20.0 re | W | n | BT | /Helv 10.0 Tf | 0 g | "
      "1 0 0 1 2.0 7.445 Tm | "
      "(ab) Tj | ET | Q | EMC");
  // An empty single-line value keeps the BMC and EMC pair but drops the clip and the text object,
  // unlike the empty multi-line value, which shows one empty line.
  input.value = "";
  EXPECT_EQ(ops_text(draw(input)->ops), "1.0 g | 0.0 0.0 100.0 20.0 re | f | /Tx BMC | EMC");
  WidgetAppearanceInput selected = box(100, 40);
  selected.list_box = ListBoxState{{"x"}, {0}, 0};
  const std::string rows = ops_text(draw(selected)->ops);
  // The highlight spans the full width and one row, with its bottom at 40 - 13.8 = 26.2. The
  // selected row's text is white (1 g) in place of the black the input asks for.
  EXPECT_NE(rows.find("0.0 0.2 0.44313726 rg | 0.0 26.2 100.0 13.8 re | f | BT | /Helv 12.0 Tf | 1 g |"),
            std::string::npos)
      << rows;
}

TEST(TextAppearance, TextOutsideWinAnsiCannotBeDrawn) {
  // One character that cannot be encoded makes the whole result empty; no substitute is drawn in
  // its place.
  for (const char* value : {"\xE4\xB8\xAD", "\xD0\x96"}) {
    WidgetAppearanceInput input = box(100, 20);
    input.value = value;
    EXPECT_FALSE(draw(input)) << value;
    input.multiline = true;
    EXPECT_FALSE(draw(input)) << value;
  }
  WidgetAppearanceInput list = box(100, 40);
  // The second option is neither selected nor needed for the first row, yet it is enough to refuse
  // the whole list.
  list.list_box = ListBoxState{{"ok", "\xE4\xB8\xAD"}, {}, 0};
  EXPECT_FALSE(draw(list));
}

TEST(TextAppearance, ChoosesTheFontItCanMeasure) {
  struct Case {
    const char* what;
    std::string font;                     // object 5, the DR's F1
    std::optional<std::string> standard;  // nothing: the DR entry itself
  };
  // The DR font is used only if its codes and widths are certain: a plain WinAnsi encoding, not
  // embedded, not a subset, not a symbol font. Otherwise a standard font stands in. Only the font
  // with an Encoding dictionary keeps its Times-Roman; the embedded Times-Bold and the subset
  // become Helvetica.
  const std::vector<Case> cases = {
      {"a simple WinAnsi font", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
       std::nullopt},
      {"a TrueType font with widths",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 32 "
       "/LastChar 33 /Widths [250 300] >>",
       std::nullopt},
      {"an Encoding dictionary",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [] >> >>", "Times-Roman"},
      {"a subset", "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times-Roman /Encoding /WinAnsiEncoding >>",
       "Helvetica"},
      {"an embedded font",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /FontDescriptor << /FontFile 9 0 R >> >>", "Helvetica"},
      {"ZapfDingbats", "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "Helvetica"},
      {"not a dictionary", "[1 2]", "Helvetica"},
  };
  for (const Case& c : cases) {
    const pdf::Document doc =
        fixture::load({{1, "<< /Type /Catalog /AcroForm << /DR << /Font << /F1 5 0 R >> >> >> >>"},
                       {5, c.font},
                       {9, "<< /Length ? >>\nstream\nx\nendstream"}});
    WidgetAppearanceInput input = box(100, 20);
    // "!" is code 33, the last one covered by the Widths of the TrueType case, so the text can be
    // measured there.
    input.value = "!";
    input.font_name = "F1";
    std::optional<TextAppearance> drawn = build_text_appearance(input, doc, read_acroform_context(doc));
    ASSERT_TRUE(drawn) << c.what;
    // The resource name stays F1 even when a standard font replaces the entry, so the Tf operation
    // and the resource it refers to keep the same name.
    EXPECT_EQ(drawn->font_name, "F1");
    if (c.standard)
      EXPECT_EQ(drawn->font, FontChoice(StandardFont{*c.standard})) << c.what;
    else
      EXPECT_EQ(drawn->font, FontChoice(ExistingFont{pdf::Object(pdf::ObjectRef{5, 0})})) << c.what;
  }
  WidgetAppearanceInput missing = box(100, 20);
  missing.value = "x";
  missing.font_name = "Nope";
  EXPECT_EQ(draw(missing)->font, FontChoice(StandardFont{"Helvetica"}));
}

TEST(ListBoxState, SelectionFromIOrTheValues) {
  const std::vector<FieldOption> options{{"a", "A"}, {"b", "B"}, {"c", "C"}};
  struct Case {
    const char* entries;
    std::vector<std::string> values;
    std::vector<std::uint64_t> selected;
    std::uint64_t top;
  };
  for (const Case& c : std::vector<Case>{{"/I [5]", {"b"}, {1}, 0},
                                         {"/I [2 7]", {"b"}, {2}, 0},
                                         {"/I [2 0 2]", {}, {2, 0, 2}, 0},
                                         {"/TI -1", {"c"}, {2}, 0},
                                         {"/TI 2", {}, {}, 2},
                                         {"/I (x)", {"a", "c"}, {0, 2}, 0}}) {
    const pdf::Document doc =
        fixture::load(fixture::form_page("", "", {{4, std::string("<< /FT /Ch ") + c.entries + " >>"}}));
    const ListBoxState state = list_box_state(doc, fixture::dict_at(doc, 4), options, c.values);
    EXPECT_EQ(state.selected, c.selected) << c.entries;
    EXPECT_EQ(state.top_index, c.top) << c.entries;
    // The rows show the second string of each option, while the values above are matched against
    // the first.
    EXPECT_EQ(state.options, (std::vector<std::string>{"A", "B", "C"}));
  }
}

}  // namespace
}  // namespace vellum::forms
