// Open, DocInfo, save, save as and close over the fake engine.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "session_fixture.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/session/protected_files.hpp"

namespace vellum::session {
namespace {

using testing::FakeSession;
using testing::files_in;
using testing::working_path_of;
using testsupport::read_bytes;
using testsupport::write_bytes;

using testing::mode_of;

TEST(SessionOpen, AnswersDocInfoAndMakesAPrivateWorkingCopy) {
  FakeSession s;
  fs::path file = s.dir / "report.pdf";
  write_bytes(file, testsupport::simple_pdf(3));
  auto info = session_open(*s.state, file);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->page_count, 3u);
  ASSERT_EQ(info->page_sizes.size(), 3u);
  EXPECT_EQ(info->page_sizes[0], (PageSizeDto{612, 792, 0, {0, 0, 612, 792}}));
  EXPECT_FALSE(info->can_undo);
  EXPECT_FALSE(info->can_redo);
  EXPECT_FALSE(info->is_dirty);
  EXPECT_EQ(info->file_path, file.string());

  fs::path working = working_path_of(*s.state, info->handle);
  EXPECT_EQ(read_bytes(working), read_bytes(file));
  EXPECT_EQ(mode_of(working), 0600u);
  EXPECT_EQ(mode_of(working.parent_path()), 0700u);
  EXPECT_EQ(working.parent_path().parent_path(), s.working_parent());
  const std::string prefix = "vellumcraft-working-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(working.filename().string().starts_with(prefix));
  EXPECT_TRUE(working.filename().string().ends_with("-report.pdf"));

  // A second open of the same file gets a working copy of its own.
  auto again = session_open(*s.state, file);
  ASSERT_TRUE(again);
  EXPECT_NE(again->handle, info->handle);
  EXPECT_NE(working_path_of(*s.state, again->handle), working);
}

TEST(SessionOpen, UnreadableFileCreatesNothing) {
  FakeSession s;
  auto info = session_open(*s.state, s.dir / "missing.pdf");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(), "I/O error: No such file or directory (os error 2)");
  EXPECT_TRUE(files_in(s.working_parent()).empty());
}

TEST(SessionOpen, DevicesPipesAndHugeFilesAreRefusedAtOnce) {
  FakeSession s;
  ASSERT_EQ(::mkfifo((s.dir / "pipe.pdf").c_str(), 0600), 0);
  write_bytes(s.dir / "huge.pdf", {});
  fs::resize_file(s.dir / "huge.pdf", kMaxDocumentBytes + 1);  // sparse: no disk space
  const std::string not_regular = "I/O error: not a regular file (a device, a pipe or a socket cannot be a document)";
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {"/dev/zero", not_regular},
      {s.dir / "pipe.pdf", not_regular},
      {s.dir / "huge.pdf", "I/O error: the file is larger than 2 GiB, the most a document may be"},
  };
  for (const auto& c : cases) {
    auto info = session_open(*s.state, c.path);
    ASSERT_FALSE(info) << c.path;
    EXPECT_EQ(info.error().message(), c.message) << c.path;
  }
  EXPECT_TRUE(files_in(s.working_parent()).empty());
}

// The working copy is mapped over the length copied; a file whose length is not what was read
// from it (this one says 0) is refused before that.
TEST(SessionOpen, ACopyWhoseLengthIsNotTheFilesIsRefused) {
  FakeSession s;
  auto info = session_open(*s.state, "/proc/self/status");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(),
            "I/O error: the copy of the file is not as long as the file (it changed while it was copied)");
  EXPECT_TRUE(files_in(s.working_parent()).empty());
}

TEST(SessionOpen, AFileWhosePagesTheEngineCountsOtherwiseIsRefused) {
  FakeSession s;
  write_bytes(s.dir / "a.pdf", testsupport::simple_pdf(1));
  s.engine->extra_pages = 1;
  auto refused = session_open(*s.state, s.dir / "a.pdf");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            SessionError::doc("this file is damaged: its page tree lists 1 page but the renderer finds 2 pages"));
  EXPECT_EQ(s.engine->open_count(), 0u);
  EXPECT_TRUE(files_in(s.working_parent()).empty());
}

