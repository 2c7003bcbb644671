#pragma once
// The one object through which the command layer reaches terminal sessions:
// the registry of open terminals by the id the page chose, and the live
// SSH connections by host. Every operation is synchronous, takes the
// registry's mutex at most once and returns at once; none waits for the
// network, so commands may call them from any thread.
//
// The command layer's calls (all thread-safe):
//   open_terminal(id, target, size, first command, sink, prompter)  terminal_open
//   find_terminal(id) -> the handle, or NotFound {"terminal", id}, then on it:
//     write_input(handle, bytes) -> bool                            terminal_write
//     resize_terminal(handle, size)                                 terminal_resize
//     ack_output(handle, bytes)                                     terminal_ack
//     retry_terminal(handle)                                        terminal_retry
//     stop_waiting(handle)                                          terminal_stop_waiting
//   close_terminal(id) (an unknown id is fine)                      terminal_close
//   close_all_terminals()                                           terminal_close_all

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/keyed_hash.hpp"
#include "error/result.hpp"
#include "runtime/clock.hpp"
#include "runtime/run_time.hpp"
#include "ssh/route/route.hpp"
#include "ssh/terminal/terminal_context.hpp"
#include "ssh/terminal/terminal_handle.hpp"
#include "ssh/terminal/terminal_sink.hpp"

namespace zevrol {

class Core;
class ConnectionRegistry;
class Prompter;

class SshManager {
 public:
  // `run_session` is one session attempt (the real one connects over SSH);
  // `clock` times the reconnect waits. The run time must outlive the manager.
  SshManager(std::shared_ptr<Core> core, RunTime& run_time, SessionRunner run_session,
             std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>());
  // Closes every terminal.
  ~SshManager();
  SshManager(const SshManager&) = delete;
  SshManager& operator=(const SshManager&) = delete;

  // Registers the terminal and starts its supervisor, which reports
  // "connecting" first. An id that is open already names the new terminal
  // afterwards; the old one is closed. An id closed before its open came
  // (the page's close overtook its open) is dropped: nothing starts, nothing
  // is sent, and false comes back. Cannot fail.
  bool open_terminal(std::string id, Target target, TerminalSize size, std::optional<std::string> first_command,
                     std::shared_ptr<TerminalSink> sink, std::shared_ptr<Prompter> prompter);
  Result<std::shared_ptr<TerminalHandle>> find_terminal(std::string_view id) const;
  // Ends the terminal's tasks; it sends nothing more. An unknown id is no
  // error: it is remembered (the last kClosedEarlyKept of them), so that its
  // open, should it come later, is dropped.
  void close_terminal(std::string_view id);
  void close_all_terminals();

  const std::shared_ptr<Core>& core() const { return core_; }
  const std::shared_ptr<ConnectionRegistry>& connections() const { return connections_; }

 private:
  using Map = std::unordered_map<std::string, std::shared_ptr<TerminalHandle>, KeyedStringHash>;
  // The page's ids are fresh for every terminal; a close of an unknown id is
  // either late (its terminal ended already) or early, and only a few of
  // either can be in flight at once.
  static constexpr std::size_t kClosedEarlyKept = 256;

  std::shared_ptr<Core> core_;
  std::shared_ptr<ConnectionRegistry> connections_;
  RunTime& run_time_;
  SessionRunner run_session_;
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  Map terminals_;                         // under mutex_
  std::deque<std::string> closed_early_;  // under mutex_, oldest first
};

}  // namespace zevrol
