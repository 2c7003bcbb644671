/*
 * Manages the SSH keys in the ssh_keys table: listing, adding, renaming, deleting and loading
 * them. Public details travel as SshKey, while the private key is stored as OpenSSH text that goes
 * through seal_for_store and comes back through open_for_store. Lookups by id go through
 * list_ssh_keys, so an SshKey handed out by add, rename or get also names the hosts that use it,
 * and deletion relies on that list.
 */
#include "store/ssh_keys.hpp"

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "base/clock.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "keys/codec.hpp"
#include "store/sealed_columns.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zevrol {

namespace {}  // namespace

// Reads by position, in the column order of the SELECT in list_ssh_keys. No column fills used_by;
// list_ssh_keys adds it afterwards.
Result<SshKey> next_ssh_key_row(const Statement& row) {
  SshKey key;
  ZV_TRY_ASSIGN(key.id, row.text(0));
  ZV_TRY_ASSIGN(key.name, row.text(1));
  ZV_TRY_ASSIGN(key.algorithm, row.text(2));
  ZV_TRY_ASSIGN(key.bits, row.u32(3));
  ZV_TRY_ASSIGN(key.public_key, row.text(4));
  ZV_TRY_ASSIGN(key.fingerprint, row.text(5));
  ZV_TRY_ASSIGN(key.created_at, row.integer(6));
  return key;
}

Result<std::vector<SshKey>> list_ssh_keys(const StoreGuard& guard) {
  // Names are compared without regard to ASCII case, and the id settles ties, so keys of the same
  // name keep a stable order.
  ZV_TRY_ASSIGN(
      Statement keys_stmt,
      Statement::prepare(guard, fmt::format("SELECT {} FROM ssh_keys ORDER BY name COLLATE NOCASE, id",
                                            "id, name, algorithm, bits, public_key, fingerprint, created_at")));
  ZV_TRY_ASSIGN(std::vector<SshKey> keys, collect_rows<SshKey>(keys_stmt, next_ssh_key_row));
  // Only hosts that sign in with a key count. A host that still has a key_id but uses another
  // method is not listed, and so does not stop delete_ssh_key.
  ZV_TRY_ASSIGN(Statement labels,
                Statement::prepare(guard,
                                   "SELECT label FROM hosts WHERE key_id = ?1 AND auth_method = 'key' "
                                   "ORDER BY label COLLATE NOCASE"));
  for (SshKey& key : keys) {
    // The statement is reused for each key, and SQLite won't take a new binding until the previous
    // run has been reset.
    ZV_TRY(labels.reset());
    ZV_TRY(labels.bind(1, key.id));
    ZV_TRY_ASSIGN(key.used_by, collect_rows<std::string>(labels, next_text_row));
  }
  return keys;
}

// Searches the full list instead of querying one row, because that is where used_by is filled in.
// Each call therefore costs one query for the keys and one more per stored key.
Result<SshKey> get_ssh_key(const StoreGuard& guard, std::string_view id) {
  ZV_TRY_ASSIGN(std::vector<SshKey> keys, list_ssh_keys(guard));
  for (SshKey& key : keys)
    if (key.id == id) return std::move(key);
  return not_found("key", std::string(id));
}

Status delete_ssh_key(StoreGuard& guard, std::string_view id) {
  // An unknown id ends here as not_found, unlike forget_known_host, where deleting nothing is
  // success.
  ZV_TRY_ASSIGN(SshKey key, get_ssh_key(guard, id));
  if (!key.used_by.empty()) {
    return invalid(fmt::format("\"{}\" is used by {}. Give those hosts another sign-in method first.", key.name,
                               fmt::join(key.used_by, ", ")));
  }
  return with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(Statement del, Statement::prepare(guard, "DELETE FROM ssh_keys WHERE id = ?1"));
    ZV_TRY(del.bind(1, id));
    return del.run();
  });
}

Result<SshKey> rename_ssh_key(StoreGuard& guard, std::string_view id, std::string_view name) {
  const std::string trimmed(trim_white_space(name));
  if (trimmed.empty()) return invalid("Enter a name for the key.");
  // An UPDATE that matches no row still succeeds; it is the get_ssh_key afterwards that reports an
  // unknown id.
  ZV_TRY(with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(Statement update,
                  Statement::prepare(guard, "UPDATE ssh_keys SET name = ?2, updated_at = ?3 WHERE id = ?1"));
    ZV_TRY(update.bind_all(id, trimmed, now_millis()));
    return update.run();
  }));
  return get_ssh_key(guard, id);
}