TEST(SessionOpen, FailedOpenRemovesWhatItMade) {
  FakeSession s;
  write_bytes(s.dir / "a.pdf", testsupport::simple_pdf(1));
  s.engine->failing_open_paths = 1;
  auto refused = session_open(*s.state, s.dir / "a.pdf");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SessionError::Kind::Engine);
  EXPECT_TRUE(files_in(s.working_parent()).empty());

  // Pdfium may open what the document layer cannot load: the engine document is released too.
  write_bytes(s.dir / "junk.pdf", std::vector<std::uint8_t>{'%', 'P', 'D', 'F'});
  s.engine->opens_anything = true;
  auto junk = session_open(*s.state, s.dir / "junk.pdf");
  ASSERT_FALSE(junk);
  EXPECT_TRUE(files_in(s.working_parent()).empty());
  EXPECT_EQ(s.engine->open_count(), 0u);
}

TEST(SessionOpen, ProtectedFilesOpenWithTheirPassword) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  FakeSession s;
  fs::path copy = s.dir / "user-owner.pdf";
  fs::copy_file(testsupport::corpus_dir() / "encrypted/qpdf-20-pages-user-owner.pdf", copy);
  // Without a password, and with a wrong one (the empty one among them): refused, nothing left.
  auto without = session_open(*s.state, copy);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().kind, SessionError::Kind::PasswordRequired);
  EXPECT_EQ(without.error().message(), "this document is password-protected");
  for (std::string password : {"", "wrong"}) {
    auto with = session_open(*s.state, copy, password);
    ASSERT_FALSE(with);
    EXPECT_EQ(with.error().kind, SessionError::Kind::Doc);
    EXPECT_EQ(with.error().message(), "that password didn't open the document");
  }
  EXPECT_TRUE(files_in(s.working_parent()).empty());
  EXPECT_EQ(s.engine->open_count(), 0u);

  auto opened = session_open(*s.state, copy, std::string("user"));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->page_count, 20u);
  const fs::path working = working_path_of(*s.state, opened->handle);
  EXPECT_EQ(testsupport::run_command({"qpdf", "--is-encrypted", working.string()}).exit_code, 2)
      << "the working copy is plain";
  auto saved = session_save(*s.state, opened->handle);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(testsupport::run_command({"qpdf", "--requires-password", copy.string()}).exit_code, 0) << "saved protected";
  EXPECT_EQ(testsupport::run_command({"qpdf", "--password=user", "--check", copy.string()}).exit_code, 0);
}

// The files made in and removed from a folder while body runs, as the kernel tells of them.
struct FolderNotices {
  int made = 0;
  int removed = 0;
};
FolderNotices notices_while(const fs::path& folder, const std::function<void()>& body) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM), 0);
  body();
  FolderNotices notices;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) ++notices.made;
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) ++notices.removed;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  return notices;
}

