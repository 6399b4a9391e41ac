// Lock discipline: no engine call while "docs" or "history" is held, and edits from several
// threads at once serialise.

#include <gtest/gtest.h>

#include <thread>

#include "checked_edits.hpp"
#include "session_fixture.hpp"
#include "vellum/services/annotations.hpp"
#include "vellum/services/compare.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/forms.hpp"
#include "vellum/services/outline.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/services/properties.hpp"
#include "vellum/services/signatures.hpp"
#include "vellum/services/textedit.hpp"
#include "vellum/services/xfdf.hpp"
#include "vellum/session/detail/locks.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using session::testing::FakeSession;
using session::testing::set_info;
using session::testing::working_path_of;

TEST(Locks, NoEngineCallWhileASessionLockIsHeld) {
  FakeSession s;
  // Watching starts before the first open, so the engine calls made by opening are checked too.
  // Violations are collected as the operations run and compared once at the end.
  s.engine->watch_locks(s.state.get());
  session::DocInfo info = s.open_pages(2);
  // Each successful operation may give the document a new handle, so info is replaced every time;
  // a later call with the old one would fail as an unknown handle.
  info = *edit_document(*s.state, info.handle, set_info("Title", "a"));
  // This takes the full rewrite way of committing, and the two edits together leave enough history
  // for the undo, the redo and the failing undo below.
  info = *edit_document(*s.state, info.handle, set_info("Title", "b"), session::kFullRewrite);
  info = *session_undo(*s.state, info.handle);
  info = *session_redo(*s.state, info.handle);
  s.engine->failing_open_bytes = 1;  // the failed commit's way back
  EXPECT_FALSE(session::edit_document(*s.state, info.handle, set_info("Title", "c")));
  // The failure is set once more so that the undo meets a failed open as well. Neither failure
  // replaces info, and the save below goes on with the same handle.
  s.engine->failing_open_bytes = 1;
  EXPECT_FALSE(session::session_undo(*s.state, info.handle));
  info = *session_save(*s.state, info.handle);
  info = *session_save_as(*s.state, info.handle, s.dir / "other.pdf");
  // This writes x.pdf, which the merge then reads, so the two must stay in this order.
  auto extracted = extract_pages(*s.state, ExtractRequest{info.handle, {1}, (s.dir / "x.pdf").string()});
  ASSERT_TRUE(extracted) << extracted.error().message();
  auto merged =
      merge_documents(*s.state, MergeRequest{{(s.dir / "x.pdf").string()}, (s.dir / "m.pdf").string(), info.handle});
  ASSERT_TRUE(merged) << merged.error().message();
  auto split = split_document(*s.state, SplitRequest{info.handle, SplitEveryN{1}, s.dir.path().string()});
  ASSERT_TRUE(split) << split.error().message();
  info = *session::testing::edit_checked<&doc::doc_rotate_pages>(*s.state, info.handle, {1, 0}, 90);
  // The lock objects are passed without being held: a lock is taken only when lock() is called on
  // one, which is left to session_doc_info.
  EXPECT_TRUE(session::session_doc_info(*s.state->engine, session::detail::docs_lock(*s.state),
                                        session::detail::history_lock(*s.state), working_path_of(*s.state, info.handle),
                                        info.handle));
  session::session_close(*s.state, info.handle);
  // This comes after the close so that releasing the engine's document is covered. Comparing with
  // an empty list, rather than testing for emptiness, prints the offending calls on failure.
  EXPECT_EQ(s.engine->lock_violations(), std::vector<std::string>{});
}

