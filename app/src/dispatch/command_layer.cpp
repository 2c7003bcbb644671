/*
 * Takes calls by name and runs them on the command pool. dispatch() hands a call to
 * dispatch_command, which looks up its row and posts a task that runs the command, and answers
 * itself only when no row matches. The reply goes out through the call's respond, from a pool
 * thread for a known command and from the caller's thread for an unknown one.
 */
#include "dispatch/command_layer.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "dispatch/command_table.hpp"
#include "foundation/log.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

// The upper limit is raised to the kept count when it is set lower: 300 kept with a limit of 256
// gives 300.
CommandLayer::CommandLayer(CommandLayerConfig config)
    : state_(std::move(config.state)),
      context_({.keychain = std::move(config.keychain),
                .installer = std::move(config.installer),
                .version = std::move(config.version),
                .blocking_threads = config.blocking_threads}),
      commands_(
          std::make_unique<ThreadPool>(PoolSize{.kept = config.command_threads,
                                                .most = std::max(config.command_threads, config.command_threads_most)},
                                       "command")) {}

// The command pool goes first; the blocking pool (in the context) after it.
CommandLayer::~CommandLayer() {
  // Cancel before the reset, so running commands are told to stop before the pool waits for them.
  closing_.cancel();
  commands_.reset();
}

void CommandLayer::dispatch(CommandCall call) {
  if (dispatch_command(*this, call)) return;
  auto respond = std::move(call.respond);
  // Built while the call still has its name; the next line clears it.
  const std::string text = fmt::format("Command {} not found", call.name);
  call = CommandCall{};  // released before the answer, as a handled call would be
  if (respond) respond(refuse_text(text));
}

bool dispatch_command(CommandLayer& layer, CommandCall& call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
  // Moved only after the lookup succeeded, since dispatch() still needs the name and respond of an
  // unknown call.
  auto owned = std::make_shared<CommandCall>(std::move(call));
  layer.commands_->post([&layer, row, owned, cancel = layer.closing_.child()] {
    CommandReply reply;
    try {
      // Lives inside the try block, so the task is destroyed before the reply is sent.
      CommandTask task(layer.context(), layer.state(), *owned, cancel);
      reply = row->run(*row, task);
    } catch (const std::exception& e) {
      log_for(LogTarget::Commands)->error("command {} failed: {}", row->name, e.what());
      // The caller learns only the command's name; the exception's text stays in the log.
      reply = refuse_text(fmt::format("Command {} failed unexpectedly", row->name));
    }
    auto respond = std::move(owned->respond);
    if (auto* raw = std::get_if<RawBody>(&owned->body)) secure_zero(raw->bytes.data(), raw->bytes.size());
    if (respond) respond(std::move(reply));
  });
  return true;
}

}  // namespace zevrol::app