// A protected file of about the given size, opened with "user" (owner "owner"), its bulk one
// page's content kept as written so that the file stays that long.
std::vector<std::uint8_t> protected_file_of(std::size_t bulk, const fs::path& folder) {
  const std::string content = "BT ET\n%" + std::string(bulk, 'x') + "\n";
  write_bytes(folder / "plain-source.pdf",
              testsupport::build_pdf({
                  {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>"},
                  {4, "<< /Length ? >>\nstream\n" + content + "endstream"},
              }));
  const fs::path sealed = folder / "sealed-source.pdf";
  const auto made = testsupport::run_command({"qpdf", "--compress-streams=n", "--encrypt", "user", "owner", "256", "--",
                                              (folder / "plain-source.pdf").string(), sealed.string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return read_bytes(sealed);
}

// Asked for its password, a protected file is unlocked from the user's file: nothing is copied
// or opened in the engine to learn that it needs one, and once it is given the working copy is
// written once, as the plain side, and opened once. A long file (shown from the user's file
// while its copy is made, where the protection is not known yet) as a short one.
TEST(SessionOpen, AProtectedFileIsCopiedAndOpenedOnceWithItsPassword) {
  struct Case {
    const char* name;
    std::size_t bulk;
  };
  for (const Case& c : {Case{"short", 2000}, Case{"long", std::size_t{3} << 19}}) {
    SCOPED_TRACE(c.name);
    FakeSession s;
    const fs::path file = s.dir / "protected.pdf";
    write_bytes(file, protected_file_of(c.bulk, s.dir.path()));
    if (c.bulk > 1000000) {
      ASSERT_GT(fs::file_size(file), std::uintmax_t{1} << 20) << "kept long";
    }
    auto folder = s.state->working_copies.folder();
    ASSERT_TRUE(folder) << folder.error().message();

    std::expected<DocInfo, SessionError> asked = std::unexpected(SessionError::doc(""));
    FolderNotices notices = notices_while(*folder, [&] { asked = session_open(*s.state, file); });
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().kind, SessionError::Kind::PasswordRequired);
    EXPECT_EQ(asked.error().message(), "this document is password-protected");
    EXPECT_EQ(notices.made, 0) << "copied to learn that it needs a password";
    EXPECT_EQ(s.engine->opens_asked(), 0u) << "opened in the engine to learn that it needs a password";

    notices = notices_while(*folder, [&] { asked = session_open(*s.state, file, std::string("wrong")); });
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().message(), "that password didn't open the document");
    EXPECT_EQ(notices.made, 0);
    EXPECT_EQ(s.engine->opens_asked(), 0u);

    notices = notices_while(*folder, [&] { asked = session_open(*s.state, file, std::string("user")); });
    ASSERT_TRUE(asked) << asked.error().message();
    EXPECT_EQ(asked->page_count, 1u);
    EXPECT_EQ(notices.made, 1) << "working copies made";
    EXPECT_EQ(notices.removed, 0) << "working copies made and removed again";
    EXPECT_EQ(s.engine->opens_asked(), 1u);
    EXPECT_EQ(s.engine->open_count(), 1u);

    // What stays: the working copy is plain, the protected file the base of the saves, and a
    // save is protected with the file's own passwords.
    const fs::path working = working_path_of(*s.state, asked->handle);
    EXPECT_EQ(testsupport::run_command({"qpdf", "--is-encrypted", working.string()}).exit_code, 2);
    {
      auto docs = session::detail::docs_lock(*s.state).lock();
      ASSERT_TRUE(docs->at(asked->handle).encryption);
      EXPECT_EQ(docs->at(asked->handle).encryption->sealed.bytes, read_bytes(file));
    }
    auto edited = edit_document(*s.state, asked->handle, testing::set_info("Title", "Kept"));
    ASSERT_TRUE(edited) << edited.error().message();
    ASSERT_TRUE(session_save(*s.state, edited->handle));
    EXPECT_EQ(testsupport::run_command({"qpdf", "--requires-password", file.string()}).exit_code, 0);
    EXPECT_EQ(testsupport::run_command({"qpdf", "--password=user", "--check", file.string()}).exit_code, 0);
    EXPECT_EQ(testsupport::run_command({"qpdf", "--password=owner", "--show-encryption", file.string()}).exit_code, 0);
  }
}

// A protected file whose end names no Encrypt where its trailer should stand (here bytes after
// its last %%EOF, past where readers look for startxref) is found protected by the read.
TEST(SessionOpen, AProtectionNotNamedAtTheFilesEndIsStillFound) {
  FakeSession s;
  const fs::path file = s.dir / "trailing.pdf";
  std::vector<std::uint8_t> bytes = protected_file_of(2000, s.dir.path());
  bytes.insert(bytes.end(), kTrailerTailBytes + 100, ' ');
  write_bytes(file, bytes);
  ASSERT_EQ(unlock_protected_source(file, std::nullopt), std::nullopt) << "the look at the end finds it after all";

  auto asked = session_open(*s.state, file);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().kind, SessionError::Kind::PasswordRequired);
  auto opened = session_open(*s.state, file, std::string("user"));
  ASSERT_TRUE(opened) << opened.error().message();
  const fs::path working = working_path_of(*s.state, opened->handle);
  EXPECT_EQ(testsupport::run_command({"qpdf", "--is-encrypted", working.string()}).exit_code, 2);
  ASSERT_TRUE(session_save(*s.state, opened->handle));
  EXPECT_EQ(testsupport::run_command({"qpdf", "--requires-password", file.string()}).exit_code, 0);
}

