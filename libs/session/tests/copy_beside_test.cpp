// A long file is shown from the user's file while its working copy is made beside, the file held
// unchanged meanwhile by a read lease: a program that opens it for writing waits until the copy
// is whole, and what it writes then never reaches the open document.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "session_fixture.hpp"
#include "working_file.hpp"

namespace vellum::session {
namespace {

using namespace std::chrono_literals;
using testing::FakeSession;
using testing::working_path_of;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;
using Bytes = std::vector<std::uint8_t>;

// Bytes of no pattern, not a whole number of pages long, so that the file ends inside a page.
Bytes noise(std::size_t length) {
  std::mt19937 random(7);
  Bytes bytes(length);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

constexpr std::size_t kLength = (std::size_t{2} << 20) + 1234;

Bytes copy_of(const pdf::FileBytes& bytes) { return Bytes(bytes.span().begin(), bytes.span().end()); }

// Whether the kernel shows a lease on the file at path being broken: a program has asked to
// write it and is kept waiting.
bool lease_being_broken(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  const std::string inode = ":" + std::to_string(info.st_ino);
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() >= 6 && fields[1] == "LEASE" && fields[2] == "BREAKING" && fields[5].ends_with(inode))
      return true;
  }
  return false;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds most = 10s) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Another program: opens the file for writing (waiting for as long as the kernel makes it),
// writes over its start and cuts it short. Answers when it got in.
std::future<std::chrono::steady_clock::time_point> writer_of(const fs::path& path) {
  return std::async(std::launch::async, [path] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const auto in = std::chrono::steady_clock::now();
    if (fd >= 0) {
      const Bytes theirs(8192, 'X');
      EXPECT_EQ(::pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
      EXPECT_EQ(::ftruncate(fd, 100), 0);
      ::close(fd);
    }
    return in;
  });
}

// Whether a program could open the file for writing at once (no lease on it).
bool writable_at_once(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct Held {
  TempDir dir;
  fs::path source = dir / "long.pdf";
  fs::path working = dir / "working.pdf";
  Bytes original = noise(kLength);
  Held() { write_bytes(source, original); }
  std::expected<WorkingBytes, SessionError> open(const HoldOptions& hold) {
    return open_working_bytes(source, working, nullptr, hold);
  }
};

#define SKIP_UNLESS_HELD(made) \
  if ((made).copying == nullptr) GTEST_SKIP() << "files here are copied before they are read (no lease)"

TEST(CopyBeside, AWriterWaitsForTheCopyAndNeverReachesTheDocument) {
  Held held;
  std::optional<std::future<std::chrono::steady_clock::time_point>> writer;
  HoldOptions hold;
  hold.before_copy = [&] {
    // The writer comes while the copy is yet to be made, and is kept waiting.
    writer = writer_of(held.source);
    EXPECT_TRUE(wait_until([&] { return lease_being_broken(held.source); }));
  };
  auto made = held.open(hold);
  ASSERT_TRUE(made) << made.error().message();
  SKIP_UNLESS_HELD(*made);
  EXPECT_EQ(made->bytes.size(), kLength);
  const auto& copy = made->copying->wait();
  const auto whole = std::chrono::steady_clock::now();
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->path, held.working);
  EXPECT_EQ(copy->mapped_length, kLength);  // the working copy is mapped in place of the file
  EXPECT_EQ(read_bytes(held.working), held.original);
  // The writer is let in as soon as the copy is whole, not when the kernel gives up waiting.
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->wait_for(10s), std::future_status::ready);
  EXPECT_LT(writer->get() - whole, 5s);
  EXPECT_EQ(fs::file_size(held.source), 100u);
  // Nothing the writer did, cutting the file short included, reaches the document's bytes.
  EXPECT_EQ(copy_of(made->bytes), held.original);
  std::vector<std::uint8_t> aside(4096);
  ASSERT_TRUE(made->bytes.read_aside());
  ASSERT_TRUE(made->bytes.read_aside()(kLength - aside.size(), aside));
  EXPECT_TRUE(std::equal(aside.begin(), aside.end(), held.original.end() - static_cast<long>(aside.size())));
  EXPECT_EQ(read_bytes(held.working), held.original);
}

TEST(CopyBeside, ACopyAWriterWasLetInOnIsNotTrustedAndTheDocumentKeepsItsBytes) {
  Held held;
  std::optional<std::future<std::chrono::steady_clock::time_point>> writer;
  HoldOptions hold;
  hold.writers_wait = 0ms;  // a writer that asks is taken to be let in at once
  hold.before_copy = [&] {
    writer = writer_of(held.source);
    EXPECT_TRUE(wait_until([&] { return lease_being_broken(held.source); }));
  };
  auto made = held.open(hold);
  ASSERT_TRUE(made) << made.error().message();
  SKIP_UNLESS_HELD(*made);
  const auto& copy = made->copying->wait();
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->mapped_length, 0u);  // the bytes are memory of their own
  EXPECT_EQ(read_bytes(held.working), held.original);
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->wait_for(10s), std::future_status::ready);
  EXPECT_EQ(fs::file_size(held.source), 100u);
  EXPECT_EQ(copy_of(made->bytes), held.original);
}

