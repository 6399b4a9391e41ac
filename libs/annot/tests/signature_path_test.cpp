/*
 * Checks the reading and writing of signature paths, a small text form with the commands M, L, C
 * and Z. Most cases go from text to commands and back to text, so one expected string covers both
 * the parser and the formatter. Another test looks at the parsed commands themselves, and the last
 * one at how a single number is written.
 */
#include <gtest/gtest.h>

#include <string>

#include "vellum/annot/signature.hpp"

namespace vellum::annot {
namespace {

// The commands in the producers' path text, or the error's display text.
std::string parsed(std::string_view text) {
  auto commands = parse_signature_path(text);
  if (!commands) return "error: " + commands.error().message();
  return format_signature_path(*commands);
}

TEST(SignaturePath, Grammar) {
  struct Case {
    std::string text;
    std::string result;
  };
  const std::string cr_fault = "error: not a signature path: unexpected '\\r'";
  // A minus starts a new number, as in M1-2, except right after e, where it belongs to the
  // exponent. A plus is never part of a number, so M1e+2 stops at "1e", which is no number. Each
  // command needs its exact count: M with 4 numbers is a fault, not a move and a line. Only Z
  // commands or separators mean no geometry. 1e39 is above the float range and fails, while 1e-50
  // becomes 0. The length 5 in the last case keeps the zero byte in the string.
  for (const Case& c : {
           Case{"M0 0", "M0 0"},
           Case{"M0,0 L1,1", "M0 0 L1 1"},
           Case{"M0 0L1 1", "M0 0 L1 1"},
           Case{"M0\t0\nL1\t1", "M0 0 L1 1"},
           Case{"M0 0 L1 1Z", "M0 0 L1 1 Z"},
           Case{"M1-2", "M1 -2"},
           Case{"M1e-2 0", "M0.01 0"},
           Case{"M.5 -.5", "M0.5 -0.5"},
           Case{"M1. -.5e-3", "M1 -0.0005"},
           Case{"C1 2 3 4 5 6", "C1 2 3 4 5 6"},
           Case{"M0.1 0 L0.35 0.9 C0.4 1 0.5 1 0.6 0.9 Z", "M0.1 0 L0.35 0.9 C0.4 1 0.5 1 0.6 0.9 Z"},
           Case{"M1e-50 0", "M0 0"},  // below the float range: zero, not a fault
           // faults
           Case{"", "error: annotation has no geometry (empty quad/stroke list)"},
           Case{" ,\t\n", "error: annotation has no geometry (empty quad/stroke list)"},
           Case{"Z", "error: annotation has no geometry (empty quad/stroke list)"},
           Case{"Z Z", "error: annotation has no geometry (empty quad/stroke list)"},
           Case{"M1e+2 0", "error: not a signature path: not a number: 1e"},
           Case{"M1E2 0", "error: not a signature path: unexpected 'E'"},
           Case{"M1.5.5 0", "error: not a signature path: not a number: 1.5.5"},
           Case{"M--1 0", "error: not a signature path: not a number: -"},
           Case{"M. 0", "error: not a signature path: not a number: ."},
           Case{"M1e39 0", "error: not a signature path: not a finite number"},
           Case{"M-1e39 0", "error: not a signature path: not a finite number"},
           Case{"M0 0 1 1", "error: not a signature path: M with 4 numbers"},
           Case{"C1 2 3 4 5", "error: not a signature path: C with 5 numbers"},
           Case{"Z 1", "error: not a signature path: Z with 1 numbers"},
           Case{"M0", "error: not a signature path: M with 1 numbers"},
           Case{"0 0 M", "error: not a signature path: numbers before any command"},
           Case{"m0 0", "error: not a signature path: unexpected 'm'"},
           Case{"M0 0 H1", "error: not a signature path: unexpected 'H'"},
           Case{"M0 0\r\nL1 1", cr_fault},
           Case{"M0 0 +1", "error: not a signature path: unexpected '+'"},
           Case{"M0 0 'x", "error: not a signature path: unexpected '\\''"},
           Case{"\xEF\xBB\xBFM0 0", "error: not a signature path: unexpected '\\u{feff}'"},
           Case{std::string("M0 0\0", 5), "error: not a signature path: unexpected '\\0'"},
       }) {
    EXPECT_EQ(parsed(c.text), c.result) << c.text;
  }
}

TEST(SignaturePath, ParsedCommandsKeepTheirNumbersInOrder) {
  auto commands = parse_signature_path("M1 2 L3 4 C5 6 7 8 9 10 Z");
  ASSERT_TRUE(commands);
  // Has to stop the test on a mismatch, as the lines below index the four commands.
  ASSERT_EQ(commands->size(), 4u);
  // std::get throws if the command is of another type, so each line checks the type as well as the
  // numbers and their order.
  EXPECT_EQ(std::get<MoveTo>((*commands)[0]), (MoveTo{1, 2}));
  EXPECT_EQ(std::get<LineTo>((*commands)[1]), (LineTo{3, 4}));
  EXPECT_EQ(std::get<CurveTo>((*commands)[2]), (CurveTo{5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(std::holds_alternative<Close>((*commands)[3]));
}

TEST(SignaturePath, NumberForm) {
  struct Case {
    float value;
    const char* text;
  };
  // Numbers are rounded to four decimals and lose trailing zeros, so 0.12345678 gives 0.1235 and
  // 2.0 gives 2. A negative value that rounds to zero also loses its sign: -0.00001 is written as
  // 0, not -0.
  for (const Case& c : {Case{0.5f, "0.5"}, Case{2.0f, "2"}, Case{-0.00001f, "0"}, Case{0.12345678f, "0.1235"},
                        Case{0.33333f, "0.3333"}, Case{-1.25f, "-1.25"}, Case{1000.0f, "1000"}}) {
    EXPECT_EQ(signature_format_number(c.value), c.text) << c.value;
  }
}

}  // namespace
}  // namespace vellum::annot