// The look before the copy finds the Encrypt entry of a cross-reference stream whose data puts
// its dictionary far before the file's end (a classic trailer: the test above).
TEST(SessionOpen, TheLookBeforeTheCopyFindsACrossReferenceStreamsDictionary) {
  testsupport::TempDir dir;
  std::vector<testsupport::NumberedObject> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"},
  };
  std::string extra = "[";
  for (std::uint32_t n = 5; n < 15000; ++n) {
    objects.push_back({n, "<< >>"});
    extra += std::to_string(n) + " 0 R ";
  }
  objects.push_back({4, extra + "]"});
  write_bytes(dir / "many.pdf", testsupport::build_pdf(objects));
  const fs::path file = dir / "sealed.pdf";
  ASSERT_EQ(testsupport::run_command({"qpdf", "--object-streams=generate", "--stream-data=uncompress", "--encrypt",
                                      "user", "owner", "256", "--", (dir / "many.pdf").string(), file.string()})
                .exit_code,
            0);
  const std::vector<std::uint8_t> bytes = read_bytes(file);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_GT(text.size() - text.rfind("/Encrypt"), kTrailerTailBytes) << "the dictionary stands far from the end";
  // Found protected: the unlock's own answer (nothing, had the look missed it).
  auto asked = unlock_protected_source(file, std::nullopt);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().kind, SessionError::Kind::PasswordRequired);

  // A file that is not protected answers nothing, also with Encrypt among the last bytes.
  write_bytes(dir / "plain.pdf", testsupport::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R /Note (/Encrypt) >>"},
                                                         {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
  auto plain = unlock_protected_source(dir / "plain.pdf", std::string("user"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(*plain);
  auto missing = unlock_protected_source(dir / "missing.pdf", std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(SessionOpen, AnEmptyUserPasswordOpensWithoutAsking) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  FakeSession s;
  fs::path copy = s.dir / "orientation.pdf";
  fs::copy_file(testsupport::corpus_dir() / "encrypted/poppler-orientation.pdf", copy);
  auto opened = session_open(*s.state, copy);
  ASSERT_TRUE(opened) << opened.error().message();
  {
    auto docs = session::detail::docs_lock(*s.state).lock();
    ASSERT_TRUE(docs->at(opened->handle).encryption) << "the file keeps its protection";
    EXPECT_EQ(docs->at(opened->handle).encryption->sealed.bytes, testsupport::read_bytes(copy))
        << "the protected file is the base of its saves";
  }
  ASSERT_TRUE(session_save(*s.state, opened->handle));
  EXPECT_EQ(testsupport::run_command({"qpdf", "--is-encrypted", copy.string()}).exit_code, 0);
  EXPECT_EQ(testsupport::run_command({"qpdf", "--requires-password", copy.string()}).exit_code, 3)
      << "still opens without a password";
}

TEST(SessionOpen, EncryptBytesInPageTextDoNotMakeAFileProtected) {
  FakeSession s;
  auto bytes = testsupport::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
                                       "<< /Length ? >>\nstream\n% /Encrypt is only a comment here\nendstream"});
  write_bytes(s.dir / "plain.pdf", bytes);
  auto info = session_open(*s.state, s.dir / "plain.pdf");
  ASSERT_TRUE(info) << info.error().message();
  // A password given for a file that is not protected is ignored.
  auto with = session_open(*s.state, s.dir / "plain.pdf", std::string("secret"));
  ASSERT_TRUE(with) << with.error().message();
  EXPECT_EQ(with->page_sizes[0], (PageSizeDto{200, 100, 0, {0, 0, 200, 100}}));
}

TEST(SessionSave, CopiesTheWorkingCopyAndClearsDirty) {
  FakeSession s;
  DocInfo opened = s.open_pages(2, "mine.pdf");
  auto edited = edit_document(*s.state, opened.handle, testing::set_info("Title", "Saved"));
  ASSERT_TRUE(edited) << edited.error().message();
  EXPECT_TRUE(edited->is_dirty);
  fs::path working = working_path_of(*s.state, edited->handle);

  auto saved = session_save(*s.state, edited->handle);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->handle, edited->handle);
  EXPECT_FALSE(saved->is_dirty);
  EXPECT_TRUE(saved->can_undo);
  EXPECT_EQ(read_bytes(s.dir / "mine.pdf"), read_bytes(working));
  EXPECT_EQ(testsupport::run_command({"cmp", (s.dir / "mine.pdf").string(), working.string()}).exit_code, 0);

  // Save as moves the user's file; later saves go there, the old file stays as it was.
  auto as = session_save_as(*s.state, saved->handle, s.dir / "copy.pdf");
  ASSERT_TRUE(as);
  EXPECT_EQ(as->handle, saved->handle);
  EXPECT_EQ(as->file_path, (s.dir / "copy.pdf").string());
  auto again = edit_document(*s.state, as->handle, testing::set_info("Title", "Later"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->file_path, (s.dir / "copy.pdf").string());
  ASSERT_TRUE(session_save(*s.state, again->handle));
  EXPECT_EQ(testing::info_entry(read_bytes(s.dir / "copy.pdf"), "Title"), "Later");
  EXPECT_EQ(testing::info_entry(read_bytes(s.dir / "mine.pdf"), "Title"), "Saved");
}

TEST(SessionSave, FailuresChangeNothing) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  auto edited = edit_document(*s.state, opened.handle, testing::set_info("Title", "x"));
  ASSERT_TRUE(edited);
  auto missing = session_save_as(*s.state, edited->handle, s.dir / "no" / "such" / "x.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory (os error 2)");
  auto info =
      session_doc_info(*s.state->engine, session::detail::docs_lock(*s.state), session::detail::history_lock(*s.state),
                       working_path_of(*s.state, edited->handle), edited->handle);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_dirty);
  EXPECT_EQ(info->file_path, (s.dir / "doc.pdf").string());

  auto unknown = session_save(*s.state, 999);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), SessionError::unknown_handle(999));
}

