/*
 * Stores the output of read-only checker commands on disk and gives it back when the same question
 * is asked of the same bytes. A command line is first read the way its program would read it, to
 * learn which arguments are input files. A SHA-256 over the program's identity, some environment
 * variables, the arguments and the files' contents then names the entry. Lookup and storing share
 * that entry path and the list of file arguments, which stand in the stored text as numbered
 * placeholders. Whatever fails along the way ends in no answer, and the caller then runs the
 * command.
 */
#include "kept_answers.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <utility>
#include <string_view>

namespace vellum::testsupport::detail {

namespace {

namespace fs = std::filesystem;

// stat follows symbolic links, so a link to a regular file passes; a folder, a pipe or a name that
// does not exist does not.
bool is_regular_file(const std::string& argument) {
  struct stat info {};
  return ::stat(argument.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_one_of(std::string_view argument, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), argument) != names.end();
}

// "--password=…" and the like: the option's name up to its '=' is one of the names given with it.
bool is_valued_long_option(std::string_view argument, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return argument.starts_with(p); });
}

// "1,3-5" and "2-N" pass, while "out.png" fails at its first letter. An empty argument is refused
// explicitly, since all_of holds for an empty range.
bool is_page_range(std::string_view argument) {
  return !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == 'N';
  });
}

// The short-option programs (poppler's): flags, options that take the next argument, and files
// read. Answers the indices of the files, or nothing when an argument is none of those.
std::optional<std::vector<std::size_t>> short_options(const std::vector<std::string>& argv, std::size_t end,
                                                      std::initializer_list<std::string_view> flags,
                                                      std::initializer_list<std::string_view> valued) {
  std::vector<std::size_t> files;
  for (std::size_t i = 1; i < end; ++i) {
    if (is_one_of(argv[i], flags)) continue;
    if (is_one_of(argv[i], valued)) {
      // An option that wants a value but stands last makes the command unreadable here. The value
      // itself is skipped unseen, so a value that looks like an option or a file is not taken for
      // one.
      if (++i >= end) return std::nullopt;
      continue;
    }
    // This also turns away a lone "-", standard input, whose bytes could not be part of the key.
    if (argv[i].starts_with("-") || !is_regular_file(argv[i])) return std::nullopt;
    files.push_back(i);
  }
  return files;
}

// Passes on a reading that found a single file; none, or two and more, counts as a command not
// understood, because a second name might be an output.
std::optional<std::vector<std::size_t>> exactly_one(std::optional<std::vector<std::size_t>> files) {
  if (!files || files->size() != 1) return std::nullopt;
  return files;
}

