#pragma once
// The command layer as the window builds it: the application state, the
// command pool every call runs on, the pool that makes key pairs, the
// keychain and the key installer. The command pool grows: no call waits for
// a thread that another call holds (docs/decisions.md, "Concurrency rules").
//
//   auto state = new_app_state({.database_path = database_path(), .emitter = emitter, ...});
//   CommandLayer layer({.state = state});
//   layer.dispatch(std::move(call));   // CommandHost: answers through call.respond

#include <cstddef>
#include <memory>
#include <string>

#include "base/cancel_token.hpp"
#include "call/command_call.hpp"
#include "foundation/thread_pool.hpp"
#include "state/app_state.hpp"
#include "task/command_context.hpp"
#include "zevrol_version.hpp"

namespace zevrol::app {

struct CommandLayerConfig {
  std::shared_ptr<AppState> state;
  // NoKeychain when absent.
  std::shared_ptr<Keychain> keychain;
  // Absent: keys_install answers that copying keys is not available.
  KeyInstaller installer;
  std::string version{kZevrolVersion};
  // Kept running; more start while every one of them is busy, up to
  // `command_threads_most`.
  std::size_t command_threads = 8;
  std::size_t command_threads_most = 256;
  std::size_t blocking_threads = 2;
};

class CommandLayer final : public CommandHost {
 public:
  explicit CommandLayer(CommandLayerConfig config);
  // Cancels every call still running (its questions are withdrawn), then
  // lets each one finish and answer.
  ~CommandLayer() override;

  // Unknown names are answered with the JSON string "Command {} not found".
  void dispatch(CommandCall call) override;

  AppState& state() { return *state_; }
  CommandContext& context() { return context_; }

 private:
  friend bool dispatch_command(CommandLayer& layer, CommandCall& call);

  std::shared_ptr<AppState> state_;
  CommandContext context_;
  // Every call's own cancellation is a child of this one.
  CancelToken closing_;
  // Declared last: joined first, while everything a task uses still exists.
  std::unique_ptr<ThreadPool> commands_;
};

// Starts the call's command on the command pool and returns true at once;
// false (the call left untouched) when no command has that name.
bool dispatch_command(CommandLayer& layer, CommandCall& call);

}  // namespace zevrol::app
