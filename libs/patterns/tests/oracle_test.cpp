// The detectors against a second implementation over Python's regular expressions (same
// expressions, Unicode digits for \d) on generated pages: spaces of every kind, dashes, Unicode
// digits and letters beside the hits, values beyond Unicode, cards and IBANs whose check digits
// python-stdnum makes (some of them spoiled on purpose).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "vellum/patterns/patterns.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::patterns {
namespace {

namespace ts = vellum::testsupport;

TEST(Oracle, GeneratedPagesGiveTheSameHitsAsPythonsRe) {
  for (const char* seed : {"1", "2", "3"}) {
    const auto run = ts::run_command({"/usr/bin/python3", VELLUM_PATTERNS_ORACLE, seed, "2000"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int pages = 0, hits = 0;
    while (std::getline(lines, line)) {
      const auto page = nlohmann::json::parse(line);
      const auto chars = page.at("chars").get<std::vector<char32_t>>();
      const auto categories = page.at("categories").get<std::vector<std::uint8_t>>();
      std::vector<PatternMatch> expected;
      for (const auto& m : page.at("matches")) {
        expected.push_back({m.at(0).get<std::uint32_t>(), m.at(1).get<std::uint32_t>(), m.at(2).get<std::uint8_t>()});
      }
      const auto found = find_sensitive_matches(chars, categories);
      ASSERT_EQ(found.size(), expected.size()) << line;
      for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].start, expected[i].start) << line;
        EXPECT_EQ(found[i].end, expected[i].end) << line;
        EXPECT_EQ(found[i].category, expected[i].category) << line;
      }
      ++pages;
      hits += static_cast<int>(found.size());
    }
    EXPECT_EQ(pages, 2000);
    EXPECT_GT(hits, 500) << "the generator should make hits of every kind";
  }
}

}  // namespace
}  // namespace vellum::patterns
