// The corpus-file test base: each test gets its own plain copy, encrypted files come decrypted,
// and the input's check is made once.

#include <string>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::testsupport {
namespace {

class CorpusBase : public CorpusFileTest {};

TEST_P(CorpusBase, GivesAPlainCopyInItsOwnFolder) {
  EXPECT_EQ(input().parent_path(), dir().path());
  EXPECT_NE(input(), corpus_dir() / relative());
  EXPECT_EQ(input_bytes(), read_bytes(input()));
  EXPECT_NE(run_command({"qpdf", "--is-encrypted", input().string()}).exit_code, 0) << "decrypted";
  const QpdfCheck& check = input_check();
  EXPECT_EQ(&check, &input_check()) << "made once";
  EXPECT_EQ(check.exit_code, qpdf_check(input()).exit_code);
  EXPECT_EQ(output("x.pdf"), dir() / "x.pdf");
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusBase,
                         testing::Values("plain/pdfminer-simple1.pdf", "encrypted/pdfbox-PasswordSample-128bit.pdf",
                                         "plain/no-such-file.pdf"),
                         corpus_param_name);

}  // namespace
}  // namespace vellum::testsupport
