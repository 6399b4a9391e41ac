#pragma once
// Shared helpers for the project's tests: temporary folders, running the independent checker
// programs (qpdf, pdftotext, pdfinfo, mutool), the real-file corpus and a tiny PDF builder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vellum::testsupport {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end: under documents_parent(), or under
// the given parent.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const fs::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Where the tests' documents go, and where sessions under test keep their working copies, so
// that a run can put them on different file systems as a desktop does (the working copies in
// $XDG_RUNTIME_DIR, a tmpfs, the documents on a disk), and the reverse:
//   VELLUM_TEST_DOCUMENTS_DIR  the parent of every TempDir() (else the system temporary folder)
//   VELLUM_TEST_WORKING_DIR    the parent of the working-copy folders of the sessions the tests
//                              make (else each test's own folder); a run sets XDG_RUNTIME_DIR to
//                              it too, for the driver processes
fs::path documents_parent();
std::optional<fs::path> working_parent();
// A folder on a tmpfs ($VELLUM_TEST_TMPFS_DIR, else /dev/shm), when there is one; and a folder on
// another file system that is not a tmpfs (documents_parent(), else the current folder), when
// there is one.
std::optional<fs::path> tmpfs_folder();
std::optional<fs::path> disk_folder();
bool is_on_tmpfs(const fs::path& path);
bool same_file_system(const fs::path& a, const fs::path& b);

// A tmpfs of a given size (a desktop's small runtime folder) mounted on a new folder under
// parent, in a mount namespace of this process's own (this thread, the threads and processes it
// starts from then on see it; nothing outside does, and it goes when they end); unmounted with
// the value. Mounting needs root: make() answers nothing where it is not allowed.
class SmallTmpfs {
 public:
  static std::optional<SmallTmpfs> make(const fs::path& parent, std::uint64_t bytes);
  SmallTmpfs(SmallTmpfs&& other) noexcept;
  SmallTmpfs& operator=(SmallTmpfs&&) = delete;
  ~SmallTmpfs();
  const fs::path& path() const { return path_; }
  std::uint64_t free_bytes() const;