TEST(CopyBeside, AFileOpenForWritingElsewhereOrAShortOneIsCopiedFirst) {
  {
    Held held;
    const int writing = ::open(held.source.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writing, 0);
    auto made = held.open({});
    ::close(writing);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->copying, nullptr);
    EXPECT_EQ(copy_of(made->bytes), held.original);
    EXPECT_EQ(read_bytes(held.working), held.original);
    EXPECT_TRUE(writable_at_once(held.source));
  }
  TempDir dir;
  const Bytes short_one = noise(100000);
  write_bytes(dir / "short.pdf", short_one);
  auto made = open_working_bytes(dir / "short.pdf", dir / "working.pdf", nullptr, {});
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->copying, nullptr);
  EXPECT_EQ(copy_of(made->bytes), short_one);
  EXPECT_EQ(read_bytes(dir / "working.pdf"), short_one);
}

// The copy waits for the open to be done, so that the two do not share the machine, and begins
// on its own a moment later where nothing lets it.
TEST(CopyBeside, TheCopyBeginsOnceLetOrAMomentLater) {
  for (const bool let : {true, false}) {
    Held held;
    std::atomic<bool> begun{false};
    HoldOptions hold;
    hold.before_copy = [&] { begun = true; };
    auto made = held.open(hold);
    ASSERT_TRUE(made) << made.error().message();
    SKIP_UNLESS_HELD(*made);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(begun) << "the copy began before the open let it";
    if (let) made->copying->start();
    EXPECT_TRUE(wait_until([&] { return begun.load(); }, 5s));
    const auto& copy = made->copying->wait();
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(read_bytes(held.working), held.original);
  }
}

TEST(CopyBeside, AStoppedCopyLeavesNothingAndTheFileGoesWithTheBytes) {
  Held held;
  std::promise<void> stopped;
  HoldOptions hold;
  hold.before_copy = [wait = stopped.get_future().share()] { wait.wait(); };
  auto made = held.open(hold);
  ASSERT_TRUE(made) << made.error().message();
  if (made->copying == nullptr) {
    stopped.set_value();
    GTEST_SKIP() << "files here are copied before they are read (no lease)";
  }
  EXPECT_FALSE(writable_at_once(held.source));  // held
  made->copying->stop();
  stopped.set_value();
  const auto& copy = made->copying->wait();
  ASSERT_FALSE(copy);
  const auto* cause = copy.error().lower<std::error_code>();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(*cause, std::make_error_code(std::errc::operation_canceled));
  EXPECT_FALSE(fs::exists(held.working));
  EXPECT_EQ(copy_of(made->bytes), held.original);  // still shown from the held file
  EXPECT_FALSE(writable_at_once(held.source));
  made->copying.reset();
  made->bytes = pdf::FileBytes();
  EXPECT_TRUE(writable_at_once(held.source));
}

// Through the session: the file written by another program right after the open is not what the
// document shows or saves, and a save over it is refused as for any file changed since.
TEST(CopyBeside, ASessionShowsAndSavesTheFileAsItWasOpened) {
  FakeSession s;
  const fs::path file = s.dir / "long.pdf";
  const Bytes original = testsupport::pdf_of_size(kLength, 2);
  write_bytes(file, original);
  auto opened = session_open(*s.state, file);
  ASSERT_TRUE(opened) << opened.error().message();
  auto writer = writer_of(file);
  ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(read_bytes(working_path_of(*s.state, opened->handle)), original);
  auto saved = session_save(*s.state, opened->handle);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message().find("was changed by another program"), std::string::npos);
  ASSERT_TRUE(session_save_as(*s.state, opened->handle, s.dir / "mine.pdf"));
  EXPECT_EQ(read_bytes(s.dir / "mine.pdf"), original);
  EXPECT_EQ(fs::file_size(file), 100u);
}

// Closed at once, the document leaves no working copy, however far its copy had come.
TEST(CopyBeside, ADocumentClosedAtOnceLeavesNoWorkingCopy) {
  FakeSession s;
  const fs::path file = s.dir / "long.pdf";
  write_bytes(file, testsupport::pdf_of_size(kLength, 2));
  auto opened = session_open(*s.state, file);
  ASSERT_TRUE(opened) << opened.error().message();
  session_close(*s.state, opened->handle);
  EXPECT_TRUE(wait_until([&] { return writable_at_once(file); }));
  for (const auto& left : testing::files_in(s.working_parent())) ADD_FAILURE() << "left behind: " << left;
}

}  // namespace
}  // namespace vellum::session
