// Our verifier beside `minisign -V` on the same files: each case must get the same verdict from
// both, and the verdict the case names.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "update_fixtures.hpp"
#include "updater/base64.hpp"
#include "updater/minisign.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::shell::updater {
namespace {

namespace ts = vellum::testsupport;
using namespace updater::testing;

// Splits at newlines, which are dropped. Text that ends in a newline gives no empty last line:
// "a\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    // With no newline left, end is npos and substr has already taken the rest; going on would wrap
    // end + 1 to 0 and start over for ever.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The signature line with its algorithm bytes replaced.
std::string with_algorithm(const std::string& signature_text, const char* algorithm) {
  auto lines = lines_of(signature_text);
  auto bytes = *decode_base64(lines[1]);
  bytes[0] = static_cast<std::uint8_t>(algorithm[0]);
  bytes[1] = static_cast<std::uint8_t>(algorithm[1]);
  lines[1] = base64_of(bytes);
  return joined(lines);
}

// The index counts from 0 and must name an existing line; it is not checked.
std::string with_line(const std::string& signature_text, std::size_t index, const std::string& line) {
  auto lines = lines_of(signature_text);
  lines[index] = line;
  return joined(lines);
}

TEST(UpdaterMinisign, VerdictsMatchMinisign) {
  ts::TempDir dir;
  const auto trusted = make_minisign_keys(dir.path(), "trusted");
  const auto other = make_minisign_keys(dir.path(), "other");
  std::vector<std::uint8_t> content(70000);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
  // 1793 cut to its low 8 bits, 1.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  const auto package = dir / "package.tar.gz";
  ts::write_bytes(package, content);
  auto flipped_content = content;
  flipped_content[31337] ^= 0x01;
  const auto flipped = dir / "flipped.tar.gz";
  ts::write_bytes(flipped, flipped_content);

  const std::string prehashed = minisign_sign(trusted, package);
  const std::string legacy = minisign_sign(trusted, package, true);
  const std::string by_other = minisign_sign(other, package);
  const auto signature_line = lines_of(prehashed)[1];

  struct Case {
    const char* name;
    std::filesystem::path file;
    std::string signature;
    bool verifies;
  };
  // Dropping 4 characters removes one whole base64 group, so that line still decodes, only to too
  // few bytes. The relabelled case keeps a good signature over the file's hash but has it checked
  // over the file itself.
  const Case cases[] = {
      {"good prehashed (ED)", package, prehashed, true},
      {"good legacy (Ed)", package, legacy, true},
      {"one byte of the file flipped", flipped, prehashed, false},
      {"one byte flipped, legacy", flipped, legacy, false},
      {"signed with another key", package, by_other, false},
      {"trusted comment altered", package, with_line(prehashed, 2, "trusted comment: vellumcraft test!"), false},
      {"signature line's base64 truncated", package,
       with_line(prehashed, 1, signature_line.substr(0, signature_line.size() - 4)), false},
      {"unknown algorithm", package, with_algorithm(prehashed, "EX"), false},
      {"prehashed signature labelled legacy", package, with_algorithm(prehashed, "Ed"), false},
  };
  const auto key = parse_configured_key(trusted.configured);
  ASSERT_TRUE(key) << key.error().message();
  for (const auto& c : cases) {
    const bool oracle = minisign_accepts(trusted.public_file, c.file, c.signature);
    // The feed carries the whole signature file in base64, so its signature line is encoded twice.
    const auto signature = parse_feed_signature(base64_of(c.signature));
    std::string why;
    // Stays false when the signature does not even parse, so a parse failure counts as a refusal,
    // as in minisign's single verdict.
    bool ours = false;
    if (signature) {
      const auto verdict = verify_minisign(*key, *signature, ts::read_bytes(c.file));
      ours = verdict.has_value();
      if (!verdict) why = verdict.error().message();
    } else {
      why = signature.error().message();
    }
    // Both verdicts are compared with the table's, so they agree when both pass; if this one
    // fails, the table and minisign differ.
    EXPECT_EQ(oracle, c.verifies) << c.name << ": minisign -V";
    EXPECT_EQ(ours, c.verifies) << c.name << ": ours (" << why << ")";
    if (!ours) {
      // Refusals from parsing and from verifying must both carry this text.
      EXPECT_NE(why.find("the update package failed verification"), std::string::npos) << c.name << ": " << why;
    }
  }
}

TEST(UpdaterMinisign, AFileIsVerifiedOverItsOwnBytes) {
  ts::TempDir dir;
  const auto keys = make_minisign_keys(dir.path(), "trusted");
  const auto package = dir / "package.tar.gz";
  ts::write_bytes(package, std::vector<std::uint8_t>(3 << 20, 0x5a));
  const auto signature = parse_feed_signature(base64_of(minisign_sign(keys, package)));
  ASSERT_TRUE(signature);
  const auto key = parse_configured_key(keys.configured);
  ASSERT_TRUE(key);
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  // EXPECT and not ASSERT, so that a failure still goes on to close the descriptor.
  EXPECT_TRUE(verify_minisign_file(*key, *signature, fd));
  ::close(fd);
  // The id that names another key is reported with both ids.
  auto other_id = *signature;
  // Inverting a byte changes the id whatever it was, while signature and content still match, so
  // the refusal has to come from the id.
  other_id.key_id[0] ^= 0xff;
  const auto refused = verify_minisign(*key, other_id, ts::read_bytes(package));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("signed with another key"), std::string::npos);
}

}  // namespace
}  // namespace vellum::shell::updater
