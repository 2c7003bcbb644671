/*
 * Passes each call on to the Secret Service client and turns a failure in its reply into a
 * CommandError; probe differs in that it logs the failure and answers false.
 */
#include "keychain/system_keychain.hpp"

#include "foundation/log.hpp"

namespace zevrol::app {

namespace {

// Store and remove have no value to give back, so an empty result means success.
std::optional<CommandError> outcome(const KeychainReply& reply) {
  if (reply.failure) return keychain_unusable(*reply.failure);
  return std::nullopt;
}

}  // namespace

Keychain::ReadOutcome SystemKeychain::read() {
  KeychainReply reply = calls_.read();
  if (reply.failure) return keychain_unusable(*reply.failure);
  return std::move(reply.text);
}

std::optional<CommandError> SystemKeychain::store(SecretString text) { return outcome(calls_.store(std::move(text))); }

std::optional<CommandError> SystemKeychain::remove() { return outcome(calls_.remove()); }

bool SystemKeychain::probe() {
  const KeychainReply reply = calls_.probe();
  if (!reply.failure) return true;
  log_for(LogTarget::Keychain)->info("no usable keychain ({})", *reply.failure);
  return false;
}

}  // namespace zevrol::app
