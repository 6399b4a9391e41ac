// The XMP code against the packets of the real corpus files (taken out with qpdf, so this
// does not depend on our own reader): every rewrite is well-formed, reads back with the new
// values and keeps the xpacket wrapper and padding.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vellum/metadata/xmp.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/text.hpp"

namespace vellum::metadata {
namespace {

namespace ts = testsupport;
using ts::xmllint_problems;

// The object number after key in qpdf's text of an object ("/Root 12 0 R").
std::optional<std::string> referenced_object(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key + " ");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + key.size() + 1;
  const std::size_t end = text.find_first_not_of("0123456789", start);
  if (end == start || end == std::string::npos || text.compare(end, 1, " ") != 0) return std::nullopt;
  const std::size_t generation_end = text.find_first_not_of("0123456789", end + 1);
  if (generation_end == end + 1 || text.compare(generation_end, 2, " R") != 0) return std::nullopt;
  return text.substr(start, end - start);
}

std::optional<std::string> metadata_packet(const ts::fs::path& pdf) {
  const auto trailer = ts::run_command({"qpdf", "--show-object=trailer", pdf.string()});
  const auto root = referenced_object(trailer.out, "/Root");
  if (!root) return std::nullopt;
  const auto catalog = ts::run_command({"qpdf", "--show-object=" + *root, pdf.string()});
  const auto metadata = referenced_object(catalog.out, "/Metadata");
  if (!metadata) return std::nullopt;
  const auto data = ts::run_command({"qpdf", "--show-object=" + *metadata, "--filtered-stream-data", pdf.string()});
  if (data.exit_code != 0 && data.exit_code != 3) return std::nullopt;
  return data.out;
}

TEST(XmpCorpus, RealPacketsRewriteCleanly) {
  if (!ts::corpus_available()) GTEST_SKIP() << "corpus not found";
  ts::TempDir dir;
  int packets = 0;
  int refused = 0;
  for (const std::string& relative : ts::corpus_pdfs()) {
    const auto copy = ts::plain_corpus_copy(relative, dir.path());
    const auto packet = metadata_packet(copy);
    if (!packet || !util::is_valid_utf8(*packet)) continue;
    ++packets;
    SCOPED_TRACE(relative);

    read_xmp_properties(*packet);  // never fails
    const XmpUpdate update{"2024-03-05T09:15:02Z", "Corpus \u00E9 & <title>", "Ann", "", "alpha, beta"};
    const auto output = update_xmp_packet(*packet, update);
    if (!output) {
      ++refused;
      // Only a packet that xmllint rejects too may be refused.
      EXPECT_NE(xmllint_problems(*packet), "");
      continue;
    }
    EXPECT_EQ(xmllint_problems(*output), "");
    const XmpValues reread = read_xmp_properties(*output);
    EXPECT_EQ(reread.title, update.title);
    EXPECT_EQ(reread.author, update.author);
    EXPECT_EQ(reread.subject, std::nullopt);
    EXPECT_EQ(reread.keywords, update.keywords);

    // The wrapper and the padding after the root element are kept as they stood.
    const std::size_t end_pi = packet->rfind("<?xpacket end");
    if (end_pi != std::string::npos) {
      const std::size_t root_end = packet->rfind('>', end_pi - 1);
      EXPECT_TRUE(output->ends_with(packet->substr(root_end + 1)));
    }
    const std::size_t begin_pi = packet->find("<?xpacket begin");
    if (begin_pi != std::string::npos) {
      const std::string begin = packet->substr(begin_pi, packet->find("?>", begin_pi) + 2 - begin_pi);
      EXPECT_NE(output->find(begin), std::string::npos) << begin;
    }
    EXPECT_EQ(read_xmp_properties(*update_xmp_packet(*output, update)), reread);
  }
  EXPECT_GT(packets, 5);
  EXPECT_LT(refused, packets);
}

}  // namespace
}  // namespace vellum::metadata
