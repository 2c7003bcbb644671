// The vault row and the operations on the master password. Every function
// here that touches the database runs under the store's mutex, held by its
// caller, the Argon2id derivation included.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "text/unicode.hpp"
#include "vault/vault.hpp"

namespace zevrol {

namespace {

// Different associated data keeps the row's two sealed values apart: neither opens in the other's
// place. Changing either string would leave existing rows unable to open.
constexpr std::string_view kDataKeyAd = "vault.data_key";
constexpr std::string_view kCheckAd = "vault.check";
// Sealed under the data key to tell a right key from a wrong one; never compared.
constexpr std::string_view kCheckText = "zevrol-check";
static_assert(kCheckText.size() == 12);

// What a stored row may ask of the key derivation.
constexpr std::uint32_t kMaxKdfMemoryKib = 1'048'576;  // 1 GiB
constexpr std::uint32_t kMaxKdfPasses = 20;
constexpr std::uint32_t kMaxKdfLanes = 16;

CoreError no_vault_row() { return invalid("Set a master password first."); }

}  // namespace

Result<bool> vault_is_set_up(const StoreGuard& guard) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "SELECT 1 FROM vault WHERE id = 1"));
  return stmt.step();
}

// The numbers given to blob and u32 are positions in the SELECT list, counted from 0, so the two
// must change together.
Result<VaultRow> read_vault_row(const StoreGuard& guard) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard,
                                              "SELECT kdf_salt, kdf_m_kib, kdf_t, kdf_p, wrapped_key, "
                                              "check_enc FROM vault WHERE id = 1"));
  ZV_TRY_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return no_vault_row();
  VaultRow row;
  ZV_TRY_ASSIGN(row.kdf_salt, stmt.blob(0));
  ZV_TRY_ASSIGN(row.kdf.m_kib, stmt.u32(1));
  ZV_TRY_ASSIGN(row.kdf.t, stmt.u32(2));
  ZV_TRY_ASSIGN(row.kdf.p, stmt.u32(3));
  ZV_TRY_ASSIGN(row.wrapped_key, stmt.blob(4));
  ZV_TRY_ASSIGN(row.check_enc, stmt.blob(5));
  return row;
}

Result<DataKey> open_data_key(const VaultRow& row, std::string_view password) {
  // The costs come from the file, so they are capped before the derivation allocates anything; it
  // runs with the store's mutex held and would block every other store caller. The default of
  // 65536 KiB, 3 passes and 1 lane is well inside.
  if (row.kdf.m_kib > kMaxKdfMemoryKib || row.kdf.t > kMaxKdfPasses || row.kdf.p > kMaxKdfLanes) {
    return invalid("This file asks for an unreasonable amount of memory to open.");
  }
  std::optional<SecretBytes> opened;
  {
    ZV_TRY_ASSIGN(PasswordKey password_key, derive_password_key(password, row.kdf_salt, row.kdf));
    opened = open_bytes(password_key.bytes(), kDataKeyAd, row.wrapped_key);
  }  // the password key is zeroed here, on both paths
  // No password hash is stored: the tag on wrapped_key is the test. A damaged wrapped_key can't be
  // told from a wrong password and is reported the same way.
  if (!opened) return errors::WrongPassword{};
  // The tag matched, so the password is right and only the content is bad. The fixed-size span
  // below also needs exactly 32 bytes.
  if (opened->size() != kKeyBytes) return errors::Corrupt{"the vault key"};
  return DataKey(std::span<const std::uint8_t, kKeyBytes>(opened->data(), kKeyBytes));
}

// Wraps the data key under the password and seals the check text under the data key itself, which
// lets unlock_with_data_key test a key without a password. Nothing is written; the caller stores
// the row. params must stay within the kMaxKdf limits, or open_data_key will refuse the row later.
Result<VaultRow> new_vault_row(const DataKey& key, std::string_view password, const KdfParams& params) {
  VaultRow row;
  row.kdf_salt.resize(kSaltBytes);
  ZV_TRY(fill_random(row.kdf_salt));
  row.kdf = params;
  {
    ZV_TRY_ASSIGN(PasswordKey password_key, derive_password_key(password, row.kdf_salt, params));
    ZV_TRY_ASSIGN(row.wrapped_key, seal_bytes(password_key.bytes(), kDataKeyAd, key.bytes()));
  }
  ZV_TRY_ASSIGN(row.check_enc, seal_bytes(key.bytes(), kCheckAd, bytes_of(kCheckText)));
  return row;
}

