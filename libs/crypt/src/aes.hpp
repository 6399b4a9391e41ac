#pragma once
// The primitives the handlers need: AES, SHA-2 and MD5 over OpenSSL's EVP interface, and RC4
// (which OpenSSL 3 keeps only in its legacy provider) of our own.

#include <cstdint>
#include <optional>
#include <span>

#include "vellum/crypt/secret.hpp"

namespace vellum::crypt::detail {

enum class Padding { None, Pkcs7 };

// AES-CBC encryption with a 16- or 32-byte key and a 16-byte IV; nothing when OpenSSL fails
// (or, without padding, when the data is not a multiple of 16 bytes).
std::optional<SecretBytes> aes_cbc_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                           std::span<const std::uint8_t> data, Padding padding);
// One AES-256 block under the key, no chaining.
std::optional<SecretBytes> aes256_block_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block);
// SHA-256, SHA-384 or SHA-512 (bits 256, 384, 512) of the data.
SecretBytes sha2(int bits, std::span<const std::uint8_t> data);
// MD5 of the data (16 bytes), as the older handlers derive their object keys.
SecretBytes md5(std::span<const std::uint8_t> data);
// RC4 of the data under the key (1 to 256 bytes; nothing for another length).
std::optional<SecretBytes> rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

}  // namespace vellum::crypt::detail
