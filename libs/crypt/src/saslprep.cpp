#include <memory>

#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include "vellum/crypt/protected_files.hpp"

namespace vellum::crypt {
namespace {

struct ProfileClose {
  void operator()(UStringPrepProfile* profile) const { usprep_close(profile); }
};

std::optional<std::u16string> to_utf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::string> to_utf8(std::u16string_view utf16) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, utf16.data(), static_cast<std::int32_t>(utf16.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, utf16.data(), static_cast<std::int32_t>(utf16.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> saslprep(std::string_view password) {
  if (password.size() > 4096) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, ProfileClose> profile(usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status) || !profile) return std::nullopt;
  auto source = to_utf16(password);
  if (!source) return std::nullopt;
  // The profile maps characters away (a soft hyphen) or to several (compatibility forms), so
  // the output may be longer than the input; four times it is ample.
  std::u16string prepared(source->size() * 4 + 16, u'\0');
  status = U_ZERO_ERROR;
  const std::int32_t length =
      usprep_prepare(profile.get(), source->data(), static_cast<std::int32_t>(source->size()), prepared.data(),
                     static_cast<std::int32_t>(prepared.size()), USPREP_DEFAULT, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  prepared.resize(static_cast<std::size_t>(length));
  return to_utf8(prepared);
}

}  // namespace vellum::crypt
