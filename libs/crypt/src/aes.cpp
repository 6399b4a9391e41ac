/*
 * Turns keys and data into ciphertext or digests held in SecretBytes, so the results are wiped
 * when they go. The two AES entries check lengths and then share run_cipher, while sha2 and md5
 * share digest_of. Failure takes two forms: the ciphers answer nothing, which a caller must test
 * for, and the digests throw std::bad_alloc. No state is kept between calls.
 */
#include "aes.hpp"

#include <memory>
#include <utility>

#include <openssl/evp.h>

namespace vellum::crypt::detail {
namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Only the pointers of key and iv reach OpenSSL, which reads as many bytes as the cipher needs, so
// callers must have checked both lengths.
std::optional<SecretBytes> run_cipher(const EVP_CIPHER* cipher, std::span<const std::uint8_t> key,
                                      const std::uint8_t* iv, std::span<const std::uint8_t> data, Padding padding) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  // EVP counts bytes in an int. The margin of 32 keeps the cast below and the sum written + last
  // in range even with a full block of padding.
  if (!context || data.size() > static_cast<std::size_t>(INT32_MAX) - 32) return std::nullopt;
  if (EVP_EncryptInit_ex(context.get(), cipher, nullptr, key.data(), iv) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_set_padding(context.get(), padding == Padding::Pkcs7 ? 1 : 0) != 1) return std::nullopt;
  // PKCS#7 adds 1 to 16 bytes, so 16 spare bytes are enough: 16 bytes of data become 32, and 20
  // become 32 as well.
  SecretBytes out(data.size() + 16);
  int written = 0;
  if (EVP_EncryptUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  int last = 0;
  // Without padding this step fails when the data does not end on a block boundary, so 20 bytes
  // under Padding::None give nothing.
  if (EVP_EncryptFinal_ex(context.get(), out.data() + written, &last) != 1) return std::nullopt;
  out.truncate(static_cast<std::size_t>(written + last));
  return out;
}

}  // namespace

std::optional<SecretBytes> aes_cbc_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                           std::span<const std::uint8_t> data, Padding padding) {
  if (iv.size() != 16) return std::nullopt;
  // The key's length alone picks the cipher; a 24-byte key, though valid for AES, is refused here.
  const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : key.size() == 16 ? EVP_aes_128_cbc() : nullptr;
  if (!cipher) return std::nullopt;
  return run_cipher(cipher, key, iv.data(), data, padding);
}

std::optional<SecretBytes> aes256_block_encrypt(std::span<const std::uint8_t> key,
                                                std::span<const std::uint8_t> block) {
  if (key.size() != 32 || block.size() != 16) return std::nullopt;
  return run_cipher(EVP_aes_256_ecb(), key, nullptr, block, Padding::None);
}

namespace {

SecretBytes digest_of(const EVP_MD* digest, std::span<const std::uint8_t> data) {
  SecretBytes out(static_cast<std::size_t>(EVP_MD_get_size(digest)));
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  unsigned int length = 0;
  // A digest of memory we hold fails only when memory runs out; then no key may come of it.
  if (!context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1)
    throw std::bad_alloc();
  return out;
}

}  // namespace

SecretBytes sha2(int bits, std::span<const std::uint8_t> data) {
  // A value of bits other than 512 or 384 falls through to SHA-256.
  return digest_of(bits == 512 ? EVP_sha512() : bits == 384 ? EVP_sha384() : EVP_sha256(), data);
}

SecretBytes md5(std::span<const std::uint8_t> data) { return digest_of(EVP_md5(), data); }

std::optional<SecretBytes> rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  if (key.empty() || key.size() > 256) return std::nullopt;
  SecretBytes state(256);
  std::uint8_t* s = state.data();
  for (std::size_t i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  // The key repeats over the 256 steps: with a 5-byte key, step 5 uses key[0] again.
  for (std::size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  SecretBytes out(data.size());
  // Each byte is XORed with one keystream byte, so the output is as long as the data, and empty
  // data gives an empty result rather than nothing.
  for (std::size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out.data()[n] = data[n] ^ s[(s[i] + s[j]) & 0xFF];
  }
  return out;
}

}  // namespace vellum::crypt::detail
