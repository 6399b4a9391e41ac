// Password-protected copies.

#include "vellum/services/encrypt.hpp"

#include "outputs.hpp"

namespace vellum::services {
namespace {

// Seals a whole working file under a user password and writes the result to the requested path,
// answering the sealed size. The password and the open document's handler are checked before the
// file is read, and nothing is handed to write_output until sealing has succeeded. An owner
// password is optional: when none is given, a random one is made from random bytes and dropped on
// return.
constexpr std::size_t kRandomOwnerBytes = 32;

// A random owner password as 64 hexadecimal digits, kept nowhere.
std::expected<crypt::SecretBytes, session::SessionError> random_owner_password() {
  auto random = crypt::random_bytes(kRandomOwnerBytes);
  if (!random) return std::unexpected(session::from_crypt_error(random.error()));
  static constexpr char kDigits[] = "0123456789abcdef";
  crypt::SecretBytes digits(random->size() * 2);
  for (std::size_t i = 0; i < random->size(); ++i) {
    // The high half of the byte comes first, so 0xAF at index 1 puts 'a' at 2 and 'f' at 3.
    digits.data()[2 * i] = static_cast<std::uint8_t>(kDigits[random->data()[i] >> 4]);
    digits.data()[2 * i + 1] = static_cast<std::uint8_t>(kDigits[random->data()[i] & 0xF]);
  }
  return digits;
}

}  // namespace

crypt::EncryptPermissions encrypt_permissions(const EncryptChoices& choices) {
  return crypt::EncryptPermissions{
      .print = choices.allow_print,
      .modify = choices.allow_modify,
      .copy = choices.allow_copy,
      .annotate = choices.allow_annotate,
      .fill_forms = choices.allow_annotate,
      .accessibility = true,
      .assemble = choices.allow_modify,
      .print_high_quality = choices.allow_print,
  };
}

std::expected<std::uint64_t, session::SessionError> encrypt_document(session::SessionState& state,
                                                                     const EncryptRequest& request) {
  const EncryptChoices& choices = request.choices;
  if (choices.user_password.empty()) return std::unexpected(session::SessionError::doc("A password is required."));
  std::optional<crypt::SecurityHandler> handler;
  auto working = working_path_of(state, request.handle, nullptr, &handler);
  if (!working) return std::unexpected(working.error());
  // Attached files sealed under a key this document was opened without cannot be sealed anew.
  if (handler && handler->sealed_as_read)
    return std::unexpected(session::SessionError::doc(
        "This document's attached files are protected with a password it was opened without, so it can't be "
        "protected anew."));
  auto bytes = state.store->read_file(*working);
  if (!bytes) return std::unexpected(bytes.error());

  // A copy, since the request is const and an empty password is replaced below. The caller is not
  // told that a random one was used.
  crypt::SecretBytes owner(choices.owner_password);
  if (owner.empty()) {
    auto random = random_owner_password();
    if (!random) return std::unexpected(random.error());
    owner = std::move(*random);
  }
  auto sealed = crypt::encrypt_pdf_bytes(*bytes, choices.user_password, owner.text(), encrypt_permissions(choices));
  if (!sealed) return std::unexpected(session::from_crypt_error(sealed.error()));
  if (auto written = session::write_output(state, request.output_path, *sealed); !written)
    return std::unexpected(written.error());
  return sealed->size();
}

}  // namespace vellum::services
