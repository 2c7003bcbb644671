/*
 * Builds the back end from its configuration and takes it down again in a fixed order. The run
 * time and the clock come first, since the state's manager factory and the ticker use them; the
 * command layer is put over the state, and the ticker starts last. Teardown begins with the ticker
 * and ends with the run time.
 */
#include "dispatch/application.hpp"

#include "commands/keys/key_installer.hpp"
#include "keychain/system_keychain.hpp"
#include "ssh/manager/ssh_manager.hpp"
#include "ssh/terminal/session.hpp"
#include "state/auto_lock_ticker.hpp"

namespace zevrol::app {

Application::Application(ApplicationConfig config)
    : run_time_(std::make_unique<RunTime>()),
      clock_(config.clock ? std::move(config.clock) : std::make_shared<SteadyClock>()) {
  SessionRunner runner = config.run_session ? std::move(config.run_session) : SessionRunner(run_session);
  AppStateConfig state;
  state.database_path = config.database_path ? std::move(*config.database_path) : database_path();
  state.emitter = std::move(config.emitter);
  state.kdf = config.kdf;
  // Captures this and reads *run_time_ when a manager is made, so the Application must still exist
  // then.
  state.make_manager = [this, runner](std::shared_ptr<Core> core) {
    return std::make_shared<SshManager>(std::move(core), *run_time_, runner, clock_);
  };
  state.now = [clock = clock_] { return clock->now(); };
  state_ = new_app_state(std::move(state));

  CommandLayerConfig layer;
  layer.state = state_;
  layer.keychain = std::move(config.keychain);
  layer.installer = std::move(config.installer);
  layer_ = std::make_unique<CommandLayer>(std::move(layer));

  run_time_->spawn(auto_lock_ticker(state_, *run_time_, clock_, ticker_stop_));
}

Application::~Application() {
  ticker_stop_.cancel();
  layer_.reset();  // every running command answers first
  // With the command layer gone, no command can open another terminal behind this call.
  if (const Services* services = state_->services(); services && services->manager) {
    services->manager->close_all_terminals();
  }
  state_.reset();
  // Last, because the managers were handed a reference to it.
  run_time_.reset();
}

std::shared_ptr<CommandHost> make_command_host(std::shared_ptr<EventEmitter> emitter) {
  ApplicationConfig config;
  config.emitter = std::move(emitter);
  config.keychain = std::make_shared<SystemKeychain>();
  config.installer = make_key_installer();
  auto app = std::make_shared<Application>(std::move(config));
  // An aliasing pointer: it points at the command layer but shares ownership of app, so dropping
  // the last host destroys the whole Application.
  return std::shared_ptr<CommandHost>(app, &app->commands());
}

}  // namespace zevrol::app