// The commands whose answer is only their output: each program's reading of its arguments, which
// gives the files it reads, or nothing when the command may write a file or read one it does not
// name (every option not listed here counts as such).
std::optional<std::vector<std::size_t>> files_read(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  const std::string program = fs::path(argv[0]).filename().string();
  const std::size_t n = argv.size();
  if (program == "qpdf") {
    // Only the inspecting options: with them qpdf takes one file and writes nothing.
    std::vector<std::size_t> files;
    for (std::size_t i = 1; i < n; ++i) {
      const std::string_view a = argv[i];
      if (is_one_of(a, {"--check", "--is-encrypted", "--requires-password", "--show-npages", "--show-pages",
                        "--show-encryption", "--show-encryption-key", "--raw-stream-data", "--filtered-stream-data",
                        "--json"}) ||
          is_valued_long_option(a, {"--password=", "--show-object=", "--json=", "--json-key="}))
        continue;
      if (a.starts_with("-") || !is_regular_file(argv[i])) return std::nullopt;
      files.push_back(i);
    }
    return exactly_one(files);
  }
  if (program == "pdftotext") {
    // The least that can be kept is program, file and "-". The last argument is checked here and
    // left out of the range short_options reads, which would refuse it.
    if (n < 3 || argv.back() != "-") return std::nullopt;  // to standard output only
    return exactly_one(short_options(argv, n - 1,
                                     {"-q", "-cropbox", "-bbox", "-bbox-layout", "-layout", "-raw", "-nopgbrk"},
                                     {"-enc", "-f", "-l", "-x", "-y", "-W", "-H", "-upw", "-opw"}));
  }
  if (program == "pdfinfo")
    return exactly_one(short_options(argv, n, {"-box", "-meta", "-rawdates", "-isodates", "-dests", "-js", "-struct"},
                                     {"-f", "-l", "-enc", "-upw", "-opw"}));
  if (program == "pdffonts") return exactly_one(short_options(argv, n, {"-subst"}, {"-f", "-l", "-upw", "-opw"}));
  if (program == "xmllint") {
    std::vector<std::size_t> files;
    for (std::size_t i = 1; i < n; ++i) {
      if (argv[i] == "--noout") continue;
      // Stepping onto the schema's name lets the lines below check and record it like a document,
      // so a changed schema changes the key. The step may pass the end, hence the test of i before
      // argv[i] is read.
      if (is_one_of(argv[i], {"--relaxng", "--schema"})) ++i;  // a schema: a file read as well
      if (i >= n || argv[i].starts_with("-") || !is_regular_file(argv[i])) return std::nullopt;
      files.push_back(i);
    }
    if (files.empty()) return std::nullopt;
    return files;
  }
  if (program == "mutool" && n >= 3 && (argv[1] == "show" || argv[1] == "draw")) {
    const bool draw = argv[1] == "draw";
    // "show" prints unless told otherwise, but "draw" counts as printing only once "-o -" has been
    // seen. With a file name after -o the answer would not be in the output, so that is refused.
    bool to_standard_output = !draw;
    std::optional<std::size_t> file;
    for (std::size_t i = 2; i < n; ++i) {
      const std::string_view a = argv[i];
      if (!file && a == "-q" && draw) continue;
      // Options are recognised only before the file. After it each argument has to be a page range
      // for "draw", or for "show" something that does not begin with a dash.
      if (!file && (draw ? is_one_of(a, {"-F", "-r", "-w", "-h", "-c", "-p"}) : a == "-p")) {
        if (++i >= n) return std::nullopt;
        continue;
      }
      if (!file && draw && a == "-o") {
        if (++i >= n || argv[i] != "-") return std::nullopt;
        to_standard_output = true;
        continue;
      }
      if (!file) {
        if (a.starts_with("-") || !is_regular_file(argv[i])) return std::nullopt;
        file = i;
        continue;
      }
      // After the file: page ranges to draw, or the paths of the objects to show.
      if (draw ? !is_page_range(a) : a.starts_with("-")) return std::nullopt;
    }
    if (!file || !to_standard_output) return std::nullopt;
    return std::vector<std::size_t>{*file};
  }
  return std::nullopt;
}

