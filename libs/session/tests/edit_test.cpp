// The edit sequence, undo and redo over the fake engine, with their failures.

#include <gtest/gtest.h>

#include <algorithm>

#include "session_fixture.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/engine/error.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"

namespace vellum::session {
namespace {

using testing::EditClosure;
using testing::FakeSession;
using testing::info_entry;
using testing::set_info;
using testing::working_path_of;
using testsupport::read_bytes;

// Looks the lists up by working path, not by handle, so a test can follow one document's history
// while commits give it new handles. The result is a copy taken under the lock and stays valid
// after the lock is released. A path with no entry yields empty lists, so a document with no
// history yet compares like any other.
DocHistory history_of(SessionState& state, const fs::path& working) {
  auto histories = session::detail::history_lock(state).lock();
  auto it = histories->find(history_key(working));
  return it == histories->end() ? DocHistory{} : it->second;
}

// Compares the snapshots byte for byte and in order; nothing else a DocHistory may hold takes
// part.
bool same_history(const DocHistory& a, const DocHistory& b) { return a.undo == b.undo && a.redo == b.redo; }

// Runs the given change to its end and then reports an error, so the model is already altered when
// the failure arrives. If the first change fails, its own error is passed on instead of the text.
// Both arguments are held by value, so the closure does not depend on the caller's temporaries.
EditClosure failing_after(EditClosure first, std::string text) {
  return [first, text](doc::DocModel& model) -> std::expected<void, SessionError> {
    if (auto done = first(model); !done) return done;
    return std::unexpected(SessionError::doc(text));
  };
}

// Everything a failed step must leave as it was.
struct Before {
  // The handle must still be open after the failure, because a failed step gives the caller no new
  // one.
  Handle handle;
  fs::path working;
  Bytes bytes;
  // A copy of both lists, so later changes in the session cannot alter what is compared.
  DocHistory history;
};
// Resolves the path first, since the file's bytes and the history are both found through it. Call
// it after the setup edits and just before the step that is to fail: each commit changes the
// handle, the bytes and the lists.
Before remember(FakeSession& s, Handle handle) {
  fs::path working = working_path_of(*s.state, handle);
  return Before{handle, working, read_bytes(working), history_of(*s.state, working)};
}
// Looks at the failed step from the file, the history, the handle's path and the engine in turn,
// since a rollback could restore one and forget another.
void expect_unchanged(FakeSession& s, const Before& before) {
  EXPECT_EQ(read_bytes(before.working), before.bytes);
  EXPECT_TRUE(same_history(history_of(*s.state, before.working), before.history));
  EXPECT_EQ(working_path_of(*s.state, before.handle), before.working);
  EXPECT_TRUE(s.engine->is_open(before.handle));
  // The session must also still be able to describe the document under the old handle, which needs
  // its own record, the history and the engine's open document together.
  EXPECT_TRUE(session_doc_info(*s.state->engine, session::detail::docs_lock(*s.state),
                               session::detail::history_lock(*s.state), before.working, before.handle));
}
// The next edit commits only itself: the failed change is not in the file it writes.
void expect_clean_next_edit(FakeSession& s, Handle handle, const std::string& failed_title) {
  // Writes Subject rather than Title, so a Title left in the model by the failed change would be
  // saved along with it and show up below.
  auto next = edit_document(*s.state, handle, set_info("Subject", "next"));
  // An ASSERT here ends this helper only; the calling test carries on with its next line.
  ASSERT_TRUE(next) << next.error().message();
  Bytes bytes = read_bytes(working_path_of(*s.state, next->handle));
  EXPECT_EQ(info_entry(bytes, "Subject"), "next");
  // Title may be absent or come from an earlier commit. After twenty edits, for example, it is
  // still "edit 19"; it must just not be the failed one.
  EXPECT_NE(info_entry(bytes, "Title"), failed_title);
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.dir / "doc.pdf", working_path_of(*s.state, next->handle)));
}

