#pragma once
// One line of vellumcraft-dispatch: the call it carries handed to the command handler, and the
// one line answered for it. Shared by the driver and the dispatcher-line fuzz harness.

#include <functional>
#include <string>

#include "vellum/commands/handler.hpp"

namespace vellum::driver {

// Receives the messages commands send on channels during a call, already as event lines
// ({"event": MESSAGE}), before the call's own answer.
using EventSink = std::function<void(const std::string& line)>;

// The answer line of one input line: {"ok": REPLY} or {"err": ERROR}. Any line gets exactly one:
// text that is not a call, nests deeper than the records' limit or holds a number beyond a
// double is answered with an error, and nothing a call does escapes as an exception. Waits
// for a background command's answer.
//
// A call that carries an "id" (any JSON value) has it in its answer and event lines
// ({"id": ID, "ok": REPLY}, {"id": ID, "event": MESSAGE}). Given answers, such a call is not
// waited for: its answer line goes to answers when the command gives it, and the empty text is
// returned, so the next line (a cancel) can be served while it works.
std::string serve_line(commands::CommandHandler& handler, const std::string& line, const EventSink& events,
                       const EventSink& answers = {});

}  // namespace vellum::driver
