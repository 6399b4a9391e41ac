#include "vellum/metadata/properties.hpp"

#include <gtest/gtest.h>

namespace vellum::metadata {
namespace {

TEST(NormaliseKeywords, CanonicalList) {
  struct Case { const char* text; const char* normalised; };
  for (const Case& c : {Case{"a,b ,, c", "a, b, c"},
                        Case{"pdf,  tools,,editor ", "pdf, tools, editor"},
                        Case{" , ,, ", ""},
                        Case{"", ""},
                        Case{"single", "single"},
                        Case{"\u00A0x\u3000,\ty z\n", "x, y z"},  // Unicode white space, inner blanks kept
                        Case{"a;b", "a;b"}}) {
    EXPECT_EQ(normalise_keywords(c.text), c.normalised) << c.text;
  }
}

}  // namespace
}  // namespace vellum::metadata
