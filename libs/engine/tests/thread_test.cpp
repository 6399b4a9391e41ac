// The render thread: start, handles, concurrent callers, binding failures and a dying thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "engine_fixture.hpp"
#include "vellum/pagetext/text.hpp"
#include "engine_testing.hpp"
#include "pdfium_binding.hpp"
#include "vellum/util/fatal.hpp"

namespace vellum::engine {
namespace {

using testing::shared_engine;
namespace fs = std::filesystem;

// The ull suffix makes the shift a 64-bit one; shifting a plain int by 40 would be undefined. The
// tests use this value as a handle that no open call has returned.
constexpr DocumentHandle kNeverIssued = 1ull << 40;

// Counts this process's threads by the name the kernel holds for each, so it sees render threads
// that no handle refers to any more. A thread that ends between the listing and the open leaves
// name empty and is not counted.
int render_threads() {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Linux keeps at most 15 characters of a thread name, so the 18 of kRenderThreadName could not
    // appear here; the thread is found by this shorter name.
    if (name == "vc-render") ++count;
  }
  return count;
}

// Waits for threads to finish ending (up to 10 s: a loaded machine may be slow to run them).
int settled_render_threads(int expected) {
  int count = render_threads();
  for (int i = 0; i < 500 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = render_threads();
  }
  // On a timeout this is the last count seen, so the caller's comparison fails with the real
  // number instead of hanging.
  return count;
}

TEST(EngineThread, UnknownHandlesAnswerUnknownHandle) {
  const EngineHandle& engine = shared_engine();
  auto count = engine.page_count(kNeverIssued);
  ASSERT_FALSE(count);
  // Only this call checks the error's content, including the handle it carries; the calls below
  // check just that each request fails.
  EXPECT_EQ(count.error(), EngineError::unknown_handle(kNeverIssued));
  EXPECT_FALSE(engine.page_sizes(kNeverIssued));
  EXPECT_FALSE(engine.request_render_cached(kNeverIssued, 0, 100));
  EXPECT_FALSE(engine.save_to_bytes(kNeverIssued));
  EXPECT_FALSE(engine.list_form_fields(kNeverIssued));
  EXPECT_FALSE(engine.search_text(kNeverIssued, "x", false, false, 10));
}

TEST(EngineThread, ReleasingUnknownOrReleasedHandlesNeverBlocks) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle handle = testing::open_or_fail(testsupport::simple_pdf(1));
  // The releases are made while the render thread is held busy: one that waited for it could
  // only return once the thread is let go.
  std::promise<void> held;
  std::promise<void> let_go;
  // run_on_render_thread keeps its caller until the task is over, so it needs a thread of its own.
  // The task refers to the two promises on this stack, which is why holder is joined before the
  // test ends.
  std::thread holder([&] {
    run_on_render_thread(engine, [&](Engine&, detail::RequestChannel&) {
      held.set_value();
      let_go.get_future().wait();
    });
  });
  // Without this wait the releases could run before the render thread is busy, and the test would
  // prove nothing.
  held.get_future().wait();
  auto released = std::async(std::launch::async, [&] {
    engine.release_document(handle);
    engine.release_document(handle);
    engine.release_document(kNeverIssued);
  });
  // The result is kept and checked only after let_go is set and holder is joined. Leaving the test
  // earlier would destroy a joinable std::thread, which terminates the process, and the render
  // thread would stay blocked.
  const bool returned = released.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  let_go.set_value();
  holder.join();
  released.wait();
  EXPECT_TRUE(returned) << "the releases waited for the render thread";
  // This request follows the releases, so UnknownHandle shows that the first one took effect and
  // that the repeated and unknown ones left the engine answering.
  auto after = engine.page_count(handle);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, EngineError::Kind::UnknownHandle);
}

TEST(EngineThread, RenderThreadCarriesItsShortName) {
  shared_engine();
  EXPECT_GE(render_threads(), 1);
  EXPECT_STREQ(kRenderThreadName, "vellumcraft-render");
}