// The id is the literal 1, so a second call meets the conflict and updates the same row.
Status upsert_vault_row(StoreGuard& guard, const VaultRow& row) {
  ZV_TRY_ASSIGN(auto stmt,
                Statement::prepare(guard,
                                   "INSERT INTO vault (id, kdf_salt, kdf_m_kib, kdf_t, kdf_p, wrapped_key, check_enc, "
                                   "created_at, updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
                                   "ON CONFLICT (id) DO UPDATE SET kdf_salt = excluded.kdf_salt, "
                                   "kdf_m_kib = excluded.kdf_m_kib, kdf_t = excluded.kdf_t, kdf_p = excluded.kdf_p, "
                                   "wrapped_key = excluded.wrapped_key, check_enc = excluded.check_enc, "
                                   "updated_at = excluded.updated_at"));
  // The values go in by position, ?1 to ?7. The time is bound once and fills both created_at and
  // updated_at on insert; the update branch takes only updated_at.
  ZV_TRY(
      stmt.bind_all(row.kdf_salt, row.kdf.m_kib, row.kdf.t, row.kdf.p, row.wrapped_key, row.check_enc, now_millis()));
  return stmt.run();
}

Status save_vault_row(StoreGuard& guard, const VaultRow& row) {
  return with_write_transaction(guard, [&] { return upsert_vault_row(guard, row); });
}

// The sealed columns and the row that wraps their key change in one transaction, so a failure part
// way leaves the old row with the old seals, still matching.
Result<std::size_t> reseal_all_secrets(StoreGuard& guard, const VaultRow& old_row, const DataKey& old_key,
                                       const DataKey& new_key, const VaultRow& new_row) {
  std::size_t left = 0;
  ZV_TRY(with_write_transaction(guard, [&]() -> Status {
    // Checked under the write lock: another process may have changed the
    // password since `old_row` was read, and resealing over its change would
    // leave every secret under a key that no row wraps.
    ZV_TRY_ASSIGN(VaultRow row, read_vault_row(guard));
    if (row.check_enc != old_row.check_enc) return errors::Locked{};
    // Reset inside the body, so that the count always belongs to the run that commits.
    left = 0;
    ZV_TRY(reseal_sealed_columns(
        guard,
        [&](SecretColumn column, std::string_view id,
            std::span<const std::uint8_t> sealed) -> Result<std::optional<std::vector<std::uint8_t>>> {
          // Column and id do not change, so the same associated data serves for opening and for
          // sealing again.
          const std::string ad = secret_column_associated_data(column, id);
          auto plain = open_bytes(old_key.bytes(), ad, sealed);
          if (!plain) {
            spdlog::warn("{} of {} does not open with the data key; left as it is", secret_column_label(column), id);
            ++left;
            // An empty optional counts as success without a new value, so the pass goes on. An
            // error from sealing below is returned as an error and ends the whole change.
            return std::nullopt;
          }
          // The result is kept unchecked for a moment so that the plain bytes are wiped on the
          // failing path too; checking it right here would return before the wipe.
          auto resealed = seal_bytes(new_key.bytes(), ad, {plain->data(), plain->size()});
          plain->wipe();
          ZV_TRY_ASSIGN(auto value, std::move(resealed));
          return std::optional<std::vector<std::uint8_t>>(std::move(value));
        }));
    return upsert_vault_row(guard, new_row);
  }));
  return left;
}

constexpr const char* kAlreadySetUp = "A master password is already set. Unlock Zevrol and change it in Settings.";

