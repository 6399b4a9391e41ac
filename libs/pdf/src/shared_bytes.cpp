#include "vellum/pdf/shared_bytes.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vellum::pdf {

struct SharedBytes::Buffer {
  std::shared_ptr<const void> owner;  // keeps the bytes alive
  std::span<const std::uint8_t> bytes;
  const Bytes* whole = nullptr;  // the vector the bytes are, when they are one
  Bytes own;
  mutable std::once_flag copied;
  mutable Bytes copy;                             // a view's bytes, once asked for as a vector
  std::shared_ptr<const ReadAsideFn> read_aside;  // for a view of a file that can be read aside
  std::uint64_t file_offset = 0;                  // where the view's bytes stand in that file
};

namespace {
const Bytes kNoBytes;
}  // namespace

SharedBytes::SharedBytes(std::shared_ptr<const Bytes> bytes) {
  if (!bytes) return;
  auto buffer = std::make_shared<Buffer>();
  buffer->bytes = std::span<const std::uint8_t>(*bytes);
  buffer->whole = bytes.get();
  buffer->owner = std::move(bytes);
  buffer_ = std::move(buffer);
}

SharedBytes::SharedBytes(Bytes bytes) {
  auto buffer = std::make_shared<Buffer>();
  buffer->own = std::move(bytes);
  buffer->bytes = std::span<const std::uint8_t>(buffer->own);
  buffer->whole = &buffer->own;
  buffer_ = std::move(buffer);
}

SharedBytes SharedBytes::view(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes) {
  SharedBytes out;
  auto buffer = std::make_shared<Buffer>();
  buffer->owner = std::move(owner);
  buffer->bytes = bytes;
  out.buffer_ = std::move(buffer);
  return out;
}

SharedBytes SharedBytes::view(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
                              std::shared_ptr<const ReadAsideFn> read_aside, std::uint64_t file_offset) {
  SharedBytes out = view(std::move(owner), bytes);
  auto* buffer = const_cast<Buffer*>(out.buffer_.get());  // made just now, shared with nobody yet
  buffer->read_aside = std::move(read_aside);
  buffer->file_offset = file_offset;
  return out;
}

void SharedBytes::copy_out(std::size_t from, std::span<std::uint8_t> into) const {
  if (into.empty()) return;
  if (buffer_->read_aside && (*buffer_->read_aside)(buffer_->file_offset + from, into)) return;
  std::memcpy(into.data(), span().data() + from, into.size());
}

std::span<const std::uint8_t> SharedBytes::span() const {
  return buffer_ ? buffer_->bytes : std::span<const std::uint8_t>();
}

bool SharedBytes::is_view() const { return buffer_ && !buffer_->whole; }

const Bytes& SharedBytes::operator*() const {
  if (!buffer_) return kNoBytes;
  if (buffer_->whole) return *buffer_->whole;
  const Buffer& buffer = *buffer_;
  std::call_once(buffer.copied, [&buffer] { buffer.copy.assign(buffer.bytes.begin(), buffer.bytes.end()); });
  return buffer.copy;
}

bool SharedBytes::content_equal(const SharedBytes& other) const {
  if (shares(other)) return true;
  const auto a = span();
  const auto b = other.span();
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// --- file revisions ----------------------------------------------------------------------------

namespace {

// A buffer that grows in place. Bytes below `used` never change once written, so each revision
// sharing the buffer keeps seeing its own bytes whatever is appended after them, and only the
// revision that ends where the buffer does may append in place.
struct GrowingBuffer {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  std::unique_ptr<std::uint8_t[]> own;  // the memory, unless room_owner holds it
  std::shared_ptr<void> room_owner;
  std::mutex mutex;
  std::size_t used = 0;  // guarded by mutex
};

// Room for a run of later updates, so most of them do not copy the file.
std::size_t capacity_for(std::size_t size) { return size + size / 8 + (std::size_t{64} << 10); }

struct Grown {
  std::shared_ptr<GrowingBuffer> buffer;
  std::span<const std::uint8_t> bytes;
};

Grown grow_from(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  auto buffer = std::make_shared<GrowingBuffer>();
  const std::size_t total = first.size() + second.size();
  buffer->capacity = capacity_for(total);
  buffer->own = std::make_unique_for_overwrite<std::uint8_t[]>(buffer->capacity);
  buffer->data = buffer->own.get();
  if (!first.empty()) std::memcpy(buffer->data, first.data(), first.size());
  if (!second.empty()) std::memcpy(buffer->data + first.size(), second.data(), second.size());
  buffer->used = total;
  return {buffer, std::span<const std::uint8_t>(buffer->data, total)};
}

}  // namespace

FileBytes::FileBytes(Bytes bytes) {
  auto held = std::make_shared<const Bytes>(std::move(bytes));
  bytes_ = std::span<const std::uint8_t>(*held);
  owner_ = std::move(held);
}

FileBytes FileBytes::copy_of(std::span<const std::uint8_t> bytes) {
  Grown grown = grow_from(bytes, {});
  FileBytes out(std::move(grown.buffer), grown.bytes);
  out.growable_ = true;
  return out;
}

namespace {

std::shared_ptr<const FileBytes::ReadAside> held(FileBytes::ReadAside read_aside) {
  if (!read_aside) return nullptr;
  return std::make_shared<const FileBytes::ReadAside>(std::move(read_aside));
}

}  // namespace

FileBytes::FileBytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes, ReadAside read_aside)
    : owner_(std::move(owner)), bytes_(bytes), read_aside_(held(std::move(read_aside))) {}

const FileBytes::ReadAside& FileBytes::read_aside() const {
  static const ReadAside kNone;
  return read_aside_ ? *read_aside_ : kNone;
}

FileBytes FileBytes::with_room(std::shared_ptr<void> owner, std::uint8_t* data, std::size_t size, std::size_t capacity,
                               ReadAside read_aside) {
  auto buffer = std::make_shared<GrowingBuffer>();
  buffer->data = data;
  buffer->capacity = capacity;
  buffer->room_owner = std::move(owner);
  buffer->used = size;
  FileBytes out(buffer, std::span<const std::uint8_t>(data, size), std::move(read_aside));
  out.growable_ = true;
  return out;
}

SharedBytes FileBytes::view(std::size_t offset, std::size_t length) const {
  if (!read_aside_) return SharedBytes::view(owner_, bytes_.subspan(offset, length));
  return SharedBytes::view(owner_, bytes_.subspan(offset, length), read_aside_, offset);
}

FileBytes FileBytes::appended(std::span<const std::uint8_t> more) const {
  if (more.empty()) return *this;
  if (growable_) {
    // The buffer is shared by revisions but only ever appended to, under its lock.
    auto* growing = const_cast<GrowingBuffer*>(static_cast<const GrowingBuffer*>(owner_.get()));
    std::lock_guard lock(growing->mutex);
    if (growing->data == bytes_.data() && growing->used == bytes_.size() &&
        more.size() <= growing->capacity - growing->used) {
      std::memcpy(growing->data + growing->used, more.data(), more.size());
      growing->used += more.size();
      FileBytes next = *this;
      // Reading aside still serves the bytes before the update, which are the file's.
      next.bytes_ = std::span<const std::uint8_t>(growing->data, growing->used);
      return next;
    }
  }
  Grown grown = grow_from(bytes_, more);
  FileBytes next(std::move(grown.buffer), grown.bytes);
  next.growable_ = true;
  return next;
}

bool operator==(const FileBytes& a, const FileBytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const FileBytes& a, const Bytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace vellum::pdf
