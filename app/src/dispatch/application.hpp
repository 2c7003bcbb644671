#pragma once
// The whole back end of the program behind the window: the run time, the
// application state over the database, the session manager, the auto-lock
// ticker and the command layer. The window builds it once its event emitter
// exists and hands it every call:
//
//   std::shared_ptr<CommandHost> host = make_command_host(emitter);
//   host->dispatch(std::move(call));

#include <filesystem>
#include <memory>
#include <optional>

#include "dispatch/command_layer.hpp"
#include "error/result.hpp"
#include "runtime/clock.hpp"
#include "runtime/run_time.hpp"
#include "ssh/terminal/terminal_context.hpp"

namespace zevrol::app {

struct ApplicationConfig {
  std::shared_ptr<EventEmitter> emitter;
  // Absent: database_path() ($ZEVROL_DB, else the user's data folder).
  std::optional<Result<std::filesystem::path>> database_path;
  KdfParams kdf = kDefaultKdfParams;
  std::shared_ptr<Keychain> keychain;
  KeyInstaller installer;
  // One session attempt; absent: the real SSH session.
  SessionRunner run_session;
  // The clock of the reconnect waits and the auto-lock; absent: the steady clock.
  std::shared_ptr<Clock> clock;
};

class Application {
 public:
  explicit Application(ApplicationConfig config);
  // Stops the ticker, closes every terminal, lets running commands answer.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  CommandLayer& commands() { return *layer_; }
  AppState& state() { return *state_; }
  RunTime& run_time() { return *run_time_; }

 private:
  std::unique_ptr<RunTime> run_time_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<CommandLayer> layer_;
  CancelToken ticker_stop_;
};

// The program's command host: an Application over the real database; the
// returned host keeps it alive.
std::shared_ptr<CommandHost> make_command_host(std::shared_ptr<EventEmitter> emitter);

}  // namespace zevrol::app
