#pragma once
// The one shared state of the application: the services (the Core and the
// session manager) or the error that kept them from being built, the
// pending prompts, the event emitter and the time of the last user activity.
// Also the two gates of the commands and the auto-lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "call/command_call.hpp"
#include "core/core.hpp"
#include "error/command_error.hpp"
#include "error/result.hpp"
#include "prompts/pending_prompts.hpp"

namespace zevrol {
class ConnectionRegistry;
class SshManager;
}  // namespace zevrol

namespace zevrol::app {

inline constexpr std::string_view kVaultEvent = "zevrol://vault";

using MonotonicTime = std::chrono::steady_clock::time_point;
using MonotonicNow = std::function<MonotonicTime()>;

struct Services {
  std::shared_ptr<Core> core;
  std::shared_ptr<SshManager> manager;
  // The manager's live connections by host (its own when there is no manager).
  std::shared_ptr<ConnectionRegistry> connections;
};

struct AppStateConfig {
  // database_path(), or the error met while finding it.
  Result<std::filesystem::path> database_path = errors::Invalid{"no database path was given"};
  std::shared_ptr<EventEmitter> emitter;
  KdfParams kdf = kDefaultKdfParams;
  // The session manager over the Core (absent: terminal commands answer
  // that terminals are not available).
  std::function<std::shared_ptr<SshManager>(std::shared_ptr<Core>)> make_manager;
  // The monotonic clock of the activity time; the steady clock unless a test
  // moves time by hand.
  MonotonicNow now;
};

// The services, or a copy of the kept start-up error.
class Gate {
 public:
  Gate(const Services& services) : v_(&services) {}   // NOLINT: implicit by design
  Gate(CommandError error) : v_(std::move(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  const Services& services() const { return *std::get<0>(v_); }
  CommandError& error() { return std::get<1>(v_); }

 private:
  std::variant<const Services*, CommandError> v_;
};
class AppState {
 public:
  explicit AppState(AppStateConfig config);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The services, or nothing while the start-up error holds. Never opens.
  const Services* services() const;
  // The services; while there are none, opens the store again (a lock held
  // by another process at start-up may be gone) and gives its error when
  // that fails too.
  Gate open_services() const;
  const std::shared_ptr<PendingPrompts>& prompts() const { return prompts_; }
  void emit(std::string_view event, std::string payload_json) const;

  MonotonicTime now() const { return now_(); }
  // Held while the vault is locked and announced, so that two locks at the
  // same moment send one event.
  std::mutex& announce_mutex() const { return announce_mutex_; }
  // Sets the last activity to now.
  void record_activity();
  // Whole seconds since the last activity (0 when the clock did not move on).
  std::uint64_t idle_seconds() const;

 private:
  // Builds the services once they can be; under services_mutex_.
  void try_services() const;
  // Announces every end of an unlocked spell once, whoever locked the vault
  // (a lock command, the auto-lock, or the vault itself on a stale key).
  void note_vault_flag(bool unlocked) const;

  mutable AppStateConfig config_;  // what a later open uses; under services_mutex_
  mutable std::mutex services_mutex_;
  mutable std::optional<Services> services_;  // never changes once set
  mutable CommandError startup_error_;        // under services_mutex_
  std::shared_ptr<PendingPrompts> prompts_;
  std::shared_ptr<EventEmitter> emitter_;
  MonotonicNow now_;
  mutable std::mutex announce_mutex_;
  mutable std::mutex activity_mutex_;
  MonotonicTime last_activity_;  // under activity_mutex_
  mutable std::mutex flag_mutex_;
  mutable bool vault_was_unlocked_ = false;  // under flag_mutex_
  mutable WatchSubscription vault_flag_;     // last: ends before the rest
};

// Opens the store at the path (or keeps the error, logged once) and builds
// the state. Never fails.
std::shared_ptr<AppState> new_app_state(AppStateConfig config);

Gate require_services(const AppState& state);
// require_services, then "locked" unless the vault holds a data key.
Gate require_unlocked(const AppState& state);

// The file the store was opened from; nothing without services.
std::optional<std::filesystem::path> db_path(const AppState& state);

// The setting "autoLockMinutes" as the auto-lock reads it: an optional "+"
// and decimal digits only, up to 2^64-1; anything else (or no setting) is 15.
std::uint64_t auto_lock_minutes(const std::optional<std::string>& setting);
// One auto-lock decision: locks (and announces) once the idle time has
// reached the setting's minutes; 0 minutes never locks.
void auto_lock_check(AppState& state);
// Locks the vault when it holds a key and emits "zevrol://vault"
// {"unlocked":false}; nothing when it was locked already.
void lock_and_announce(AppState& state);

}  // namespace zevrol::app