Status set_up_vault(Vault& vault, StoreGuard& guard, std::string_view password) {
  ZV_TRY(check_master_password_length(password));
  ZV_TRY_ASSIGN(bool set_up, vault_is_set_up(guard));
  if (set_up) {
    return invalid(kAlreadySetUp);
  }
  ZV_TRY_ASSIGN(DataKey key, random_data_key());
  // The slow derivation is finished before the write transaction starts, so other processes are
  // not shut out of the file while it runs.
  ZV_TRY_ASSIGN(VaultRow row, new_vault_row(key, password, vault.kdf_params()));
  // Checked again under the write lock: another process on the same file may
  // have set up meanwhile, and overwriting its row would orphan its secrets.
  ZV_TRY(with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(bool taken, vault_is_set_up(guard));
    if (taken) {
      return invalid(kAlreadySetUp);
    }
    return upsert_vault_row(guard, row);
  }));
  // Only after the write has succeeded: a failure above leaves the vault as it was, not holding a
  // key that no stored row wraps.
  set_row_key(vault, std::move(key), row);
  return {};
}

// The key is replaced as the last step, so a wrong password leaves a vault that was already
// unlocked with the key it had.
Status unlock_vault(Vault& vault, const StoreGuard& guard, std::string_view password) {
  ZV_TRY_ASSIGN(VaultRow row, read_vault_row(guard));
  ZV_TRY_ASSIGN(DataKey key, open_data_key(row, password));
  set_row_key(vault, std::move(key), row);
  return {};
}

Status unlock_with_data_key(Vault& vault, const StoreGuard& guard, std::string_view kept_key) {
  // White space around the kept copy, such as a trailing line break, is dropped before decoding.
  // 32 bytes make 44 base64 characters; any other decoded size is refused before the row is read.
  std::optional<SecretBytes> decoded = base64_decode_secret(trim_white_space(kept_key));
  if (!decoded || decoded->size() != kKeyBytes) return errors::WrongPassword{};
  DataKey candidate(std::span<const std::uint8_t, kKeyBytes>(decoded->data(), kKeyBytes));
  // The candidate has its own copy by now, so the decoded bytes can go before anything below
  // returns early.
  decoded->wipe();
  ZV_TRY_ASSIGN(VaultRow row, read_vault_row(guard));
  {
    auto check = open_bytes(candidate.bytes(), kCheckAd, row.check_enc);
    // A key kept from before a password change has the right length but can't open the new row's
    // check value, so it ends here.
    if (!check) return errors::WrongPassword{};
    check->wipe();  // only whether it opens matters
  }
  set_row_key(vault, std::move(candidate), row);
  return {};
}

// Takes the same path as an unlock, derivation cost included, but is given no vault and so can't
// alter whether one is unlocked.
Status verify_master_password(const StoreGuard& guard, std::string_view password) {
  ZV_TRY_ASSIGN(VaultRow row, read_vault_row(guard));
  ZV_TRY_ASSIGN(DataKey key, open_data_key(row, password));
  (void)key;  // zeroed when released
  return {};
}

Status change_master_password(Vault& vault, StoreGuard& guard, std::string_view current_password,
                              std::string_view new_password) {
  // The cheap test goes first, ahead of two Argon2id derivations: one to open the current row, one
  // to wrap the new key.
  ZV_TRY(check_master_password_length(new_password));
  ZV_TRY_ASSIGN(VaultRow current_row, read_vault_row(guard));
  // The old key is taken from the row and not from the vault, so the current password is proved
  // even when the vault is already unlocked, and a locked vault works too.
  ZV_TRY_ASSIGN(DataKey old_key, open_data_key(current_row, current_password));
  ZV_TRY_ASSIGN(DataKey new_key, random_data_key());
  ZV_TRY_ASSIGN(VaultRow new_row, new_vault_row(new_key, new_password, vault.kdf_params()));
  Result<std::size_t> resealed = reseal_all_secrets(guard, current_row, old_key, new_key, new_row);
  if (!resealed.ok()) {
    if (resealed.error().is<errors::Locked>()) {
      spdlog::warn("the master password was changed by another instance meanwhile; nothing was resealed");
      (void)vault.confirm_key(guard);  // locks a vault that holds the stale key
    }
    // On errors other than Locked the vault keeps the key it held.
    return resealed.error();
  }
  const std::size_t left = *resealed;
  if (left > 0) spdlog::warn("{} stored secrets could not be opened and keep their old seal", left);
  // Comes after the commit, because from then on the stored secrets need the new key. It also
  // unlocks a vault that was locked.
  set_row_key(vault, std::move(new_key), new_row);
  return {};
}

}  // namespace zevrol
