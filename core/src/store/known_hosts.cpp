/*
 * Stores the host keys a person has confirmed and reads them back as KnownHost rows or as bare key
 * types. The functions that save, forget or look up by address first pass it through
 * known_host_address, so spellings that differ only in letter case, outer white space or trailing
 * dots meet the same rows. Both writers run inside with_write_transaction and share one DELETE,
 * which is how a saved key replaces what was there.
 */
#include "store/known_hosts.hpp"

#include "base/clock.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

constexpr std::string_view kDeleteAddress = "DELETE FROM known_hosts WHERE address = ?1 AND port = ?2";

}  // namespace

std::string known_host_address(std::string_view address) {
  // White space and trailing dots may alternate ("x. ."): strip both until
  // neither is left, so that a normal address is its own normal form.
  std::string_view trimmed = trim_white_space(address);
  // One pass of each is not enough: "Example.COM. ." loses its last dot, then the space, and only
  // the second round removes the dot that was hidden behind it; the result is "example.com". Input
  // made only of dots and white space ends as an empty string.
  while (trimmed.ends_with('.')) {
    while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
    trimmed = trim_white_space(trimmed);
  }
  return lower_case(trimmed);
}

// Reads by position, so the column order of the SELECT in list_known_hosts must change together
// with this function. The first column that can't be read ends the row with its error.
Result<KnownHost> next_known_host_row(const Statement& row) {
  KnownHost host;
  ZV_TRY_ASSIGN(host.address, row.text(0));
  ZV_TRY_ASSIGN(host.port, row.u16(1));
  ZV_TRY_ASSIGN(host.key_type, row.text(2));
  ZV_TRY_ASSIGN(host.fingerprint, row.text(3));
  ZV_TRY_ASSIGN(host.added_at, row.integer(4));
  return host;
}

Result<std::vector<KnownHost>> list_known_hosts(const StoreGuard& guard) {
  ZV_TRY_ASSIGN(Statement stmt, Statement::prepare(guard,
                                                   "SELECT address, port, key_type, fingerprint, added_at FROM "
                                                   "known_hosts ORDER BY address, port, key_type"));
  return collect_rows<KnownHost>(stmt, next_known_host_row);
}

Status forget_known_host(StoreGuard& guard, std::string_view address, std::uint16_t port) {
  const std::string normal = known_host_address(address);
  return with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(Statement del, Statement::prepare(guard, kDeleteAddress));
    ZV_TRY(del.bind_all(normal, port));
    return del.run();
  });
}

Status save_known_host_key(StoreGuard& guard, std::string_view address, std::uint16_t port, const PublicKey& key) {
  const std::string normal = known_host_address(address);
  // The algorithm name is taken from the key's own encoding.
  auto parsed = parse_public_key_blob(key.blob);
  // Checked before the transaction starts, so a key that does not parse leaves the stored one in
  // place.
  if (!parsed.ok()) return invalid("The server sent a host key Zevrol can't store.");
  // The key blob has no room for a comment, so it is carried over before public_key_line builds
  // the stored line.
  parsed->comment = key.comment;
  const std::string line = public_key_line(*parsed);
  const std::string fingerprint = key_fingerprint(*parsed);
  return with_write_transaction(guard, [&]() -> Status {
    ZV_TRY_ASSIGN(Statement del, Statement::prepare(guard, kDeleteAddress));
    ZV_TRY(del.bind_all(normal, port));
    // The DELETE names no key type on purpose: an old key of another type would otherwise stay
    // beside the new one. Delete and insert share a transaction so that they take effect together.
    ZV_TRY(del.run());
    ZV_TRY_ASSIGN(Statement insert, Statement::prepare(guard,
                                                       "INSERT INTO known_hosts (address, port, key_type, public_key, "
                                                       "fingerprint, added_at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    ZV_TRY(insert.bind_all(normal, port, parsed->algorithm, line, fingerprint, now_millis()));
    return insert.run();
  });
}

Result<std::vector<std::string>> known_host_key_types(const StoreGuard& guard, std::string_view address,
                                                      std::uint16_t port) {
  const std::string normal = known_host_address(address);
  ZV_TRY_ASSIGN(Statement stmt, Statement::prepare(guard,
                                                   "SELECT key_type FROM known_hosts WHERE "
                                                   "address = ?1 AND port = ?2"));
  ZV_TRY(stmt.bind_all(normal, port));
  // A host without stored keys gives an empty list, not an error. The query has no ORDER BY, so
  // callers can't rely on the order of the types.
  return collect_rows<std::string>(stmt, next_text_row);
}

}  // namespace zevrol
