// The Tesseract runner against small stand-in programs: what it starts and with which
// arguments, what it reads back, and what it leaves behind.

#include "vellum/ocr/tesseract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::ocr {
namespace {

namespace ts = testsupport;
namespace fs = std::filesystem;

const std::string kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext";

TEST(TesseractLanguages, OnlyCodesJoinedByPlusAreGiven) {
  for (const char* good : {"", "eng", "chi_sim+eng", "script/Latin", "deu+script/Fraktur", "A1_b"})
    EXPECT_TRUE(check_tesseract_languages(good)) << good;
  for (const char* bad : {"../x", "eng/../../x", "-l", "--user-words", "eng+", "+eng", "eng++deu", "script/", "en g",
                          "eng;rm", "/tmp/x", "eng\n", "script/../x", "é"}) {
    auto checked = check_tesseract_languages(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().kind, OcrError::Kind::BadLanguage);
  }
  EXPECT_EQ(check_tesseract_languages("../x").error().message(),
            "\"../x\" is not a Tesseract language list: give language codes of letters, digits and _ (a script as "
            "script/Latin), joined by + (for example eng+deu)");
}

struct TsvCase {
  const char* name;
  std::string output;
  std::vector<std::string> words;  // texts, in order; empty with an error below
  std::string error;               // the message, when the output is refused
};

TEST(TesseractTsv, WordRowsAreReadByTheirColumnNames) {
  const TsvCase cases[] = {
      {"levels other than 5, a confidence of -1 and blank text are dropped",
       kHeader + "\n1\t1\t0\t0\t0\t0\t0\t0\t100\t100\t-1\t\n5\t1\t1\t1\t1\t1\t10\t20\t30\t40\t96.5\tHello\n"
                 "5\t1\t1\t1\t1\t2\t10\t20\t30\t40\t-1\tghost\n5\t1\t1\t1\t1\t3\t10\t20\t30\t40\t90\t   \n"
                 "4\t1\t1\t1\t1\t0\t10\t20\t30\t40\t-1\t\n5\t1\t1\t1\t1\t4\t50\t20\t30\t40\t0\t world \n",
       {"Hello", "world"},
       ""},
      {"carriage returns and a missing last line feed",
       kHeader + "\r\n5\t1\t1\t1\t1\t1\t1\t2\t3\t4\t50\tone\r\n5\t1\t1\t1\t1\t1\t1\t2\t3\t4\t50\ttwo",
       {"one", "two"},
       ""},
      {"columns in another order, the first of a repeated name counts",
       "text\tconf\theight\twidth\ttop\tleft\tlevel\ttext\nA\t9\t1\t1\t1\t1\t5\tB\n",
       {"A"},
       ""},
      {"rows short of a field or with a box that is no number",
       kHeader + "\n5\t1\t1\t1\t1\t1\t1\t2\t3\t4\t50\n5\t1\t1\t1\t1\t1\tx\t2\t3\t4\t50\tbad\n"
                 "5\t1\t1\t1\t1\t1\t1\t2\t3\t4\t50\tgood\n",
       {"good"},
       ""},
      {"a blank page prints the header alone", kHeader + "\n", {}, ""},
      {"no output at all", "", {}, "tesseract exited with an error: unexpected TSV output: nothing was printed"},
      {"a header without conf",
       "level\tleft\ttop\twidth\theight\ttext\n5\t1\t2\t3\t4\tword\n",
       {},
       "tesseract exited with an error: unexpected TSV output: its first line has no \"conf\" column"},
      {"plain text instead of the TSV",
       "Hello world\n",
       {},
       "tesseract exited with an error: unexpected TSV output: its first line has no \"level\" column"},
  };
  for (const TsvCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_tesseract_tsv(c.output);
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message();
    std::vector<std::string> texts;
    for (const OcrWord& w : *read) texts.push_back(w.text);
    EXPECT_EQ(texts, c.words);
  }
  auto boxes = read_tesseract_tsv(kHeader + "\n5\t1\t1\t1\t1\t1\t10\t20\t30\t40\t96.5\tHi\n");
  ASSERT_EQ(boxes->size(), 1u);
  const OcrWord& hi = (*boxes)[0];
  EXPECT_EQ(std::tie(hi.left, hi.top, hi.width, hi.height, hi.confidence),
            std::make_tuple(10.f, 20.f, 30.f, 40.f, 96.5f));
  EXPECT_TRUE(hi.chars.empty());
}

TEST(TesseractSearchHint, NamesThePlacesAndTheVariable) {
  EXPECT_EQ(tesseract_search_hint(),
            "Searched PATH and /opt/homebrew/bin/tesseract, /usr/local/bin/tesseract, /opt/local/bin/tesseract, "
            "/usr/bin/tesseract, /snap/bin/tesseract, C:\\Program Files\\Tesseract-OCR\\tesseract.exe.\n"
            "\n"
            "OCR needs the free Tesseract engine installed on this machine:\n"
            "  macOS:    brew install tesseract\n"
            "  Debian:   sudo apt install tesseract-ocr\n"
            "  Windows:  https://github.com/UB-Mannheim/tesseract/wiki\n"
            "\n"
            "Already installed somewhere else? Set VELLUMCRAFT_TESSERACT to its full path.");
}

// Each test names its own program through the variable and keeps PATH and the fixed list empty,
// so nothing installed on the machine answers in its place.
class TesseractRun : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PATH", (dir / "empty-path").c_str(), 1);
    fs::create_directory(dir / "empty-path");
    fs::create_directory(folder);
  }
  void TearDown() override {
    ::unsetenv(kTesseractVariable);
    ::setenv("PATH", saved_path.c_str(), 1);
  }

  // A shell script that answers --version and otherwise runs body.
  fs::path stub(const std::string& name, const std::string& body) {
    const fs::path path = dir / name;
    // The tests keep PATH empty; the script's own tools come from the system's folders.
    ts::write_bytes(
        path,
        bytes("#!/bin/sh\nPATH=/usr/bin:/bin\nif [ \"$1\" = --version ]; then echo 'tesseract 5.3.0'; exit 0; fi\n" +
              body));
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  void use(const fs::path& program) { ::setenv(kTesseractVariable, program.c_str(), 1); }

  auto run(std::string_view lang = "eng", const TesseractLimits& limits = {}) {
    return run_tesseract_tsv(pixels, 2, 3, lang, folder, TesseractSearch{{}}, limits);
  }
  static std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Whether the process is gone (or a zombie) within a few seconds.
  static bool gone(const std::string& pid) {
    for (int i = 0; i < 500; ++i) {
      const std::string stat = text_of("/proc/" + pid + "/stat");
      const std::size_t close = stat.rfind(')');
      if (stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0)) return true;
      ::usleep(10'000);
    }
    return false;
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
  bool folder_is_empty() const { return fs::is_empty(folder); }

  ts::TempDir dir;
  fs::path folder = dir / "private";
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(2 * 3 * 4, 200);
};

TEST_F(TesseractRun, StartsTheProgramWithThePageImageAndReadsItsWords) {
  // The program notes its arguments and the image's mode, then prints one word.
  use(stub("tesseract", "echo \"$@\" > '" + (dir / "args").string() + "'\nstat -c %a \"$1\" > '" +
                            (dir / "mode").string() + "'\nprintf '" + kHeader +
                            "\\n5\\t1\\t1\\t1\\t1\\t1\\t0\\t0\\t2\\t3\\t91\\tWord\\n'\n"));
  auto words = run("chi_sim+eng");
  ASSERT_TRUE(words) << words.error().message();
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ((*words)[0].text, "Word");
  const std::string args = ts::read_text(dir / "args");
  const std::string image = "vellumcraft-ocr-" + std::to_string(::getpid()) + "-" + "20000001b";  // (2 << 32 | 3) ^ 24
  EXPECT_EQ(args, (folder / image).string() + ".png stdout -l chi_sim+eng --psm 1 tsv\n");
  EXPECT_EQ(ts::read_text(dir / "mode"), "600\n");
  EXPECT_TRUE(folder_is_empty()) << "the page image is removed";
}

TEST_F(TesseractRun, AnImageOfTheSameNameIsNeverOverwritten) {
  use(stub("tesseract", "echo \"$1\" > '" + (dir / "image").string() + "'\nprintf '" + kHeader + "\\n'\n"));
  const std::string taken = "vellumcraft-ocr-" + std::to_string(::getpid()) + "-20000001b.png";
  fs::create_symlink(dir / "elsewhere", folder / taken);
  ASSERT_TRUE(run());
  EXPECT_EQ(ts::read_text(dir / "image"),
            (folder / ("vellumcraft-ocr-" + std::to_string(::getpid()) + "-20000001b-1.png")).string() + "\n");
  EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "the link was not followed";
  EXPECT_TRUE(fs::is_symlink(folder / taken));
}

TEST_F(TesseractRun, AFailingProgramAnswersItsStandardError) {
  use(stub("tesseract",
           "printf 'Error opening data file /x/../eng.traineddata\\nFailed loading language \\377\\n' >&2\nexit 1\n"));
  auto words = run();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().kind, OcrError::Kind::TesseractFailed);
  EXPECT_EQ(words.error().message(),
            "tesseract exited with an error: Error opening data file /x/../eng.traineddata\nFailed loading language "
            "\uFFFD\n");
  EXPECT_TRUE(folder_is_empty());
}