TEST(EngineThread, ManyThreadsGetTheirOwnAnswers) {
  const EngineHandle& engine = shared_engine();
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  std::vector<DocumentHandle> handles;
  // Document t has t + 1 pages, so the page count alone tells whose answer a thread received.
  for (int t = 0; t < kThreads; ++t) handles.push_back(testing::open_or_fail(testsupport::simple_pdf(t + 1)));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto count = engine.page_count(handles[t]);
        if (!count || *count != static_cast<std::uint32_t>(t + 1)) ++wrong;
        // Cycles through the thread's own pages: t = 2 asks for 0, 1, 2, 0, ..., while t = 0 stays
        // on page 0. The text on the page counts from 1, hence page + 1 below.
        std::uint32_t page = static_cast<std::uint32_t>(round % (t + 1));
        auto chars = engine.page_chars(handles[t], page);
        std::string expected = "Page " + std::to_string(page + 1);
        if (!chars || pagetext::to_utf8(*chars).find(expected) == std::string::npos) ++wrong;
        // Widths run from 40 to 47, one per thread, so a bitmap delivered to the wrong caller
        // shows by its size.
        auto bitmap = engine.request_render_cached(handles[t], page, static_cast<std::uint32_t>(40 + t));
        if (!bitmap || (*bitmap)->width != static_cast<std::uint32_t>(40 + t)) ++wrong;
        engine.release_document(kNeverIssued);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (DocumentHandle handle : handles) engine.release_document(handle);
}

TEST(EngineThread, PdfiumBindsOncePerProcess) {
  shared_engine();
  int before = render_threads();
  // The shared engine has already bound Pdfium in this process, so this second start has to fail
  // even with a valid folder.
  auto second = spawn_engine_thread(testing::test_pdfium_folder());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, EngineError::Kind::BindingFailed);
  // Polls because a thread started for the failed attempt may still be ending when the error
  // arrives.
  EXPECT_EQ(settled_render_threads(before), before);
}

TEST(PdfiumBinding, LoaderErrorsAndMissingFunctionsAreNamed) {
  testsupport::TempDir empty;
  auto missing = load_pdfium_library(empty.path());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("libpdfium.so"), std::string::npos) << missing.error();
  // A real shared library that is not Pdfium: the first function it lacks is named.
  testsupport::TempDir impostor;
  // With neither path present nothing is copied, and the assertion after the loop fails the test
  // instead of passing it without a check.
  for (const char* candidate : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"}) {
    if (fs::exists(candidate)) {
      fs::copy_file(candidate, impostor / "libpdfium.so");
      break;
    }
  }
  ASSERT_TRUE(fs::exists(impostor / "libpdfium.so"));
  auto lacking = load_pdfium_library(impostor.path());
  ASSERT_FALSE(lacking);
  EXPECT_NE(lacking.error().find("FPDF_InitLibrary"), std::string::npos) << lacking.error();
  // The real library exports everything the engine calls.
  auto folder = testing::test_pdfium_folder();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(load_pdfium_library(folder).has_value());
}

TEST(PdfiumFolder, ExecutableFolderFirstThenDevelopmentFolder) {
  testsupport::TempDir executable;
  testsupport::TempDir development;
  testsupport::TempDir neither;
  EXPECT_EQ(choose_pdfium_folder(executable.path(), development.path()), std::nullopt);
  // One zero byte is enough here: the choice depends on the file being present, not on its being a
  // loadable library. The development folder is filled first, so the later expectation shows the
  // executable folder taking precedence over it.
  testsupport::write_bytes(development / "libpdfium.so", {0});
  EXPECT_EQ(choose_pdfium_folder(executable.path(), development.path()), development.path());
  testsupport::write_bytes(executable / "libpdfium.so", {0});
  EXPECT_EQ(choose_pdfium_folder(executable.path(), development.path()), executable.path());
  EXPECT_EQ(choose_pdfium_folder(neither.path(), std::nullopt), std::nullopt);
  // This build finds the repository's copy.
  EXPECT_TRUE(locate_pdfium_folder().has_value());
}

// The bodies of the death tests: each runs in a child process of its own, where Pdfium is not
// bound yet, and ends it with exit code 0 when everything held.
[[noreturn]] void bind_from_empty_folder() {
  testsupport::TempDir empty;
  auto engine = spawn_engine_thread(empty.path());
  // The order matters: error() may be read only once engine is known to hold no value. Zero
  // threads is the right count because this child never starts the shared engine.
  bool ok = !engine && engine.error().kind == EngineError::Kind::BindingFailed &&
            engine.error().message().starts_with("failed to load the PDFium library: ") &&
            settled_render_threads(0) == 0;
  if (!engine) std::fprintf(stderr, "%s\n", engine.error().message().c_str());
  // Ends the process without running static destructors or exit handlers, so only this exit code
  // decides the result.
  std::_Exit(ok ? 0 : 1);
}

