#pragma once
// What a command may use of the layer that runs it, beside the application
// state: the keychain, the key installer, the program's version and the pool
// for work that blocks. The command layer (dispatch/command_layer.hpp) owns it.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/cancel_token.hpp"
#include "foundation/thread_pool.hpp"
#include "keychain/keychain.hpp"
#include "state/app_state.hpp"

namespace zevrol::app {

// Puts a stored key's public line into a stored host's authorized_keys:
// true when it was added, false when it was there already. The token is the
// call's own cancellation: its questions and waits end when it fires.
using KeyInstallOutcome = std::variant<bool, CommandError>;
using KeyInstaller =
    std::function<KeyInstallOutcome(const Services& services, const std::shared_ptr<PendingPrompts>& prompts,
                                    std::string_view key_id, std::string_view host_id, const CancelToken& cancel)>;

struct CommandContextConfig {
  // NoKeychain when absent.
  std::shared_ptr<Keychain> keychain;
  // Absent: keys_install answers that copying keys is not available.
  KeyInstaller installer;
  std::string version;
  std::size_t blocking_threads = 2;
};

class CommandContext {
 public:
  explicit CommandContext(CommandContextConfig config);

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
  std::shared_ptr<Keychain> keychain_;
  KeyInstaller installer_;
  std::string version_;
  // Declared last: joined first, while everything its work uses still exists.
  std::unique_ptr<ThreadPool> blocking_;
};

}  // namespace zevrol::app
