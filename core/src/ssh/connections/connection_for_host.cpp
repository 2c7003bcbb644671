#include "ssh/connections/connection_for_host.hpp"

#include "core/core.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "ssh/route/route.hpp"
#include "store/hosts.hpp"

namespace zevrol {

namespace {

// Cancels the attempt's token on every way out but success.
class CancelUnlessDisarmed {
 public:
  explicit CancelUnlessDisarmed(CancelToken token) : token_(std::move(token)) {}
  ~CancelUnlessDisarmed() {
    if (armed_) token_.cancel();
  }
  CancelUnlessDisarmed(const CancelUnlessDisarmed&) = delete;
  CancelUnlessDisarmed& operator=(const CancelUnlessDisarmed&) = delete;
  void disarm() { armed_ = false; }

 private:
  CancelToken token_;
  bool armed_ = true;
};

}  // namespace

Result<std::shared_ptr<Connection>> connection_for_host(const std::shared_ptr<Core>& core, ConnectionRegistry& registry,
                                                        std::string_view host_id, std::shared_ptr<Prompter> prompter,
                                                        const CancelToken& cancel, ConnectLimits limits) {
  std::shared_ptr<ConnectionSlot> slot = registry.connection_slot(host_id);
  if (auto live = slot->live_connection()) return live;

  // A caller whose turn would come only after another's open question gives
  // up with its own cancellation, never waits for ever.
  OnePermitLock::Guard connecting = slot->connect_lock().lock(cancel);
  if (!connecting.held()) return errors::Cancelled{};
  // Another caller may have connected while this one waited.
  if (auto live = slot->live_connection()) return live;

  ZV_TRY_ASSIGN(Route route, resolve_route(*core, StoredTarget{std::string(host_id)}));
  const Hop target = route.hops.back();

  CancelToken attempt = cancel.child();
  CancelUnlessDisarmed guard(attempt);
  // The slot's cache lives as long as the slot; the attempt keeps the slot.
  std::shared_ptr<PasswordCache> passwords(slot, &slot->passwords());
  ZV_TRY_ASSIGN(std::shared_ptr<Connection> connection,
                connect_route(core, std::move(route), std::move(prompter), std::move(passwords), attempt, limits));
  guard.disarm();

  if (target.host_id) {
    StoreGuard store = core->lock_store();
    (void)record_last_connected(store, *target.host_id);  // a failure here changes nothing that matters
  }
  slot->record_unless_live(connection);
  return connection;
}

}  // namespace zevrol
