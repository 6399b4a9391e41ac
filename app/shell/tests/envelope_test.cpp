/*
 * Pins the JSON text that carries a command's outcome: one object with a single key, ok for a
 * reply and err for a rejection. Payloads that are JSON already go in unchanged, while plain
 * messages are quoted and escaped first.
 */
#include "core/envelope.hpp"

#include <gtest/gtest.h>

namespace vellum::shell {

TEST(Envelope, WrapsRepliesAndRejections) {
  EXPECT_EQ(envelope_of(true, "null"), "{\"ok\":null}");
  EXPECT_EQ(envelope_of(true, "{\"handle\":3}"), "{\"ok\":{\"handle\":3}}");
  EXPECT_EQ(envelope_of(false, "{\"UnknownHandle\":3}"), "{\"err\":{\"UnknownHandle\":3}}");
  EXPECT_EQ(envelope_of(false, "\"PasswordRequired\""), "{\"err\":\"PasswordRequired\"}");
  EXPECT_EQ(shell_error_envelope("Command plugin:window|set_size not allowed by ACL"),
            "{\"err\":\"Command plugin:window|set_size not allowed by ACL\"}");
}

TEST(Envelope, EscapesTextAndRefusesReplyTextThatIsNotJson) {
  EXPECT_EQ(shell_error_envelope("a \"quoted\"\nline"), "{\"err\":\"a \\\"quoted\\\"\\nline\"}");
  // The byte 0xFF cannot occur in UTF-8, so the three bytes of U+FFFD take its place.
  EXPECT_EQ(json_string("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\"");
  // Even with the success flag set, cut-off or empty text would break the envelope, so an err
  // replaces it.
  EXPECT_EQ(envelope_of(true, "{\"open\":"), "{\"err\":\"the command answered with text that is not JSON\"}");
  EXPECT_EQ(envelope_of(true, ""), "{\"err\":\"the command answered with text that is not JSON\"}");
}

}  // namespace vellum::shell
