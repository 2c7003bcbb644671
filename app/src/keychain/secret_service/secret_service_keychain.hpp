#pragma once
// The vault's data-key entry in the Secret Service and the probe, each call
// on its own "keychain" thread under its limit.

#include <chrono>

#include "keychain/secret_service/keychain_thread.hpp"

namespace zevrol::app {

struct KeychainLimits {
  // Reading, storing and deleting.
  std::chrono::milliseconds call = std::chrono::seconds(60);
  std::chrono::milliseconds probe = std::chrono::seconds(4);
};

class SecretServiceKeychain {
 public:
  explicit SecretServiceKeychain(KeychainLimits limits = {}) : limits_(limits) {}

  // The kept data key (nothing when none is kept), or the failure words.
  KeychainReply read() const;
  KeychainReply store(SecretString text) const;
  KeychainReply remove() const;
  // Success when the service answers and has a default collection.
  KeychainReply probe() const;

 private:
  KeychainLimits limits_;
};

}  // namespace zevrol::app
