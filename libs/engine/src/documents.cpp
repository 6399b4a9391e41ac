// The engine document map and the handlers that open, release, count, measure and save.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "engine_state.hpp"

namespace vellum::engine {

FileSource::~FileSource() {
  if (fd >= 0) ::close(fd);
}

namespace {

// What one read of the source takes at least, kept for the small reads after it.
constexpr std::size_t kReadAhead = std::size_t{64} << 10;

bool read_source(FileSource& file, std::uint64_t position, unsigned char* buffer, std::size_t size) {
  if (file.fd < 0) {
    const std::span<std::uint8_t> into(buffer, size);
    if (!file.read_aside || !file.read_aside(position, into)) std::memcpy(buffer, file.shared.data() + position, size);
    return true;
  }
  while (size > 0) {
    ssize_t got = ::pread(file.fd, buffer, size, static_cast<off_t>(position));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    position += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  auto* file = static_cast<FileSource*>(param);
  if (position > file->length || size > file->length - position) return 0;
  if (size >= kReadAhead) return read_source(*file, position, buffer, size) ? 1 : 0;
  if (position < file->ahead_start || position + size > file->ahead_start + file->ahead_size) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, file->length - position));
    file->ahead.resize(kReadAhead);
    file->ahead_size = 0;
    // Bytes that can be read aside only in part (an update appended after a mapped file) are
    // read aside as asked where they can, the rest from memory, and kept no further.
    if (file->fd < 0 &&
        (!file->read_aside || !file->read_aside(position, std::span<std::uint8_t>(file->ahead.data(), wanted))))
      return read_source(*file, position, buffer, size) ? 1 : 0;
    if (file->fd >= 0 && !read_source(*file, position, file->ahead.data(), wanted)) return 0;
    file->ahead_start = position;
    file->ahead_size = wanted;
  }
  std::memcpy(buffer, file->ahead.data() + (position - file->ahead_start), size);
  return 1;
}

struct ByteSink {
  pdfium::FPDF_FILEWRITE base;  // first, so Pdfium's pointer is the sink's
  std::vector<std::uint8_t>* out;
};

