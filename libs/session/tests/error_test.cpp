/*
 * Pins down how session errors read, compare and convert. Errors of the document, engine and crypt
 * layers and system error codes become a SessionError with a kind and a text, and the original
 * value stays reachable through lower. The tests build the errors directly, so they need neither a
 * session nor files.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "vellum/doc/error.hpp"
#include "vellum/engine/error.hpp"
#include "vellum/session/error.hpp"
#include "vellum/crypt/error.hpp"

namespace vellum::session {
namespace {

TEST(SessionErrors, DisplayTexts) {
  EXPECT_EQ(SessionError::unknown_handle(7).message(), "unknown document handle 7");
  // The largest 64-bit handle must print in full, neither negative nor cut short.
  EXPECT_EQ(SessionError::unknown_handle(18446744073709551615ull).message(),
            "unknown document handle 18446744073709551615");
  EXPECT_EQ(SessionError::password_required().message(), "this document is password-protected");
  EXPECT_EQ(SessionError::doc("nothing to undo").message(), "nothing to undo");
  EXPECT_EQ(SessionError::annot("bad quads").message(), "bad quads");
  EXPECT_EQ(SessionError::engine("x").message(), "x");
  // The text combines the system's wording for the errno with its number.
  EXPECT_EQ(SessionError::io_errno(ENOENT).message(), "I/O error: No such file or directory (os error 2)");
}

TEST(SessionErrors, LowerErrorsKeepTheirText) {
  auto engine_error = from_engine_error(engine::EngineError::unknown_handle(3));
  EXPECT_EQ(engine_error.kind, SessionError::Kind::Engine);
  // Compared with the lower error's own message, so a new wording there does not break this test.
  EXPECT_EQ(engine_error.message(), engine::EngineError::unknown_handle(3).message());

  auto doc_error = from_doc_error(doc::DocError::page_out_of_range(9, 4));
  EXPECT_EQ(doc_error.kind, SessionError::Kind::Doc);
  EXPECT_EQ(doc_error.message(), "page index 9 out of range (document has 4 pages)");
}

TEST(SessionErrors, LowerErrorsKeepTheirValue) {
  SessionError error = from_doc_error(doc::DocError::page_out_of_range(9, 4));
  ASSERT_NE(error.lower<doc::DocError>(), nullptr);
  EXPECT_EQ(error.lower<doc::DocError>()->kind, doc::DocError::Kind::PageOutOfRange);
  EXPECT_EQ(error.lower<doc::DocError>()->index, 9u);
  // Asking for a type the error does not carry gives null, so callers must test the pointer before
  // using it.
  EXPECT_EQ(error.lower<engine::EngineError>(), nullptr);
  // Equality looks at kind and text, not at the value carried: this error holds a DocError and the
  // one it equals does not. The next line has the same text under another kind and differs.
  EXPECT_EQ(error, SessionError::doc("page index 9 out of range (document has 4 pages)")) << "compared as shown";
  EXPECT_NE(error, SessionError::annot("page index 9 out of range (document has 4 pages)"));
  EXPECT_EQ(SessionError::doc("nothing to undo").lower<doc::DocError>(), nullptr);

  // lift_error chooses the conversion from the type of its argument.
  SessionError engine_error = lift_error(engine::EngineError::unknown_handle(3));
  EXPECT_EQ(engine_error.kind, SessionError::Kind::Engine);
  ASSERT_NE(engine_error.lower<engine::EngineError>(), nullptr);
  EXPECT_EQ(engine_error.lower<engine::EngineError>()->message(), engine_error.message());

  SessionError missing = SessionError::io_errno(ENOENT);
  ASSERT_NE(missing.lower<std::error_code>(), nullptr);
  EXPECT_EQ(missing.lower<std::error_code>()->value(), ENOENT);

  SessionError locked = from_crypt_error(crypt::CryptError{crypt::CryptError::Kind::Encrypted, {}});
  ASSERT_NE(locked.lower<crypt::CryptError>(), nullptr);
  EXPECT_EQ(locked.lower<crypt::CryptError>()->kind, crypt::CryptError::Kind::Encrypted);
  // An encrypted document compares equal to password_required even though it also carries the
  // CryptError.
  EXPECT_EQ(locked, SessionError::password_required());
}

// The kinds do not map by name: Encrypted becomes the session's PasswordRequired, while the crypt
// layer's own PasswordRequired becomes a plain Doc error.
TEST(SessionErrors, CryptErrorsByKind) {
  struct Case {
    crypt::CryptError::Kind kind;
    SessionError::Kind becomes;
    std::string text;
  };
  const Case cases[] = {
      {crypt::CryptError::Kind::Encrypted, SessionError::Kind::PasswordRequired, "this document is password-protected"},
      {crypt::CryptError::Kind::WrongPassword, SessionError::Kind::Doc, "that password didn't open the document"},
      {crypt::CryptError::Kind::PasswordRequired, SessionError::Kind::Doc, "a password is required"},
  };
  for (const auto& c : cases) {
    SessionError error = from_crypt_error(crypt::CryptError{c.kind, {}});
    EXPECT_EQ(error.kind, c.becomes);
    EXPECT_EQ(error.message(), c.text);
  }
}

}  // namespace
}  // namespace vellum::session
