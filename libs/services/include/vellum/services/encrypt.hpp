#pragma once
// Password-protected copies of an open document (revision 6, AES-256). The copy is a new file
// at a path the user chose, written whole through the store; the open document, its working
// copy, history and handle stay as they are. Locks: "docs" only to copy the working path.

#include <cstdint>
#include <expected>
#include <string>

#include "vellum/crypt/protect.hpp"
#include "vellum/session/state.hpp"

namespace vellum::services {

// What the user chose. Value-initialised, every permission is refused.
struct EncryptChoices {
  std::string user_password;
  std::string owner_password;  // empty: a random one nobody knows
  bool allow_print = false;    // print and high-quality print
  bool allow_modify = false;   // modify and assemble
  bool allow_copy = false;
  bool allow_annotate = false;  // annotate and fill forms
};

struct EncryptRequest {
  session::Handle handle = 0;
  std::string output_path;
  EncryptChoices choices;
};

// The eight permissions of the four choices; accessibility is always allowed.
crypt::EncryptPermissions encrypt_permissions(const EncryptChoices& choices);

// Writes the protected copy and answers its size. An empty owner password becomes 32 random
// bytes as 64 hexadecimal digits, kept nowhere: otherwise whoever can open the copy would be its
// owner, and the permissions the user refused would mean nothing. Errors: Doc "A password is
// required." for an empty user password (before anything is read), UnknownHandle, Io,
// PasswordRequired (an input that is itself protected), Doc with the protection's text.
std::expected<std::uint64_t, session::SessionError> encrypt_document(session::SessionState& state,
                                                                     const EncryptRequest& request);

}  // namespace vellum::services