// The program that posix_spawnp would start for a name without a slash.
std::optional<fs::path> program_path(const std::string& name) {
  // A name with a slash is not searched for in PATH; it is taken as it stands, relative to the
  // current folder if it is not absolute.
  if (name.find('/') != std::string::npos) return fs::path(name);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    // With no colon left, substr takes the whole rest and the break below ends the search. An
    // empty entry between two colons stands for the current folder.
    const std::string_view dir = dirs.substr(0, colon);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// A running SHA-256 over fields. KeptAnswer feeds it the parts of the key in a fixed order, so
// changing that order or the set of fields makes every earlier entry unreachable.
class Digest {
 public:
  Digest() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
  void add(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
  // Each field with its length in front, so no two lists of fields hash alike.
  void add_field(std::string_view bytes) {
    // The fields "ab" and "c" go in as "2:ab1:c", the fields "a" and "bc" as "1:a2:bc"; without
    // the lengths both would be "abc".
    add(std::to_string(bytes.size()) + ":");
    add(bytes);
  }
  // Hashes the contents in a digest of their own, 64 KiB at a time, and adds the result as one
  // field, so the file is not held in memory whole. False means it could not be opened or read,
  // and the key must then not be used.
  bool add_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::array<char, 1 << 16> buffer{};
    Digest contents;
    while (in) {
      in.read(buffer.data(), buffer.size());
      // The last read usually comes up short and sets the fail state; gcount still tells how many
      // bytes it brought, so they are added before the loop ends.
      contents.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) return false;
    add_field(contents.hex());
    return true;
  }
  // Finalises the context, so it is called once, after the last field has been added. Each byte
  // becomes two lowercase digits, high half first: 0x3f gives "3f".
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_.get(), out.data(), &size);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
      text += kDigits[out[i] >> 4];
      text += kDigits[out[i] & 15];
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

// Kept output names the files it was given by placeholders: 0x1f, the file's place, 0x1f.
constexpr char kMark = '\x1f';

// Replaces each occurrence of a file argument by its place in the list, so the stored answer fits
// a command that names the same bytes under another path. With files {"/t/a.pdf"}, "/t/a.pdf: ok"
// becomes mark, "0", mark, ": ok".
std::string with_placeholders(const std::string& text, const std::vector<std::string>& files) {
  std::vector<std::size_t> longest_first(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) longest_first[i] = i;
  // Longer names are tried first: with "/t/a" and "/t/a.pdf" in the list, the text "/t/a.pdf" must
  // become the second file and not the first followed by ".pdf". The stable sort lets the earlier
  // place win among equal names.
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].size() > files[b].size(); });
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (std::size_t i : longest_first) {
      // An empty name would match everywhere without moving on, and the loop would not end.
      if (!files[i].empty() && text.compare(at, files[i].size(), files[i]) == 0) {
        out += kMark + std::to_string(i) + kMark;
        at += files[i].size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

// The reverse of with_placeholders, for the file names of the present command. A mark without a
// partner, text between marks that is not wholly digits, or a place beyond the list gives nothing,
// so a damaged entry is not passed off as an answer.
std::optional<std::string> without_placeholders(std::string_view text, const std::vector<std::string>& files) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != kMark) {
      out += text[at++];
      continue;
    }
    const auto end = text.find(kMark, at + 1);
    std::size_t index = 0;
    if (end == std::string_view::npos ||
        std::from_chars(text.data() + at + 1, text.data() + end, index).ptr != text.data() + end ||
        index >= files.size())
      return std::nullopt;
    out += files[index];
    at = end + 1;
  }
  return out;
}

// First line of every entry and first field of every key. If the stored form changes, changing
// this text makes old entries both unfindable and unreadable.
constexpr std::string_view kHeader = "vellum kept answer 1\n";

}  // namespace

// Works out where the command's answer would be stored, without looking whether it is there.
// Nothing comes back when the cache folder is unset or empty, the command is not understood, the
// program is not found, or an input file cannot be read.
std::optional<KeptAnswer> KeptAnswer::for_command(const std::vector<std::string>& argv) {
  const char* folder = std::getenv("VELLUM_TEST_ORACLE_CACHE");
  if (!folder || !*folder) return std::nullopt;
  const auto files = files_read(argv);
  if (!files) return std::nullopt;
  const auto program = program_path(argv[0]);
  struct stat info {};
  if (!program || ::stat(program->c_str(), &info) != 0) return std::nullopt;

  Digest key;
  key.add_field(std::string(kHeader));
  key.add_field(program->string());
  // Size, inode and modification time stand for the program's contents, so an upgraded or rebuilt
  // tool at the same path gets new keys without being hashed itself.
  key.add_field(std::to_string(info.st_size) + " " + std::to_string(info.st_ino) + " " +
                std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec));
  // These settings can change a program's messages or the times it prints. A variable that is
  // unset hashes the same as one set to the empty string.
  for (const char* variable : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "TZ"}) {
    const char* value = std::getenv(variable);
    key.add_field(value ? value : "");
  }
  KeptAnswer kept;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (std::find(files->begin(), files->end(), i) != files->end()) {
      // The file's bytes, not its name: a folder of another test holds the same bytes under its own.
      key.add_field("file");
      if (!key.add_file(argv[i])) return std::nullopt;
      kept.file_arguments_.push_back(argv[i]);
    } else {
      // The words "file" and "argument" keep a plain argument that happens to be a file's digest
      // from being taken for that file.
      key.add_field("argument");
      key.add_field(argv[i]);
    }
  }
  const std::string name = key.hex();
  // The 64 hex digits split into a folder of two and a file name of 62, which spreads the entries
  // over up to 256 folders.
  kept.entry_ = fs::path(folder) / name.substr(0, 2) / name.substr(2);
  return kept;
}

