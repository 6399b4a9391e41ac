// The room working copies take: an edit adds its update to the working copy in place, undo
// cuts it back and redo adds it again, so an edit costs its update and not a second copy of the
// document; a working copy the runtime folder has no room for goes to a private folder on the
// disk, at open and at an edit that needs more room than is left.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "session_fixture.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/working_copies.hpp"

namespace vellum::session {
namespace {

using testing::FakeEngine;
using testing::FakeSession;
using testing::set_info;
using testing::working_path_of;
using testsupport::read_bytes;
using testsupport::TempDir;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_dev, info.st_ino};
}

Bytes model_bytes(SessionState& state, Handle handle) {
  auto bytes = read_document(state, handle, [](const DocEntry& entry) { return entry.document.bytes.to_bytes(); });
  EXPECT_TRUE(bytes);
  return bytes.value_or(Bytes{});
}

TEST(WorkingRoom, EditsUndoAndRedoChangeTheWorkingCopyInPlace) {
  FakeSession s;
  DocInfo info = s.open_pages(3);
  const fs::path working = working_path_of(*s.state, info.handle);
  const FileIdentity file = identity_of(working);
  const Bytes opened = read_bytes(working);
  std::vector<Bytes> revisions{opened};
  for (const char* title : {"one", "two", "three"}) {
    auto edited = edit_document(*s.state, info.handle, set_info("Title", title));
    ASSERT_TRUE(edited) << edited.error().message();
    info = *edited;
    revisions.push_back(read_bytes(working));
    EXPECT_EQ(revisions.back(), model_bytes(*s.state, info.handle)) << title;
    EXPECT_GT(revisions.back().size(), revisions[revisions.size() - 2].size());
    EXPECT_TRUE(identity_of(working) == file) << title << ": the working copy was copied, not added to";
  }
  for (std::size_t back = 1; back <= 2; ++back) {
    auto undone = session_undo(*s.state, info.handle);
    ASSERT_TRUE(undone) << undone.error().message();
    info = *undone;
    EXPECT_EQ(read_bytes(working), revisions[revisions.size() - 1 - back]);
    EXPECT_TRUE(identity_of(working) == file) << "undo " << back;
  }
  auto redone = session_redo(*s.state, info.handle);
  ASSERT_TRUE(redone) << redone.error().message();
  info = *redone;
  EXPECT_EQ(read_bytes(working), revisions[2]);
  EXPECT_EQ(model_bytes(*s.state, info.handle), revisions[2]);
  EXPECT_TRUE(identity_of(working) == file);

  // Back to the file as opened, then past it, and a rewrite of it whole: each revision is the
  // working copy's bytes, and each is the model's.
  for (int i = 0; i < 2; ++i) info = *session_undo(*s.state, info.handle);
  EXPECT_EQ(read_bytes(working), opened);
  auto rewritten = edit_document(*s.state, info.handle, set_info("Title", "whole"), kFullRewrite);
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  EXPECT_EQ(read_bytes(working), model_bytes(*s.state, rewritten->handle));
  auto back = session_undo(*s.state, rewritten->handle);
  ASSERT_TRUE(back);
  EXPECT_EQ(read_bytes(working), opened);
  EXPECT_TRUE(testsupport::passes_qpdf_check(s.dir / "doc.pdf", working));
}

