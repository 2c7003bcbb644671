#pragma once
// Runs one keychain job on a short-lived thread named "keychain" and waits
// for its reply up to a limit. The Secret Service may hang (a daemon that
// never answers, a prompt nobody sees): the caller gives up at its deadline
// and the thread finishes on its own, never joined.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/secret.hpp"

namespace zevrol::app {

// What a keychain job sends back: success (a read's text, or nothing), or
// the words that say why it failed.
struct KeychainReply {
  std::optional<std::string> failure;
  std::optional<SecretString> text;

  static KeychainReply done() { return {}; }
  static KeychainReply failed(std::string words) { return {std::move(words), std::nullopt}; }
};

inline constexpr const char* kKeychainDidNotAnswer = "the keychain did not answer";

// The job's reply, or a failure: "the keychain did not answer" when no reply
// came by the deadline, "can't start the keychain check (...)" when the
// thread could not be started. A reply that comes too late is dropped (its
// text wiped).
KeychainReply run_keychain_job(std::function<KeychainReply()> job, std::chrono::milliseconds limit);

}  // namespace zevrol::app