// Follows one document through two commits, each made with the handle the one before returned, and
// then tries the first handle again.
TEST(EditSequence, CommitsUnderANewHandle) {
  FakeSession s;
  DocInfo opened = s.open_pages(2);
  auto first = edit_document(*s.state, opened.handle, set_info("Title", "one"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_NE(first->handle, opened.handle);
  EXPECT_TRUE(first->is_dirty);
  EXPECT_TRUE(first->can_undo);
  EXPECT_FALSE(first->can_redo);
  EXPECT_EQ(first->page_count, 2u);
  // The commit closes the document it replaces in the engine and drops its handle from the
  // session, so the path lookup below comes back empty.
  EXPECT_FALSE(s.engine->is_open(opened.handle));
  EXPECT_EQ(working_path_of(*s.state, opened.handle), fs::path());

  auto second = edit_document(*s.state, first->handle, set_info("Title", "two"), kFullRewrite);
  ASSERT_TRUE(second);
  EXPECT_NE(second->handle, first->handle);
  // Two commits later there is still one open document, so neither left its predecessor behind in
  // the engine.
  EXPECT_EQ(s.engine->open_count(), 1u);
  Bytes bytes = read_bytes(working_path_of(*s.state, second->handle));
  EXPECT_EQ(info_entry(bytes, "Title"), "two");
  EXPECT_TRUE(info_entry(bytes, "ModDate").value_or("").starts_with("D:"));
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.dir / "doc.pdf", working_path_of(*s.state, second->handle)));

  // A replaced handle is refused, not redirected to the newest revision, and the error names the
  // handle that was passed in.
  auto gone = edit_document(*s.state, opened.handle, set_info("Title", "x"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), SessionError::unknown_handle(opened.handle));
}

TEST(EditSequence, SummaryComesBackBesideTheDocInfo) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  // The closure leaves the model alone and just returns a value. The step still counts as an edit:
  // it commits and can be undone.
  auto done = edit_document_with_summary(*s.state, opened.handle,
                                         [](doc::DocModel&) -> std::expected<int, SessionError> { return 42; });
  ASSERT_TRUE(done);
  EXPECT_EQ(done->second, 42);
  EXPECT_TRUE(done->first.can_undo);
}

// Makes three edits in a row, with the stamp kept, with the default options and with a full
// rewrite, and compares the bytes each leaves with those before it.
TEST(EditSequence, OptionsChooseTheSaveAndTheStamp) {
  FakeSession s;
  DocInfo info = s.open_pages(1);
  Bytes opened = read_bytes(working_path_of(*s.state, info.handle));
  // The checks below need a file that starts without a ModDate; otherwise one already there could
  // not be told from one the edit wrote.
  ASSERT_FALSE(info_entry(opened, "ModDate"));
  // Counts end-of-file markers. Each incremental update ends with its own, so the count tells how
  // many revisions the file carries. The search resumes one byte after the last match, which keeps
  // it from finding the same marker again.
  auto count_eof = [](const Bytes& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    std::size_t count = 0;
    for (std::size_t at = text.find("%%EOF"); at != std::string::npos; at = text.find("%%EOF", at + 1)) ++count;
    return count;
  };

  info = *edit_document(*s.state, info.handle, set_info("Title", "kept"), {.mod_date = ModDateStamp::Keep});
  Bytes kept = read_bytes(working_path_of(*s.state, info.handle));
  EXPECT_FALSE(info_entry(kept, "ModDate")) << "no stamp was asked for";
  EXPECT_TRUE(std::equal(opened.begin(), opened.end(), kept.begin())) << "an incremental update appends";

  info = *edit_document(*s.state, info.handle, set_info("Title", "stamped"));
  Bytes stamped = read_bytes(working_path_of(*s.state, info.handle));
  EXPECT_TRUE(info_entry(stamped, "ModDate").value_or("").starts_with("D:"));
  // The default options append too: exactly one more marker than before, now with the stamp.
  EXPECT_EQ(count_eof(stamped), count_eof(kept) + 1);

  info = *edit_document(*s.state, info.handle, set_info("Title", "rewritten"), kFullRewrite);
  Bytes rewritten = read_bytes(working_path_of(*s.state, info.handle));
  EXPECT_EQ(count_eof(rewritten), 1u) << "a full rewrite keeps no earlier revision";
  EXPECT_EQ(info_entry(rewritten, "Title"), "rewritten");
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.dir / "doc.pdf", working_path_of(*s.state, info.handle)));
}

