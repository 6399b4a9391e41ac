#pragma once
// Immutable bytes shared by every copy: stream data (SharedBytes) and the bytes of a file
// revision (FileBytes).
//
// Ownership: copies share one buffer and nothing is ever written through either type. A
// SharedBytes either holds its bytes or is a view into bytes another owner keeps alive (the
// bytes of the file a stream was read from), so unchanged streams cost no copy and two streams
// holding the same buffer compare equal without comparing bytes. A FileBytes is one revision of a
// file; a revision made by appending an update shares the bytes before it where it can, so an
// update costs what it appends, not the whole file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vellum::pdf {

using Bytes = std::vector<std::uint8_t>;

// Takes data piece by piece; answering false stops whoever hands it on.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Copies count bytes from a file's offset into `into` without going through the memory the
// file's bytes are held in (a read of the file they are a mapping of); false when it cannot.
using ReadAsideFn = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

class SharedBytes {
 public:
  // No bytes.
  SharedBytes() = default;
  // The bytes themselves, shared with the pointer's other holders (the former form of stream
  // data, kept so code that assigns a shared vector still compiles).
  SharedBytes(std::shared_ptr<const Bytes> bytes);  // NOLINT: implicit on purpose
  explicit SharedBytes(Bytes bytes);
  // A view of bytes that owner keeps alive as long as any copy of the view exists.
  static SharedBytes view(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
  // The same for bytes that stand at file_offset in a file read_aside can read.
  static SharedBytes view(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes,
                          std::shared_ptr<const ReadAsideFn> read_aside, std::uint64_t file_offset);

  std::span<const std::uint8_t> span() const;
  const std::uint8_t* data() const { return span().data(); }
  std::size_t size() const { return span().size(); }
  bool empty() const { return span().empty(); }
  bool is_view() const;
  // Copies into.size() of the bytes from `from` on into `into`: read aside from the file they are
  // a view of where that file can be read so (so copying them out does not make the mapping of
  // the file resident), else from memory. from + into.size() must not pass size().
  void copy_out(std::size_t from, std::span<std::uint8_t> into) const;

  // The bytes as a vector. A view copies its bytes out on first use (once for all its copies),
  // so code that can take a span should take span().
  const Bytes& operator*() const;
  const Bytes* operator->() const { return &**this; }
  const Bytes* get() const { return &**this; }

  // True for copies of one SharedBytes (or two empty ones): equal without looking at the bytes.
  bool shares(const SharedBytes& other) const { return buffer_ == other.buffer_; }
  // Identity, as the shared pointer this type replaces compared; content_equal compares bytes.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.shares(b); }
  bool content_equal(const SharedBytes& other) const;

 private:
  struct Buffer;
  std::shared_ptr<const Buffer> buffer_;
};

class FileBytes {
 public:
  // Copies count bytes from offset into `into` without going through the bytes' own memory (a
  // read of the file the bytes are a mapping of), so a pass over the whole file does not make
  // every page of the mapping resident. False when it cannot (past the file's end, for bytes
  // appended since).
  using ReadAside = ReadAsideFn;

  FileBytes() = default;
  // Takes the bytes (implicit, so a model can still be given a plain vector).
  FileBytes(Bytes bytes);  // NOLINT: implicit on purpose
  static FileBytes copy_of(std::span<const std::uint8_t> bytes);
  // Bytes another owner holds (a mapped file, for instance), alive as long as owner is, with
  // the way to read them aside when there is one.
  FileBytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes, ReadAside read_aside = {});

  // size bytes at data, with capacity bytes of room there in all, which owner keeps (a file
  // mapped with writable memory after it): later revisions append into the room without
  // copying the bytes before them.
  static FileBytes with_room(std::shared_ptr<void> owner, std::uint8_t* data, std::size_t size, std::size_t capacity,
                             ReadAside read_aside = {});

  // The way to read these bytes aside; empty for bytes held in memory of their own.
  const ReadAside& read_aside() const;

  std::span<const std::uint8_t> span() const { return bytes_; }
  operator std::span<const std::uint8_t>() const { return bytes_; }  // NOLINT: implicit on purpose
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  std::uint8_t back() const { return bytes_.back(); }

  // What keeps the bytes alive: views into them hold it.
  const std::shared_ptr<const void>& owner() const { return owner_; }
  // A view of part of these bytes for stream data (read aside when copied out, where these bytes
  // can be).
  SharedBytes view(std::size_t offset, std::size_t length) const;

  // These bytes followed by more, as a new revision; this one stays as it is. The buffer grows
  // in place when this revision ends where it does and there is room; otherwise the bytes are
  // copied into a new buffer with room for later updates.
  FileBytes appended(std::span<const std::uint8_t> more) const;

  Bytes to_bytes() const { return Bytes(bytes_.begin(), bytes_.end()); }

  friend bool operator==(const FileBytes& a, const FileBytes& b);
  friend bool operator==(const FileBytes& a, const Bytes& b);

 private:
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  std::shared_ptr<const ReadAside> read_aside_;  // none for bytes that cannot be read aside
  bool growable_ = false;                        // owner_ is a buffer this type grows in place
};

}  // namespace vellum::pdf
