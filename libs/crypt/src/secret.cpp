/*
 * Overwrites secret bytes with OPENSSL_cleanse before they are replaced, cut off or cleared, since
 * an ordinary memset just before a free may be optimised away.
 */
#include "vellum/crypt/secret.hpp"

#include <openssl/crypto.h>

namespace vellum::crypt {

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  // Assigning an object to itself must skip this, or wipe() would destroy the bytes about to be
  // copied.
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretBytes::truncate(std::size_t size) {
  if (size >= bytes_.size()) return;
  OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
  bytes_.resize(size);
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace vellum::crypt