// What is at the path chosen is not a document a save may replace: a pipe, a loop of links.
TEST(SessionSave, APipeOrALoopOfLinksIsRefusedWithTheSystemsSentence) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  const fs::path pipe = s.dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  auto into_pipe = session_save_as(*s.state, opened.handle, pipe);
  ASSERT_FALSE(into_pipe);
  EXPECT_EQ(
      into_pipe.error().message(),
      "I/O error: the file there is not a regular file (a device, a pipe or a socket), and it is not written over");
  struct stat info {};
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  fs::create_symlink(s.dir / "b.pdf", s.dir / "a.pdf");
  fs::create_symlink(s.dir / "a.pdf", s.dir / "b.pdf");
  auto looped = session_save_as(*s.state, opened.handle, s.dir / "a.pdf");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().message(), "I/O error: Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_symlink(s.dir / "a.pdf") && fs::is_symlink(s.dir / "b.pdf"));
  // A link to a pipe is followed to it, and refused the same way.
  fs::create_symlink(pipe, s.dir / "to-pipe.pdf");
  EXPECT_FALSE(session_save_as(*s.state, opened.handle, s.dir / "to-pipe.pdf"));
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Another program replaced the user's file, or wrote into it, after it was opened here: a save
// would lose that program's bytes, and is refused; the file keeps them, the document its changes.
TEST(SessionSave, AFileChangedByAnotherProgramSinceIsNotSavedOver) {
  const std::string refusal =
      "I/O error: Couldn't save — \"doc.pdf\" was changed by another program after it was opened or last saved "
      "here. Save As writes your version under another name; opening the file again shows the other program's.";
  const Bytes other = testsupport::simple_pdf(3);
  auto replace = [&](const fs::path& file) {
    write_bytes(file.string() + ".other", other);
    fs::rename(file.string() + ".other", file);
  };
  auto write_into = [&](const fs::path& file) {
    std::FILE* out = std::fopen(file.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fputs("% more\n", out);
    std::fclose(out);
  };
  for (const auto& change :
       {std::function<void(const fs::path&)>(replace), std::function<void(const fs::path&)>(write_into)}) {
    FakeSession s;
    DocInfo opened = s.open_pages(1);
    const fs::path file = s.dir / "doc.pdf";
    auto edited = edit_document(*s.state, opened.handle, testing::set_info("Title", "mine"));
    ASSERT_TRUE(edited);
    change(file);
    const Bytes theirs = read_bytes(file);
    auto saved = session_save(*s.state, edited->handle);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), refusal);
    EXPECT_EQ(read_bytes(file), theirs);
    auto info = session_doc_info(*s.state->engine, session::detail::docs_lock(*s.state),
                                 session::detail::history_lock(*s.state), working_path_of(*s.state, edited->handle),
                                 edited->handle);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->is_dirty);
    // Save as goes where the user chose; a save there afterwards is the session's own file.
    ASSERT_TRUE(session_save_as(*s.state, edited->handle, s.dir / "mine.pdf"));
    auto later = edit_document(*s.state, edited->handle, testing::set_info("Title", "later"));
    ASSERT_TRUE(later);
    ASSERT_TRUE(session_save(*s.state, later->handle));
    EXPECT_EQ(testing::info_entry(read_bytes(s.dir / "mine.pdf"), "Title"), "later");
    EXPECT_EQ(read_bytes(file), theirs);
  }

  // Saves of the session's own follow each other; a file removed meanwhile is written again.
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  for (const char* title : {"one", "two"}) {
    auto edited = edit_document(*s.state, opened.handle, testing::set_info("Title", title));
    ASSERT_TRUE(edited);
    opened = *edited;
    ASSERT_TRUE(session_save(*s.state, opened.handle)) << title;
  }
  fs::remove(s.dir / "doc.pdf");
  ASSERT_TRUE(session_save(*s.state, opened.handle));
  EXPECT_EQ(testing::info_entry(read_bytes(s.dir / "doc.pdf"), "Title"), "two");
}

TEST(SessionClose, RemovesWorkingCopyHistoryAndEngineDocument) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  auto edited = edit_document(*s.state, opened.handle, testing::set_info("Title", "x"));
  ASSERT_TRUE(edited);
  fs::path working = working_path_of(*s.state, edited->handle);
  session_close(*s.state, edited->handle);
  EXPECT_FALSE(fs::exists(working));
  EXPECT_FALSE(s.engine->is_open(edited->handle));
  EXPECT_TRUE(session::detail::docs_lock(*s.state).lock()->empty());
  EXPECT_TRUE(session::detail::history_lock(*s.state).lock()->empty());
  EXPECT_TRUE(fs::exists(s.dir / "doc.pdf"));
  session_close(*s.state, edited->handle);  // twice is harmless
  session_close(*s.state, 12345);           // so is an unknown handle
}

TEST(SessionClose, EndOfSessionRemovesThePrivateFolder) {
  FakeSession s;
  DocInfo opened = s.open_pages(1);
  fs::path folder = working_path_of(*s.state, opened.handle).parent_path();
  s.state.reset();
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace vellum::session
