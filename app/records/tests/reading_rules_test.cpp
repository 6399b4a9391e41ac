// The reading errors, text for text, as the page receives them inside argument errors.

#include "record_checks.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/records/search.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/services/selection.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;
using vellum::records::checks::outcome;

// One row of the table. The reader is a plain function pointer, so that rows for different record
// types can share one array and one loop.
struct Case {
  std::string (*read)(const char*);
  const char* input;
  std::string expected;  // "" for a value that reads
};

// These aliases are addresses of outcome for one type each, with the one signature Case::read
// takes. For search, a present key of the wrong type wins over a missing key: {"wholeWord": 1,
// "handle": 1} complains about the 1, not about query. Likewise an array's surplus is reported
// after its fields are read, so [3, 5, false, false, 0] complains about the 5.
constexpr auto search = &outcome<SearchRequest>;
// The error texts call this record TextSelectionQuadsRequest, which is not its C++ name; a search
// for the message has to use that spelling. Its pageIndex shows the limits of u32: 4294967295
// reads and 4294967296 is refused.
constexpr auto selection = &outcome<services::TextSelectionRequest>;
// openHandle comes first in the array form and can't be skipped there. In [["a.pdf"], "c.pdf"] the
// path list lands in its place and is refused as not being a u64; null has to hold the place. In
// an object the key may simply be absent. An empty sourcePaths list passes the reader, since
// {"sourcePaths": []} goes on to complain about outputPath.
constexpr auto merge = &outcome<services::MergeRequest>;
// An error inside a list is reported for the element alone, without its position or the field's
// name: the -1 in pageIndices gives the same text as a bare u32 would.
constexpr auto extract = &outcome<services::ExtractRequest>;
// Errors from the nested mode come through unchanged. A mode without n gives the same missing
// field text as it does when SplitMode is read by itself, with no mention of the mode field.
constexpr auto split = &outcome<services::SplitRequest>;
// The kind key, or the first array element, picks the alternative. As with flow steps, the tag is
// not counted in lengths: ["everyN"] has length 0 and ["everyN", 2, 3] has length 2. The reader
// checks type and width but not sense, so n may be 0, and code that divides by it has to deal with
// that itself.
constexpr auto split_mode = &outcome<services::SplitMode>;
// Names match by exact case, so up and UP are unknown. The map form needs exactly one key with
// null as its content; an empty map and one with two keys get the same error.
constexpr auto direction = &outcome<services::MoveDirection>;
// A rectangle is an array of four numbers and has no object form. Values are bounded by the range
// of f32: 3.403e38 still reads and 3.4031e38 is refused, with the offending number written out in
// full. The same bound holds for single coordinates, as the y0 of 1e39 in a selection shows.
constexpr auto rect = &outcome<Rect>;
// Reads a string but refuses one with a NUL in it, which the message shows as \0. The check looks
// at the whole path, so a NUL in a folder name is caught like one in the file name. It holds for
// single paths and for the elements of a path list.
constexpr auto file_path = &outcome<FilePath>;
// The largest value, 18446744073709551615, reads. One more no longer fits an unsigned 64-bit
// integer, so the JSON parser makes it a floating point number; that is why the error speaks of a
// wrong type and shows the rounded 18446744073709552000.0.
constexpr auto u64 = &outcome<std::uint64_t>;
// A number written with a point or an exponent is a float to the JSON parser, so 1e3 is refused
// although it is whole. Messages write floats without an exponent: 1e-7 becomes 0.0000001, and
// 1.5e300 becomes 15 followed by 299 zeros, 301 digits in all before the point.
constexpr auto u32 = &outcome<std::uint32_t>;
// Both ends of the range read, and one step beyond either end is an invalid value, not an invalid
// type, since the number is still an integer.
constexpr auto i32 = &outcome<std::int32_t>;
// There is no conversion to a boolean: the string "true" is refused here, and so are 0 and 1 in
// the search rows.
constexpr auto boolean = &outcome<bool>;
constexpr auto text = &outcome<std::string>;
// Differs from text in accepting null. Another type is refused with the same message as for a
// plain string.
constexpr auto optional_text = &outcome<std::optional<std::string>>;
// The reader keeps to types and widths. An empty list, repeated pages and an unsorted order such
// as [3, 3, 0] pass, so the commands that take such a list can't count on distinct or sorted
// numbers.
constexpr auto page_list = &outcome<std::vector<std::uint32_t>>;

