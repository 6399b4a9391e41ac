/*
 * Gives the tests their surroundings: folders on chosen file systems, child processes, corpus
 * files, PDF fixtures and checks by outside tools. Nearly every question to a tool goes through
 * one runner, which looks for a kept answer before it starts the process and keeps the new one
 * afterwards. The helpers above it turn that output into counts, words, problem lists or
 * GoogleTest results. Fixtures are put together by one writer that notes object offsets as the
 * text grows, so a cross-reference section can be written only after its objects. The corpus test
 * fixture joins these parts and computes its input's bytes and check when first asked.
 */
#include "vellum/testsupport/testsupport.hpp"

#include "kept_answers.hpp"
#include "vellum/testsupport/pattern.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "vellum/util/numbers.hpp"
#include "vellum/util/rect.hpp"

extern char** environ;

namespace vellum::testsupport {

namespace {

// An unset or empty variable means no choice was made, and the caller falls back. One that is set
// but names no folder throws, so a mistyped path does not quietly run the tests somewhere else.
std::optional<fs::path> folder_from(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  std::error_code error;
  if (!fs::is_directory(value, error)) throw std::runtime_error(std::string(variable) + " names no folder: " + value);
  return fs::path(value);
}

}  // namespace

fs::path documents_parent() { return folder_from("VELLUM_TEST_DOCUMENTS_DIR").value_or(fs::temp_directory_path()); }

std::optional<fs::path> working_parent() { return folder_from("VELLUM_TEST_WORKING_DIR"); }

// A path that cannot be examined counts as not on tmpfs.
bool is_on_tmpfs(const fs::path& path) {
  struct statfs info {};
  return ::statfs(path.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

// Compares device numbers, which decide whether a rename between the two can work. If either path
// cannot be examined the answer is false.
bool same_file_system(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// The folder is checked even when it comes from the variable, so one that is not tmpfs or not
// writable gives nothing and the caller can skip its test.
std::optional<fs::path> tmpfs_folder() {
  const fs::path folder = folder_from("VELLUM_TEST_TMPFS_DIR").value_or("/dev/shm");
  if (!is_on_tmpfs(folder) || ::access(folder.c_str(), W_OK) != 0) return std::nullopt;
  return folder;
}

std::optional<fs::path> disk_folder() {
  // The working folder and the system's temporary folder come before the current one: a build
  // under a private folder is out of reach of the other user some tests write as.
  std::vector<fs::path> folders{documents_parent()};
  if (auto working = working_parent()) folders.push_back(*working);
  folders.push_back(fs::temp_directory_path());
  folders.push_back(fs::current_path());
  for (const fs::path& folder : folders)
    if (!is_on_tmpfs(folder) && ::access(folder.c_str(), W_OK) == 0) return folder;
  return std::nullopt;
}

// Mounts a tmpfs of a given size, for tests that need a file system to fill up. Nothing comes back
// where the process lacks the right to unshare or to mount. The namespace is entered once per
// process and the outcome remembered, so later calls reuse it or fail at once.
std::optional<SmallTmpfs> SmallTmpfs::make(const fs::path& parent, std::uint64_t bytes) {
  // The namespace keeps the mount from everything outside this process, and a test that ends
  // without unmounting leaves nothing mounted behind.
  static const bool own_namespace =
      ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!own_namespace) return std::nullopt;
  std::string pattern = (parent / "vellum-small-tmpfs-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern afterwards holds the name of the folder it
  // made.
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    ::rmdir(pattern.c_str());
    return std::nullopt;
  }
  return SmallTmpfs(fs::path(pattern));
}

// Clearing the source's path leaves a single owner; otherwise both destructors would try to
// unmount and remove the folder.
SmallTmpfs::SmallTmpfs(SmallTmpfs&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

SmallTmpfs::~SmallTmpfs() {
  // An empty path marks an object that was moved from. The detaching unmount that follows works
  // even while files below are still open, and the folder can be removed once it is no longer a
  // mount point.
  if (path_.empty()) return;
  ::umount2(path_.c_str(), MNT_DETACH);
  ::rmdir(path_.c_str());
}

std::uint64_t SmallTmpfs::free_bytes() const {
  struct statfs info {};
  if (::statfs(path_.c_str(), &info) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, without those reserved for root. A failed
  // query gives 0, the same as a full file system.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_bsize);
}

TempDir::TempDir() : TempDir(documents_parent()) {}

TempDir::TempDir(const fs::path& parent) {
  std::string pattern = (parent / "vellum-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under " + parent.string());
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error code form does not throw for a file system error, which inside a destructor would
  // end the process.
  fs::remove_all(path_, ignored);
}

namespace {

// Runs a program to its end and collects its two output streams apart. The first element of argv
// is looked up in PATH and also passed as the program's own name, so argv must not be empty. No
// shell is involved, so spaces and quotes in arguments need no escaping.
CommandResult run_program(const std::vector<std::string>& argv) {
  CommandResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return result;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child drops the reading ends, which belong to this process. The file actions run in the
  // child in the order they are added.
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  // A program that reads standard input meets its end at once instead of waiting for the terminal
  // of whoever runs the tests.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // The pointers refer to argv's own strings, which live through the call; posix_spawnp wants the
  // list ended by a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // This process must close its writing ends, or the pipes would stay open after the child exits
  // and the loop below would not see their end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = "could not start " + argv[0];
    return result;
  }
  std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  // Both pipes are served together. Reading one to its end first could hang: the child would block
  // on the other once that was full, and the first would not close.
  while (open_count > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A closed pipe is marked with -1, which poll passes over. A hang-up is followed by a read
      // as well, because bytes may still be waiting.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The child is reaped before its result is used. One ended by a signal has no exit code and gets
  // -1, which KeptAnswer::keep does not store.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

// The entry is worked out before the program runs, so its key covers the input files as they were
// then. A command that cannot be kept goes straight to run_program.
CommandResult run_command(const std::vector<std::string>& argv) {
  const auto kept = detail::KeptAnswer::for_command(argv);
  if (kept)
    if (auto answer = kept->find()) return *answer;
  CommandResult result = run_program(argv);
  if (kept) kept->keep(result);
  return result;
}

// Asks mutool for several objects in one process and falls back to one process per path when the
// output cannot be divided among them. The result has one text per path, in the order asked.
std::vector<std::string> mutool_shown(const fs::path& file, const std::string& password,
                                      const std::vector<std::string>& paths) {
  auto shown = [&](std::span<const std::string> asked) {
    std::vector<std::string> argv{"mutool", "show", "-p", password, file.string()};
    argv.insert(argv.end(), asked.begin(), asked.end());
    return run_command(argv);
  };
  const CommandResult all = shown(paths);
  // One path's answer is the whole output, whatever its lines.
  if (paths.size() == 1) return {all.out};
  std::vector<std::string> values;
  std::istringstream lines(all.out);
  for (std::string line; std::getline(lines, line);) values.push_back(line + "\n");
  // The lines belong to the paths only if nothing went wrong and there is one for each. Three
  // paths that give four lines mean some value spans two, so each path is asked alone.
  if (all.exit_code == 0 && all.err.empty() && values.size() == paths.size()) return values;
  values.clear();
  for (const std::string& path : paths) values.push_back(shown(std::span(&path, 1)).out);
  return values;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test of the stream's state covers both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  auto bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

fs::path corpus_dir() {
  if (const char* env = std::getenv("VELLUM_CORPUS_DIR"); env && *env) return env;
  return VELLUM_DEFAULT_CORPUS_DIR;
}

bool corpus_available() { return fs::is_directory(corpus_dir()); }

// Lists the PDFs below a corpus folder, relative to the corpus and with forward slashes, the form
// the password tables use as keys. A folder that is not there gives an empty list. The extension
// must be lowercase ".pdf".
std::vector<std::string> corpus_pdfs(const std::string& folder) {
  std::vector<std::string> files;
  fs::path top = corpus_dir();
  if (!fs::is_directory(top / folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(top / folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".pdf")
      // Lexically: the iterator's paths start with `top`, and fs::relative would resolve every
      // component of both paths, once per file, in every test process that lists the corpus.
      files.push_back(entry.path().lexically_relative(top).generic_string());
  }
  // A directory walk comes in no set order; sorting keeps the order of the tests the same from run
  // to run.
  std::sort(files.begin(), files.end());
  return files;
}

// No folders at all means the whole corpus. Overlapping folders are not merged, so a file reached
// through two of them is listed twice.
std::vector<std::string> corpus_params(const std::vector<std::string>& folders, const std::string& when_none) {
  std::vector<std::string> all;
  if (folders.empty()) all = corpus_pdfs();
  for (const std::string& folder : folders) {
    auto some = corpus_pdfs(folder);
    all.insert(all.end(), some.begin(), some.end());
  }
  if (all.empty()) all.push_back(when_none);
  return all;
}

// GoogleTest accepts only letters, digits and underscores here, so "fonts/a-b.pdf" becomes
// "fonts_a_b_pdf". Two paths that differ only in punctuation would get the same name, which
// GoogleTest does not allow.
std::string corpus_param_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// An empty string and nothing mean different things: the first is a file that opens with an empty
// user password, the second a file this table does not know.
std::optional<std::string> corpus_password(const std::string& relative) {
  // User passwords as the corpus manifest states them.
  static const std::map<std::string, std::string> passwords = {
      {"encrypted/pdfbox-PasswordSample-128bit.pdf", "user"},
      {"encrypted/pdfbox-PasswordSample-256bit.pdf", "user"},
      {"encrypted/pdfjs-issue21579-unicode-password.pdf", "p\xC3\xA4ssw\xC3\xB6rt"},
      {"encrypted/pdfjs-saslprep-r6.pdf", "SaSLprep"},
      {"encrypted/pdfminer-aes-128-m.pdf", "baz"},
      {"encrypted/pdfminer-aes-256-r6.pdf", "usersecret"},
      {"encrypted/poppler-PasswordEncrypted-aes128.pdf", "password"},
      {"encrypted/poppler-orientation.pdf", ""},
      {"encrypted/pypdf-r6-both-passwords.pdf", "foo"},
      {"encrypted/qpdf-20-pages-user-owner.pdf", "user"},
      {"encrypted/qpdf-enc-R3V2-U_view-O_master.pdf", "view"},
      {"encrypted/qpdf-enc-XI-R6V5-U_view-O_master.pdf", "view"},
  };
  auto it = passwords.find(relative);
  if (it == passwords.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> corpus_owner_password(const std::string& relative) {
  // Owner passwords as the corpus manifest states them, where it does.
  static const std::map<std::string, std::string> owners = {
      {"encrypted/pdfbox-PasswordSample-128bit.pdf", "owner"},
      {"encrypted/pdfbox-PasswordSample-256bit.pdf", "owner"},
      {"encrypted/pdfminer-aes-128-m.pdf", "foo"},
      {"encrypted/pdfminer-aes-256-r6.pdf", "ownersecret"},
      {"encrypted/poppler-orientation.pdf", "foo"},
      {"encrypted/pypdf-r6-both-passwords.pdf", "bar"},
      {"encrypted/qpdf-20-pages-user-owner.pdf", "owner"},
      {"encrypted/qpdf-enc-R3V2-U_view-O_master.pdf", "master"},
      {"encrypted/qpdf-enc-XI-R6V5-U_view-O_master.pdf", "master"},
  };
  auto it = owners.find(relative);
  if (it == owners.end()) return std::nullopt;
  return it->second;
}

// Puts an unencrypted, writable copy of a corpus file into dir under the same file name and
// returns its path. An encrypted file goes through qpdf, so its copy is rewritten; the others are
// copied byte for byte.
fs::path plain_corpus_copy(const std::string& relative, const fs::path& dir) {
  fs::path source = corpus_dir() / relative;
  fs::path target = dir / fs::path(relative).filename();
  auto password = corpus_password(relative);
  // Files outside the encrypted folder may be encrypted too, with an empty user password.
  if (!password && run_command({"qpdf", "--is-encrypted", source.string()}).exit_code == 0) password = "";
  if (password) {
    auto r = run_command({"qpdf", "--decrypt", "--password=" + *password, source.string(), target.string()});
    // qpdf exits with 3 when it finished but had warnings, and the output file is then written all
    // the same.
    if (r.exit_code != 0 && r.exit_code != 3)
      throw std::runtime_error("qpdf --decrypt failed for " + relative + ": " + r.err);
  } else {
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // copy_file carries the source's permissions over, so a file from a read-only corpus would
    // leave the test unable to change its copy.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
  return target;
}

// Runs qpdf's check and reduces its messages to a form that can be compared between two files: the
// file name is cut out, numbers are blanked and repeats dropped.
QpdfCheck qpdf_check(const fs::path& file) {
  QpdfCheck check;
  auto r = run_command({"qpdf", "--check", file.string()});
  check.exit_code = r.exit_code;
  static const Pattern numbers(R"(\d+)");
  std::set<std::string> seen;
  // The newline between the streams keeps an unfinished last line of one from joining the first
  // line of the other.
  std::istringstream lines(r.out + "\n" + r.err);
  for (std::string line; std::getline(lines, line);) {
    // Warnings and errors, and qpdf's own fatal message ("qpdf: <file>: ..."); not the closing
    // "operation succeeded with warnings" nor the clean verdict "No syntax or stream encoding
    // errors found".
    bool problem = line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos ||
                   (line.starts_with("qpdf: ") && line.find("operation succeeded with warnings") == std::string::npos);
    if (!problem) continue;
    // The file name differs between input and output; keep what follows it.
    if (auto pos = line.find(file.string()); pos != std::string::npos) line.erase(pos, file.string().size());
    // Offsets and object numbers shift when a file is saved again, so "object 12 0, offset 345"
    // becomes "object N N, offset N". The file name has to be removed first, since its digits
    // would be changed here and the name no longer found.
    line = numbers.replace(line, "N");
    if (seen.insert(line).second) check.problems.push_back(line);
  }
  return check;
}

testing::AssertionResult passes_qpdf_check(const fs::path& output) {
  QpdfCheck out = qpdf_check(output);
  if (out.exit_code == 0 && out.problems.empty()) return testing::AssertionSuccess();
  std::string lines;
  for (const auto& l : out.problems) lines += "\n  " + l;
  return testing::AssertionFailure() << "qpdf --check " << output << " exited " << out.exit_code << lines;
}

// Holds the output to the standard of its input: a clean input needs a clean output, otherwise
// only problems the input did not have count. Since the messages are reduced to kinds, more cases
// of a known kind pass. An exit code of -1, a check that did not run to its end, is refused even
// when both have it.
testing::AssertionResult passes_qpdf_check(const QpdfCheck& in, const fs::path& output) {
  if (in.exit_code == 0 && in.problems.empty()) return passes_qpdf_check(output);
  QpdfCheck out = qpdf_check(output);
  std::set<std::string> known(in.problems.begin(), in.problems.end());
  std::string fresh;
  for (const auto& line : out.problems)
    if (!known.count(line)) fresh += "\n  " + line;
  // No new warning or error, and no worse outcome than the input's (0 clean, 3 warnings, 2 errors).
  bool exit_ok = out.exit_code == 0 || out.exit_code == 3 || (out.exit_code >= 0 && out.exit_code == in.exit_code);
  if (fresh.empty() && exit_ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "qpdf --check " << output << " (exit " << out.exit_code
                                     << ") shows problems its input's check (exit " << in.exit_code
                                     << ") did not have:" << fresh;
}

testing::AssertionResult passes_qpdf_check(const fs::path& input, const fs::path& output) {
  return passes_qpdf_check(qpdf_check(input), output);
}

// Gives -1 when qpdf fails or prints no number, which no real count can equal. Warnings, exit code
// 3, do not spoil the answer. stoi stops by itself at the newline after the number.
int qpdf_page_count(const fs::path& file) {
  auto r = run_command({"qpdf", "--show-npages", file.string()});
  if (r.exit_code != 0 && r.exit_code != 3) return -1;
  try {
    return std::stoi(r.out);
  } catch (...) {
    return -1;
  }
}

// Counts the pages qpdf lists one by one, where qpdf_page_count takes the number it reports. The
// pattern wants "page 3: " at the start of a line, so the indented details below a page are not
// counted.
int qpdf_tree_page_count(const fs::path& file) {
  auto r = run_command({"qpdf", "--show-pages", file.string()});
  if (r.exit_code != 0 && r.exit_code != 3) return -1;
  static const Pattern page_line(R"(^page \d+: )");
  int count = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) count += page_line.found_in(line) ? 1 : 0;
  return count;
}

// Extracts the text of one page, by giving it as both first and last, or of the whole document.
// The exit code is not passed on, so a failure shows as empty or partial text.
std::string pdftotext(const fs::path& file, std::optional<int> page) {
  std::vector<std::string> argv{"pdftotext", "-q", "-enc", "UTF-8"};
  if (page) {
    argv.insert(argv.end(), {"-f", std::to_string(*page), "-l", std::to_string(*page)});
  }
  argv.push_back(file.string());
  argv.push_back("-");
  return run_command(argv).out;
}

namespace {

std::string unescape_markup(std::string text) {
  static const std::pair<std::string_view, char> kEntities[] = {{"&amp;", '&'},  {"&lt;", '<'},    {"&gt;", '>'},
                                                                {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
  std::string out;
  // One pass from left to right, so the result of a replacement is not read again: "&amp;lt;"
  // becomes "&lt;" and not "<". An ampersand that starts no listed entity stays as it is.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, character] : kEntities) {
      if (text.compare(i, entity.size(), entity) == 0) {
        out += character;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The <word> elements of pdftotext -bbox output, in order.
std::vector<BboxWord> bbox_words(const std::string& xml) {
  // Groups 1 to 4 are the edges and 5 the text. The text can be matched up to the next "<", since
  // one inside a word is written as an entity.
  static const Pattern word(R"re(<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>)re");
  std::vector<BboxWord> words;
  for (const Match& m : word.all(xml)) {
    // An edge that is no number becomes NaN, which equals nothing and fails every ordering test,
    // so a broken value cannot pass for a position.
    auto number = [&](int i) { return util::parse_f64(m[i]).value_or(NAN); };
    words.push_back({unescape_markup(m[5]), number(1), number(2), number(3), number(4)});
  }
  return words;
}

}  // namespace

std::vector<BboxWord> pdftotext_words(const fs::path& file, int page, bool cropbox) {
  std::vector<std::string> argv{"pdftotext", "-q", "-bbox", "-enc", "UTF-8"};
  if (cropbox) argv.push_back("-cropbox");
  argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page), file.string(), "-"});
  return bbox_words(run_command(argv).out);
}

// Gives the words of the whole document from one run, a list per page. The output is cut at each
// page tag; a page without words still gets its empty list, so index 0 is page 1.
std::vector<std::vector<PdftotextWord>> pdftotext_words(const fs::path& file) {
  const std::string out =
      run_command({"pdftotext", "-q", "-cropbox", "-bbox", "-enc", "UTF-8", file.string(), "-"}).out;
  std::vector<std::vector<PdftotextWord>> pages;
  std::size_t start = out.find("<page ");
  while (start != std::string::npos) {
    const std::size_t next = out.find("<page ", start + 1);
    auto& words = pages.emplace_back();
    for (BboxWord& w : bbox_words(out.substr(start, next == std::string::npos ? std::string::npos : next - start)))
      words.push_back({std::move(w.text), w.x0, w.y0, w.x1, w.y1});
    start = next;
  }
  return pages;
}

// An empty answer means well-formed. The text has to be in a file for xmllint, and the temporary
// folder removes it again on return.
std::string xmllint_problems(const std::string& xml) {
  TempDir dir;
  const fs::path path = dir / "text.xml";
  write_bytes(path, std::vector<std::uint8_t>(xml.begin(), xml.end()));
  const CommandResult result = run_command({"xmllint", "--noout", path.string()});
  if (result.exit_code == 0 && result.err.empty()) return {};
  return "exit " + std::to_string(result.exit_code) + ": " + result.err;
}

std::string office_package_problems(const fs::path& package) {
  const CommandResult result =
      run_command({"/usr/bin/python3", std::string(VELLUM_SUPPORT_DIR) + "/office/package_check.py", package.string()});
  // The script's exit code tells whether it could do its work; what it found wrong with the
  // package is in its output. An empty answer therefore means it ran and reported nothing.
  if (result.exit_code != 0) return "package check failed: " + result.err;
  return result.out;
}

std::string word_property_order_problems(const std::string& xml) {
  TempDir dir;
  const fs::path path = dir / "part.xml";
  write_bytes(path, std::vector<std::uint8_t>(xml.begin(), xml.end()));
  const CommandResult result =
      run_command({"xmllint", "--noout", "--relaxng", std::string(VELLUM_SUPPORT_DIR) + "/office/property_order.rng",
                   path.string()});
  // Only the exit code decides here, unlike in xmllint_problems: when checking against a schema,
  // xmllint reports success on standard error too.
  if (result.exit_code == 0) return {};
  return "exit " + std::to_string(result.exit_code) + ": " + result.err;
}

std::string zip_entry_text(const fs::path& archive, const std::string& entry) {
  // unzip reads its name arguments as patterns: brackets stand for themselves only escaped.
  std::string pattern;
  for (char c : entry) {
    // "[Content_Types].xml" is passed as "\[Content_Types\].xml". Unescaped, the brackets would
    // stand for one character out of that set and the entry would not be found.
    if (c == '[' || c == ']' || c == '*' || c == '?') pattern += '\\';
    pattern += c;
  }
  return run_command({"unzip", "-p", archive.string(), pattern}).out;
}

namespace {

// Zero-padded decimal digits, as cross-reference entries write offsets and generations.
std::string padded(std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// The length {{streamlen}} stands for: the data of the first stream after from.
std::size_t stream_length(std::string_view text, std::size_t from) {
  std::size_t keyword = from;
  while ((keyword = text.find("stream", keyword)) != std::string_view::npos) {
    // "stream" is also the tail of "endstream"; such a hit belongs to an earlier stream and is
    // stepped over.
    if (keyword < 3 || text.substr(keyword - 3, 3) != "end") break;
    keyword += 6;
  }
  if (keyword == std::string_view::npos) return 0;
  std::size_t start = keyword + 6;
  if (text.substr(start, 2) == "\r\n")
    start += 2;
  else if (start < text.size() && (text[start] == '\n' || text[start] == '\r'))
    start += 1;
  std::size_t end = text.find("endstream", start);
  if (end == std::string_view::npos) return 0;
  // Takes off at most one line end, be it "\n", "\r\n" or "\r", so further blank lines at the end
  // count as data.
  if (end > start && text[end - 1] == '\n') --end;
  if (end > start && text[end - 1] == '\r') --end;
  return end - start;
}

// The bytes of a fixture as they are written: objects note their offsets, each section lists
// the objects since the previous one.
class FixtureWriter {
 public:
  void text(std::string_view text) { out_.append(text); }

  void object(std::uint64_t number, std::uint64_t generation) {
    // Number 0 belongs to the head of the free list, and 65535 is the largest generation the
    // format allows.
    if (number == 0 || generation > 65535)
      throw std::invalid_argument("an object needs a number above 0 and a generation up to 65535");
    // The offset is taken before the header is appended, so it points at the object's number,
    // where a cross-reference entry has to point.
    pending_.push_back({number, generation, out_.size()});
    highest_ = std::max(highest_, number);
    out_ += std::to_string(number) + " " + std::to_string(generation) + " obj";
  }

  // Writes the section for the objects noted since the last one and empties that list, so an
  // incremental update lists only its own objects. Its own offset is stored first, for startxref
  // and prev.
  void xref() {
    sections_.push_back(out_.size());
    // The last definition of a number in this section counts; runs of numbers make subsections.
    std::map<std::uint64_t, Entry> entries;
    for (const Entry& e : pending_) entries.insert_or_assign(e.number, e);
    pending_.clear();
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> runs;
    // The first section opens with the head of the free list as object 0. Sitting in the first
    // run, it makes object 1 continue that run instead of starting another.
    if (sections_.size() == 1) runs.push_back({0, {"0000000000 65535 f \n"}});
    for (const auto& [number, e] : entries) {
      // A run goes on while the number equals its first number plus its length. Objects 1, 2 and 5
      // in the first section give the subsections "0 3" and "5 1".
      if (runs.empty() || number != runs.back().first + runs.back().second.size()) runs.push_back({number, {}});
      // An entry has to be exactly 20 bytes: ten digits, a space, five digits, a space, the
      // letter, a space and the newline.
      runs.back().second.push_back(padded(e.offset, 10) + " " + padded(e.generation, 5) + " n \n");
    }
    out_ += "xref\n";
    for (const auto& [first, lines] : runs) {
      out_ += std::to_string(first) + " " + std::to_string(lines.size()) + "\n";
      for (const auto& line : lines) out_ += line;
    }
  }

  void startxref() {
    if (sections_.empty()) throw std::invalid_argument("{{startxref}} before any {{xref}}");
    out_ += "startxref\n" + std::to_string(sections_.back());
  }

  // Writes the offset of the section before the latest one. It belongs in the trailer of an
  // update, after that update's own xref has been written.
  void prev() {
    if (sections_.size() < 2) throw std::invalid_argument("{{prev}} before a second {{xref}}");
    out_ += std::to_string(sections_[sections_.size() - 2]);
  }

  // One more than the highest object number seen in the whole file, not only in the latest
  // section, because the count includes object 0.
  void size() { out_ += std::to_string(highest_ + 1); }

  std::vector<std::uint8_t> bytes() const { return std::vector<std::uint8_t>(out_.begin(), out_.end()); }

 private:
  struct Entry {
    std::uint64_t number;
    std::uint64_t generation;
    std::size_t offset;
  };
  std::string out_;
  std::vector<Entry> pending_;
  std::vector<std::size_t> sections_;
  std::uint64_t highest_ = 0;
};

std::uint64_t template_number(const std::string& word, const std::string& marker) {
  // At most ten digits are let through, so stoull cannot overflow. Signs and letters are refused
  // before it could half accept them.
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 10)
    throw std::invalid_argument("bad number in {{" + marker + "}}");
  return std::stoull(word);
}

}  // namespace

// Copies the template and replaces its {{...}} markers from left to right. The markers share the
// writer's state, so their order matters: {{xref}} lists the objects marked before it, and
// {{startxref}} and {{prev}} refer to sections already written.
std::vector<std::uint8_t> pdf_from_template(std::string_view text) {
  FixtureWriter writer;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("{{", at);
    writer.text(text.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open);
    if (close == std::string_view::npos) throw std::invalid_argument("a {{ without }} in the template");
    const std::string marker(text.substr(open + 2, close - open - 2));
    at = close + 2;
    std::istringstream words(marker);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    const std::string name = parts.empty() ? "" : parts[0];
    if (name == "object" && (parts.size() == 2 || parts.size() == 3)) {
      // "{{object 7}}" means generation 0, "{{object 7 2}}" generation 2. The marker yields only
      // "7 2 obj"; the body and "endobj" are the template's own text.
      writer.object(template_number(parts[1], marker), parts.size() == 3 ? template_number(parts[2], marker) : 0);
    } else if (name == "streamlen" && parts.size() == 1) {
      // The length is measured in the template from just after the marker, so the marker has to
      // stand before its stream. It writes the key as well as the number.
      writer.text("/Length " + std::to_string(stream_length(text, at)));
    } else if (name == "xref" && parts.size() == 1) {
      writer.xref();
    } else if (name == "startxref" && parts.size() == 1) {
      writer.startxref();
    } else if (name == "prev" && parts.size() == 1) {
      writer.prev();
    } else if (name == "size" && parts.size() == 1) {
      writer.size();
    } else {
      throw std::invalid_argument("unknown marker {{" + marker + "}}");
    }
  }
  return writer.bytes();
}

std::vector<std::uint8_t> with_replaced(std::vector<std::uint8_t> bytes, std::string_view from, std::string_view to) {
  std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find(from);
  // Throwing keeps a test from running on an unchanged fixture when its text has moved on. Only
  // the first occurrence is replaced, and offsets in the file are not corrected, so texts of
  // different length shift what follows.
  if (at == std::string::npos) throw std::invalid_argument("fixture text not found");
  text.replace(at, from.size(), to);
  return bytes_of(text);
}

// Makes a catalog as object 1, one page tree node as object 2 and pages numbered from first_page,
// which must be 3 or more to avoid those two. With count 2 and first_page 10, /Kids is "10 0 R 11
// 0 R ". A page's /Parent entry is up to page_body.
std::vector<NumberedObject> one_level_page_tree(std::uint32_t count, std::uint32_t first_page,
                                                const std::function<std::string(std::uint32_t)>& page_body) {
  std::vector<NumberedObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  for (std::uint32_t i = 0; i < count; ++i) {
    kids += std::to_string(first_page + i) + " 0 R ";
    objects.push_back({first_page + i, page_body(i)});
  }
  objects.push_back({2, "<< /Type /Pages /Count " + std::to_string(count) + " /Kids [" + kids + "] >>"});
  return objects;
}

// Writes a complete file with one cross-reference table from objects given in any order. Trailer
// entries such as /Root come from the caller, while /Size is added here. The first "/Length ?" in
// a body is replaced by the measured length of its stream.
std::vector<std::uint8_t> build_pdf(const std::vector<NumberedObject>& objects, const std::string& trailer_entries,
                                    const std::string& version) {
  std::vector<const NumberedObject*> sorted;
  for (const NumberedObject& object : objects) sorted.push_back(&object);
  // Sorting pointers leaves the caller's list alone and copies no bodies. It also brings equal
  // numbers together, so a comparison with the neighbour finds a repeated one.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->number < b->number; });
  FixtureWriter writer;
  // The second line is a comment of bytes above 127, by which programs that move files can tell
  // that the PDF is binary.
  writer.text("%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n");
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const NumberedObject& object = *sorted[i];
    if (i > 0 && sorted[i - 1]->number == object.number)
      throw std::invalid_argument("object " + std::to_string(object.number) + " is given twice");
    std::string body = object.body;
    if (auto length = body.find("/Length ?"); length != std::string::npos)
      body.replace(length, 9, "/Length " + std::to_string(stream_length(body, length + 9)));
    writer.object(object.number, object.generation);
    writer.text("\n" + body + "\nendobj\n");
  }
  writer.xref();
  writer.text("trailer\n<< /Size ");
  writer.size();
  writer.text(" " + trailer_entries + " >>\n");
  writer.startxref();
  writer.text("\n%%EOF\n");
  return writer.bytes();
}

std::vector<std::uint8_t> build_pdf(const std::vector<std::string>& objects, const std::string& trailer_entries,
                                    const std::string& version) {
  std::vector<NumberedObject> numbered;
  numbered.reserve(objects.size());
  // The place in the list gives the number: the first object is 1, so references inside the bodies
  // must count from 1.
  for (std::size_t i = 0; i < objects.size(); ++i) numbered.push_back({static_cast<std::uint32_t>(i + 1), objects[i]});
  return build_pdf(numbered, trailer_entries, version);
}

std::vector<std::uint8_t> build_pdf(std::initializer_list<std::string> objects, const std::string& trailer_entries,
                                    const std::string& version) {
  return build_pdf(std::vector<std::string>(objects), trailer_entries, version);
}

std::vector<std::uint8_t> simple_pdf(int page_count) {
  // The second object stays empty until the loop has collected the page numbers, and is filled in
  // afterwards. Its place has to be held now, because places are object numbers.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < page_count; ++i) {
    // Each page takes two numbers, itself and its content: the pages are 4, 6, 8 and their
    // contents 5, 7, 9.
    int page = static_cast<int>(objects.size()) + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length ? >>\nstream\nBT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) +
                      ") Tj ET\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>";
  return build_pdf(objects);
}

// Builds a valid PDF of exactly the asked length. It measures a small file, works out how many
// image rows fit, and fills the remainder with a padding string, correcting that if the estimate
// was off.
std::vector<std::uint8_t> pdf_of_size(std::size_t length, int page_count) {
  // A gray image, 1024 samples a row, stored without a filter: its bytes are the file's bulk.
  constexpr std::size_t kRow = 1024;
  auto image_of = [](std::size_t rows) {
    std::string image(rows * kRow, '\0');
    // A fixed starting value gives the same bytes for the same number of rows, so the file can be
    // reproduced. The shifts below scramble it into bytes that hardly compress.
    std::uint64_t x = 0x9E3779B97F4A7C15ull ^ rows;
    for (std::size_t at = 0; at < image.size(); at += sizeof x) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(image.data() + at, &x, sizeof x);
    }
    return image;
  };
  auto build = [page_count](const std::string& image, std::size_t pad) {
    // Object 5 holds the padding and nothing refers to it, so its length changes the file's size
    // but not its pages. Numbers from 6 on go to the pages and their contents in pairs.
    std::vector<NumberedObject> objects{
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {4, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kRow) + " /Height " +
                std::to_string(image.size() / kRow) +
                " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ? >>\nstream\n" + image + "\nendstream"},
        {5, "(" + std::string(pad, 'x') + ")"}};
    std::string kids;
    for (int i = 0; i < page_count; ++i) {
      const std::uint32_t page = 6 + 2 * static_cast<std::uint32_t>(i);
      kids += std::to_string(page) + " 0 R ";
      objects.push_back({page,
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                         "/XObject << /Im1 4 0 R >> >> /Contents " +
                             std::to_string(page + 1) + " 0 R >>"});
      std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
      if (i == 0) content += "\nq 200 0 0 200 72 400 cm /Im1 Do Q";
      objects.push_back({page + 1, "<< /Length ? >>\nstream\n" + content + "\nendstream"});
    }
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>"});
    return build_pdf(objects);
  };
  // A trial build with one image row and no padding. Taking away that row leaves the bytes the
  // rest of the file needs with this number of pages.
  const std::size_t small = build(image_of(1), 0).size();
  const std::size_t overhead = small - kRow;
  // Two rows' worth of room beyond the overhead is the least that still leaves one row after the
  // subtraction below.
  if (length < overhead + 2 * kRow) throw std::invalid_argument("pdf_of_size: too short for its pages");
  // Numbers grow with the image (its height, its length, the last offset): one row fewer leaves
  // room, and a padding string takes up the rest.
  const std::size_t rows = (length - overhead) / kRow - 1;
  const std::string image = image_of(rows);
  auto digits = [](std::size_t n) { return std::to_string(n).size(); };
  // Counts the extra digits of the image's height, of its /Length and of the startxref offset, for
  // which the file's length stands in. With 1000 rows the height grows by 3 digits and the length,
  // 1024000 against 1024, by 3 more. Offsets in the table have a fixed width and add nothing.
  const std::size_t grown = digits(rows) - 1 + digits(rows * kRow) - digits(kRow) + digits(length) - digits(small);
  // Cannot go below zero: dropping a row left at least 1024 bytes free, far more than a few digits
  // take.
  std::size_t pad = length - overhead - image.size() - grown;
  std::vector<std::uint8_t> pdf = build(image, pad);
  // The offsets the padding moves may take one digit more.
  for (int tries = 0; tries < 3 && pdf.size() != length; ++tries) {
    if (pdf.size() > length)
      pad -= pdf.size() - length;
    else
      pad += length - pdf.size();
    pdf = build(image, pad);
  }
  if (pdf.size() != length) throw std::logic_error("pdf_of_size: missed the length");
  return pdf;
}

// A missing corpus or file skips the test instead of failing it. The input is a plain copy in the
// test's own folder, so the corpus is not written to.
void CorpusFileTest::SetUp() {
  if (!corpus_available()) GTEST_SKIP() << "no corpus at " << corpus_dir();
  if (!fs::is_regular_file(corpus_dir() / relative())) GTEST_SKIP() << "not in the corpus: " << relative();
  input_ = plain_corpus_copy(relative(), dir_.path());
}

const std::vector<std::uint8_t>& CorpusFileTest::input_bytes() {
  // Read on first use and kept, so a test that changes the input file afterwards still sees the
  // earlier bytes. The reference stays good as long as the fixture.
  if (!bytes_) bytes_ = read_bytes(input_);
  return *bytes_;
}

const QpdfCheck& CorpusFileTest::input_check() {
  // Kept for the fixture's life, so a test that checks several outputs against the input has the
  // input checked once.
  if (!check_) check_ = qpdf_check(input_);
  return *check_;
}

}  // namespace vellum::testsupport

namespace vellum::util {

// GoogleTest finds PrintTo by the type's own namespace, so these two have to be in vellum::util
// and not with the other helpers.
void PrintTo(const Rect& r, std::ostream* out) {
  *out << "[" + format_real(r.x0) + " " + format_real(r.y0) + " " + format_real(r.x1) + " " + format_real(r.y1) + "]";
}

void PrintTo(const LtrbRect& r, std::ostream* out) {
  *out << "{left " + format_real(r.left) + ", top " + format_real(r.top) + ", right " + format_real(r.right) +
              ", bottom " + format_real(r.bottom) + "}";
}

}  // namespace vellum::util

namespace vellum::testsupport {

// An empty answer means the signing worked. A failure that printed nothing still has to give some
// text, or it would look like success.
std::string sign_incrementally(const fs::path& input, const fs::path& output, const std::string& password,
                               const fs::path& workdir) {
  const CommandResult result =
      run_command({"/usr/bin/python3", std::string(VELLUM_SUPPORT_DIR) + "/signing/sign_pdf.py", input.string(),
                   output.string(), password, workdir.string()});
  if (result.exit_code == 0) return {};
  return result.err.empty() ? "the signing script failed" : result.err;
}

}  // namespace vellum::testsupport
