#pragma once
// Everything one terminal's tasks share, owned by its supervisor and lent to
// each session attempt, and the interface between the two: the supervisor
// decides when to try again; the attempt knows SSH.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "runtime/clock.hpp"
#include "runtime/run_time.hpp"
#include "ssh/route/route.hpp"
#include "ssh/terminal/terminal_handle.hpp"
#include "ssh/terminal/terminal_sink.hpp"

namespace zevrol {

class Core;
class ConnectionRegistry;
class PasswordCache;
class Prompter;
class SessionLogWriter;  // the session log's sending end

// What terminal_open asked for; read by every attempt.
struct TerminalRequest {
  Target target;
  std::optional<std::string> first_command;
  TerminalSize size;
};

// The remote shell ended: the last exit status and signal name it reported.
struct SessionEnded {
  std::optional<std::uint32_t> exit_status;
  std::optional<std::string> signal;
};
// The connection (or the channel with it) went away without an exit.
struct SessionLost {
  std::string reason;  // lower case, ends with a full stop: "the server closed it."
};
using SessionEnd = std::variant<SessionEnded, SessionLost>;
using SessionResult = Result<SessionEnd>;

struct TerminalContext {
  // Opened by the first attempt that reaches a recording host; kept across attempts.
  std::shared_ptr<SessionLogWriter> session_log;
  TerminalRequest request;
  std::shared_ptr<Core> core;
  std::shared_ptr<ConnectionRegistry> connections;
  // Drops everything once the terminal is closed.
  std::shared_ptr<TerminalSink> sink;
  std::shared_ptr<Prompter> prompter;
  std::shared_ptr<InputSlot> input;
  WatchReceiver<TerminalSize> size;
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<Permit> retry;
  std::shared_ptr<Permit> stop;
  CancelToken cancel;                        // a clone of the handle's
  std::shared_ptr<PasswordCache> passwords;  // this terminal's typed passwords

  // The run time the terminal's tasks run on, the strand they all share (an
  // attempt spawns its input pump there) and the clock of every delay.
  RunTime* run_time = nullptr;
  RunTime::Strand strand;
  std::shared_ptr<Clock> clock;
};

// One session attempt: connect, start the shell, run it until it ends. It
// runs inside the supervisor's coroutine, sets `connected` once its
// connection is up and recorded (never clears it), and ends with a
// SessionEnd, or with a CoreError before `connected` was set by it. The
// supervisor abandons it through per-operation cancellation when the
// terminal closes: it must then release everything it opened.
using SessionRunner = std::function<Task<SessionResult>(TerminalContext& context, bool& connected)>;

}  // namespace zevrol
