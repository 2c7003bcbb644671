#pragma once
// The store's sealed columns (every column whose name ends in _enc) and the
// sealer that closes and opens their values. The store never sees a key: the
// vault implements SecretSealer and is handed to the operations that write or
// read a secret.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"

namespace zevrol {

class StoreGuard;

// The three sealed columns of the store, in this order.
enum class SecretColumn { HostPassword, HostEnv, SshPrivateKey };
inline constexpr std::array<SecretColumn, 3> kSecretColumns{SecretColumn::HostPassword, SecretColumn::HostEnv,
                                                            SecretColumn::SshPrivateKey};

// "hosts.password", "hosts.env", "ssh_keys.private_key".
std::string_view secret_column_label(SecretColumn column);
// The words that name the column in a Corrupt error.
const char* secret_column_what(SecretColumn column);
// "{label}:{row id}": the associated data of a column's sealed value, so a
// value opens only for its own column and row.
std::string secret_column_associated_data(SecretColumn column, std::string_view row_id);

class SecretSealer {
 public:
  virtual ~SecretSealer() = default;
  // Locked when no key is held.
  virtual Result<std::vector<std::uint8_t>> seal(SecretColumn column, std::string_view row_id,
                                                 std::span<const std::uint8_t> plain) const = 0;
  // Locked when no key is held; Corrupt (the column's words) when the value
  // does not open.
  virtual Result<SecretBytes> open(SecretColumn column, std::string_view row_id,
                                   std::span<const std::uint8_t> sealed) const = 0;
  // Locked when the key held is no longer the one the database's vault row
  // wraps (another process on the same file changed the master password);
  // the sealer drops that key then. Nothing to check by default.
  virtual Status confirm_key(const StoreGuard& guard) const {
    (void)guard;
    return {};
  }
};

// What the store seals with: confirm_key, then seal. Writers call it inside
// their write transaction, so no change of the vault row can come between
// the check and the write.
Result<std::vector<std::uint8_t>> seal_for_store(const StoreGuard& guard, const SecretSealer& sealer,
                                                 SecretColumn column, std::string_view row_id,
                                                 std::span<const std::uint8_t> plain);
// What the store opens with: a value that does not open is Locked rather
// than Corrupt when confirm_key finds the held key stale.
Result<SecretBytes> open_for_store(const StoreGuard& guard, const SecretSealer& sealer, SecretColumn column,
                                   std::string_view row_id, std::span<const std::uint8_t> sealed);
// Opens a value that must be UTF-8 text (Corrupt otherwise).
Result<SecretString> open_secret_text(const SecretSealer& sealer, SecretColumn column, std::string_view row_id,
                                      std::span<const std::uint8_t> sealed);
// The same through open_for_store.
Result<SecretString> open_secret_text(const StoreGuard& guard, const SecretSealer& sealer, SecretColumn column,
                                      std::string_view row_id, std::span<const std::uint8_t> sealed);

// The new sealed value for an old one of that column and row.
using ResealValue = std::function<Result<std::optional<std::vector<std::uint8_t>>>(
    SecretColumn column, std::string_view row_id, std::span<const std::uint8_t> sealed)>;
// Inside the caller's write transaction: every sealed value of every sealed
// column replaced by what `reseal` gives for it (nothing: the value is left
// as it is); the first failure stops.
Status reseal_sealed_columns(StoreGuard& guard, const ResealValue& reseal);

}  // namespace zevrol