// Turns a fatal engine error into its text so that threads can hand it back for comparison. Other
// exception types pass through, and from a thread's function they would end the process.
template <typename Call>
std::string fatal_text(Call&& call) {
  try {
    call();
  } catch (const util::FatalInternalError& error) {
    return error.what();
  }
  return "no fatal error";
}

[[noreturn]] void kill_render_thread_while_requests_wait() {
  const EngineHandle& engine = shared_engine();
  DocumentHandle handle = *engine.open_bytes(testsupport::simple_pdf(2));
  std::string served;
  std::string queued_a;
  std::string queued_b;
  std::atomic<bool> handling = false;
  std::thread dying([&] {
    served = fatal_text([&] {
      // The handler waits until two more requests are queued behind it, then fails.
      run_on_render_thread(engine, [&handling](Engine&, detail::RequestChannel& channel) {
        handling = true;
        // Holds the failing task until both page requests are in the channel, so the thread dies
        // with exactly those callers still waiting for a reply.
        channel.wait_until_queued(2, std::chrono::seconds(60));
        throw std::runtime_error("broken invariant");
      });
    });
  });
  // The two requests go in only behind the failing one.
  while (!handling) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread a([&] { queued_a = fatal_text([&] { (void)engine.page_count(handle); }); });
  std::thread b([&] { queued_b = fatal_text([&] { (void)engine.page_sizes(handle); }); });
  dying.join();
  a.join();
  b.join();
  // Sent after the thread has failed, so it meets a closed channel and gets the other message,
  // unlike the three requests that were already accepted.
  std::string later = fatal_text([&] { (void)engine.page_count(handle); });
  engine.release_document(handle);  // returns normally
  const std::string dropped = "render thread dropped the reply sender without responding";
  const std::string gone = "render thread receiver dropped \u2014 it must have panicked";
  std::fprintf(stderr, "served=%s\nqueued=%s|%s\nlater=%s\n", served.c_str(), queued_a.c_str(), queued_b.c_str(),
               later.c_str());
  bool ok = served == dropped && queued_a == dropped && queued_b == dropped && later == gone;
  std::_Exit(ok ? 0 : 1);
}

// The last handle let go while the render thread still works on a task: letting go waits for the
// work, so a process that ends right after never runs its libraries' destructors under it.
[[noreturn]] void let_go_while_the_render_thread_works() {
  auto spawned = spawn_engine_thread(testing::test_pdfium_folder());
  if (!spawned) std::_Exit(2);
  // The optional lets reset() destroy the handle at a chosen moment; the move leaves this one as
  // the handle that owns the engine.
  std::optional<EngineHandle> engine(std::move(*spawned));
  std::promise<void> started;
  std::atomic<bool> done = false;
  std::thread caller([&] {
    run_on_render_thread(*engine, [&](Engine&, detail::RequestChannel&) {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      done = true;
    });
  });
  started.get_future().wait();
  engine.reset();
  // Read before caller.join(), which would itself wait for the task and make done true in any
  // case. Right after reset(), true means that letting go did the waiting; the 300 ms sleep keeps
  // the task running when reset() begins.
  const bool waited = done;
  caller.join();
  std::fprintf(stderr, "waited=%d\n", waited ? 1 : 0);
  std::_Exit(waited ? 0 : 1);
}

TEST(EngineThreadDeathTest, FailedBindingLeavesNoThread) {
  // This style starts the test program afresh for the child instead of going on from a fork, so
  // the child has no Pdfium bound by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(bind_from_empty_folder(), ::testing::ExitedWithCode(0), "failed to load the PDFium library");
}

TEST(EngineThreadDeathTest, DeadRenderThreadIsFatalForCallersNeverAHang) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both conditions must hold: exit code 0 for the four texts compared in the child, and this
  // pattern in what it printed to stderr.
  EXPECT_EXIT(kill_render_thread_while_requests_wait(), ::testing::ExitedWithCode(0),
              "later=render thread receiver dropped");
}

TEST(EngineThreadDeathTest, LettingGoOfTheLastHandleWaitsForTheRenderThreadsWork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(let_go_while_the_render_thread_works(), ::testing::ExitedWithCode(0), "waited=1");
}

}  // namespace
}  // namespace vellum::engine