// Lets a closure fail with an error of the document layer and then with one of the engine layer,
// and checks that both can still be recognised after they become session errors.
TEST(EditSequence, OperationErrorsKeepTheirLayersKind) {
  FakeSession s;
  DocInfo opened = s.open_pages(2);
  Before before = remember(s, opened.handle);
  auto doc_failure =
      edit_document(*s.state, opened.handle, [](doc::DocModel& model) { return doc::doc_rotate_page(model, 5, 90); });
  ASSERT_FALSE(doc_failure);
  // Session errors compare by what they show, so this proves the text; the checks of the lower
  // error below prove that the DocError itself was carried along.
  EXPECT_EQ(doc_failure.error(), SessionError::doc("page index 5 out of range (document has 2 pages)"));
  ASSERT_NE(doc_failure.error().lower<doc::DocError>(), nullptr);
  EXPECT_EQ(doc_failure.error().lower<doc::DocError>()->kind, doc::DocError::Kind::PageOutOfRange);

  // A closure may return another layer's error type. The edit turns it into a SessionError, with
  // the kind Engine and the text unchanged.
  auto engine_failure = edit_document_with_summary(*s.state, opened.handle,
                                                   [](doc::DocModel&) -> std::expected<int, engine::EngineError> {
                                                     return std::unexpected(engine::EngineError::unknown_handle(4));
                                                   });
  ASSERT_FALSE(engine_failure);
  EXPECT_EQ(engine_failure.error().kind, SessionError::Kind::Engine);
  EXPECT_EQ(engine_failure.error().message(), engine::EngineError::unknown_handle(4).message());
  // One check covers both failures, since neither gave the document a new handle.
  expect_unchanged(s, before);
}

TEST(EditSequence, AFileMadeOutsideTheModelCommitsAsItIs) {
  FakeSession s;
  DocInfo opened = s.open_pages(2);
  Bytes original = read_bytes(working_path_of(*s.state, opened.handle));
  // The new file is built on a separate model loaded from a copy of the bytes, so the session's
  // own model knows nothing of the title until the file is committed.
  auto model = doc::doc_load(original);
  ASSERT_TRUE(model);
  ASSERT_TRUE(set_info("Title", "from outside")(*model));
  Bytes made = *doc::doc_save_full(*model);

  Before before = remember(s, opened.handle);
  // Lets one store write fail. The second call below passes the same bytes and succeeds, so the
  // failure came from the store and not from the file.
  s.store->failing_writes = 1;
  auto failed = edit_document_bytes(*s.state, opened.handle, made);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SessionError::Kind::Io);
  expect_unchanged(s, before);

  auto committed = edit_document_bytes(*s.state, opened.handle, made);
  ASSERT_TRUE(committed) << committed.error().message();
  EXPECT_NE(committed->handle, opened.handle);
  EXPECT_TRUE(committed->can_undo);
  EXPECT_EQ(committed->page_count, 2u);
  EXPECT_EQ(read_bytes(working_path_of(*s.state, committed->handle)), made) << "written as given, no ModDate";
  // Undo treats the replaced file like any edit: the snapshot is the complete earlier file,
  // restored to the byte.
  auto undone = session_undo(*s.state, committed->handle);
  ASSERT_TRUE(undone);
  EXPECT_EQ(read_bytes(working_path_of(*s.state, undone->handle)), original);
  // The commit retired this handle, even though the undo has since brought back the bytes it stood
  // for.
  EXPECT_EQ(edit_document_bytes(*s.state, opened.handle, made).error(), SessionError::unknown_handle(opened.handle));
}