// An edit that adds a stream of 300 KB of one byte, named from the Info dictionary.
testing::EditClosure add_stream_of(std::uint8_t fill) {
  return [fill](doc::DocModel& model) -> std::expected<void, SessionError> {
    pdf::Stream stream;
    stream.set_bytes(Bytes(300'000, fill));
    const pdf::ObjectRef added = model.document.add(pdf::Object(std::move(stream)));
    pdf::Dictionary info = doc::doc_info_dict(model);
    info.set("Extra", pdf::Object(added));
    doc::doc_set_info_dict(model, std::move(info));
    return {};
  };
}

std::optional<Bytes> extra_stream_of(const Bytes& file) {
  auto model = doc::doc_load(file);
  if (!model) return std::nullopt;
  const pdf::Dictionary info = doc::doc_info_dict(*model);
  const pdf::Object* extra = info.get("Extra");
  if (!extra) return std::nullopt;
  const pdf::Object stream = doc::doc_resolve(*model, *extra);
  if (!stream.as_stream()) return std::nullopt;
  return stream.as_stream()->bytes();
}

// A revision read lazily keeps its own bytes after the working copy was cut back and another
// update added in their place: a document written from it (as an export from a snapshot does)
// holds its stream, not the later one's.
TEST(WorkingRoom, ARevisionKeepsItsBytesAfterTheFileIsCutBackAndAddedToAgain) {
  FakeSession s;
  DocInfo info = s.open_pages(2);
  info = *edit_document(*s.state, info.handle, add_stream_of(0xAA));
  info = *edit_document(*s.state, info.handle, set_info("Subject", "more"));
  info = *session_undo(*s.state, info.handle);  // the first edit's revision, read anew from its bytes
  auto held = snapshot_document(*s.state, info.handle);
  ASSERT_TRUE(held);
  info = *session_undo(*s.state, info.handle);
  auto other = edit_document(*s.state, info.handle, add_stream_of(0xBB));
  ASSERT_TRUE(other) << other.error().message();
  auto written = doc::doc_save_full(held->model);
  ASSERT_TRUE(written);
  EXPECT_TRUE(extra_stream_of(*written) == Bytes(300'000, 0xAA));
  EXPECT_TRUE(extra_stream_of(read_bytes(working_path_of(*s.state, other->handle))) == Bytes(300'000, 0xBB));
}

TEST(WorkingRoom, ACopyTheRuntimeFolderHasNoRoomForGoesToTheDisk) {
  TempDir disk;
  auto tmpfs = testsupport::SmallTmpfs::make(disk.path(), std::uint64_t{24} << 20);
  if (!tmpfs) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  const fs::path spill = disk / "cache";
  auto engine = std::make_shared<FakeEngine>();
  SessionState state(engine, std::make_unique<DiskFileStore>(), tmpfs->path(), spill);
  testsupport::write_bytes(disk / "small.pdf", testsupport::pdf_of_size(std::size_t{2} << 20));
  testsupport::write_bytes(disk / "large.pdf", testsupport::pdf_of_size(std::size_t{9} << 20));

  auto small = session_open(state, disk / "small.pdf");
  ASSERT_TRUE(small) << small.error().message();
  const fs::path small_copy = working_path_of(state, small->handle);
  EXPECT_EQ(small_copy.parent_path().parent_path(), tmpfs->path());
  // 22 MiB free would keep less than the margin after 9 MiB more.
  auto large = session_open(state, disk / "large.pdf");
  ASSERT_TRUE(large) << large.error().message();
  const fs::path large_copy = working_path_of(state, large->handle);
  EXPECT_EQ(large_copy.parent_path().parent_path(), spill);
  struct stat folder {};
  ASSERT_EQ(::stat(spill.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(read_bytes(large_copy), read_bytes(disk / "large.pdf"));

  // Another program fills the runtime folder: an update still fits, a rewrite of the whole file
  // does not, and it moves the working copy to the disk with its history.
  {
    const std::uint64_t leave = std::uint64_t{1} << 20;
    const std::uint64_t fill = tmpfs->free_bytes() - leave;
    testsupport::write_bytes(tmpfs->path() / "other program", Bytes(static_cast<std::size_t>(fill), 1));
  }
  auto added = edit_document(state, small->handle, set_info("Title", "added"));
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(working_path_of(state, added->handle), small_copy);
  auto rewritten = edit_document(state, added->handle, set_info("Title", "rewritten"), kFullRewrite);
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  const fs::path moved = working_path_of(state, rewritten->handle);
  EXPECT_EQ(moved.parent_path().parent_path(), spill);
  EXPECT_FALSE(fs::exists(small_copy));
  EXPECT_EQ(read_bytes(moved), model_bytes(state, rewritten->handle));
  EXPECT_TRUE(rewritten->can_undo);
  auto undone = session_undo(state, rewritten->handle);
  ASSERT_TRUE(undone) << undone.error().message();
  EXPECT_TRUE(undone->can_undo && undone->can_redo);
  EXPECT_EQ(testing::info_entry(read_bytes(moved), "Title"), "added");

  session_close(state, undone->handle);
  session_close(state, large->handle);
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_FALSE(fs::exists(large_copy));
}

}  // namespace
}  // namespace vellum::session