// Reads the entry back and refuses it unless header, numbers and total length fit. A refused or
// absent entry looks the same to the caller, which runs the command.
std::optional<CommandResult> KeptAnswer::find() const {
  std::ifstream in(entry_, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  if (!text.starts_with(kHeader)) return std::nullopt;
  // The exit code and the two sizes, each ended by a space, the last by a newline.
  const char* at = text.data() + kHeader.size();
  const char* const end = text.data() + text.size();
  int exit_code = -1;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  // The null pointer marks the turn of the exit code, which is an int where the sizes are not. For
  // "0 12 5\n" the three rounds read 0, 12 and 5, and the body starts after the newline.
  for (auto [value, ends] : {std::pair<std::size_t*, char>{nullptr, ' '}, {&out_size, ' '}, {&err_size, '\n'}}) {
    const auto read = value ? std::from_chars(at, end, *value) : std::from_chars(at, end, exit_code);
    if (read.ec != std::errc() || read.ptr == end || *read.ptr != ends) return std::nullopt;
    at = read.ptr + 1;
  }
  const std::size_t body = static_cast<std::size_t>(at - text.data());
  // Both sizes count the text with placeholders in it, so they are compared, and the body is cut,
  // before the paths are put back.
  if (text.size() - body != out_size + err_size) return std::nullopt;
  auto out = without_placeholders(std::string_view(text).substr(body, out_size), file_arguments_);
  auto err = without_placeholders(std::string_view(text).substr(body + out_size, err_size), file_arguments_);
  if (!out || !err) return std::nullopt;
  return CommandResult{exit_code, std::move(*out), std::move(*err)};
}

// Stores an answer on a best-effort basis: a folder that cannot be made or a failed write is
// passed over silently, since the caller already has its result.
void KeptAnswer::keep(const CommandResult& result) const {
  if (result.exit_code < 0) return;  // not started or killed: not an answer
  if (result.out.find(kMark) != std::string::npos || result.err.find(kMark) != std::string::npos) return;
  const std::string out = with_placeholders(result.out, file_arguments_);
  const std::string err = with_placeholders(result.err, file_arguments_);
  std::error_code error;
  fs::create_directories(entry_.parent_path(), error);
  if (error) return;
  // Written beside and renamed, so a test reading the entry at the same time sees all or nothing.
  static std::atomic<unsigned> counter{0};
  // The process number separates test processes running at once, the counter separates calls
  // within one process. The name lies in the entry's own folder, so the rename stays within one
  // file system.
  const fs::path partial = entry_.string() + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << kHeader
         << std::to_string(result.exit_code) + ' ' + std::to_string(out.size()) + ' ' + std::to_string(err.size()) +
                '\n'
         << out << err;
    // Flushing here brings out a write error, such as a full disk, while the partial file can
    // still be dropped instead of being renamed into place.
    if (!file.flush()) {
      fs::remove(partial, error);
      return;
    }
  }
  fs::rename(partial, entry_, error);
  if (error) fs::remove(partial, error);
}

}  // namespace vellum::testsupport::detail