TEST(EditSequence, FailedChangeLeavesNoTrace) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  Before before = remember(s, opened.handle);
  // The title is set in the model before the error is returned, so the session has to discard a
  // change that was half made, not merely skip the commit.
  auto failed = edit_document(*s.state, opened.handle, failing_after(set_info("Title", "half"), "boom"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SessionError::doc("boom"));
  expect_unchanged(s, before);
  expect_clean_next_edit(s, opened.handle, "half");
}

TEST(EditSequence, FailedSaveLeavesNoTrace) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  Before before = remember(s, opened.handle);
  // The change itself succeeds and the failure comes from the save: the incremental writer refuses
  // a document whose trailer has an Encrypt entry. The title is changed as well, to give the later
  // check something to look for.
  auto encrypt_marker = [](doc::DocModel& model) -> std::expected<void, SessionError> {
    model.document.trailer.set("Encrypt", pdf::Object(pdf::Dictionary{}));
    pdf::Dictionary info = doc::doc_info_dict(model);
    info.set("Title", pdf::Object::literal("half"));
    doc::doc_set_info_dict(model, std::move(info));
    return {};
  };
  auto failed = edit_document(*s.state, opened.handle, encrypt_marker);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SessionError::Kind::Doc);
  EXPECT_EQ(failed.error().message(), "failed to write incremental update: the document is encrypted");
  expect_unchanged(s, before);
  // This also shows that the Encrypt entry is gone from the model, since the next save would be
  // refused in the same way if it had stayed.
  expect_clean_next_edit(s, opened.handle, "half");
}

TEST(EditSequence, FailedWriteOfTheWorkingCopyLeavesNoTrace) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  Before before = remember(s, opened.handle);
  // The change and its serialisation both succeed here; the failure comes when the new bytes are
  // written to the working copy.
  s.store->failing_writes = 1;
  auto failed = edit_document(*s.state, opened.handle, set_info("Title", "half"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "I/O error: Input/output error (os error 5)");
  expect_unchanged(s, before);
  expect_clean_next_edit(s, opened.handle, "half");
}

// The working copy's bytes are the model's, held in memory: edits, undo and redo take their
// snapshots from there and never read the working copy back, so a store whose reads fail does
// not stop them, and every snapshot is the file as it was.
TEST(EditSequence, SnapshotsComeFromMemoryNotFromTheWorkingCopy) {
  FakeSession s;
  DocInfo info = s.open_pages(1);
  const fs::path working = working_path_of(*s.state, info.handle);
  const Bytes original = read_bytes(working);
  // Far more failures than the test could use up. A read through the store would fail and lower
  // the counter, so the unchanged value at the end proves there was none. The read_bytes calls
  // here do not go through the store.
  s.store->failing_reads = 1000;
  auto edited = edit_document(*s.state, info.handle, set_info("Title", "one"));
  ASSERT_TRUE(edited) << edited.error().message();
  const Bytes changed = read_bytes(working);
  ASSERT_EQ(history_of(*s.state, working).undo.size(), 1u);
  // The snapshot is the file as opened, including anything a parse and rewrite would have changed.
  EXPECT_EQ(history_of(*s.state, working).undo.back(), original);
  auto undone = session_undo(*s.state, edited->handle);
  ASSERT_TRUE(undone) << undone.error().message();
  EXPECT_EQ(read_bytes(working), original);
  // Undo moves the revision it leaves to the redo list, and that snapshot too must equal the file
  // written by the edit.
  EXPECT_EQ(history_of(*s.state, working).redo.back(), changed);
  auto redone = session_redo(*s.state, undone->handle);
  ASSERT_TRUE(redone) << redone.error().message();
  EXPECT_EQ(read_bytes(working), changed);
  EXPECT_EQ(s.store->failing_reads, 1000) << "the working copy was read";
}

