/*
 * Fills the context of the commands from its config, with NoKeychain standing in for an absent
 * keychain so that keychain() has an object to return.
 */
#include "task/command_context.hpp"

namespace zevrol::app {

CommandContext::CommandContext(CommandContextConfig config)
    : keychain_(config.keychain ? std::move(config.keychain) : std::make_shared<NoKeychain>()),
      installer_(std::move(config.installer)),
      version_(std::move(config.version)),
      blocking_(std::make_unique<ThreadPool>(config.blocking_threads, "keygen")) {}

}  // namespace zevrol::app
