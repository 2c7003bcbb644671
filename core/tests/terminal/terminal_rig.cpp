/*
 * Opens a store for a core with small key derivation parameters and writes settings through that
 * core; a store that does not open fails the test and gives null.
 */
#include "terminal/terminal_rig.hpp"

#include "store/store.hpp"

namespace zevrol::test {

std::shared_ptr<Core> make_rig_core(const std::filesystem::path& db_path) {
  auto store = open_store(db_path);
  if (!store.ok()) {
    ADD_FAILURE() << error_message(store.error());
    return nullptr;
  }
  return std::make_shared<Core>(std::move(store).value(), KdfParams{1024, 1, 1});
}

void TerminalRig::set_setting_value(const std::string& key, const std::string& value) {
  auto done = set_setting(*core_->lock_store(), key, value);
  ASSERT_TRUE(done.ok()) << error_message(done.error());
}

}  // namespace zevrol::test
