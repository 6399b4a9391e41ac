#include "vellum/util/char_escape.hpp"

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

TEST(QuoteChar, EscapesWhatCannotBeShown) {
  struct Case {
    char32_t c;
    const char* quoted;
  };
  for (const Case& c : {
           Case{U'm', "'m'"},
           Case{U' ', "' '"},
           Case{U'"', "'\"'"},
           Case{U'\'', "'\\''"},
           Case{U'\\', "'\\\\'"},
           Case{U'\0', "'\\0'"},
           Case{U'\t', "'\\t'"},
           Case{U'\r', "'\\r'"},
           Case{U'\n', "'\\n'"},
           Case{0x7F, "'\\u{7f}'"},
           Case{0xA0, "'\\u{a0}'"},  // a separator other than the space
           Case{0x2028, "'\\u{2028}'"},
           Case{0xFEFF, "'\\u{feff}'"},  // a format character
           Case{0x301, "'\\u{301}'"},    // a combining mark
           Case{0xE000, "'\\u{e000}'"},  // private use
           Case{0xE9, "'\xC3\xA9'"},     // é as it is
           Case{0x1F600, "'\xF0\x9F\x98\x80'"},
       }) {
    EXPECT_EQ(quote_char(c.c), c.quoted) << static_cast<std::uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace vellum::util