// Not constexpr, because some expected texts are built at run time, such as the long runs of
// zeros. The rows do not depend on one another, so a new one can go under the heading it fits.
const Case kCases[] = {
    // Object form: unknown keys skipped, missing keys named in declaration order.
    {search, R"({"handle": 3, "query": "x", "matchCase": false, "wholeWord": false, "extra": [1, 2]})", ""},
    {search, R"({"query": "x", "matchCase": false, "wholeWord": false})", "missing field `handle`"},
    {search, R"({"wholeWord": false})", "missing field `handle`"},
    {search, R"({"handle": 2, "query": "total"})", "missing field `matchCase`"},
    {search, R"({"handle": 2})", "missing field `query`"},
    // Present keys are all read (in byte order) before a missing one is reported.
    {search, R"({"wholeWord": 1, "handle": 1})", "invalid type: integer `1`, expected a boolean"},
    {search, R"({"query": 5, "handle": "a"})", R"(invalid type: string "a", expected u64)"},
    {search, R"({"handle": 2, "query": 5, "matchCase": false, "wholeWord": false})",
     "invalid type: integer `5`, expected a string"},
    {search, R"({"handle": 2, "query": "x", "matchCase": 0, "wholeWord": false})",
     "invalid type: integer `0`, expected a boolean"},
    {search, R"({"handle": 2, "query": null, "matchCase": false, "wholeWord": false})",
     "invalid type: null, expected a string"},
    // Array form: too few, too many, and a field's own error before the surplus.
    {search, R"([3, "x", false, false])", ""},
    {search, R"([3, "x", false])", "invalid length 3, expected struct SearchRequest with 4 elements"},
    {search, R"([])", "invalid length 0, expected struct SearchRequest with 4 elements"},
    {search, R"([3, "x", false, false, 0])", "invalid length 5, expected fewer elements in array"},
    {search, R"([3, 5, false, false, 0])", "invalid type: integer `5`, expected a string"},
    // Neither object nor array.
    {search, R"("x")", R"(invalid type: string "x", expected struct SearchRequest)"},
    {search, "null", "invalid type: null, expected struct SearchRequest"},
    {search, "true", "invalid type: boolean `true`, expected struct SearchRequest"},
    {search, "2.5", "invalid type: floating point `2.5`, expected struct SearchRequest"},
    {search, R"("a\"b\\c\n")", R"(invalid type: string "a\"b\\c\n", expected struct SearchRequest)"},

    // Integer widths.
    {selection, R"({"handle": 1, "pageIndex": -1, "x0": 0, "y0": 0, "x1": 1, "y1": 1})",
     "invalid value: integer `-1`, expected u32"},
    {selection, R"({"handle": 1, "pageIndex": 4294967296, "x0": 0, "y0": 0, "x1": 1, "y1": 1})",
     "invalid value: integer `4294967296`, expected u32"},
    {selection, R"({"handle": 1, "pageIndex": 2.0, "x0": 0, "y0": 0, "x1": 1, "y1": 1})",
     "invalid type: floating point `2.0`, expected u32"},
    {selection, R"({"handle": 1, "pageIndex": 4294967295, "x0": 0, "y0": 0, "x1": 1, "y1": 1})", ""},
    {selection, R"({"handle": 1, "pageIndex": 2, "x0": 300, "y0": 700, "x1": 72})", "missing field `y1`"},
    {selection, R"({"handle": 1, "pageIndex": 0, "x0": "1", "y0": 0, "x1": 1, "y1": 1})",
     R"(invalid type: string "1", expected f32)"},
    {selection, R"({"handle": 1, "pageIndex": 0, "x0": null, "y0": 0, "x1": 1, "y1": 1})",
     "invalid type: null, expected f32"},
    {selection, "[1, 0, 1, 2, 3]", "invalid length 5, expected struct TextSelectionQuadsRequest with 6 elements"},
    {u64, "18446744073709551615", ""},
    {u64, "18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
    {u64, "-1", "invalid value: integer `-1`, expected u64"},
    {u64, "null", "invalid type: null, expected u64"},
    {u64, R"("7")", R"(invalid type: string "7", expected u64)"},
    {u32, "1e3", "invalid type: floating point `1000.0`, expected u32"},
    {u32, "0.1", "invalid type: floating point `0.1`, expected u32"},
    {u32, "1e-7", "invalid type: floating point `0.0000001`, expected u32"},
    {u32, "-2.5e-3", "invalid type: floating point `-0.0025`, expected u32"},
    {u32, "1.5e300", "invalid type: floating point `15" + std::string(299, '0') + ".0`, expected u32"},
    {i32, "-90", ""},
    {i32, "2147483647", ""},
    {i32, "-2147483648", ""},
    {i32, "2147483648", "invalid value: integer `2147483648`, expected i32"},
    {i32, "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
    {i32, "90.5", "invalid type: floating point `90.5`, expected i32"},
    {boolean, R"("true")", R"(invalid type: string "true", expected a boolean)"},
    {text, "null", "invalid type: null, expected a string"},
    {optional_text, "null", ""},
    {optional_text, "5", "invalid type: integer `5`, expected a string"},

    // Lists and fixed arrays.
    {page_list, "[]", ""},
    {page_list, "[3, 3, 0]", ""},
    {page_list, R"("0")", R"(invalid type: string "0", expected a sequence)"},
    {page_list, "{}", "invalid type: map, expected a sequence"},
    {page_list, "[1, -1]", "invalid value: integer `-1`, expected u32"},
    {extract, R"({"handle": 1, "pageIndices": [2, -1], "outputPath": "x.pdf"})",
     "invalid value: integer `-1`, expected u32"},
    {rect, "[0, 0, 612, 792]", ""},
    {rect, "[1, 2, 3]", "invalid length 3, expected an array of length 4"},
    {rect, "[1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array"},
    {rect, "5", "invalid type: integer `5`, expected an array of length 4"},
    {rect, R"([1, 2, "3", 4])", R"(invalid type: string "3", expected f32)"},
    {rect, "[0, 0, 3.403e38, 1e19]", ""},
    {rect, "[0, 0, 3.4031e38, 1]",
     "invalid value: floating point `340310000000000000000000000000000000000.0`, expected f32 within ±3.403e38"},
    {rect, "[-1e300, 0, 1, 1]",
     "invalid value: floating point `-1" + std::string(300, '0') + ".0`, expected f32 within ±3.403e38"},
    {selection, R"({"handle": 1, "pageIndex": 0, "x0": 0, "y0": 1e39, "x1": 1, "y1": 1})",
     "invalid value: floating point `1" + std::string(39, '0') + ".0`, expected f32 within ±3.403e38"},

    // Paths: a NUL would cut them short where the system reads them.
    {extract, R"({"handle": 1, "pageIndices": [0], "outputPath": "/tmp/a\u0000b.pdf"})",
     R"(invalid value: string "/tmp/a\0b.pdf", expected a path without NUL characters)"},
    {merge, R"({"sourcePaths": ["a.pdf", "\u0000"], "outputPath": "c.pdf"})",
     R"(invalid value: string "\0", expected a path without NUL characters)"},
    {merge, R"({"sourcePaths": ["a.pdf"], "outputPath": "c\u0000.pdf"})",
     R"(invalid value: string "c\0.pdf", expected a path without NUL characters)"},
    {split, R"({"handle": 1, "mode": ["everyN", 1], "outputDir": "/tmp\u0000/x"})",
     R"(invalid value: string "/tmp\0/x", expected a path without NUL characters)"},
    {file_path, R"("/tmp/x\u0000.pdf")",
     R"(invalid value: string "/tmp/x\0.pdf", expected a path without NUL characters)"},
    {file_path, R"("/tmp/x.pdf")", ""},
    {file_path, "5", "invalid type: integer `5`, expected a string"},

    // Optional fields: absent or null in an object, but an element in the array form.
    {merge, R"({"sourcePaths": ["a.pdf", "b.pdf"], "outputPath": "c.pdf"})", ""},
    {merge, R"({"openHandle": null, "sourcePaths": ["a.pdf"], "outputPath": "c.pdf"})", ""},
    {merge, R"([null, ["a.pdf"], "c.pdf"])", ""},
    {merge, R"([["a.pdf"], "c.pdf"])", "invalid type: sequence, expected u64"},
    {merge, R"([2, ["a.pdf"]])", "invalid length 2, expected struct MergeRequest with 3 elements"},
    {merge, R"([])", "invalid length 0, expected struct MergeRequest with 3 elements"},
    {merge, R"({"openHandle": 2, "outputPath": "c.pdf"})", "missing field `sourcePaths`"},
    {merge, R"({"sourcePaths": []})", "missing field `outputPath`"},
    {merge, R"({"openHandle": -2, "sourcePaths": [], "outputPath": "c.pdf"})",
     "invalid value: integer `-2`, expected u64"},
    {merge, R"({"sourcePaths": "a.pdf", "outputPath": "c.pdf"})",
     R"(invalid type: string "a.pdf", expected a sequence)"},

    // Enumerations.
    {direction, R"("Up")", ""},
    {direction, R"("Down")", ""},
    {direction, R"({"Up": null})", ""},
    {direction, R"({"Down": null})", ""},
    {direction, R"("up")", "unknown variant `up`, expected `Up` or `Down`"},
    {direction, R"("UP")", "unknown variant `UP`, expected `Up` or `Down`"},
    {direction, R"({"up": null})", "unknown variant `up`, expected `Up` or `Down`"},
    {direction, R"({"Up": 1})", "invalid type: integer `1`, expected unit"},
    {direction, R"({"Up": {}})", "invalid type: map, expected unit"},
    {direction, "{}", "invalid value: map, expected map with a single key"},
    {direction, R"({"Up": null, "Down": null})", "invalid value: map, expected map with a single key"},
    {direction, "0", "invalid type: integer `0`, expected string or map"},
    {direction, "null", "invalid type: null, expected string or map"},
    {direction, R"(["Up"])", "invalid type: sequence, expected string or map"},

    // Internally tagged union.
    {split_mode, R"({"kind": "everyN", "n": 2, "note": "x"})", ""},
    {split_mode, R"(["everyN", 2])", ""},
    {split_mode, R"({"kind": "everyN", "n": 0})", ""},
    {split_mode, R"(["ranges", "1-3"])", ""},
    {split_mode, R"(["atPages", [0, 4]])", ""},
    {split_mode, R"({"kind": "everyN"})", "missing field `n`"},
    {split_mode, R"({"kind": "ranges", "n": 2})", "missing field `spec`"},
    {split_mode, R"({"kind": "atPages"})", "missing field `starts`"},
    {split_mode, R"({"kind": "EveryN", "n": 2})",
     "unknown variant `EveryN`, expected one of `everyN`, `ranges`, `atPages`"},
    {split_mode, R"({"kind": 0, "n": 2})", "invalid type: integer `0`, expected variant identifier"},
    {split_mode, R"({"kind": null, "n": 2})", "invalid type: null, expected variant identifier"},
    {split_mode, R"([0, 2])", "invalid type: integer `0`, expected variant identifier"},
    {split_mode, R"({"kind": "everyN", "n": -2})", "invalid value: integer `-2`, expected u32"},
    {split_mode, R"({"kind": "everyN", "n": 2.5})", "invalid type: floating point `2.5`, expected u32"},
    {split_mode, R"({"kind": "atPages", "starts": [0, 1.5]})", "invalid type: floating point `1.5`, expected u32"},
    {split_mode, R"("everyN")", R"(invalid type: string "everyN", expected internally tagged enum SplitMode)"},
    {split_mode, "7", "invalid type: integer `7`, expected internally tagged enum SplitMode"},
    {split_mode, "[]", "missing field `kind`"},
    {split_mode, R"({"n": 2})", "missing field `kind`"},
    {split_mode, R"(["everyN"])", "invalid length 0, expected struct variant SplitMode::EveryN with 1 element"},
    {split_mode, R"(["ranges"])", "invalid length 0, expected struct variant SplitMode::Ranges with 1 element"},
    {split_mode, R"(["everyN", 2, 3])", "invalid length 2, expected 1 element in sequence"},
    {split, R"({"handle": 4, "mode": {"kind": "everyN"}, "outputDir": "out"})", "missing field `n`"},
    {split, R"([4, ["atPages", [0, 5]]])", "invalid length 2, expected struct SplitRequest with 3 elements"},
};

TEST(ReadingRules, ErrorTextsOfEveryRule) {
  for (const Case& c : kCases) {
    // For an input that reads, outcome has to return an empty string to match the row. A mismatch
    // in one row does not stop the loop, and the streamed input identifies the row.
    EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