// The reads of an open document, and the work that calls the engine after one.
TEST(Locks, NoEngineCallWhileAFeatureReadsTheDocument) {
  FakeSession s;
  // The fake engine does not render by itself, and the comparison below needs pictures.
  s.engine->on_render_page = [](session::Handle, std::uint32_t, std::uint32_t width) {
    return engine::EngineResult<engine::RenderedPage>(
        engine::RenderedPage{std::vector<std::uint8_t>(width * 4, 255), width, 1});
  };
  s.engine->watch_locks(s.state.get());
  const session::DocInfo info = s.open_pages(2);
  const session::Handle handle = info.handle;
  const std::string other = (s.dir / "other.pdf").string();
  // The extracted page becomes the other side of the comparison, so nothing after it makes sense
  // if this fails.
  ASSERT_TRUE(extract_pages(*s.state, ExtractRequest{handle, {0}, other}));
  auto compared = compare_open_document(*s.state, handle, {"", other, 10});
  ASSERT_TRUE(compared) << compared.error().message();
  for (CompressPreset preset : {CompressPreset::Lossless, CompressPreset::Balanced}) {
    auto compressed = compress_document(*s.state, {handle, (s.dir / "small.pdf").string(), preset});
    ASSERT_TRUE(compressed) << compressed.error().message();
  }
  auto filled = fill_form_fields(*s.state, {handle, {}});
  ASSERT_TRUE(filled) << filled.error().message();
  // Filling goes through an edit even with no values given and returns the document's info anew,
  // so the reads below use the handle from its result.
  const session::Handle now = filled->handle;
  EXPECT_TRUE(image_survey(*s.state, now));
  EXPECT_TRUE(document_properties(*s.state, now));
  EXPECT_TRUE(document_outline(*s.state, now));
  EXPECT_TRUE(list_signatures(*s.state, now));
  EXPECT_TRUE(export_xfdf(*s.state, now));
  EXPECT_TRUE(list_page_annotations(*s.state, now, 0));
  EXPECT_TRUE(list_text_runs(*s.state, now, 0));
  EXPECT_TRUE(list_paragraphs(*s.state, now, 0));
  EXPECT_TRUE(list_image_placements(*s.state, now, 0));
  (void)form_field_style(*s.state, {now, 0, "none", std::nullopt});  // no such field: an error, read under docs
  EXPECT_EQ(s.engine->lock_violations(), std::vector<std::string>{});
}

// This tests the watcher itself. If it never reported anything, the empty lists expected in the
// two tests above would prove nothing.
TEST(Locks, TheCheckSeesAHeldLock) {
  FakeSession s;
  s.engine->watch_locks(s.state.get());
  {
    // The guard must live across the engine call; the inner scope ends the hold right after it.
    auto held = session::detail::docs_lock(*s.state).lock();
    // No document was opened here: the watcher records the call for the lock held during it,
    // whatever the call achieves.
    s.engine->release_document(1);
  }
  EXPECT_EQ(s.engine->lock_violations(), std::vector<std::string>{"release_document while docs was held"});
}

// A missing Subject counts as 0, the same start that count_up uses, so a file never edited and
// zero successes agree.
std::int64_t counter_of(const session::Bytes& bytes) {
  auto text = session::testing::info_entry(bytes, "Subject");
  return text ? std::stoll(*text) : 0;
}

// Reads the counter in Info Subject and writes it back one higher.
std::expected<void, session::SessionError> count_up(doc::DocModel& model) {
  pdf::Dictionary info = doc::doc_info_dict(model);
  std::int64_t value = 0;
  if (const pdf::Object* subject = info.get("Subject")) {
    // The entry may be a reference to another object, so it is resolved before its string is read.
    pdf::Object resolved = doc::doc_resolve(model, *subject);
    if (auto text = resolved.as_string()) value = std::stoll(text->bytes);
  }
  info.set("Subject", pdf::Object::literal(std::to_string(value + 1)));
  // info is a local value, so the new count reaches the model only when it is set back.
  doc::doc_set_info_dict(model, std::move(info));
  return {};
}

