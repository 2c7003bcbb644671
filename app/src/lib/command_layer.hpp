#pragma once
// The command layer as the window builds it: the application state, the
// command pool every call runs on, the pool that makes key pairs, the
// keychain and the key installer.
//
//   auto state = new_app_state({.database_path = database_path(), .emitter = emitter, ...});
//   CommandLayer layer({.state = state});
//   layer.dispatch(std::move(call));   // CommandHost: answers through call.respond

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "keychain/keychain.hpp"
#include "lib/command_call.hpp"
#include "lib/thread_pool.hpp"
#include "state/app_state.hpp"

namespace zevrol::app {

// Puts a stored key's public line into a stored host's authorized_keys:
// true when it was added, false when it was there already.
using KeyInstallOutcome = std::variant<bool, CommandError>;
using KeyInstaller = std::function<KeyInstallOutcome(const Services& services,
                                                     const std::shared_ptr<PendingPrompts>& prompts,
                                                     std::string_view key_id, std::string_view host_id)>;

struct CommandLayerConfig {
  std::shared_ptr<AppState> state;
  // NoKeychain when absent.
  std::shared_ptr<Keychain> keychain;
  // Absent: keys_install answers that copying keys is not available.
  KeyInstaller installer;
  std::string version = "0.1.0";
  std::size_t command_threads = 8;
  std::size_t blocking_threads = 2;
};

class CommandLayer final : public CommandHost {
 public:
  explicit CommandLayer(CommandLayerConfig config);
  // Lets the calls already started finish and answer.
  ~CommandLayer() override;

  // Unknown names are answered with the JSON string "Command {} not found".
  void dispatch(CommandCall call) override;

  AppState& state() { return *state_; }
  Keychain& keychain() { return *keychain_; }
  const KeyInstaller& installer() const { return installer_; }
  const std::string& version() const { return version_; }

  // Runs `work` on the blocking pool and waits for its result (a command
  // task may block; the run time's threads never do this).
  template <class Work>
  auto run_blocking(Work work) -> decltype(work()) {
    using R = decltype(work());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    std::future<R> result = task->get_future();
    blocking_->post([task] { (*task)(); });
    return result.get();
  }

 private:
  friend bool dispatch_command(CommandLayer& layer, CommandCall& call);

  std::shared_ptr<AppState> state_;
  std::shared_ptr<Keychain> keychain_;
  KeyInstaller installer_;
  std::string version_;
  // Declared last: joined first, while everything a task uses still exists.
  std::unique_ptr<ThreadPool> blocking_;
  std::unique_ptr<ThreadPool> commands_;
};

// Starts the call's command on the command pool and returns true at once;
// false (the call left untouched) when no command has that name.
bool dispatch_command(CommandLayer& layer, CommandCall& call);

}  // namespace zevrol::app