TEST_F(TesseractRun, OutputThatIsNotTheTsvFails) {
  use(stub("tesseract", "printf 'level\\tleft\\ttop\\twidth\\theight\\ttext\\n5\\t1\\t2\\t3\\t4\\tword\\n'\n"));
  auto words = run();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().message(),
            "tesseract exited with an error: unexpected TSV output: its first line has no \"conf\" column");
  use(stub("tesseract", "exit 0\n"));  // as tesseract -l "" does
  EXPECT_EQ(run("").error().message(), "tesseract exited with an error: unexpected TSV output: nothing was printed");
}

TEST_F(TesseractRun, MegabytesOnBothStreamsDoNotStallTheRun) {
  use(stub("tesseract", "head -c 5000000 /dev/zero | tr '\\0' e >&2\nprintf '" + kHeader +
                            "\\n'\nhead -c 3000000 /dev/zero | tr '\\0' o\nhead -c 5000000 /dev/zero | tr '\\0' e >&2\n"
                            "exit 3\n"));
  auto words = run();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().kind, OcrError::Kind::TesseractFailed);
  EXPECT_LE(words.error().text.size(), kTesseractErrorTail + 3);
}

// Twenty megabytes of errors come back as their last whole lines after an ellipsis, a few
// kilobytes; what fits is quoted whole.
TEST_F(TesseractRun, AFailureQuotesTheLastLinesOfItsErrors) {
  use(stub("tesseract", "yes 'Warning: a noisy line' | head -n 900000 >&2\necho 'Error: the last line' >&2\nexit 1\n"));
  auto words = run();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().kind, OcrError::Kind::TesseractFailed);
  const std::string& text = words.error().text;
  EXPECT_LE(text.size(), kTesseractErrorTail + 3);
  EXPECT_GT(text.size(), kTesseractErrorTail / 2);
  ASSERT_TRUE(text.starts_with("\u2026\n")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("Warning: a noisy line\nError: the last line\n"));
  std::istringstream lines(text.substr(std::string("\u2026\n").size()));
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(line == "Warning: a noisy line" || line == "Error: the last line") << line;
  EXPECT_GT(count, 100u);
  // A tail without a line break starts at a whole character.
  use(stub("tesseract", "i=0; while [ $i -lt 3000 ]; do printf '\\303\\251' >&2; i=$((i+1)); done\nexit 1\n"));
  auto accents = run("eng", TesseractLimits{.error_tail_bytes = 1001});
  ASSERT_FALSE(accents);
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(accents.error().text, "\u2026" + accented);
  use(stub("tesseract", "printf 'short\\n' >&2\nexit 1\n"));
  EXPECT_EQ(run("eng", TesseractLimits{.error_tail_bytes = 6}).error().text, "short\n");
}