// Opens no transaction itself; add_ssh_key calls it inside its own. The private key must already
// be sealed for this same id, since the id is part of the associated data. Both time columns take
// ?8, so a new row starts with equal values.
Status insert_ssh_key_row(StoreGuard& guard, std::string_view id, std::string_view name, std::string_view algorithm,
                          std::uint32_t bits, std::string_view public_key, std::string_view fingerprint,
                          std::span<const std::uint8_t> sealed_private_key) {
  const std::int64_t now = now_millis();
  ZV_TRY_ASSIGN(Statement insert,
                Statement::prepare(guard,
                                   "INSERT INTO ssh_keys (id, name, algorithm, bits, public_key, fingerprint, "
                                   "private_key_enc, created_at,\nupdated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                   "?7, ?8, ?8)"));
  ZV_TRY(insert.bind_all(id, name, algorithm, bits, public_key, fingerprint, sealed_private_key, now));
  return insert.run();
}

Result<SshKey> add_ssh_key(StoreGuard& guard, const SecretSealer& sealer, std::string_view name, PrivateKey key) {
  // Hashed from the public blob alone, so the same key under another name or comment still counts
  // as a duplicate.
  const std::string fingerprint = sha256_fingerprint(key.public_blob());

  // Before sealing, so that a key already stored is named even while locked.
  {
    ZV_TRY_ASSIGN(Statement dup, Statement::prepare(guard, "SELECT name FROM ssh_keys WHERE fingerprint = ?1"));
    ZV_TRY(dup.bind(1, fingerprint));
    ZV_TRY_ASSIGN(bool found, dup.step());
    if (found) {
      ZV_TRY_ASSIGN(std::string stored_name, dup.text(0));
      return invalid(fmt::format("This key is already in the keychain, as \"{}\".", stored_name));
    }
  }

  std::string chosen(trim_white_space(name));
  // The first name that is not blank wins: the one given, then the key's comment, then a fixed
  // text. A name of "  " with the comment "work laptop" is stored as "work laptop". A comment may
  // hold bytes that are not UTF-8, so only its valid beginning is used.
  if (chosen.empty()) chosen = std::string(trim_white_space(valid_utf8_prefix(key.comment())));
  if (chosen.empty()) chosen = "Unnamed key";
  // Must come before public_key() and the encoding below, so that the public line and the sealed
  // private text are both made from the key with its comment set. A comment that is already there
  // is kept, even when another name was given.
  if (key.comment().empty()) key.set_comment(chosen);

  // Needed before sealing: the sealed value is bound to this id and would not open under another.
  ZV_TRY_ASSIGN(std::string id, new_uuid_v7());

  const PublicKey pub = key.public_key();
  // A public blob that does not parse is refused before the write transaction begins, so nothing
  // is stored for it.
  if (!parse_public_key_blob(pub.blob).ok()) return damaged_key_error();
  const std::string line = public_key_line(pub);

  // Sealed inside the transaction that stores it, so that the key is checked
  // against the vault row this very write meets.
  ZV_TRY(with_write_transaction(guard, [&]() -> Status {
    std::vector<std::uint8_t> sealed;
    {
      auto text = encode_openssh_private_key(key);
      if (!text.ok()) return damaged_key_error();
      auto sealing = seal_for_store(guard, sealer, SecretColumn::SshPrivateKey, id, bytes_of(text->view()));
      // Wiped before the outcome of sealing is looked at, so the plain private key is cleared on
      // failure as well.
      text->wipe();
      if (!sealing.ok()) return std::move(sealing).error();
      sealed = std::move(sealing).value();
    }
    return insert_ssh_key_row(guard, id, chosen, pub.algorithm, key_bits(pub), line, fingerprint, sealed);
  }));
  return get_ssh_key(guard, id);
}

Result<PrivateKey> load_private_key(const StoreGuard& guard, const SecretSealer& sealer, std::string_view id) {
  // Declared outside the block so that the bytes outlive the SELECT, which ends at the closing
  // brace, before open_for_store may need the database to confirm the key.
  std::vector<std::uint8_t> sealed;
  {
    ZV_TRY_ASSIGN(Statement select, Statement::prepare(guard, "SELECT private_key_enc FROM ssh_keys WHERE id = ?1"));
    ZV_TRY(select.bind(1, id));
    ZV_TRY_ASSIGN(bool found, select.step());
    if (!found) return not_found("key", std::string(id));
    ZV_TRY_ASSIGN(sealed, select.blob(0));
  }
  ZV_TRY_ASSIGN(SecretBytes text, open_for_store(guard, sealer, SecretColumn::SshPrivateKey, id, sealed));
  auto key = read_openssh_private_key(text.as_text());
  // Wiped before the result is checked, so the early return below can't leave the plain text
  // behind.
  text.wipe();
  // Whatever the parser objected to, the caller gets the same Corrupt error as for a value that
  // does not open.
  if (!key.ok()) return CoreError(errors::Corrupt{"the private key"});
  return key;
}

// The field names are camelCase and differ from the columns (public_key becomes "publicKey"), so
// renaming one changes what readers of the JSON see. Only public details are written, never the
// private key.
void serialize_ssh_key(const SshKey& key, std::string& out) {
  JsonObjectWriter object(out);
  object.string_field("id", key.id);
  object.string_field("name", key.name);
  object.string_field("algorithm", key.algorithm);
  object.uint_field("bits", key.bits);
  object.string_field("publicKey", key.public_key);
  object.string_field("fingerprint", key.fingerprint);
  object.string_array_field("usedBy", key.used_by);
  object.int_field("createdAt", key.created_at);
  object.close();
}

std::string serialize_ssh_key(const SshKey& key) {
  std::string out;
  serialize_ssh_key(key, out);
  return out;
}

}  // namespace zevrol