// Every successful edit raises its document's counter by exactly one. If two edits overlapped and
// one overwrote the other, the counter in the file would end below the number of successes.
TEST(Concurrency, EditsOfTwoDocumentsFromSeveralThreadsSerialise) {
  FakeSession s;
  constexpr int kThreads = 6;
  constexpr int kRounds = 30;
  std::atomic<session::Handle> current[2] = {s.open_pages(3, "a.pdf").handle, s.open_pages(2, "b.pdf").handle};
  // The working paths are read once, since they stay the same while edits change the handles.
  const fs::path working[2] = {working_path_of(*s.state, current[0]), working_path_of(*s.state, current[1])};
  std::atomic<int> successes[2] = {0, 0};
  std::atomic<int> unexpected_errors{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Threads alternate between the documents: thread 0 takes 0, 1, 0, 1 and thread 1 takes 1,
        // 0, 1, 0, so both documents are contended.
        const int d = (t + round) % 2;
        session::Handle handle = current[d].load();
        // Rounds 3, 7, 11 and so on up to 27 only read. That is 7 of 30, which leaves 23 edits for
        // each thread, 138 attempts in all.
        if (round % 4 == 3) {
          // Readers meanwhile; a handle that just went stale is the engine's unknown handle.
          (void)session::session_doc_info(*s.state->engine, session::detail::docs_lock(*s.state),
                                          session::detail::history_lock(*s.state), working[d], handle);
          continue;
        }
        auto edited = session::edit_document(*s.state, handle, count_up);
        if (edited) {
          ++successes[d];
          session::Handle expected = handle;
          // Only one edit can succeed on a given handle, so current must still hold it here; a
          // failed exchange would mean that two edits did. Until the exchange is done, other
          // threads may load the old handle and be refused, which is allowed. The copy in expected
          // is needed because a failed exchange overwrites it.
          if (!current[d].compare_exchange_strong(expected, edited->handle)) ++unexpected_errors;
        } else if (edited.error().kind != session::SessionError::Kind::UnknownHandle) {
          ++unexpected_errors;  // a stale handle is the only way to fail here
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(unexpected_errors.load(), 0);
  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    // Without this, a run in which no edit succeeded would pass the comparison below as 0 against
    // 0.
    EXPECT_GT(successes[d].load(), 0);
    session::Bytes bytes = testsupport::read_bytes(working[d]);
    EXPECT_EQ(counter_of(bytes), successes[d].load());
    auto histories = session::detail::history_lock(*s.state).lock();
    // Each success adds one undo step, but the history keeps no more than kHistoryLimit of them.
    EXPECT_EQ(histories->at(session::history_key(working[d])).undo.size(),
              std::min<std::size_t>(session::kHistoryLimit, static_cast<std::size_t>(successes[d].load())));
  }
  // Every successful edit replaced an engine document, so a count of 2 shows that the replaced
  // ones were released. The session's table must have dropped their handles too.
  EXPECT_EQ(s.engine->open_count(), 2u);
  EXPECT_EQ(session::detail::docs_lock(*s.state).lock()->size(), 2u);
  // Nothing was saved back, so a.pdf is still the file as opened and serves as the baseline for
  // its edited working copy.
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.dir / "a.pdf", working[0]));
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.dir / "b.pdf", working[1]));
}

TEST(Locks, APoisonedLockStopsLaterOperations) {
  FakeSession s;
  session::DocInfo info = s.open_pages(1);
  // The return type is spelled out because a body that only throws would be deduced as void.
  auto throws = [](doc::DocModel&) -> std::expected<void, session::SessionError> { throw std::runtime_error("bug"); };
  // The exception passes through to the caller unchanged, but it leaves while the docs lock is
  // held, which poisons that lock for the next operation.
  EXPECT_THROW((void)session::edit_document(*s.state, info.handle, throws), std::runtime_error);
  try {
    (void)session::session_undo(*s.state, info.handle);
    ADD_FAILURE() << "no fatal error";
  } catch (const util::FatalInternalError& error) {
    EXPECT_STREQ(error.what(), "docs lock poisoned");
  }
}

}  // namespace
}  // namespace vellum::services
