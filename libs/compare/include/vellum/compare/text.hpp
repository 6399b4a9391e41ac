#pragma once
// The text half of a comparison: page i of document A against page i of B, each reduced to its
// text runs with their boxes; the longest common subsequence of the two run lists tells which
// runs A lost and B gained, and consecutive losses and gains form one change. A pure removal
// and a pure addition on the same line are joined into one change.
//
// Two runs are equal when their texts are equal byte for byte; boxes are not compared, so text
// that moved without changing its order is no change. Nothing is kept between calls.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vellum::compare {

// One text run reduced for comparison: its text and its box in points (x0, y0 lower left).
struct TextRect {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const TextRect&, const TextRect&) = default;
};

// One step of the alignment of two run lists.
struct DiffOp {
  enum class Kind { Equal, Removed, Added };
  Kind kind = Kind::Equal;
  std::size_t index = 0;  // Removed: into A's list; Added: into B's list; Equal: into A's
  friend bool operator==(const DiffOp&, const DiffOp&) = default;
};

// One passage where the documents differ; at least one list holds something.
struct TextChange {
  std::vector<TextRect> removed;  // from A's page
  std::vector<TextRect> added;    // from B's page
  friend bool operator==(const TextChange&, const TextChange&) = default;
};

struct TextPageDiff {
  std::uint32_t page_index = 0;
  std::vector<std::string> added;    // every added run's text, change by change
  std::vector<std::string> removed;  // every removed run's text, change by change
  std::vector<TextChange> changes;
  friend bool operator==(const TextPageDiff&, const TextPageDiff&) = default;
};

struct TextComparison {
  std::vector<TextPageDiff> pages;  // ascending page index, only pages with a change
  std::uint32_t page_count_a = 0;
  std::uint32_t page_count_b = 0;
};

// The alignment table of a page pair holds (n + 1) x (m + 1) counts for the runs after their
// common beginning; beyond this many the rest is not aligned but answered as one change (every
// run of A removed, every run of B added), so two pages of thousands of runs each cannot take
// the memory with them.
inline constexpr std::uint64_t kMaxAlignmentCells = 4'000'000;

// The steps from A's list to B's: equal runs advance both, a tie removes from A first, and when
// one list is done the rest of A is removed, then the rest of B added.
std::vector<DiffOp> align_text_items(std::span<const TextRect> a, std::span<const TextRect> b);

// Each maximal run of steps that are not Equal, as one change.
std::vector<TextChange> text_changes(std::span<const DiffOp> steps, std::span<const TextRect> a,
                                     std::span<const TextRect> b);

// Joins each pure removal with the pure addition on its line (vertical overlap of at least half
// the lower of the two heights) that lies nearest to it across; a joined change keeps the
// removal's place and joins nothing else.
std::vector<TextChange> group_text_changes(std::vector<TextChange> changes);

// The differences of one page pair (empty changes when the runs agree).
TextPageDiff diff_text_page(std::uint32_t page_index, std::span<const TextRect> a, std::span<const TextRect> b);

}  // namespace vellum::compare
