#pragma once
// Shared helpers for the project's tests: temporary folders, running the independent checker
// programs (qpdf, pdftotext, pdfinfo, mutool), the real-file corpus and a tiny PDF builder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellum::testsupport {

namespace fs = std::filesystem;

// A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell), waits for it, and answers its exit code and output.
CommandResult run_command(const std::vector<std::string>& argv);

std::vector<std::uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);
std::string read_text(const fs::path& path);

// The corpus of real PDFs (read-only; tests work on copies).
fs::path corpus_dir();
bool corpus_available();
// Every PDF of the corpus (or of one of its folders), relative paths like "forms/x.pdf", sorted.
std::vector<std::string> corpus_pdfs(const std::string& folder = "");
// The values of a test parameterised over corpus files: the PDFs of the given folders, folder
// by folder (of the whole corpus when none is given). Without any, the single value when_none,
// so the suite still instantiates; its tests skip when the corpus is missing.
std::vector<std::string> corpus_params(const std::vector<std::string>& folders = {},
                                       const std::string& when_none = "(no corpus)");
// The test name for a corpus-file parameter: every character but ASCII letters and digits
// becomes '_' ("forms/a-b.pdf" gives "forms_a_b_pdf").
std::string corpus_param_name(const testing::TestParamInfo<std::string>& info);
// The user password that opens an encrypted corpus file (empty for one that opens without);
// nothing for a file that is not in the encrypted folder.
std::optional<std::string> corpus_password(const std::string& relative);
// Copies a corpus file into dir; encrypted ones (also those outside the encrypted folder, which
// open with an empty password) are decrypted with qpdf and their password.
fs::path plain_corpus_copy(const std::string& relative, const fs::path& dir);

// qpdf --check of a file: its exit code and its warning and error lines (qpdf's fatal message
// included), with every number masked so two files' lines compare.
struct QpdfCheck {
  int exit_code = -1;
  std::vector<std::string> problems;
};
QpdfCheck qpdf_check(const fs::path& file);

// The project's rule for files we write: when the input's own check is clean, the output's
// check must exit 0; when the input already warns, the output may show no warning or error line
// that the input's check lacks.
testing::AssertionResult passes_qpdf_check(const fs::path& input, const fs::path& output);
// Same rule, with the input's check already made (to check several outputs of one input).
testing::AssertionResult passes_qpdf_check(const QpdfCheck& input_check, const fs::path& output);
// Same rule, for outputs made from scratch: qpdf --check must exit 0 with no warning.
testing::AssertionResult passes_qpdf_check(const fs::path& output);

int qpdf_page_count(const fs::path& file);          // qpdf --show-npages; -1 on failure
std::string pdftotext(const fs::path& file, std::optional<int> page = std::nullopt);  // one-based page
// xmllint's verdict on an XML text: empty when it is well-formed (namespaces included), else
// xmllint's exit code and messages.
std::string xmllint_problems(const std::string& xml);

// An office package (DOCX or XLSX) checked by tests/support/office/package_check.py: XML parts
// well-formed with the declaration, every entry typed in [Content_Types].xml, overrides and
// relationship targets naming real entries, relationship types, root namespaces and the fixed
// entry order. Empty when it passes, else one problem per line.
std::string office_package_problems(const fs::path& package);
// xmllint --relaxng of a WordprocessingML part against tests/support/office/property_order.rng
// (the child order of w:pPr, w:rPr, w:tblPr, w:tcPr and w:sectPr): empty when it passes.
std::string word_property_order_problems(const std::string& xml);
// The text of one entry of a ZIP archive (unzip -p).
std::string zip_entry_text(const fs::path& archive, const std::string& entry);

// A small valid PDF from object bodies: objects[i] becomes object i + 1 (generation 0), the
// cross-reference table and offsets are computed; trailer_entries go into the trailer after
// Size (for example "/Root 1 0 R"). Stream objects may be given as "<< >>\nstream\n...\nendstream";
// a "/Length ?" in a stream's dictionary is replaced by the real length.
std::vector<std::uint8_t> build_pdf(const std::vector<std::string>& objects,
                                    const std::string& trailer_entries = "/Root 1 0 R",
                                    const std::string& version = "1.7");

// A simple document of page_count US Letter pages, each showing "Page N" in Helvetica.
std::vector<std::uint8_t> simple_pdf(int page_count);

}  // namespace vellum::testsupport
