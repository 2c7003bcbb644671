/*
 * Looks a call up by name and runs it as one task on the command pool, whose thread also sends the
 * answer. An unknown name is answered at once on the caller's thread. A running command may wait
 * in run_blocking for the second pool, so the two pools are stopped in a fixed order.
 */
#include "lib/command_layer.hpp"

#include <exception>

#include <fmt/format.h>

#include "lib/command_table.hpp"
#include "lib/command_task.hpp"
#include "lib/log.hpp"

namespace zevrol::app {

CommandLayer::CommandLayer(CommandLayerConfig config)
    : state_(std::move(config.state)),
      keychain_(config.keychain ? std::move(config.keychain) : std::make_shared<NoKeychain>()),
      installer_(std::move(config.installer)),
      version_(std::move(config.version)),
      blocking_(std::make_unique<ThreadPool>(config.blocking_threads, "keygen")),
      commands_(std::make_unique<ThreadPool>(config.command_threads, "command")) {}

CommandLayer::~CommandLayer() {
  // A command still running may be waiting for the blocking pool, so that pool has to outlive this
  // one.
  commands_.reset();
  blocking_.reset();
}

void CommandLayer::dispatch(CommandCall call) {
  if (dispatch_command(*this, call)) return;
  auto respond = std::move(call.respond);
  const std::string text = fmt::format("Command {} not found", call.name);
  call = CommandCall{};  // released before the answer, as a handled call would be
  if (respond) respond(refuse_text(text));
}

bool dispatch_command(CommandLayer& layer, CommandCall& call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
  auto owned = std::make_shared<CommandCall>(std::move(call));
  layer.commands_->post([&layer, row, owned] {
    CommandReply reply;
    // An exception becomes a refusal here, so the page still gets an answer to its call.
    try {
      CommandTask task(layer, layer.state(), *owned);
      reply = row->run(*row, task);
    } catch (const std::exception& e) {
      log_for(LogTarget::Commands)->error("command {} failed: {}", row->name, e.what());
      reply = refuse_text(fmt::format("Command {} failed unexpectedly", row->name));
    }
    auto respond = std::move(owned->respond);
    // A raw body is zeroed before the answer goes out, after a failed command too.
    if (auto* raw = std::get_if<RawBody>(&owned->body)) secure_zero(raw->bytes.data(), raw->bytes.size());
    if (respond) respond(std::move(reply));
  });
  return true;
}

}  // namespace zevrol::app