TEST(EditSequence, FailedCommitPutsEverythingBack) {
  FakeSession s;
  DocInfo info = s.open_pages(1);
  // A full undo list: the commit's push drops the oldest, which must come back.
  for (int i = 0; i < 20; ++i) {
    auto edited = edit_document(*s.state, info.handle, set_info("Title", "edit " + std::to_string(i)));
    ASSERT_TRUE(edited);
    // Each commit retires the handle it was given, so the loop has to go on with the new one.
    info = *edited;
  }
  Before before = remember(s, info.handle);
  ASSERT_EQ(before.history.undo.size(), 20u);
  // The engine refuses the new bytes once. By then the change and the save have succeeded, so the
  // file, the history and the model all have to come back.
  s.engine->failing_open_bytes = 1;
  auto failed = edit_document(*s.state, info.handle, set_info("Title", "half"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SessionError::Kind::Engine);
  // The list is compared whole, so the oldest snapshot must be back at its place and the one
  // pushed by the failed commit gone.
  expect_unchanged(s, before);
  expect_clean_next_edit(s, info.handle, "half");

  // With redo snapshots: the edit's clearing of redo is undone too.
  FakeSession t;
  DocInfo doc = t.open_pages(1);
  // The titles become "0", "1" and "2". The two undos below go back to "0" and leave the revisions
  // "2" and "1" on the redo list.
  for (int i = 0; i < 3; ++i) doc = *edit_document(*t.state, doc.handle, set_info("Title", std::to_string(i)));
  doc = *session_undo(*t.state, doc.handle);
  doc = *session_undo(*t.state, doc.handle);
  Before with_redo = remember(t, doc.handle);
  ASSERT_EQ(with_redo.history.redo.size(), 2u);
  t.engine->failing_open_bytes = 1;
  ASSERT_FALSE(edit_document(*t.state, doc.handle, set_info("Title", "half")));
  expect_unchanged(t, with_redo);
  auto redone = session_redo(*t.state, doc.handle);
  ASSERT_TRUE(redone) << redone.error().message();
  // The redo takes the snapshot added last, which is "1"; a list restored in the wrong order would
  // give "2".
  EXPECT_EQ(info_entry(read_bytes(working_path_of(*t.state, redone->handle)), "Title"), "1");
}

TEST(EditSequence, AChangeAfterWhichTheEngineCountsOtherPagesIsNotCommitted) {
  FakeSession s;
  DocInfo opened = s.open_pages(2);
  Before before = remember(s, opened.handle);
  // The engine now finds a page the page tree does not list, as Pdfium does in some damaged
  // files: a later "page 0" would name another page in each.
  s.engine->extra_pages = 1;
  auto failed = edit_document(*s.state, opened.handle, set_info("Title", "half"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SessionError::doc("the change was not made: afterwards the page tree would list 2 pages "
                                              "but the renderer would find 3 pages"));
  // The old document is the one still open, so the one opened to count its pages has been closed
  // again.
  EXPECT_EQ(s.engine->open_count(), 1u);
  expect_unchanged(s, before);
  // The mismatch has to end before the next edit, which would be refused for the same reason.
  s.engine->extra_pages = 0;
  expect_clean_next_edit(s, opened.handle, "half");
}

// Calls the commit step directly for a document that has been closed in the meantime, the case
// where the close comes between an edit's work and its commit.
TEST(EditSequence, CommitOfAClosedDocumentOpensNothing) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  // Taken before the close, because the handle no longer leads to a path afterwards.
  fs::path working = working_path_of(*s.state, opened.handle);
  session_close(*s.state, opened.handle);
  auto committed =
      session_reload(*s.state->engine, session::detail::docs_lock(*s.state), session::detail::history_lock(*s.state),
                     *s.state->store, opened.handle, working, HistoryChange{});
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), SessionError::unknown_handle(opened.handle));
  // A document opened now would have no handle in the session through which it could be closed, so
  // both the engine and the session's table must stay empty.
  EXPECT_EQ(s.engine->open_count(), 0u);
  EXPECT_TRUE(session::detail::docs_lock(*s.state).lock()->empty());
}

