#pragma once
// EngineRequest: one message to the render thread per operation, each but ReleaseDocument with
// its own reply promise used for exactly one value; and the request channel, a first-in
// first-out queue with many senders and one receiver.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vellum/engine/engine.hpp"

namespace vellum::engine {

class Engine;

template <typename T>
using Reply = std::promise<EngineResult<T>>;

struct OpenPathRequest {
  std::filesystem::path path;
  Reply<DocumentHandle> reply;
};
struct ReleaseDocumentRequest {
  DocumentHandle handle = 0;
};
struct PageCountRequest {
  DocumentHandle handle = 0;
  Reply<std::uint32_t> reply;
};
struct RenderCachedRequest {
  DocumentHandle handle = 0;
  std::uint32_t page = 0;
  std::uint32_t width = 0;
  Reply<SharedPage> reply;
};
struct RenderPageRequest {
  DocumentHandle handle = 0;
  std::uint32_t page = 0;
  std::uint32_t width = 0;
  Reply<RenderedPage> reply;
};
struct CharBoxesRequest {
  DocumentHandle handle = 0;
  std::uint32_t page = 0;
  Reply<std::vector<CharBox>> reply;
};
struct PageCharsRequest {
  DocumentHandle handle = 0;
  std::uint32_t page = 0;
  Reply<std::vector<char32_t>> reply;
};
struct PageSizesRequest {
  DocumentHandle handle = 0;
  Reply<std::vector<PageSize>> reply;
};
struct PageLayoutRequest {
  DocumentHandle handle = 0;
  std::uint32_t page = 0;
  Reply<PageLayout> reply;
};
struct SearchTextRequest {
  DocumentHandle handle = 0;
  std::string query;
  bool match_case = false;
  bool whole_word = false;
  std::size_t limit = 0;
  Reply<std::vector<SearchHit>> reply;
};
struct ListFormFieldsRequest {
  DocumentHandle handle = 0;
  Reply<std::vector<FormFieldInfo>> reply;
};
struct FillFormFieldsRequest {
  DocumentHandle handle = 0;
  std::map<std::string, std::string> values;
  Reply<void> reply;
};
struct OpenBytesRequest {
  std::vector<std::uint8_t> bytes;
  Reply<DocumentHandle> reply;
};
struct OpenBytesWithPasswordRequest {
  std::vector<std::uint8_t> bytes;
  std::string password;
  Reply<DocumentHandle> reply;
};
struct SaveToBytesRequest {
  DocumentHandle handle = 0;
  Reply<std::vector<std::uint8_t>> reply;
};

namespace detail {
class RequestChannel;
}

// Test builds only: runs a body on the render thread with the engine and the channel.
struct TestHookRequest {
  std::function<void(Engine&, detail::RequestChannel&)> body;
  Reply<void> reply;
};

using EngineRequest =
    std::variant<OpenPathRequest, ReleaseDocumentRequest, PageCountRequest, RenderCachedRequest, RenderPageRequest,
                 CharBoxesRequest, PageCharsRequest, PageSizesRequest, PageLayoutRequest, SearchTextRequest,
                 ListFormFieldsRequest, FillFormFieldsRequest, OpenBytesRequest, OpenBytesWithPasswordRequest,
                 SaveToBytesRequest, TestHookRequest>;

namespace detail {

class RequestChannel {
 public:
  // False when the receiving end is gone; the request then stays with the caller.
  bool send(EngineRequest& request);
  // The next request; nothing when every sender is gone and the queue is empty.
  std::optional<EngineRequest> receive();
  void add_sender();
  void drop_sender();
  // The receiver is gone: every queued request is dropped unanswered, later sends fail.
  void close_receiver();
  // Test support: waits until at least count requests are queued.
  bool wait_until_queued(std::size_t count, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<EngineRequest> queue_;
  std::size_t senders_ = 0;
  bool receiver_gone_ = false;
};

// One sending end; EngineHandle copies share it, and the last one to go closes the channel.
class SenderToken {
 public:
  explicit SenderToken(std::shared_ptr<RequestChannel> channel) : channel_(std::move(channel)) {
    channel_->add_sender();
  }
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken() { channel_->drop_sender(); }
  RequestChannel& channel() const { return *channel_; }

 private:
  std::shared_ptr<RequestChannel> channel_;
};

}  // namespace detail

}  // namespace vellum::engine
