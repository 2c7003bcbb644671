/*
 * Opens the store and builds the services on top of it, hands them out through gates, keeps the
 * time of the last activity and locks an idle vault. The constructor makes the first try at
 * opening; while there are no services, every open_services call tries again, whereas services()
 * just reports what is there. A lock travels from auto_lock_check through lock_and_announce to the
 * vault, whose watch calls note_vault_flag, and that emits the event. Separate mutexes guard the
 * services, the activity time, the flag and the act of locking.
 */
#include "state/app_state.hpp"

#include <limits>

#include "foundation/log.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "ssh/manager/ssh_manager.hpp"
#include "store/settings.hpp"

namespace zevrol::app {

namespace {

// The path and its error are read from the config and not moved out of it, so a later try can use
// the same config. A config that holds an error in place of a path fails the same way on every
// try.
std::variant<Services, CommandError> build_services(AppStateConfig& config) {
  Result<Store> store = config.database_path.ok() ? open_store(config.database_path.value())
                                                  : Result<Store>(config.database_path.error());
  if (!store.ok()) return to_command_error(std::move(store).error());
  Services services;
  services.core = std::make_shared<Core>(std::move(store).value(), config.kdf);
  if (config.make_manager) services.manager = config.make_manager(services.core);
  // Without a manager, an own registry fills the field, so that db-only use of the services needs
  // no special case for it.
  services.connections = services.manager ? services.manager->connections() : std::make_shared<ConnectionRegistry>();
  return services;
}

MonotonicNow steady_now() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace

// The initialisers read config_ because the parameter has already been moved from. They rely on
// the declaration order in the class: config_ comes first, and now_ comes before last_activity_,
// which calls it.
AppState::AppState(AppStateConfig config)
    : config_(std::move(config)),
      startup_error_(to_command_error(errors::Invalid{"the database was not opened yet"})),
      prompts_(std::make_shared<PendingPrompts>(config_.emitter)),
      emitter_(config_.emitter),
      now_(config_.now ? config_.now : steady_now()),
      last_activity_(now_()) {
  const std::lock_guard lock(services_mutex_);
  try_services();
  if (!services_) log_for(LogTarget::State)->error("the database can't be opened: {}", startup_error_.message);
}

// The pointer may be used after the mutex is let go, because services_ is filled once and then
// stays in place as long as the AppState lives.
const Services* AppState::services() const {
  const std::lock_guard lock(services_mutex_);
  return services_ ? &*services_ : nullptr;
}

Gate AppState::open_services() const {
  const std::lock_guard lock(services_mutex_);
  if (!services_) {
    // Copied because try_services overwrites startup_error_. Comparing the messages keeps repeated
    // tries quiet: three failures in a row with the same text leave one line in the log.
    const std::string before = startup_error_.message;
    try_services();
    if (services_) {
      log_for(LogTarget::State)->info("the database opened on a later try");
    } else if (startup_error_.message != before) {
      log_for(LogTarget::State)->error("the database can't be opened: {}", startup_error_.message);
    }
  }
  if (services_) return *services_;
  // The gate takes its own copy of the error while the mutex is still held, so a later try can't
  // change it under the caller.
  return startup_error_;
}

void AppState::try_services() const {
  auto built = build_services(config_);
  if (auto* error = std::get_if<CommandError>(&built)) {
    startup_error_ = std::move(*error);
    return;
  }
  services_.emplace(std::move(std::get<Services>(built)));
  vault_flag_ = services_->core->vault().subscribe([this](bool unlocked) { note_vault_flag(unlocked); });
}

// Reports only the step from unlocked to locked. The calls false, true, true, false, false emit
// one event, at the fourth call; the first false is silent because no unlock came before it.
void AppState::note_vault_flag(bool unlocked) const {
  const std::lock_guard lock(flag_mutex_);
  if (unlocked) {
    vault_was_unlocked_ = true;
    return;
  }
  if (!vault_was_unlocked_) return;
  vault_was_unlocked_ = false;
  emit(kVaultEvent, R"({"unlocked":false})");
}

void AppState::emit(std::string_view event, std::string payload_json) const {
  if (emitter_) emitter_->emit(event, std::move(payload_json));
}

void AppState::record_activity() {
  const MonotonicTime at = now_();
  const std::lock_guard lock(activity_mutex_);
  last_activity_ = at;
}

std::uint64_t AppState::idle_seconds() const {
  const MonotonicTime at = now_();
  const std::lock_guard lock(activity_mutex_);
  // The clock is read before the mutex is taken, so another thread may have recorded a later
  // activity in between. Without this test the negative difference would turn into a huge unsigned
  // number and look like a long idle time.
  if (at <= last_activity_) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(at - last_activity_).count());
}

std::shared_ptr<AppState> new_app_state(AppStateConfig config) { return std::make_shared<AppState>(std::move(config)); }

Gate require_services(const AppState& state) { return state.open_services(); }

// A store that can't be opened is reported ahead of a locked vault. The gate keeps no hold on the
// vault, so the answer describes the moment of the check.
Gate require_unlocked(const AppState& state) {
  Gate gate = require_services(state);
  if (!gate.ok()) return gate;
  if (!gate.services().core->vault().is_unlocked()) return to_command_error(errors::Locked{});
  return gate;
}

std::optional<std::filesystem::path> db_path(const AppState& state) {
  const Services* services = state.services();
  if (services == nullptr || services->core->store_path().empty()) return std::nullopt;
  return services->core->store_path();
}

std::uint64_t auto_lock_minutes(const std::optional<std::string>& setting) {
  constexpr std::uint64_t kDefault = 15;
  if (!setting) return kDefault;
  std::string_view digits = *setting;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefault;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return kDefault;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. With value at 1844674407370955161, a next
    // digit of 5 passes and gives exactly 2^64-1, while a 6 is refused and gives the default.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefault;
    value = value * 10 + digit;
  }
  return value;
}

void auto_lock_check(AppState& state) {
  const Services* services = state.services();
  if (services == nullptr || !services->core->vault().is_unlocked()) return;
  std::optional<std::string> setting;
  {
    const StoreGuard guard = services->core->lock_store();
    // A failed read leaves the setting empty, which auto_lock_minutes turns into 15, so an
    // unreadable setting doesn't switch the auto-lock off. The guard's scope ends before the vault
    // is locked further down.
    if (auto read = get_setting(guard, "autoLockMinutes"); read.ok()) setting = std::move(read).value();
  }
  const std::uint64_t minutes = auto_lock_minutes(setting);
  if (minutes == 0) return;
  // minutes x 60 can't overflow the comparison: idle seconds are far fewer.
  const std::uint64_t idle = state.idle_seconds();
  // The first test keeps the product in range, and a setting that large counts as not reached.
  // With 15 minutes the limit is 900: 899 idle seconds return here, 900 go on to lock.
  if (minutes > std::numeric_limits<std::uint64_t>::max() / 60 || idle < minutes * 60) return;
  log_for(LogTarget::State)->info("locked after {} idle minutes", minutes);
  lock_and_announce(state);
}

void lock_and_announce(AppState& state) {
  const Services* services = state.services();
  if (services == nullptr) return;
  Vault& vault = services->core->vault();
  const std::lock_guard lock(state.announce_mutex());
  // Asked under the announce mutex, so the second of two callers finds the vault locked already
  // and leaves.
  if (!vault.is_unlocked()) return;
  lock_vault(vault);  // announced by the state's watch of the vault's flag
}

}  // namespace zevrol::app
