#pragma once
// The vault: the data key that seals every secret column, held in memory only
// while unlocked; the master password that wraps it in the vault row; and the
// byte layout of every sealed value.
//
// Sealed value (n plain bytes, n + 41 in all):
//   [0] version 1 | [1..24] random nonce | ciphertext (n) | Poly1305 tag (16)
// XChaCha20-Poly1305; the associated data is supplied by sealer and opener
// (never stored), so a value opens only for its own key, column and row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "base/watch.hpp"
#include "error/result.hpp"
#include "store/sealed_columns.hpp"

namespace zevrol {

class StoreGuard;
struct VaultRow;

// Argon2id parameters: memory in KiB, passes, lanes.
struct KdfParams {
  std::uint32_t m_kib = 65536;
  std::uint32_t t = 3;
  std::uint32_t p = 1;
  bool operator==(const KdfParams&) const = default;
};
// What every vault row this program writes uses: 64 MiB, 3 passes, 1 lane.
inline constexpr KdfParams kDefaultKdfParams{65536, 3, 1};

// The fewest characters (code points) a master password may have.
inline constexpr std::size_t kMinPasswordChars = 8;

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
// Version byte, nonce and tag around the ciphertext.
inline constexpr std::size_t kSealOverhead = 1 + kNonceBytes + kTagBytes;
inline constexpr std::uint8_t kSealVersion = 1;

using SealedValue = std::vector<std::uint8_t>;

// 32 secret bytes in a heap buffer of their own, overwritten with zeros
// before the buffer is released. Moves hand the buffer over; no copies.
class KeyBuffer {
 public:
  KeyBuffer();  // all zeros
  explicit KeyBuffer(std::span<const std::uint8_t, kKeyBytes> bytes);
  KeyBuffer(KeyBuffer&& other) noexcept = default;
  KeyBuffer& operator=(KeyBuffer&& other) noexcept = default;
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  ~KeyBuffer() = default;

  std::span<const std::uint8_t, kKeyBytes> bytes() const { return *buf_; }
  std::span<std::uint8_t, kKeyBytes> bytes() { return *buf_; }
  const std::uint8_t* data() const { return buf_->data(); }
  std::uint8_t* data() { return buf_->data(); }

 private:
  struct Wipe {
    void operator()(std::array<std::uint8_t, kKeyBytes>* p) const;
  };
  std::unique_ptr<std::array<std::uint8_t, kKeyBytes>, Wipe> buf_;
};

// The random key that seals every secret column.
class DataKey : public KeyBuffer {
 public:
  using KeyBuffer::KeyBuffer;
};

// The key derived from the master password; it seals only the data key.
class PasswordKey : public KeyBuffer {
 public:
  using KeyBuffer::KeyBuffer;
};

// The one vault of the process: the key slot (a key present = unlocked) and
// the published unlocked flag. It seals and opens the store's secret columns.
class Vault final : public SecretSealer {
 public:
  explicit Vault(KdfParams params);
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // The parameters new vault rows are made with.
  const KdfParams& kdf_params() const { return params_; }

  // Whether a key is held (under the slot's read lock).
  bool is_unlocked() const;

  // The published unlocked flag: false at first; every lock publishes false
  // and every new key true, also when the value does not change, after the
  // slot's lock is released.
  const FlagWatch& unlocked_flag() const { return flag_; }
  [[nodiscard]] WatchSubscription subscribe(std::function<void(bool)> callback) const {
    return flag_.subscribe(std::move(callback));
  }

  // Under the slot's read lock; Locked when no key is held.
  Result<std::vector<std::uint8_t>> seal(SecretColumn column, std::string_view row_id,
                                         std::span<const std::uint8_t> plain) const override;
  Result<SecretBytes> open(SecretColumn column, std::string_view row_id,
                           std::span<const std::uint8_t> sealed) const override;
  // Locked when no key is held, or when the vault row's check value is no
  // longer the one of the row the held key came from: another process on the
  // same file changed the master password, so the key is dropped (and false
  // published) rather than seal anything the row can't open. A key not taken
  // from a row is not checked.
  Status confirm_key(const StoreGuard& guard) const override;

 private:
  friend void lock_vault(Vault& vault);
  friend void set_data_key(Vault& vault, DataKey key);
  friend void set_row_key(Vault& vault, DataKey key, const VaultRow& row);
  friend Result<SecretString> export_data_key(const Vault& vault);

