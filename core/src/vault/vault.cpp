// The key slot, the unlocked flag and the sealing of secret columns.

#include "vault/vault.hpp"
#include "base/base64.hpp"

#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "text/unicode.hpp"

namespace zevrol {

Vault::Vault(KdfParams params) : params_(params) {}

bool Vault::is_unlocked() const {
  std::shared_lock lock(slot_mutex_);
  return key_.has_value();
}

Vault new_vault(KdfParams params) { return Vault(params); }

bool is_unlocked(const Vault& vault) { return vault.is_unlocked(); }

void lock_vault(Vault& vault) {
  {
    std::unique_lock lock(vault.slot_mutex_);
    vault.key_.reset();  // the key's buffer zeroes itself
    vault.row_stamp_.reset();
  }
  // The slot's lock is released first: whatever publish runs can then call is_unlocked() without
  // waiting on a mutex its own thread holds.
  vault.flag_.publish(false);
}

void Vault::hold_key(DataKey key, std::optional<std::vector<std::uint8_t>> stamp) {
  {
    // Key and stamp change under one lock, so confirm_key can't pair a key with another row's
    // stamp.
    std::unique_lock lock(slot_mutex_);
    key_.reset();
    key_.emplace(std::move(key));
    row_stamp_ = std::move(stamp);
  }
  flag_.publish(true);
}

// Without a stamp, confirm_key accepts the key and never reads the row.
void set_data_key(Vault& vault, DataKey key) { vault.hold_key(std::move(key), std::nullopt); }

// check_enc works as a stamp because new_vault_row seals it under a fresh nonce, so it differs
// between rows even when the key is the same.
void set_row_key(Vault& vault, DataKey key, const VaultRow& row) { vault.hold_key(std::move(key), row.check_enc); }

Status Vault::confirm_key(const StoreGuard& guard) const {
  std::vector<std::uint8_t> stamp;
  {
    // The stamp is copied so that the slot is free during the database read; drop_stale_key
    // therefore has to compare again.
    std::shared_lock lock(slot_mutex_);
    if (!key_) return errors::Locked{};
    if (!row_stamp_) return {};
    stamp = *row_stamp_;
  }
  // A failed read returns its own error and leaves the key held.
  ZV_TRY_ASSIGN(VaultRow row, read_vault_row(guard));
  if (row.check_enc == stamp) return {};
  spdlog::warn("the master password was changed by another instance; the vault is locked");
  drop_stale_key(stamp);
  return errors::Locked{};
}

void Vault::drop_stale_key(const std::vector<std::uint8_t>& stamp) const {
  {
    std::unique_lock lock(slot_mutex_);
    if (!key_ || row_stamp_ != stamp) return;  // unlocked again meanwhile
    key_.reset();
    row_stamp_.reset();
  }
  flag_.publish(false);
}

Result<SecretString> export_data_key(const Vault& vault) {
  std::shared_lock lock(vault.slot_mutex_);
  if (!vault.key_) return errors::Locked{};
  return base64_encode_secret(vault.key_->bytes());
}

Status check_master_password_length(std::string_view password) {
  // Code points are counted, not bytes: "éééé" has 8 bytes but only 4 characters, and is refused.
  if (code_point_count(password) < kMinPasswordChars) {
    return invalid(fmt::format("Use at least {} characters for the master password. A few random words work well.",
                               kMinPasswordChars));
  }
  return {};
}

Result<std::vector<std::uint8_t>> Vault::seal(SecretColumn column, std::string_view row_id,
                                              std::span<const std::uint8_t> plain) const {
  const std::string ad = secret_column_associated_data(column, row_id);
  // Held until the encryption is done, so that lock_vault can't zero the key in the middle of it.
  // Being shared, it lets other seals and opens run alongside.
  std::shared_lock lock(slot_mutex_);
  if (!key_) return errors::Locked{};
  return seal_bytes(key_->bytes(), ad, plain);
}

Result<SecretBytes> Vault::open(SecretColumn column, std::string_view row_id,
                                std::span<const std::uint8_t> sealed) const {
  const std::string ad = secret_column_associated_data(column, row_id);
  std::shared_lock lock(slot_mutex_);
  if (!key_) return errors::Locked{};
  auto plain = open_bytes(key_->bytes(), ad, sealed);
  // open_bytes gives no reason, so a value from another row, one under another key and a damaged
  // one all come out as Corrupt with the column's name.
  if (!plain) return errors::Corrupt{secret_column_what(column)};
  return std::move(*plain);
}

}  // namespace zevrol