// A program that stops making progress, with what it started (a helper that holds no output):
// stopped once it has gone the stall time without processor time used or anything printed.
TEST_F(TesseractRun, AProgramThatWaitsForNothingIsStoppedWithWhatItStarted) {
  const TesseractLimits brief{.stall = std::chrono::milliseconds(300)};
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"never ends", "exec sleep 1000\n"},
      {"prints a little, then waits", "printf '" + kHeader + "\\n'\nexec sleep 1000\n"},
      {"closes its outputs and goes on", "exec >&- 2>&-\nexec sleep 1000\n"},
      {"waits for a child in a new session", "exec setsid -w sleep 1000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pids = dir / "pids";
    fs::remove(pids);
    use(stub("tesseract", "PIDS='" + pids.string() + "'\necho $$ >> '" + pids.string() +
                              "'\n(sleep 1000 & echo $! >> '" + pids.string() + "'; wait) >/dev/null 2>&1 &\n" +
                              c.body));
    auto words = run("eng", brief);
    ASSERT_FALSE(words);
    EXPECT_EQ(words.error().kind, OcrError::Kind::TesseractStopped);
    EXPECT_EQ(
        words.error().message(),
        "tesseract was stopped because it went 300 milliseconds without using the processor or printing anything");
    EXPECT_TRUE(folder_is_empty()) << "the page image is removed";
    std::istringstream listed(text_of(pids));
    for (std::string pid; listed >> pid;) EXPECT_TRUE(gone(pid)) << "process " << pid << " was left running";
  }
}

