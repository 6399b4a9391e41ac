// The dispatcher: finds the command by its exact name, binds its arguments, runs its body and
// answers the call exactly once. No exception leaves a command: a broken invariant met inside
// one rejects that call only.

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "table.hpp"
#include "vellum/util/fatal.hpp"

namespace vellum::commands {

namespace {

nlohmann::json parse_arguments(const std::string& text) {
  if (text.empty()) return nlohmann::json::object();
  // Text that is not JSON leaves a discarded value: no object, so no argument binds.
  return nlohmann::json::parse(text, nullptr, false);
}

Answer run_guarded(const CommandEntry& entry, const Call& call, AppContext& context) {
  if (entry.takes_state && !context.state) return reject_text(records::state_not_managed_text(entry.name, "state"));
  // Whoever made the call, arguments nested too deep for the parsed values are refused unparsed.
  if (auto problem = records::arguments_text_problem(entry.name, call.args_json)) return reject_text(*problem);
  try {
    const nlohmann::json args = parse_arguments(call.args_json);
    const Invocation invocation{entry.name, entry.argument_keys(), args, call, context};
    return entry.run(invocation);
  } catch (const util::FatalInternalError& error) {
    return reject_text(error.what());
  } catch (const std::exception& error) {
    return reject_text(std::string("internal error: ") + error.what());
  }
}

class Dispatcher final : public CommandHandler {
 public:
  Dispatcher(AppContext context, std::span<const CommandEntry> table) : context_(std::move(context)), table_(table) {}

  bool handle(Call call, Responder respond) override {
    const CommandEntry* entry = find_command(table_, call.command);
    if (entry == nullptr) return false;
    if (entry->runs == Runs::Background) {
      // Taken at once; binding and the body run in the task, which answers when it ends.
      auto task_call = std::make_shared<Call>(std::move(call));
      context_.background.run([entry, task_call, context = context_, respond = std::move(respond)]() mutable {
        respond(run_guarded(*entry, *task_call, context));
      });
      return true;
    }
    respond(run_guarded(*entry, call, context_));
    return true;
  }

  bool needs_main_loop(const std::string& command) const override {
    const CommandEntry* entry = find_command(table_, command);
    return entry != nullptr && entry->runs == Runs::MainLoop;
  }

 private:
  AppContext context_;
  std::span<const CommandEntry> table_;
};

}  // namespace

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  auto found = std::lower_bound(table.begin(), table.end(), name,
                                [](const CommandEntry& entry, std::string_view key) { return entry.name < key; });
  return found != table.end() && found->name == name ? &*found : nullptr;
}

std::unique_ptr<CommandHandler> make_dispatcher(AppContext context, std::span<const CommandEntry> table) {
  return std::make_unique<Dispatcher>(std::move(context), table);
}

}  // namespace vellum::commands
