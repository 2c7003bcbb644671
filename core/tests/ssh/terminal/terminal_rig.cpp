/*
 * Writes settings and hosts straight into the rig's store for a test, holding the store lock until
 * the helper returns.
 */
#include "ssh/terminal/terminal_rig.hpp"

#include "store/settings.hpp"

namespace zevrol::test {

void TerminalRig::set_setting_value(const std::string& key, const std::string& value) {
  auto guard = core_->lock_store();
  auto done = set_setting(guard, key, value);
  ASSERT_TRUE(done.ok()) << error_message(done.error());
}

Result<Host> TerminalRig::add_host(HostInput input) {
  auto guard = core_->lock_store();
  return create_host(guard, core_->vault(), std::move(input));
}

}  // namespace zevrol::test