// Unsaved is a change from what the user's file holds: undo and redo that come back to the
// revision opened or saved last are clean, any other revision is not.
TEST(UndoRedo, ComingBackToTheSavedRevisionIsClean) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  auto one = edit_document(*s.state, opened.handle, set_info("Title", "one"));
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->is_dirty);
  auto two = edit_document(*s.state, one->handle, set_info("Title", "two"));
  ASSERT_TRUE(two);
  // Saving makes the current revision, "two", the clean one. The steps below are measured against
  // it and no longer against the file as opened.
  auto saved = session_save(*s.state, two->handle);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_FALSE(saved->is_dirty);

  auto back = session_undo(*s.state, saved->handle);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->is_dirty) << "the file holds the revision undone";
  auto forward = session_redo(*s.state, back->handle);
  ASSERT_TRUE(forward);
  EXPECT_FALSE(forward->is_dirty) << "redo came back to the saved revision";
  // Two undos from "two" pass "one" and reach the file as opened, which would have counted as
  // clean before the save.
  auto first = session_undo(*s.state, forward->handle);
  ASSERT_TRUE(first);
  auto opened_again = session_undo(*s.state, first->handle);
  ASSERT_TRUE(opened_again);
  EXPECT_TRUE(opened_again->is_dirty) << "the revision opened is no longer the one saved";

  // The same text written again is another revision of the file: still unsaved.
  auto three = edit_document(*s.state, opened_again->handle, set_info("Title", "two"));
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->is_dirty);
}

// Goes back and forth over one edit and compares the working copy byte for byte with what was
// recorded, then edits after an undo. Undo and redo return new handles just as edits do, so each
// step uses the handle from the step before.
TEST(UndoRedo, SwapWholeFilesUnderNewHandles) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  Bytes original = read_bytes(working_path_of(*s.state, opened.handle));
  auto edited = edit_document(*s.state, opened.handle, set_info("Title", "changed"));
  ASSERT_TRUE(edited);
  Bytes changed = read_bytes(working_path_of(*s.state, edited->handle));

  auto undone = session_undo(*s.state, edited->handle);
  ASSERT_TRUE(undone) << undone.error().message();
  EXPECT_NE(undone->handle, edited->handle);
  EXPECT_FALSE(undone->can_undo);
  EXPECT_TRUE(undone->can_redo);
  // Back at the file as opened: nothing is unsaved.
  EXPECT_FALSE(undone->is_dirty);
  EXPECT_EQ(read_bytes(working_path_of(*s.state, undone->handle)), original);

  auto redone = session_redo(*s.state, undone->handle);
  ASSERT_TRUE(redone);
  EXPECT_NE(redone->handle, undone->handle);
  EXPECT_TRUE(redone->can_undo);
  EXPECT_FALSE(redone->can_redo);
  EXPECT_EQ(read_bytes(working_path_of(*s.state, redone->handle)), changed);

  // A new edit after an undo empties redo.
  auto again = session_undo(*s.state, redone->handle);
  ASSERT_TRUE(again);
  // This edit starts from the original file, so the revision titled "changed" no longer follows
  // from it and cannot be redone.
  auto fresh = edit_document(*s.state, again->handle, set_info("Title", "other"));
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->can_redo);
  auto no_redo = session_redo(*s.state, fresh->handle);
  ASSERT_FALSE(no_redo);
  EXPECT_EQ(no_redo.error(), SessionError::doc("nothing to redo"));
}