// Whatever the program starts ends with the run, however it detaches: a new session, a new
// group, a double fork, holding the outputs or not; also when the program itself ends well.
TEST_F(TesseractRun, EverythingTheProgramStartedEndsWithTheRun) {
  const fs::path pids = dir / "pids";
  const std::string note = "echo $$ >> '" + pids.string() + "'; exec sleep 1000";
  const struct {
    const char* name;
    std::string start;
  } cases[] = {
      {"a new session that holds no output", "setsid sh -c \"" + note + "\" </dev/null >/dev/null 2>&1 &\n"},
      {"a new session that holds the outputs", "setsid sh -c \"" + note + "\" &\n"},
      {"a double fork into a new session", "(setsid sh -c \"" + note + "\" </dev/null >/dev/null 2>&1 &) &\n"},
      {"a group of its own, after a double fork",
       "(/usr/bin/python3 -c 'import os, sys, time\nos.setpgid(0, 0)\nopen(sys.argv[1], \"a\").write(str(os.getpid()) "
       "+ "
       "\"\\n\")\ntime.sleep(1000)' '" +
           pids.string() + "' </dev/null >/dev/null 2>&1 &) &\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pids);
    // Starts the helper, waits until it has noted itself, then answers one word.
    use(stub("tesseract", c.start + "while [ ! -s '" + pids.string() + "' ]; do sleep 0.01; done\nprintf '" + kHeader +
                              "\\n5\\t1\\t1\\t1\\t1\\t1\\t0\\t0\\t2\\t3\\t91\\tWord\\n'\n"));
    const auto started = std::chrono::steady_clock::now();
    auto words = run("eng", TesseractLimits{.stall = std::chrono::seconds(20)});
    ASSERT_TRUE(words) << words.error().message();
    EXPECT_EQ(words->size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the run ended with the program";
    const std::string pid = text_of(pids);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(gone(pid.substr(0, pid.find('\n')))) << "the helper was left running";
  }
}

// The bound follows the work: a program that is slow but busy, or slow but printing, runs on
// past what one wall time of its processor time would allow; one that spins is stopped by its
// processor time, and one that trickles for ever by the last-resort wall time.
TEST_F(TesseractRun, TheBoundFollowsTheWork) {
  const std::string word = "printf '" + kHeader + "\\n5\\t1\\t1\\t1\\t1\\t1\\t0\\t0\\t2\\t3\\t91\\tWord\\n'\n";
  // Busy for a second and a half without printing, with a stall time of half a second.
  use(stub("tesseract", "timeout 1.5 sh -c 'while :; do :; done'\n" + word));
  auto busy =
      run("eng", TesseractLimits{.processor_base = std::chrono::seconds(20), .stall = std::chrono::milliseconds(500)});
  EXPECT_TRUE(busy) << busy.error().message();
  // Two seconds of waiting with a line now and then, where the processor time allowed is half a
  // second: a page on a loaded machine.
  use(stub("tesseract", "i=0; while [ $i -lt 20 ]; do echo 'page 1 of 1' >&2; sleep 0.1; i=$((i+1)); done\n" + word));
  auto slow = run("eng", TesseractLimits{.processor_base = std::chrono::milliseconds(500),
                                         .processor_per_megapixel = std::chrono::milliseconds(0),
                                         .stall = std::chrono::milliseconds(600)});
  EXPECT_TRUE(slow) << slow.error().message();

  use(stub("tesseract", "exec sh -c 'while :; do :; done'\n"));
  auto spinning = run("eng", TesseractLimits{.processor_base = std::chrono::milliseconds(300),
                                             .processor_per_megapixel = std::chrono::milliseconds(0)});
  ASSERT_FALSE(spinning);
  EXPECT_EQ(spinning.error().message(),
            "tesseract was stopped because it used more than 300 milliseconds of processor time");

  use(stub("tesseract", "while :; do echo . >&2; sleep 0.05; done\n"));
  auto trickling = run("eng", TesseractLimits{.processor_base = std::chrono::milliseconds(400),
                                              .processor_per_megapixel = std::chrono::milliseconds(0),
                                              .wall_multiple = 3});
  ASSERT_FALSE(trickling);
  EXPECT_EQ(trickling.error().message(), "tesseract was stopped because it ran longer than 1200 milliseconds");
  EXPECT_TRUE(folder_is_empty());
}

TEST(TesseractBudget, GrowsWithThePagesPixels) {
  const TesseractLimits limits;
  EXPECT_EQ(tesseract_processor_budget(limits, 1, 1), std::chrono::minutes(2));
  // A Letter page at 200 dpi: 1700 x 2200, 3.74 megapixels, 112.2 seconds more.
  EXPECT_EQ(tesseract_processor_budget(limits, 1700, 2200), std::chrono::seconds(233));
  EXPECT_EQ(tesseract_processor_budget(limits, 0xFFFFFFFF, 0xFFFFFFFF), std::chrono::milliseconds(553402321953709000));
  EXPECT_EQ(tesseract_processor_budget(TesseractLimits{.processor_base = std::chrono::milliseconds(300),
                                                       .processor_per_megapixel = std::chrono::milliseconds(100)},
                                       2000, 1000),
            std::chrono::milliseconds(500));
}

TEST_F(TesseractRun, AProgramThatPrintsTooMuchIsStopped) {
  const TesseractLimits small{.output_bytes = std::size_t{1} << 20};
  // Without the limit it would print for ever.
  use(stub("tesseract", std::string("printf '") + kHeader + "\\n'\nexec cat /dev/zero\n"));
  auto words = run("eng", small);
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().kind, OcrError::Kind::TesseractStopped);
  EXPECT_EQ(words.error().message(), "tesseract was stopped because it printed more than 1 MiB");
  EXPECT_TRUE(folder_is_empty());
  // Errors without end are kept only as their tail, and the processor time stops them.
  use(stub("tesseract", std::string("printf '") + kHeader + "\\n'\nexec cat /dev/zero >&2\n"));
  auto errors = run("eng", TesseractLimits{.processor_base = std::chrono::milliseconds(500),
                                           .processor_per_megapixel = std::chrono::milliseconds(0)});
  ASSERT_FALSE(errors);
  EXPECT_EQ(errors.error().message(),
            "tesseract was stopped because it used more than 500 milliseconds of processor time");
  // Up to the limit is read whole.
  use(stub("tesseract", "printf '" + kHeader +
                            "\\n5\\t1\\t1\\t1\\t1\\t1\\t0\\t0\\t2\\t3\\t91\\tWord\\n'\n"
                            "head -c 1048000 /dev/zero | tr '\\0' ' '\n"));
  words = run("eng", small);
  ASSERT_TRUE(words) << words.error().message();
  EXPECT_EQ(words->size(), 1u);
}

TEST_F(TesseractRun, TheChildHasNoOtherDescriptorsAndNoInput) {
  // A descriptor this process holds without close-on-exec, as libraries leave them.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  use(stub("tesseract", "if [ -e /proc/$$/fd/" + std::to_string(held) + " ]; then echo leaked > '" +
                            (dir / "fds").string() + "'; fi\nif read line; then echo read > '" +
                            (dir / "input").string() + "'; fi\nprintf '" + kHeader + "\\n'\n"));
  ASSERT_TRUE(run());
  ::close(held);
  EXPECT_FALSE(fs::exists(dir / "fds"));
  EXPECT_FALSE(fs::exists(dir / "input"));
}