 private:
  explicit SmallTmpfs(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

struct CommandResult {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell), waits for it, and answers its exit code and output.
// When $VELLUM_TEST_ORACLE_CACHE names a folder, a checker asked again of the same bytes answers
// from there (src/kept_answers.hpp says which commands).
CommandResult run_command(const std::vector<std::string>& argv);

// The objects at several paths of a file ("trailer/Encrypt/U", "12"), as `mutool show` prints
// each: one run for all of them, since mutool checks the password of a protected file again on
// every start. When the answers do not come one per line (a value printed over several lines, a
// path that fails), each path is asked on its own; a single path answers the whole output.
std::vector<std::string> mutool_shown(const fs::path& file, const std::string& password,
                                      const std::vector<std::string>& paths);

std::vector<std::uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes);
std::string read_text(const fs::path& path);

// Bytes spelled as text, and the other way round, for fixtures and the checks of written bytes.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
// bytes with the first `from` in them made `to`: a fixture spoiled in one place. Throws
// std::invalid_argument where there is no `from`.
std::vector<std::uint8_t> with_replaced(std::vector<std::uint8_t> bytes, std::string_view from, std::string_view to);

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
// The owner password of an encrypted corpus file, where the manifest states one.
std::optional<std::string> corpus_owner_password(const std::string& relative);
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

int qpdf_page_count(const fs::path& file);       // qpdf --show-npages (the root's Count); -1 on failure
int qpdf_tree_page_count(const fs::path& file);  // qpdf --show-pages: the pages its walk of the tree finds
std::string pdftotext(const fs::path& file, std::optional<int> page = std::nullopt);  // one-based page
// One word of pdftotext -bbox, its box in points on the page as poppler shows it: turned by the
// page's /Rotate, y running down from the top, measured from the visible box with cropbox (else
// from the MediaBox). Poppler's own <page width height> stays unturned, so it is not answered.
struct BboxWord {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::vector<BboxWord> pdftotext_words(const fs::path& file, int page, bool cropbox = true);  // one-based page
// The words pdftotext -bbox reads on each page, in its order, with their boxes in points of the
// page as shown (its crop box) from the top left.
struct PdftotextWord {
  std::string text;
  double x0 = 0, top = 0, x1 = 0, bottom = 0;
};
std::vector<std::vector<PdftotextWord>> pdftotext_words(const fs::path& file);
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

// Fixture PDFs. Prefer the two forms with explicit object numbers, so a reference in a body
// reads as the object it names:
//
//   build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
//              {7, "<< /Length ? >>\nstream\n...\nendstream"}});
//
//   pdf_from_template("%PDF-1.7\n"
//                     "{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
//                     "{{object 2}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
//                     "{{xref}}trailer << /Size {{size}} /Root 1 0 R >>\n{{startxref}}\n%%EOF\n");

// One object of a fixture: its number, its body (the text between "obj" and "endobj") and its
// generation.
struct NumberedObject {
  std::uint32_t number = 0;
  std::string body;
  std::uint16_t generation = 0;
};

// A small valid PDF from objects with the numbers they are given (any order, gaps allowed; a
// number given twice throws std::invalid_argument). The cross-reference table lists the numbers
// present; the trailer has Size (the highest number + 1) and then trailer_entries (for example
// "/Root 1 0 R"). Stream objects are given as "<< /Length ? >>\nstream\n...\nendstream": the
// first "/Length ?" of a body becomes the real length.
std::vector<std::uint8_t> build_pdf(const std::vector<NumberedObject>& objects,
                                    const std::string& trailer_entries = "/Root 1 0 R",
                                    const std::string& version = "1.7");

// A long fixture's objects: a catalog (1) over one Pages node (2) over `count` pages numbered
// from first_page on, page i's body page_body(i); more objects may be added before build_pdf.
std::vector<NumberedObject> one_level_page_tree(std::uint32_t count, std::uint32_t first_page,
                                                const std::function<std::string(std::uint32_t)>& page_body);

// The same from bodies alone: objects[i] becomes object i + 1 (generation 0).
std::vector<std::uint8_t> build_pdf(const std::vector<std::string>& objects,
                                    const std::string& trailer_entries = "/Root 1 0 R",
                                    const std::string& version = "1.7");
// Takes a braced list of bodies ({"<< ... >>", "<< ... >>"}), which would otherwise fit both forms.
std::vector<std::uint8_t> build_pdf(std::initializer_list<std::string> objects,
                                    const std::string& trailer_entries = "/Root 1 0 R",
                                    const std::string& version = "1.7");

// A PDF written out as text, with markers the builder fills in:
//   {{object N}}, {{object N G}}  "N G obj"; its offset goes into the next cross-reference section
//   {{streamlen}}                 "/Length L", L the length of the first stream after the marker
//                                 (the bytes between "stream" and its end of line, and the end of
//                                 line before "endstream")
//   {{xref}}                      a cross-reference section of the objects since the previous one
//                                 (the first also has the free entry 0)
//   {{startxref}}                 "startxref", a line break and the offset of the last section
//   {{prev}}                      the offset of the section before the last (an update's /Prev)
//   {{size}}                      the highest object number so far + 1
// Several {{xref}} sections make an incremental update. A malformed or unknown marker throws
// std::invalid_argument.
std::vector<std::uint8_t> pdf_from_template(std::string_view text);

// Signs input in an incremental update written to output, as e-signature services sign
// (tests/support/signing/sign_pdf.py): a detached CMS signature made by `openssl cms -sign`
// with a throwaway certificate over the signature's byte range. A protected input is read with
// password (its owner's) and signed without its keys, so the update holds no string but the
// signature's Contents; an input without an AcroForm first gets one from qpdf, its protection
// kept. Answers the script's error output, empty on success.
std::string sign_incrementally(const fs::path& input, const fs::path& output, const std::string& password,
                               const fs::path& workdir);

// A simple document of page_count US Letter pages, each showing "Page N" in Helvetica.
std::vector<std::uint8_t> simple_pdf(int page_count);
// The same pages, the first also drawing a gray image of incompressible bytes stored without a
// filter, made exactly length bytes long (from about 2 KB up).
std::vector<std::uint8_t> pdf_of_size(std::size_t length, int page_count = 3);

// The base of a test over one corpus file, the parameter (as corpus_params gives them): SetUp
// skips the test when the corpus or the file is missing and copies the file (decrypted, see
// plain_corpus_copy) into a fresh folder. A suite with a SetUp of its own calls
// CorpusFileTest::SetUp() first and returns when IsSkipped().
class CorpusFileTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;

  const std::string& relative() const { return GetParam(); }  // "forms/x.pdf"
  const fs::path& input() const { return input_; }            // the plain copy
  const TempDir& dir() const { return dir_; }
  fs::path output(const std::string& name) const { return dir_ / name; }
  // The copy's bytes and its qpdf --check, each made on first use.
  const std::vector<std::uint8_t>& input_bytes();
  const QpdfCheck& input_check();

 private:
  TempDir dir_;
  fs::path input_;
  std::optional<std::vector<std::uint8_t>> bytes_;
  std::optional<QpdfCheck> check_;
};

}  // namespace vellum::testsupport

// Readable rects in test failures ("[x0 y0 x1 y1]"); found by GoogleTest through the type's namespace.
namespace vellum::util {
struct Rect;
struct LtrbRect;
void PrintTo(const Rect& rect, std::ostream* out);
void PrintTo(const LtrbRect& rect, std::ostream* out);
}  // namespace vellum::util
