// Writes the page's declarations of the back end: every command of the table with its argument
// keys and types and its reply type, the typed call of a command, the records they carry, the
// kinds of the error a call is rejected with, and the flow step kinds' defaults, as TypeScript.
//   vellum_web_api FILE            writes FILE (left untouched when it already says the same)
//   vellum_web_api --check FILE    exits 1 when FILE differs from what it would write

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table.hpp"
#include "vellum/records/command_error.hpp"
#include "vellum/records/flows.hpp"
#include "vellum/records/typescript.hpp"

namespace {

using vellum::commands::CommandEntry;

constexpr std::string_view kHeader =
    "// The back end's commands and the records they carry, as the command table and the record\n"
    "// descriptions of app/ define them. Written by app/commands/tools/web_api.cpp; do not edit:\n"
    "// `cmake --build build/dev --target web_api` writes it anew, and the tests fail while it is stale.\n";

// The page's one way to call a command: its arguments and reply typed by the entries above.
constexpr std::string_view kCall =
    "/** How a call reaches the back end: the command's name and its named arguments; rejected with a\n"
    " * CommandError. */\n"
    "export type Invoke = <T>(cmd: string, args: Record<string, unknown>) => Promise<T>;\n"
    "\n"
    "/** A call of one command, its arguments and its reply as the command table declares them. */\n"
    "export type Call = <C extends CommandName>(cmd: C, args: CommandArgs[C]) => Promise<CommandReplies[C]>;\n"
    "\n"
    "/** The typed call of every command over one invoke. */\n"
    "export function typedCall(invoke: Invoke): Call {\n"
    "\treturn <C extends CommandName>(cmd: C, args: CommandArgs[C]) => invoke<CommandReplies[C]>(cmd, args);\n"
    "}\n";

std::optional<std::string> web_api_text(std::string& error) {
  vellum::records::TypeScriptDeclarations types;
  std::string names;
  std::string arguments;
  std::string replies;
  for (const CommandEntry& entry : vellum::commands::command_table()) {
    std::vector<vellum::records::ArgumentType> typed;
    for (std::size_t i = 0; i < entry.arity; ++i) typed.push_back({entry.keys[i], &entry.argument_types[i]()});
    const std::string name(entry.name);
    names += "\t'" + name + "',\n";
    arguments += "\t" + name + ": " + types.arguments(typed) + ";\n";
    replies += "\t" + name + ": " + types.reply(entry.reply_type()) + ";\n";
  }
  auto declarations = types.declarations();
  if (!declarations) {
    error = declarations.error();
    return std::nullopt;
  }
  if (!names.empty()) names.erase(names.size() - 2, 1);  // no comma after the last name
  std::string out(kHeader);
  out += "\n" + *declarations;
  out += "\n/** Every command of this build, sorted by name. */\nexport const COMMANDS = [\n" + names + "] as const;\n";
  out += "\nexport type CommandName = (typeof COMMANDS)[number];\n";
  out += "\n/** The named arguments of each command. */\nexport interface CommandArgs {\n" + arguments + "}\n";
  out += "\n/** The reply of each command. */\nexport interface CommandReplies {\n" + replies + "}\n";
  out += "\n" + std::string(kCall);
  out += "\n" + vellum::records::command_error_typescript();
  out += "\n" + vellum::records::flow_step_constants_typescript();
  return out;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool check = !args.empty() && args[0] == "--check";
  if (args.size() != (check ? 2u : 1u)) {
    std::fputs("usage: vellum_web_api [--check] FILE\n", stderr);
    return 2;
  }
  const std::string path(args.back());
  std::string error;
  const std::optional<std::string> text = web_api_text(error);
  if (!text) {
    std::fputs(("vellum_web_api: " + error + "\n").c_str(), stderr);
    return 2;
  }
  const std::optional<std::string> current = read_file(path);
  if (check) {
    if (current == text) return 0;
    std::fputs((path + " is stale: it differs from the command table and the record descriptions.\n"
                       "Write it anew with `cmake --build <build folder> --target web_api` and commit it.\n")
                   .c_str(),
               stderr);
    return 1;
  }
  if (current == text) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *text;
  out.close();
  if (!out) {
    std::fputs(("vellum_web_api: cannot write " + path + "\n").c_str(), stderr);
    return 1;
  }
  return 0;
}
