/*
 * Reads minisign signatures and checks data against them. A feed's signature passes through
 * parse_feed_signature, which removes the outer base64, to parse_minisig, which fills a
 * MinisignSignature with its own copies of the fields. That object goes with the public key to
 * verify_minisign, directly or through verify_minisign_file, which maps a file first. Parsing
 * tests only layout and lengths, so nothing in the parsed object, the trusted comment included, is
 * proven until verification succeeds.
 */
#include "updater/minisign.hpp"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "updater/base64.hpp"

namespace vellum::shell::updater {
namespace {

constexpr std::string_view kTrusted = "trusted comment: ";

UpdateError bad(std::string detail) { return {UpdateError::Kind::BadSignature, std::move(detail)}; }

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Failed set-up and a wrong signature both give false, so the caller cannot tell them apart.
bool ed25519_verifies(const MinisignPublicKey& key, std::span<const std::uint8_t, 64> signature,
                      std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing. For the same reason the message goes
  // through the one-shot EVP_DigestVerify instead of piecewise updates.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because OpenSSL can also return a negative value for an error, which would
  // count as true.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 64> digest{};
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

std::expected<MinisignSignature, UpdateError> parse_minisig(std::string_view text) {
  const auto lines = minisign_lines(text);
  if (!lines || lines->size() != 4) {
    return std::unexpected(bad("the signature is not a minisign signature (four lines)"));
  }
  if (!(*lines)[0].starts_with(kUntrusted)) return std::unexpected(bad("the signature has no untrusted comment line"));
  const auto line = decode_base64((*lines)[1]);
  // 2 algorithm bytes, 8 of key id and 64 of signature make 74, so the copies below start at 2 and
  // 10 and stay in range.
  if (!line || line->size() != 74) return std::unexpected(bad("the signature line is not the base64 of 74 bytes"));
  MinisignSignature parsed;
  const std::string algorithm((*line).begin(), (*line).begin() + 2);
  if (algorithm == "ED") {
    parsed.prehashed = true;
  } else if (algorithm == "Ed") {
    parsed.prehashed = false;
  } else {
    return std::unexpected(bad("the signature uses an unknown algorithm"));
  }
  std::copy_n(line->begin() + 2, 8, parsed.key_id.begin());
  std::copy_n(line->begin() + 10, 64, parsed.signature.begin());
  if (!(*lines)[2].starts_with(kTrusted)) return std::unexpected(bad("the signature has no trusted comment line"));
  parsed.trusted_comment = (*lines)[2].substr(kTrusted.size());
  const auto global = decode_base64((*lines)[3]);
  if (!global || global->size() != 64) {
    return std::unexpected(bad("the trusted comment's signature is not the base64 of 64 bytes"));
  }
  std::copy(global->begin(), global->end(), parsed.global_signature.begin());
  return parsed;
}

std::expected<MinisignSignature, UpdateError> parse_feed_signature(std::string_view base64_text) {
  // Trims the end only; spaces or line breaks elsewhere are left for decode_base64 to judge.
  while (!base64_text.empty() &&
         (base64_text.back() == '\n' || base64_text.back() == '\r' || base64_text.back() == ' ')) {
    base64_text.remove_suffix(1);
  }
  const auto text = decode_base64(base64_text);
  if (!text) return std::unexpected(bad("the feed's signature is not base64"));
  // The view points into `text`, which ends with this function; the parsed result keeps no
  // reference to it.
  return parse_minisig(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

std::expected<void, UpdateError> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
  // Key ids are plain bytes in the signature and prove nothing. Comparing them first gives a
  // clearer message than a failed verification would.
  if (signature.key_id != key.key_id) {
    return std::unexpected(bad("it was signed with another key (key id " + key_id_text(signature.key_id) +
                               ", this build trusts " + key_id_text(key.key_id) + ")"));
  }
  // Declared outside the branch because `message` may point into it until the verification below.
  std::optional<std::array<std::uint8_t, 64>> digest;
  std::span<const std::uint8_t> message = data;
  if (signature.prehashed) {
    digest = blake2b512(data);
    if (!digest) return std::unexpected(bad("BLAKE2b-512 is not available"));
    message = *digest;
  }
  if (!ed25519_verifies(key, signature.signature, message)) {
    return std::unexpected(bad("the signature does not match the package"));
  }
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a 20-byte comment gives 84 bytes. This message is verified as it is, also when the package
  // was prehashed.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verifies(key, signature.global_signature, global)) {
    return std::unexpected(bad("the signature of its trusted comment does not match"));
  }
  return {};
}

std::expected<void, UpdateError> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      int fd) {
  struct stat info {};
  // A pipe or a device has no fixed size to map, so only regular files pass.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(bad("the package cannot be read"));
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file is verified as an empty span.
  if (size == 0) return verify_minisign(key, signature, {});
  // Maps from offset 0 whatever the descriptor's position, and leaves that position unchanged.
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::unexpected(bad("the package cannot be read"));
  auto verified = verify_minisign(key, signature, {static_cast<const std::uint8_t*>(mapped), size});
  // The result holds no view of the mapping, so it can be returned after this.
  munmap(mapped, size);
  return verified;
}

}  // namespace vellum::shell::updater
