/*
 * Gives each kind of CryptError its English sentence. Some kinds append text, the detail set where
 * the error arose; the others have a fixed sentence and leave text out.
 */
#include "vellum/crypt/error.hpp"

namespace vellum::crypt {

std::string CryptError::message() const {
  // There is no default, so a compiler that checks enum switches can point out a Kind added
  // without a sentence.
  switch (kind) {
    case Kind::Read: return "couldn't read the document: " + text;
    case Kind::Write: return "couldn't write the encrypted document: " + text;
    case Kind::AlreadyEncrypted: return "this document is already password-protected";
    case Kind::NoPages:
      return "this document couldn't be read well enough to encrypt it safely \u2014 it parsed to a document with "
             "no pages, so encrypting it would produce a file nothing can open";
    case Kind::PasswordRequired: return "a password is required";
    case Kind::Randomness: return "couldn't gather randomness for the encryption key: " + text;
    case Kind::Encrypt: return "encryption failed: " + text;
    case Kind::Encrypted: return "this document is password-protected";
    case Kind::WrongPassword: return "that password didn't open the document";
    case Kind::UnusablePassword:
      return "this password can't be used: it holds a character that a PDF password can't carry (a control "
             "character such as U+0000, or another that is not allowed, such as a private-use character). Choose "
             "another password.";
  }
  // Reached only when kind matches none of the cases; the bare detail is then all there is to
  // tell.
  return text;
}

}  // namespace vellum::crypt
