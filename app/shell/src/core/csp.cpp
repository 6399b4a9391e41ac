#include "core/csp.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace vellum::shell {

std::string build_csp(std::span<const std::string> script_hashes) {
  std::string policy = "script-src 'self'";
  for (const auto& hash : script_hashes) {
    policy += ' ';
    policy += hash;
  }
  // The OCR engine's worker runs from its own URL on the app origin; blob: and eval stay refused.
  policy += "; worker-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'";
  return policy;
}

std::string csp_hash_of(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  std::string hash = "'sha256-";
  hash.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  hash += '\'';
  return hash;
}

}  // namespace vellum::shell
