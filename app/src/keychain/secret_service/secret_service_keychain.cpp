/*
 * Binds the four entry operations to their accounts and limits; each goes through
 * run_keychain_job, so the caller gets a failure at the limit even when the service hangs.
 */
#include "keychain/secret_service/secret_service_keychain.hpp"

#include <memory>

#include "keychain/secret_service/secret_entry.hpp"

namespace zevrol::app {

KeychainReply SecretServiceKeychain::read() const {
  return run_keychain_job([] { return read_keychain_entry(kDataKeyAccount); }, limits_.call);
}

KeychainReply SecretServiceKeychain::store(SecretString text) const {
  // std::function wants a copyable job: the text travels in a shared box.
  auto box = std::make_shared<SecretString>(std::move(text));
  // The job holds its own reference to the box, so the text outlives a caller that gave up. It is
  // moved out, so the job can run only once.
  return run_keychain_job([box] { return store_keychain_entry(kDataKeyAccount, std::move(*box)); }, limits_.call);
}

KeychainReply SecretServiceKeychain::remove() const {
  return run_keychain_job([] { return delete_keychain_entry(kDataKeyAccount); }, limits_.call);
}

KeychainReply SecretServiceKeychain::probe() const {
  return run_keychain_job([] { return probe_keychain_entry(kProbeAccount); }, limits_.probe);
}

}  // namespace zevrol::app
