/*
 * Tests the date functions with tables of inputs and exact expected texts. The times cover leap
 * days, moments before 1970 and years shorter or longer than four digits; the lenient reader is
 * tried with cut, odd and out-of-range texts. The clock test compares with a second reading of the
 * system clock and so allows some slack.
 */
#include "vellum/util/dates.hpp"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

TEST(Dates, UnixTimeToPdfAndIsoText) {
  struct Case {
    std::int64_t seconds;
    const char* pdf;
    const char* iso;
  };
  // Each time goes through both writers, so a fault in the shared calendar arithmetic shows in
  // both columns. The last two rows hold the year's width: five digits for 10000, and zeros in
  // front for 1.
  for (const Case& c : {
           Case{0, "D:19700101000000Z", "1970-01-01T00:00:00Z"},
           Case{951782400, "D:20000229000000Z", "2000-02-29T00:00:00Z"},  // leap day of a 400-year
           Case{1709630102, "D:20240305091502Z", "2024-03-05T09:15:02Z"},
           Case{-1, "D:19691231235959Z", "1969-12-31T23:59:59Z"},  // floor division
           Case{-86400, "D:19691231000000Z", "1969-12-31T00:00:00Z"},
           Case{4107542399, "D:21000228235959Z", "2100-02-28T23:59:59Z"},  // 2100 is no leap year
           Case{4107542400, "D:21000301000000Z", "2100-03-01T00:00:00Z"},
           Case{253402300800, "D:100000101000000Z", "10000-01-01T00:00:00Z"},
           Case{-62135596800, "D:00010101000000Z", "0001-01-01T00:00:00Z"},
       }) {
    EXPECT_EQ(pdf_date_from_unix(c.seconds), c.pdf) << c.seconds;
    EXPECT_EQ(iso_date_from_unix(c.seconds), c.iso) << c.seconds;
  }
}

TEST(Dates, ExtremeTimesDoNotOverflow) {
  // Only asks for some text: the point is that the arithmetic gets through both ends of the
  // int64_t range, where the year has far more than four digits.
  EXPECT_FALSE(pdf_date_from_unix(std::numeric_limits<std::int64_t>::max()).empty());
  EXPECT_FALSE(iso_date_from_unix(std::numeric_limits<std::int64_t>::min()).empty());
}

TEST(Dates, UnixNowFollowsTheSystemClock) {
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Read after before, so it cannot be smaller unless the clock is set back.
  const std::uint64_t now = unix_now();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  // The second may change between the two readings; the 2 leaves room for that and for a slow run.
  EXPECT_LE(now, static_cast<std::uint64_t>(before) + 2);
}

TEST(Dates, LenientPdfDateReading) {
  struct Case {
    const char* text;
    // The expected ISO text, or empty when the input must be refused.
    std::optional<std::string> iso;
  };
  const std::optional<std::string> none;
  // A missing field takes its default, while one that is present but out of range refuses the
  // whole text. A date without a zone gets no suffix, so "D:2023" ends in plain seconds and not in
  // "Z".
  for (const Case& c : {
           Case{"D:2023", "2023-01-01T00:00:00"},
           Case{"D:20230405123456+05'30'", "2023-04-05T12:34:56+05:30"},
           Case{"20230405123456Z", "2023-04-05T12:34:56Z"},
           Case{"D:20230405123456z", "2023-04-05T12:34:56Z"},
           Case{"D:20230405123456-08", "2023-04-05T12:34:56-08:00"},
           Case{"D:20230405123456-0830", "2023-04-05T12:34:56-08:30"},
           Case{"D:20230405123456+053", "2023-04-05T12:34:56+05:00"},  // three digits: minutes 0
           Case{"D:20230405123456+5", none},                           // one digit
           Case{"D:20230405123456+", none},
           Case{"D:20230405123456+24'00'", none},
           Case{"D:20230405123456+05'60'", none},
           Case{"D:20231305", none},                   // month 13
           Case{"D:20230231", "2023-02-31T00:00:00"},  // not checked against the month
           Case{"D:20230100", none},
           Case{"D:2023010124", none},
           Case{"D:202301011260", none},
           Case{"D:20230101125960", "2023-01-01T12:59:60"},  // leap second
           Case{"D:20230101125961", none},
           Case{"D:", none},
           Case{"D:199", none},
           Case{"", none},
           Case{" \t ", none},
           Case{"D:20234", "2023-01-01T00:00:00"},  // the odd digit is ignored
           Case{"D:2023041", "2023-04-01T00:00:00"},
           Case{"D:2023040512345678Z", "2023-04-05T12:34:56Z"},  // digits past 14 skipped
           Case{"  D:20230405\xC2\xA0", "2023-04-05T00:00:00"},  // Unicode white space trimmed
           Case{"D:20230405 GMT", "2023-04-05T00:00:00"},
           Case{"d:2023", none},  // the prefix is case-sensitive
           Case{"2023", "2023-01-01T00:00:00"},
       }) {
    // Compares optionals: two empty ones are equal, and an empty one never equals a text. The
    // input is printed on failure to show which row it was.
    EXPECT_EQ(pdf_date_to_iso(c.text), c.iso) << c.text;
  }
}

}  // namespace
}  // namespace vellum::util