int write_block(pdfium::FPDF_FILEWRITE* self, const void* data, unsigned long size) {
  auto* sink = reinterpret_cast<ByteSink*>(self);
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    sink->out->insert(sink->out->end(), bytes, bytes + size);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

std::string describe_pdfium_error(unsigned long code) {
  switch (code) {
    case pdfium::kErrFile: return "file error (the file was not found or cannot be opened)";
    case pdfium::kErrFormat: return "format error (not a PDF file, or it is corrupted)";
    case pdfium::kErrPassword: return "password error (a password is needed or it is wrong)";
    case pdfium::kErrSecurity: return "security error (the security scheme is not supported)";
    case pdfium::kErrPage: return "page error (a page was not found or has a content error)";
    default: return "unknown error";
  }
}

EngineResult<DocumentHandle> Engine::open_path(const std::filesystem::path& path) {
  auto file = std::make_unique<FileSource>();
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return std::unexpected(EngineError::open_failed(std::strerror(errno)));
  struct stat info {};
  if (::fstat(file->fd, &info) != 0) return std::unexpected(EngineError::open_failed(std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(EngineError::open_failed("not a regular file"));
  file->length = static_cast<std::uint64_t>(info.st_size);
  file->access.m_FileLen = static_cast<unsigned long>(file->length);
  file->access.m_GetBlock = &read_block;
  file->access.m_Param = file.get();
  OpenDocument document;
  document.document = api_.FPDF_LoadCustomDocument(&file->access, nullptr);
  if (!document.document)
    return std::unexpected(EngineError::open_failed(describe_pdfium_error(api_.FPDF_GetLastError())));
  document.file = std::move(file);
  return adopt(std::move(document));
}

EngineResult<DocumentHandle> Engine::open_bytes(std::vector<std::uint8_t> bytes,
                                                const std::optional<std::string>& password) {
  // The C interface takes a NUL-terminated password: one with a NUL inside cannot be passed.
  if (password && password->find('\0') != std::string::npos)
    return std::unexpected(EngineError::open_failed("the password contains a NUL character"));
  auto source = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  OpenDocument document;
  document.document =
      api_.FPDF_LoadMemDocument64(source->data(), source->size(), password ? password->c_str() : nullptr);
  if (!document.document)
    return std::unexpected(EngineError::open_failed(describe_pdfium_error(api_.FPDF_GetLastError())));
  if (!password) document.memory = std::span<const std::uint8_t>(*source);
  document.bytes = std::move(source);
  return adopt(std::move(document));
}

EngineResult<DocumentHandle> Engine::open_shared(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
                                                 ReadAside read_aside) {
  OpenDocument document;
  if (read_aside && bytes.size() <= std::numeric_limits<unsigned long>::max()) {
    auto file = std::make_unique<FileSource>();
    file->length = bytes.size();
    file->read_aside = std::move(read_aside);
    file->shared = bytes;
    file->access.m_FileLen = static_cast<unsigned long>(file->length);
    file->access.m_GetBlock = &read_block;
    file->access.m_Param = file.get();
    document.document = api_.FPDF_LoadCustomDocument(&file->access, nullptr);
    document.file = std::move(file);
  } else {
    document.document = api_.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
    document.memory = bytes;
  }
  if (!document.document)
    return std::unexpected(EngineError::open_failed(describe_pdfium_error(api_.FPDF_GetLastError())));
  document.shared_bytes = std::move(owner);
  return adopt(std::move(document));
}

EngineResult<DocumentHandle> Engine::adopt(OpenDocument document) {
  attach_form(document);
  DocumentHandle handle = next_handle_.fetch_add(1);
  auto documents = documents_.lock();
  documents->emplace(handle, std::move(document));
  return handle;
}

FormEnvironment init_form_environment(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document) {
  auto info = std::make_unique<pdfium::FPDF_FORMFILLINFO>();
  std::memset(info.get(), 0, sizeof *info);
  info->version = 2;
  FormEnvironment environment;
  environment.form = api.FPDFDOC_InitFormFillEnvironment(document, info.get());
  if (environment.form) environment.info = std::move(info);
  return environment;
}

void Engine::attach_form(OpenDocument& document) {
  FormEnvironment environment = init_form_environment(api_, document.document);
  if (environment.form && api_.FPDF_GetFormType(document.document) != 0) {
    document.form = environment.form;
    document.form_info = std::move(environment.info);
  } else if (environment.form) {
    api_.FPDFDOC_ExitFormFillEnvironment(environment.form);
  }
}

void Engine::close(OpenDocument& document) {
  if (document.form) api_.FPDFDOC_ExitFormFillEnvironment(document.form);
  document.form = nullptr;
  document.form_info.reset();
  close_shown_copy(api_, document);
  if (document.document) api_.FPDF_CloseDocument(document.document);
  document.document = nullptr;
  document.file.reset();
  document.bytes.reset();
  document.shared_bytes.reset();
}

void Engine::release(DocumentHandle handle) {
  pages_.purge(handle);
  {
    auto documents = documents_.lock();
    auto it = documents->find(handle);
    if (it != documents->end()) {
      close(it->second);
      documents->erase(it);
    }
  }
  cache_.purge(handle);
}

EngineResult<void> Engine::refresh(DocumentHandle handle) {
  return with_document(handle, [&](OpenDocument& document) { return renew(handle, document); });
}

EngineResult<void> Engine::renew(DocumentHandle handle, OpenDocument& document) {
  // Pdfium keeps every object it has parsed until the document closes (measuring the pages at
  // open parses each page's dictionary and what it refers to); a fresh open of the same bytes
  // holds only what was read to open them. It shows the same pages, so the bitmaps cached under
  // the handle stay good; the pages kept open belong to the old document and close with it.
  // A file is read through the same descriptor, whose content the document already relies on
  // staying as it is.
  // Values a fill wrote live only in this document, so it is never swapped for a fresh open.
  if (document.filled) return {};
  OpenDocument fresh;
  const std::optional<pdfium::FPDF_DOCUMENT> again = load_again(api_, document);
  if (!again) return {};
  fresh.document = *again;
  if (!fresh.document)
    return std::unexpected(EngineError::open_failed(describe_pdfium_error(api_.FPDF_GetLastError())));
  attach_form(fresh);
  pages_.purge(handle);
  if (document.form) api_.FPDFDOC_ExitFormFillEnvironment(document.form);
  close_shown_copy(api_, document);
  api_.FPDF_CloseDocument(document.document);
  document.document = fresh.document;
  document.form = fresh.form;
  document.form_info = std::move(fresh.form_info);
  document.pages_read = 0;
  // What the old document held is free now, but scattered between what stays in this thread's
  // heap, where the allocator keeps it: handed back, a long read holds no more than its last
  // stretch of pages.
  ::malloc_trim(0);
  return {};
}

void Engine::page_read(DocumentHandle handle, OpenDocument& document) {
  if (++document.pages_read < kPagesReadBeforeRenewal) return;
  // A renewal that fails keeps the document as it was, which is still right, only larger.
  static_cast<void>(renew(handle, document));
  document.pages_read = 0;
}

std::optional<pdfium::FPDF_DOCUMENT> load_again(const pdfium::Api& api, const OpenDocument& document) {
  if (document.file) return api.FPDF_LoadCustomDocument(&document.file->access, nullptr);
  if (document.memory) return api.FPDF_LoadMemDocument64(document.memory->data(), document.memory->size(), nullptr);
  return std::nullopt;
}

void Engine::on_fresh_open(OpenDocument& document, const std::function<void(const OpenDocument&)>& work) {
  const std::optional<pdfium::FPDF_DOCUMENT> again = load_again(api_, document);
  if (!again || !*again) {
    work(document);
    return;
  }
  // Closed however work ends: the fresh document reads through the source the first one owns.
  struct Fresh {
    Engine& engine;
    OpenDocument open;
    ~Fresh() { engine.close(open); }
  } fresh{*this, {}};
  fresh.open.document = *again;
  fresh.open.gate = document.gate;
  attach_form(fresh.open);
  work(fresh.open);
}

void Engine::close_all() {
  cache_.clear();
  pages_.clear();
  auto documents = documents_.lock();
  for (auto& [handle, document] : *documents) close(document);
  documents->clear();
}

void Engine::gate_pages(DocumentHandle handle, std::shared_ptr<const PageGate> gate) {
  static_cast<void>(with_document(handle, [&](OpenDocument& document) -> EngineResult<void> {
    document.gate = std::move(gate);
    return {};
  }));
}

std::optional<std::string> page_refusal(const OpenDocument& document, std::uint32_t index) {
  return document.gate ? document.gate->refusal(index) : std::nullopt;
}

EngineResult<std::uint32_t> Engine::page_count(DocumentHandle handle) {
  return with_document(handle, [&](OpenDocument& document) -> EngineResult<std::uint32_t> {
    int count = api_.FPDF_GetPageCount(document.document);
    return count > 0 ? static_cast<std::uint32_t>(count) : 0u;
  });
}

EngineResult<std::vector<PageSize>> Engine::page_sizes(DocumentHandle handle) {
  // Pdfium measures a page from its dictionary without parsing its content, which is what
  // loading each page costs (about half a second for 2,000 pages); it ends the list at the
  // same pages that loading does (checked against every corpus file).
  return with_document(handle, [&](OpenDocument& document) -> EngineResult<std::vector<PageSize>> {
    std::vector<PageSize> sizes;
    int count = api_.FPDF_GetPageCount(document.document);
    for (int i = 0; i < count; ++i) {
      pdfium::FS_SIZEF size{};
      if (!api_.FPDF_GetPageSizeByIndexF(document.document, i, &size)) break;
      sizes.push_back({size.width, size.height});
    }
    return sizes;
  });
}

EngineResult<std::vector<PageSize>> Engine::page_sizes_by_loading(DocumentHandle handle) {
  return with_document(handle, [&](OpenDocument& document) -> EngineResult<std::vector<PageSize>> {
    std::vector<PageSize> sizes;
    int count = api_.FPDF_GetPageCount(document.document);
    for (int i = 0; i < count; ++i) {
      if (page_refusal(document, static_cast<std::uint32_t>(i))) {
        pdfium::FS_SIZEF size{};
        if (!api_.FPDF_GetPageSizeByIndexF(document.document, i, &size)) break;
        sizes.push_back({size.width, size.height});
        continue;
      }
      pdfium::FPDF_PAGE page = api_.FPDF_LoadPage(document.document, i);
      if (!page) break;
      sizes.push_back({api_.FPDF_GetPageWidthF(page), api_.FPDF_GetPageHeightF(page)});
      api_.FPDF_ClosePage(page);
    }
    return sizes;
  });
}

EngineResult<std::vector<std::uint8_t>> Engine::save_to_bytes(DocumentHandle handle) {
  return with_document(handle, [&](OpenDocument& document) -> EngineResult<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> out;
    ByteSink sink{{1, &write_block}, &out};
    if (!api_.FPDF_SaveAsCopy(document.document, &sink.base, 0))
      return std::unexpected(EngineError::save_failed("Pdfium could not write the document"));
    return out;
  });
}

EngineResult<PageRef> load_page(const pdfium::Api& api, const OpenDocument& document, std::uint32_t index) {
  int count = api.FPDF_GetPageCount(document.document);
  std::uint32_t page_count = count > 0 ? static_cast<std::uint32_t>(count) : 0u;
  if (index >= page_count) return std::unexpected(EngineError::page_out_of_range(index, page_count));
  if (std::optional<std::string> refused = page_refusal(document, index))
    return std::unexpected(EngineError::render_failed(std::move(*refused)));
  pdfium::FPDF_PAGE page = api.FPDF_LoadPage(document.document, static_cast<int>(index));
  if (!page) return std::unexpected(EngineError::page_out_of_range(index, page_count));
  return PageRef(api, page);
}

EngineResult<TextPageRef> load_text_page(const pdfium::Api& api, const PageRef& page) {
  return load_text_page(api, page.get());
}

EngineResult<TextPageRef> load_text_page(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  pdfium::FPDF_TEXTPAGE text = api.FPDFText_LoadPage(page);
  if (!text) return std::unexpected(EngineError::render_failed("Pdfium could not read the page's text"));
  return TextPageRef(api, text);
}

}  // namespace vellum::engine
