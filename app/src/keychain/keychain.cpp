/*
 * Builds the two keychain errors, both with code "keychain", and supplies the keychain for a
 * computer without one: read, store and remove return the same failure, and the probe logs the
 * reason.
 */
#include "keychain/keychain.hpp"

#include <fmt/format.h>

#include "foundation/log.hpp"

namespace zevrol::app {

namespace {
constexpr std::string_view kNoKeychain = "this computer has no keychain";
}

CommandError keychain_unusable(std::string_view words) {
  return {"keychain",
          fmt::format("The system keychain can't be used: {}. Unlock Zevrol with your master password.", words)};
}

CommandError keychain_failure(std::string message) { return {"keychain", std::move(message)}; }

Keychain::ReadOutcome NoKeychain::read() { return keychain_unusable(kNoKeychain); }

std::optional<CommandError> NoKeychain::store(SecretString text) {
  // The text is this function's own copy to dispose of, so it is wiped even though nothing is
  // kept.
  text.wipe();
  return keychain_unusable(kNoKeychain);
}

std::optional<CommandError> NoKeychain::remove() { return keychain_unusable(kNoKeychain); }

bool NoKeychain::probe() {
  log_for(LogTarget::Keychain)->info("no usable keychain ({})", kNoKeychain);
  return false;
}

}  // namespace zevrol::app
