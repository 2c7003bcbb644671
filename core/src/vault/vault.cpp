// The key slot, the unlocked flag and the sealed columns.

#include "vault/vault.hpp"

#include <mutex>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace zevrol {

namespace {

struct ColumnInfo {
  std::string_view label;
  const char* what;
  std::string_view table;
  std::string_view column;
};

const ColumnInfo& info(SecretColumn column) {
  static const ColumnInfo table[] = {
      {"hosts.password", "the host's password", "hosts", "password_enc"},
      {"hosts.env", "the host's environment variables", "hosts", "env_enc"},
      {"ssh_keys.private_key", "the private key", "ssh_keys", "private_key_enc"},
  };
  return table[static_cast<std::size_t>(column)];
}

}  // namespace

std::string_view secret_column_label(SecretColumn column) { return info(column).label; }
const char* secret_column_what(SecretColumn column) { return info(column).what; }
std::string_view secret_column_table(SecretColumn column) { return info(column).table; }
std::string_view secret_column_name(SecretColumn column) { return info(column).column; }

std::string secret_column_associated_data(SecretColumn column, std::string_view row_id) {
  return fmt::format("{}:{}", info(column).label, row_id);
}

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
  }
  vault.flag_.publish(false);
}

void set_data_key(Vault& vault, DataKey key) {
  {
    std::unique_lock lock(vault.slot_mutex_);
    vault.key_.reset();
    vault.key_.emplace(std::move(key));
  }
  vault.flag_.publish(true);
}

Result<SecretString> export_data_key(const Vault& vault) {
  std::shared_lock lock(vault.slot_mutex_);
  if (!vault.key_) return errors::Locked{};
  return encode_key_base64(vault.key_->bytes());
}

Status check_master_password_length(std::string_view password) {
  if (code_point_count(password) < kMinPasswordChars) {
    return invalid(fmt::format(
        "Use at least {} characters for the master password. A few random words work well.",
        kMinPasswordChars));
  }
  return {};
}

Result<std::vector<std::uint8_t>> seal_secret(const Vault& vault, SecretColumn column,
                                              std::string_view row_id,
                                              std::span<const std::uint8_t> plain) {
  const std::string ad = secret_column_associated_data(column, row_id);
  std::shared_lock lock(vault.slot_mutex_);
  if (!vault.key_) return errors::Locked{};
  return seal_bytes(vault.key_->bytes(), ad, plain);
}

Result<SecretBytes> open_secret(const Vault& vault, SecretColumn column, std::string_view row_id,
                                std::span<const std::uint8_t> sealed) {
  const std::string ad = secret_column_associated_data(column, row_id);
  std::shared_lock lock(vault.slot_mutex_);
  if (!vault.key_) return errors::Locked{};
  auto plain = open_bytes(vault.key_->bytes(), ad, sealed);
  if (!plain) return errors::Corrupt{secret_column_what(column)};
  return std::move(*plain);
}

Result<SecretString> open_secret_text(const Vault& vault, SecretColumn column,
                                      std::string_view row_id,
                                      std::span<const std::uint8_t> sealed) {
  ZV_TRY_ASSIGN(SecretBytes plain, open_secret(vault, column, row_id, sealed));
  if (!is_valid_utf8(plain.as_text())) return errors::Corrupt{secret_column_what(column)};
  return SecretString(plain.as_text());
}

}  // namespace zevrol
