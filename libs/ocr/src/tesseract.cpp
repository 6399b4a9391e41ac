/*
 * Recognises the words of a rendered page by running the tesseract program on a temporary PNG and
 * parsing the TSV it prints. run_tesseract_tsv drives this: it checks the pixel buffer, writes the
 * image, finds a program that answers a probe, sizes the limits to the image and passes what was
 * printed to read_tesseract_tsv. Failures come back as OcrError values whose kinds separate image
 * trouble, a program that cannot be run, a stopped run and a failed one. The language list goes to
 * the program as given; judging it is the separate step check_tesseract_languages.
 */
#include "vellum/ocr/tesseract.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "child_process.hpp"
#include "vellum/images/png.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::ocr {
namespace {

namespace fs = std::filesystem;

// Decodes and encodes again one code point at a time, so malformed input becomes whatever
// next_code_point answers for it. The loop relies on that call moving pos forward.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) util::append_utf8(out, util::next_code_point(bytes, pos));
  return out;
}

std::string error_text(std::error_code error) { return error.message(); }

// "2 minutes", "10 seconds", "1 second", "250 milliseconds": the limits as the messages say them.
std::string duration_text(std::chrono::milliseconds time) {
  const auto count = static_cast<std::uint64_t>(std::max<std::chrono::milliseconds::rep>(time.count(), 0));
  const auto counted = [](std::uint64_t n, const char* unit) {
    return util::format_uint(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // The largest unit that divides evenly wins, so nothing is rounded: 120000 gives "2 minutes",
  // 90000 "90 seconds", 1500 "1500 milliseconds". Zero divides evenly by everything and is kept
  // out here to read "0 milliseconds".
  if (count != 0 && count % 60'000 == 0) return counted(count / 60'000, "minute");
  if (count != 0 && count % 1000 == 0) return counted(count / 1000, "second");
  return counted(count, "millisecond");
}

// "64 MiB", or the bytes when that is no whole number of MiB.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes != 0 && bytes % kMiB == 0) return util::format_uint(bytes / kMiB) + " MiB";
  return util::format_uint(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool is_code_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One prefix is taken off and the rest must be plain code characters: "script/Latin" is judged as
// "Latin", while "script/" alone and "a/b" are refused. A leading hyphen is refused too, so a code
// cannot look like an option.
bool is_code(std::string_view code) {
  if (code.starts_with("script/")) code.remove_prefix(7);
  if (code.empty()) return false;
  for (char c : code)
    if (!is_code_char(c)) return false;
  return true;
}

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  // The file type is tested as well because directories usually pass X_OK too. The error_code
  // overload makes a missing path answer false instead of throwing.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// "tesseract" as the system's program search would find it, but only in absolute PATH entries:
// an empty or relative entry names the working folder.
std::optional<fs::path> tesseract_in_path() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a further colon, find answers npos and substr takes the whole remainder, so the last
    // entry is still tried before the loop gives up.
    const std::string_view entry = rest.substr(0, colon);
    if (entry.starts_with('/')) {
      fs::path candidate = fs::path(entry) / "tesseract";
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// The page image on disk for the length of one run; removed whatever happens.
class PageImage {
 public:
  PageImage() = default;
  ~PageImage() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A copy would leave two owners unlinking the same path.
  PageImage(const PageImage&) = delete;
  PageImage& operator=(const PageImage&) = delete;

  // Creates the file exclusively (never through a link, never over another file) and writes it.
  std::expected<void, std::string> create(const fs::path& folder, const std::string& stem,
                                          std::span<const std::uint8_t> png) {
    int fd = -1;
    fs::path path;
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
      path =
          folder / (stem + (attempt == 0 ? "" : "-" + util::format_uint(static_cast<std::uint64_t>(attempt))) + ".png");
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      // Only a name already taken leads to another attempt: stem.png, then stem-1.png, up to
      // stem-999.png. Another error, such as a missing folder, would not go away with a new name.
      if (fd < 0 && errno != EEXIST)
        return std::unexpected("could not create " + path.string() + ": " +
                               error_text({errno, std::system_category()}));
    }
    if (fd < 0) return std::unexpected("could not create a new file in " + folder.string());
    // Set once the file exists and before anything is written, so the destructor also removes a
    // partly written file, and never one that this object did not create.
    path_ = path;
    std::size_t written = 0;
    while (written < png.size()) {
      const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The error is captured before close, which may change errno. A write that returns 0 sets
        // no errno, so it is reported as a full disk.
        const std::error_code error(n < 0 ? errno : ENOSPC, std::system_category());
        ::close(fd);
        return std::unexpected("could not write " + path.string() + ": " + error_text(error));
      }
      written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so the result counts as part of
    // writing.
    if (::close(fd) != 0)
      return std::unexpected("could not write " + path.string() + ": " + error_text({errno, std::system_category()}));
    return {};
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The saturated product of a duration and a factor.
std::chrono::milliseconds times(std::chrono::milliseconds time, unsigned factor) {
  constexpr auto kMax = std::chrono::milliseconds::max().count();
  const auto count = std::max<std::chrono::milliseconds::rep>(time.count(), 0);
  // Dividing the maximum first detects the overflow without performing it; the test on factor
  // avoids dividing by zero.
  if (factor != 0 && count > kMax / factor) return std::chrono::milliseconds::max();
  return std::chrono::milliseconds(count * factor);
}

// What a failure quotes of standard error: all of it, or when only its tail was kept, an
// ellipsis and the tail from its first whole line (or from its first whole character).
std::string error_quote(const detail::ChildOutput& ran) {
  // err_bytes counts everything printed, so a total no larger than the tail means nothing was cut.
  if (ran.err_bytes <= ran.err_tail.size()) return valid_utf8(ran.err_tail);
  std::string_view tail = ran.err_tail;
  const std::size_t line = tail.find('\n');
  // A newline that ends the tail has nothing after it to quote, so that case falls through to the
  // character cut. For a tail of "ror\nNo file\n" the quote starts at "No file".
  if (line != std::string_view::npos && line + 1 < tail.size()) {
    tail.remove_prefix(line + 1);
    return "\u2026\n" + valid_utf8(tail);
  }
  while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) tail.remove_prefix(1);
  return "\u2026" + valid_utf8(tail);
}

// Empty parts are kept: "eng++deu" gives "eng", "" and "deu", and an empty text gives one empty
// part. The parts are views, so the text behind them must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<float> tsv_number(std::string_view field) {
  auto value = util::parse_f64(field);
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

}  // namespace

std::string tesseract_search_hint() {
  std::string places;
  for (std::string_view place : kTesseractLocations) places += (places.empty() ? "" : ", ") + std::string(place);
  return "Searched PATH and " + places +
         ".\n"
         "\n"
         "OCR needs the free Tesseract engine installed on this machine:\n"
         "  macOS:    brew install tesseract\n"
         "  Debian:   sudo apt install tesseract-ocr\n"
         "  Windows:  https://github.com/UB-Mannheim/tesseract/wiki\n"
         "\n"
         "Already installed somewhere else? Set " +
         std::string(kTesseractVariable) + " to its full path.";
}

std::expected<void, OcrError> check_tesseract_languages(std::string_view lang) {
  // Returns early because split would yield one empty code here, which is_code refuses.
  if (lang.empty()) return {};
  for (std::string_view code : split(lang, '+'))
    if (!is_code(code)) return std::unexpected(OcrError::bad_language(std::string(lang)));
  return {};
}

std::chrono::milliseconds tesseract_processor_budget(const TesseractLimits& limits, std::uint32_t width,
                                                     std::uint32_t height) {
  using std::chrono::milliseconds;
  const auto per_megapixel =
      static_cast<unsigned __int128>(std::max<milliseconds::rep>(limits.processor_per_megapixel.count(), 0));
  // With 5000 ms per megapixel, a 2480x3508 image gets 5000 * 8699840 / 1000000 = 43499 ms. The
  // product stays below 2^127, so it cannot overflow 128 bits.
  const unsigned __int128 share = per_megapixel * width * height / 1'000'000;
  const auto base = static_cast<unsigned __int128>(std::max<milliseconds::rep>(limits.processor_base.count(), 0));
  constexpr auto kMax = static_cast<unsigned __int128>(milliseconds::max().count());
  unsigned __int128 budget = std::min(base + share, kMax);
  // From ten seconds up the budget is rounded up to a whole second, which lets duration_text name
  // it in seconds or minutes: 53499 becomes 54000. Rounding can pass the maximum, hence the second
  // min.
  if (budget >= 10'000 && budget % 1000 != 0) budget = std::min(budget + 1000 - budget % 1000, kMax);
  return milliseconds(static_cast<milliseconds::rep>(budget));
}

// Actually runs the candidate, since an executable file may still fail to start, for example when
// a library is missing. The path must be absolute because run_child does no lookup.
bool tesseract_responds(const fs::path& path) {
  if (!path.is_absolute()) return false;
  const std::string version[] = {"--version"};
  const detail::ChildLimits limits{kTesseractProbeTimeLimit, kTesseractProbeTimeLimit,
                                   times(kTesseractProbeTimeLimit, kTesseractWallMultiple), kTesseractOutputLimit, 0};
  auto ran = detail::run_child(path, version, limits);
  return ran && ran->stopped == detail::ChildStop::None && ran->exited && ran->status == 0;
}

// Tries the environment variable, then PATH, then the listed locations, and returns the first that
// responds. A variable naming a program that does not respond is passed over without an error.
std::optional<fs::path> find_tesseract(const TesseractSearch& search) {
  if (const char* named = std::getenv(kTesseractVariable)) {
    const fs::path path(named);
    if (tesseract_responds(path)) return path;
  }
  // PATH offers one candidate, its first executable match; if that does not respond, the search
  // moves on to the locations and not to later PATH entries.
  if (auto found = tesseract_in_path(); found && tesseract_responds(*found)) return found;
  for (std::string_view place : search.locations) {
    const fs::path path(place);
    std::error_code error;
    if (path.is_absolute() && fs::exists(path, error) && tesseract_responds(path)) return path;
  }
  return std::nullopt;
}

std::expected<std::vector<OcrWord>, OcrError> read_tesseract_tsv(std::string_view output) {
  // The lines and fields below are views into this copy, so it must live until the words have been
  // copied out.
  const std::string text = valid_utf8(output);
  if (text.empty()) return std::unexpected(OcrError::tesseract_failed("unexpected TSV output: nothing was printed"));
  std::vector<std::string_view> lines = split(text, '\n');
  const std::vector<std::string_view> header = split(without_cr(lines[0]), '\t');
  constexpr std::string_view kColumns[] = {"level", "left", "top", "width", "height", "conf", "text"};
  std::size_t column[std::size(kColumns)];
  std::size_t needed = 0;
  // Columns are located by name, so their order may change and extra ones do no harm. needed ends
  // up one past the rightmost: with text at index 11 it is 12, and a line of 11 fields is skipped.
  for (std::size_t c = 0; c < std::size(kColumns); ++c) {
    std::size_t i = 0;
    while (i < header.size() && header[i] != kColumns[c]) ++i;
    if (i == header.size()) {
      return std::unexpected(OcrError::tesseract_failed("unexpected TSV output: its first line has no \"" +
                                                        std::string(kColumns[c]) + "\" column"));
    }
    column[c] = i;
    needed = std::max(needed, i + 1);
  }

  std::vector<OcrWord> words;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string_view> fields = split(without_cr(lines[l]), '\t');
    // Level 5 marks a word in Tesseract's TSV; lower levels describe pages, blocks, paragraphs and
    // lines. The empty part after the final newline is dropped by the field count.
    if (fields.size() < needed || fields[column[0]] != "5") continue;
    const auto left = tsv_number(fields[column[1]]), top = tsv_number(fields[column[2]]);
    const auto width = tsv_number(fields[column[3]]), height = tsv_number(fields[column[4]]);
    const auto confidence = tsv_number(fields[column[5]]);
    // A row with an unreadable number is skipped rather than failing the page. Tesseract writes -1
    // as the confidence of rows that carry no recognised word.
    if (!left || !top || !width || !height || !confidence || *confidence < 0) continue;
    const std::string_view word = util::trim_white_space(fields[column[6]]);
    if (word.empty()) continue;
    // The character boxes stay empty, so place_word_chars shares the word's width evenly among its
    // characters.
    words.push_back(OcrWord{std::string(word), {}, *left, *top, *width, *height, *confidence});
  }
  // A valid header with no words below it is a success with an empty list, as for a blank page.
  return words;
}

std::expected<std::vector<OcrWord>, OcrError> run_tesseract_tsv(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                                std::uint32_t height, std::string_view lang,
                                                                const fs::path& folder, const TesseractSearch& search,
                                                                const TesseractLimits& limits) {
  // At most 2^32 * 2^32 * 4 = 2^66: checked in 128 bits.
  const unsigned __int128 needed = static_cast<unsigned __int128>(width) * height * 4;
  if (needed > rgba.size()) {
    return std::unexpected(OcrError::image_encode("rgba buffer length " + util::format_uint(rgba.size()) +
                                                  " does not match " + util::format_uint(width) + "x" +
                                                  util::format_uint(height) + "x4"));
  }
  // needed is at most rgba.size() here, so the narrowing loses nothing. A longer buffer is
  // accepted and its surplus ignored.
  const std::size_t length = static_cast<std::size_t>(needed);
  auto png = images::encode_png(rgba.first(length), width, height, 4);
  if (!png) {
    return std::unexpected(OcrError::image_encode("the PNG encoder refused the " + util::format_uint(width) + "x" +
                                                  util::format_uint(height) + " bitmap"));
  }
  // Packs width and height into one number for the file name: 2x3 with 24 bytes gives 0x20000001B.
  // Equal sizes in one process give equal tags, and create then adds a number.
  const std::uint64_t tag = ((std::uint64_t{width} << 32) | height) ^ static_cast<std::uint64_t>(rgba.size());
  // Lives until this function returns, so the file outlasts the run that reads it.
  PageImage image;
  if (auto made = image.create(
          folder,
          "vellumcraft-ocr-" + util::format_uint(static_cast<std::uint64_t>(::getpid())) + "-" + util::format_hex(tag),
          *png);
      !made) {
    return std::unexpected(OcrError::image_encode(std::move(made.error())));
  }

  const auto program = find_tesseract(search);
  if (!program) return std::unexpected(OcrError::tesseract_unavailable(tesseract_search_hint()));
  // Tesseract takes "stdout" in place of an output file name, --psm 1 selects automatic page
  // segmentation with orientation and script detection, and tsv picks the output format.
  const std::string arguments[] = {image.path().string(), "stdout", "-l", std::string(lang), "--psm", "1", "tsv"};
  const auto processor = tesseract_processor_budget(limits, width, height);
  // The wall time is a multiple of the processor budget, so it grows with the image too: 54
  // seconds with a multiple of 4 gives 216.
  const detail::ChildLimits bounds{processor, limits.stall, times(processor, limits.wall_multiple), limits.output_bytes,
                                   limits.error_tail_bytes};
  auto ran = detail::run_child(*program, arguments, bounds);
  if (!ran) {
    return std::unexpected(
        OcrError::tesseract_unavailable("could not run " + program->string() + ": " + error_text(ran.error())));
  }
  // Tested before the exit status: a run killed at a limit has no normal exit and would otherwise
  // be reported as Tesseract's own failure.
  switch (ran->stopped) {
    case detail::ChildStop::None: break;
    case detail::ChildStop::Processor:
      return std::unexpected(
          OcrError::tesseract_stopped("it used more than " + duration_text(processor) + " of processor time"));
    case detail::ChildStop::Stall:
      return std::unexpected(OcrError::tesseract_stopped("it went " + duration_text(limits.stall) +
                                                         " without using the processor or printing anything"));
    case detail::ChildStop::Wall:
      return std::unexpected(OcrError::tesseract_stopped("it ran longer than " + duration_text(bounds.wall)));
    case detail::ChildStop::Output:
      return std::unexpected(OcrError::tesseract_stopped("it printed more than " + size_text(limits.output_bytes)));
  }
  // Death by a signal counts as a failure just like a nonzero status, and words already printed
  // are discarded.
  if (!ran->exited || ran->status != 0) return std::unexpected(OcrError::tesseract_failed(error_quote(*ran)));
  return read_tesseract_tsv(ran->out);
}

}  // namespace vellum::ocr
