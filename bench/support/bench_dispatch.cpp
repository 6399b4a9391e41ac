/*
 * Answers a command in process by blocking: call() hands the handler a callback that fills a
 * promise, then waits on its future, while a command the handler refuses gets a failed answer
 * whose text is a JSON string.
 */
#include "bench_dispatch.hpp"

#include <future>
#include <utility>

#include "bench_support.hpp"

namespace vellum::bench {

Dispatcher::Dispatcher()
    : engine_(std::make_shared<engine::EngineHandle>(shared_engine())),
      state_(std::make_shared<session::SessionState>(engine_)),
      commands_(commands::make_command_handler({state_, windows_, background_})) {}

commands::Answer Dispatcher::call(const std::string& command, const nlohmann::json& args) {
  std::promise<commands::Answer> answered;
  auto answer = answered.get_future();
  commands::Call call;
  call.command = command;
  call.args_json = args.dump();
  if (!commands_->handle(std::move(call), [&](commands::Answer a) { answered.set_value(std::move(a)); })) {
    return {false, "\"unknown command\""};
  }
  return answer.get();
}

}  // namespace vellum::bench
