// The one place that knows every part of the back end: it starts the render thread, creates the
// session and hands the shell the command dispatcher, the tile source and the close hooks.

#include "compose.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "vellum/commands/app_context.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"

namespace vellum::app {
namespace {

// The application's identifier, which names its per-user data folder.
constexpr std::string_view kAppIdentifier = "com.vellumcraft.desktop";

// Renders tiles off the main loop. The render thread serves one request at a time anyway, so one
// worker that queues tile requests in arrival order is enough, and the window never waits.
class EngineTileSource final : public shell::TileSource {
 public:
  explicit EngineTileSource(engine::EngineHandle engine) : engine_(std::move(engine)) {
    worker_ = std::thread([this] { serve(); });
  }

  ~EngineTileSource() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }

  void render(const shell::TileRequest& request, shell::TileDone done) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({request, std::move(done)});
    }
    wake_.notify_one();
  }

 private:
  struct Job {
    shell::TileRequest request;
    shell::TileDone done;
  };

  void serve() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job.done(render_now(job.request));
    }
  }

  shell::TileAnswer render_now(const shell::TileRequest& request) const {
    try {
      auto page = engine_.request_render_cached(request.handle, request.page_index, request.width_px);
      if (!page) return shell::TileFailure{404, page.error().message()};
      // The cached bitmap is shared, never copied: the tile holds it through an aliasing pointer.
      std::shared_ptr<const std::vector<std::uint8_t>> pixels(*page, &(*page)->pixels);
      return shell::TileBitmap{(*page)->width, (*page)->height, std::move(pixels)};
    } catch (const std::exception& error) {
      return shell::TileFailure{500, error.what()};
    }
  }

  engine::EngineHandle engine_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

std::expected<shell::Backend, std::string> compose_backend(shell::ShellServices services) {
  auto engine = engine::spawn_engine_thread(services.pdfium_folder);
  if (!engine) return std::unexpected(engine.error().message());

  auto state = std::make_shared<session::SessionState>(std::make_shared<engine::EngineHandle>(*engine));

  shell::Backend backend;
  auto flows = std::make_shared<commands::FlowRunControl>();
  commands::AppContext context{state, services.windows, services.background};
  context.flows = flows;
  auto page_images = context.page_images;
  context.data_folder = commands::user_data_folder(kAppIdentifier);
  backend.commands = commands::make_command_handler(std::move(context));
  backend.tiles = std::make_shared<EngineTileSource>(*engine);
  backend.has_dirty_documents = [state] { return session::session_has_dirty_documents(*state); };
  // Quit and restart: a flow run finishes its current file, and an image export its current
  // page, and they stop before the documents go.
  backend.close_all_documents = [state, flows, page_images] {
    flows->stop_and_wait();
    page_images->stop_and_wait();
    session::session_close_all(*state);
  };
  return backend;
}

}  // namespace vellum::app
