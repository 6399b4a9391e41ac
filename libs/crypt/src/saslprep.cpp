// The preparation a revision 5 or 6 handler gives a password before hashing it: SASLprep
// (RFC 4013) through ICU's stringprep profile, whose normalisation is Unicode 3.2's NFKC.

#include <algorithm>
#include <memory>

#include <openssl/crypto.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include "vellum/crypt/protected_files.hpp"

namespace vellum::crypt {
namespace {

// What SASLprep is asked to prepare at most (far beyond the 127 bytes that count).
constexpr std::size_t kMaxPreparedInputBytes = 4096;

struct ProfileClose {
  void operator()(UStringPrepProfile* profile) const { usprep_close(profile); }
};

// A UTF-16 copy of a password, wiped when it goes.
struct WipedUtf16 {
  std::u16string text;
  WipedUtf16() = default;
  WipedUtf16(const WipedUtf16&) = delete;
  WipedUtf16& operator=(const WipedUtf16&) = delete;
  ~WipedUtf16() {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
  }
};

bool to_utf16(std::string_view utf8, WipedUtf16& out) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.text.assign(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.text.data(), length, nullptr, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
  return U_SUCCESS(status);
}

std::optional<std::string> to_utf8(std::u16string_view utf16) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, utf16.data(), static_cast<std::int32_t>(utf16.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, utf16.data(), static_cast<std::int32_t>(utf16.size()), &status);
  if (U_FAILURE(status)) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> saslprep(std::string_view password) {
  if (password.size() > kMaxPreparedInputBytes) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, ProfileClose> profile(usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status) || !profile) return std::nullopt;
  WipedUtf16 source;
  if (!to_utf16(password, source)) return std::nullopt;
  // The profile maps characters away (a soft hyphen) or to several (compatibility forms), so
  // the output may be longer than the input; four times it is ample.
  WipedUtf16 prepared;
  prepared.text.assign(source.text.size() * 4 + 16, u'\0');
  status = U_ZERO_ERROR;
  // A password is prepared as a query: code points that Unicode 3.2 leaves unassigned (emoji,
  // most scripts added since) pass unchanged, as they do in the readers that open the file.
  const std::int32_t length = usprep_prepare(
      profile.get(), source.text.data(), static_cast<std::int32_t>(source.text.size()), prepared.text.data(),
      static_cast<std::int32_t>(prepared.text.size()), USPREP_ALLOW_UNASSIGNED, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return to_utf8(std::u16string_view(prepared.text).substr(0, static_cast<std::size_t>(std::max(length, 0))));
}

}  // namespace vellum::crypt