  // Drops the held key if it still came from the row with this check value.
  void drop_stale_key(const std::vector<std::uint8_t>& stamp) const;
  // Replaces the held key (the one before is zeroed), remembered with the
  // check value of the row it came from, if any, and publishes true.
  void hold_key(DataKey key, std::optional<std::vector<std::uint8_t>> stamp);

  KdfParams params_;
  mutable std::shared_mutex slot_mutex_;
  // Mutable: a stale key is dropped from const sealing calls.
  mutable std::optional<DataKey> key_;
  // The check value of the vault row the key came from (under slot_mutex_).
  mutable std::optional<std::vector<std::uint8_t>> row_stamp_;
  mutable FlagWatch flag_{false};
};

// The row of the table `vault` (id 1).
struct VaultRow {
  std::vector<std::uint8_t> kdf_salt;
  KdfParams kdf;
  SealedValue wrapped_key;  // the data key under the password key, "vault.data_key"
  SealedValue check_enc;    // a fixed 12-byte text under the data key, "vault.check"
};

// --- Vault state --------------------------------------------------------------

// A vault with no key and the flag false.
Vault new_vault(KdfParams params);
bool is_unlocked(const Vault& vault);

// Whether the vault row exists.
Result<bool> vault_is_set_up(const StoreGuard& guard);
// Sets the first master password; afterwards the vault is unlocked.
Status set_up_vault(Vault& vault, StoreGuard& guard, std::string_view password);
Status unlock_vault(Vault& vault, const StoreGuard& guard, std::string_view password);
// Unlocks with the kept copy of the data key (padded standard base64).
Status unlock_with_data_key(Vault& vault, const StoreGuard& guard, std::string_view kept_key);
// Zeroes and drops the held key, if any, and publishes false. Never fails.
void lock_vault(Vault& vault);
// Replaces the held key (the one before is zeroed) and publishes true.
void set_data_key(Vault& vault, DataKey key);
// The same for the key that `row` wraps, remembered with the row's check
// value so that a later change of the row is noticed (Vault::confirm_key).
void set_row_key(Vault& vault, DataKey key, const VaultRow& row);
// Checks a master password against the vault row; changes nothing.
Status verify_master_password(const StoreGuard& guard, std::string_view password);
// Re-seals every secret under a new data key wrapped by the new password.
Status change_master_password(Vault& vault, StoreGuard& guard, std::string_view current_password,
                              std::string_view new_password);
// The held key as padded standard base64 (44 characters), or Locked.
Result<SecretString> export_data_key(const Vault& vault);

// Invalid "Use at least 8 characters ..." when the password is too short.
Status check_master_password_length(std::string_view password);

// --- Vault row ----------------------------------------------------------------

// The row, or Invalid "Set a master password first." when there is none.
Result<VaultRow> read_vault_row(const StoreGuard& guard);
Result<DataKey> open_data_key(const VaultRow& row, std::string_view password);
Result<VaultRow> new_vault_row(const DataKey& key, std::string_view password, const KdfParams& params);
// Writes the row inside the caller's transaction; created_at is kept.
Status upsert_vault_row(StoreGuard& guard, const VaultRow& row);
// Writes the row in a transaction of its own.
Status save_vault_row(StoreGuard& guard, const VaultRow& row);
// In one write transaction: every sealed column re-sealed from the old key
// (opened from `old_row`) to the new one, then the new vault row. Locked,
// with nothing written, when the stored row is no longer `old_row` (another
// process changed the password meanwhile). A value the old key does not open
// (sealed by a stale key elsewhere, or damaged) is left as it is and
// counted, so that one bad row never keeps the password from changing;
// gives that count.
Result<std::size_t> reseal_all_secrets(StoreGuard& guard, const VaultRow& old_row, const DataKey& old_key,
                                       const DataKey& new_key, const VaultRow& new_row);

// --- Primitives ---------------------------------------------------------------

Result<SealedValue> seal_bytes(std::span<const std::uint8_t, kKeyBytes> key, std::string_view associated_data,
                               std::span<const std::uint8_t> plain);
// The plain bytes, or nothing: one failure for every reason (short, wrong
// version, wrong key, damaged value, other associated data).
std::optional<SecretBytes> open_bytes(std::span<const std::uint8_t, kKeyBytes> key, std::string_view associated_data,
                                      std::span<const std::uint8_t> sealed);
// Argon2id v0x13, 32 bytes; Corrupt "the vault's settings" when the
// parameters or the salt are refused.
Result<PasswordKey> derive_password_key(std::string_view password, std::span<const std::uint8_t> salt,
                                        const KdfParams& params);
Result<DataKey> random_data_key();

}  // namespace zevrol