TEST(UndoRedo, EmptyListsAndUnknownHandles) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  auto undo = session_undo(*s.state, opened.handle);
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error(), SessionError::doc("nothing to undo"));
  auto redo = session_redo(*s.state, opened.handle);
  ASSERT_FALSE(redo);
  EXPECT_EQ(redo.error(), SessionError::doc("nothing to redo"));
  // Undo or redo with nothing to take is an error but does no harm: the document stays open under
  // the same handle and can still be edited.
  EXPECT_TRUE(s.engine->is_open(opened.handle));
  EXPECT_TRUE(edit_document(*s.state, opened.handle, set_info("Title", "still open")));
  // A handle the session does not know is reported as such, and not as an empty list.
  EXPECT_EQ(session_undo(*s.state, 777).error(), SessionError::unknown_handle(777));
  EXPECT_EQ(session_redo(*s.state, 777).error(), SessionError::unknown_handle(777));
}

TEST(UndoRedo, TwentyFiveEditsKeepTheNewestTwenty) {
  FakeSession s;
  DocInfo info = s.open_pages(1);
  std::vector<Bytes> after;
  for (int i = 1; i <= 25; ++i) {
    auto edited = edit_document(*s.state, info.handle, set_info("Title", "edit " + std::to_string(i)));
    ASSERT_TRUE(edited);
    info = *edited;
    // Index k holds the file after edit k + 1, since the edits are numbered from 1.
    after.push_back(read_bytes(working_path_of(*s.state, info.handle)));
  }
  for (int i = 1; i <= 20; ++i) {
    auto undone = session_undo(*s.state, info.handle);
    ASSERT_TRUE(undone) << "undo " << i << ": " << undone.error().message();
    info = *undone;
    // Undo number i goes back to the file after edit 25 - i, which is at index 25 - i - 1. The
    // first undo gives after[23], edit 24; the twentieth gives after[4], edit 5.
    EXPECT_EQ(read_bytes(working_path_of(*s.state, info.handle)), after[25 - i - 1]);
  }
  auto last = session_undo(*s.state, info.handle);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), SessionError::doc("nothing to undo"));
  EXPECT_EQ(read_bytes(working_path_of(*s.state, info.handle)), after[4]);  // as after the 5th edit
  // Each undo moved one revision to the redo list, and at twenty entries none has been dropped.
  EXPECT_EQ(history_of(*s.state, working_path_of(*s.state, info.handle)).redo.size(), 20u);
}

// Runs undo and redo against each failure in a fresh session, then repeats the same call to show
// that the restored lists can be used and not just compared.
TEST(UndoRedo, FailuresPutBothListsBack) {
  struct Case {
    const char* what;
    // How many of the coming store reads, store writes and engine opens are to fail.
    int reads, writes, opens;
    SessionError::Kind kind;
  };
  const Case cases[] = {
      {"writing the snapshot", 0, 1, 0, SessionError::Kind::Io},
      {"the commit", 0, 0, 1, SessionError::Kind::Engine},
  };
  for (const Case& c : cases) {
    for (bool undo : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (undo ? " (undo)" : " (redo)"));
      FakeSession s;
      DocInfo info = s.open_pages(1);
      for (int i = 0; i < 3; ++i) info = *edit_document(*s.state, info.handle, set_info("Title", std::to_string(i)));
      // One undo after three edits leaves two undo snapshots and one for redo, so both directions
      // have something to take.
      info = *session_undo(*s.state, info.handle);
      Before before = remember(s, info.handle);
      // The failures are set up after the edits and the first undo, which would otherwise use them
      // up.
      s.store->failing_reads = c.reads;
      s.store->failing_writes = c.writes;
      s.engine->failing_open_bytes = c.opens;
      auto failed = undo ? session_undo(*s.state, info.handle) : session_redo(*s.state, info.handle);
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().kind, c.kind);
      expect_unchanged(s, before);
      // And the lists still work.
      auto retried = undo ? session_undo(*s.state, info.handle) : session_redo(*s.state, info.handle);
      // The failure counted for one call only, so the same step now succeeds under the old handle.
      ASSERT_TRUE(retried) << retried.error().message();
    }
  }
}

}  // namespace
}  // namespace vellum::session