TEST_F(TesseractRun, WithoutAProgramTheHintIsAnsweredAndTheImageRemoved) {
  use(dir / "missing");
  auto words = run();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().kind, OcrError::Kind::TesseractUnavailable);
  EXPECT_EQ(words.error().message(), "Tesseract OCR was not found.\n\n" + tesseract_search_hint());
  EXPECT_TRUE(folder_is_empty());
}

TEST_F(TesseractRun, OnlyAbsolutePathsAreStarted) {
  const fs::path program = stub("tesseract", "printf '" + kHeader + "\\n'\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // A relative variable, an empty PATH entry and a relative one all name the working folder.
  ::setenv(kTesseractVariable, "tesseract", 1);
  ::setenv("PATH", (":.:" + (dir / "empty-path").string()).c_str(), 1);
  EXPECT_FALSE(find_tesseract(TesseractSearch{{}}));
  const std::string_view relative[] = {"tesseract", "C:\\Program Files\\Tesseract-OCR\\tesseract.exe"};
  EXPECT_FALSE(find_tesseract(TesseractSearch{relative}));
  fs::current_path(before);
  // The same program found through an absolute PATH entry is started by its full path.
  ::setenv("PATH", ("relative:" + dir.path().string()).c_str(), 1);
  EXPECT_EQ(find_tesseract(TesseractSearch{{}}), program);
}

TEST_F(TesseractRun, AProgramThatDoesNotAnswerIsPassedOver) {
  use(stub("broken", "exit 0\n"));
  ts::write_bytes(dir / "broken", bytes("#!/bin/sh\nexit 1\n"));
  const fs::path listed = stub("listed", "printf '" + kHeader + "\\n'\n");
  const std::string listed_text = listed.string();
  const std::string_view places[] = {"/nonexistent/tesseract", listed_text};
  EXPECT_EQ(find_tesseract(TesseractSearch{places}), listed);
  EXPECT_TRUE(tesseract_responds(listed));
  EXPECT_FALSE(tesseract_responds(dir / "broken"));
  EXPECT_FALSE(tesseract_responds("listed"));
}

TEST_F(TesseractRun, AShortBufferIsRefusedBeforeAnyFileIsMade) {
  use(stub("tesseract", "printf '" + kHeader + "\\n'\n"));
  pixels.resize(23);
  auto words = run();
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().message(),
            "failed to encode the rendered page as an image: rgba buffer length 23 does not match 2x3x4");
  EXPECT_TRUE(folder_is_empty());
  auto huge = run_tesseract_tsv(pixels, 0xFFFFFFFF, 0xFFFFFFFF, "eng", folder, TesseractSearch{{}});
  EXPECT_EQ(huge.error().kind, OcrError::Kind::ImageEncode);
}

}  // namespace
}  // namespace vellum::ocr
