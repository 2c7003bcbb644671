#pragma once
// Hosts (tables hosts and host_tags): the record every reader gets, the
// writes from a person's input, the two sealed columns (password and
// environment variables), the last connection time and the JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "store/host_input.hpp"

namespace zevrol {

class StoreGuard;
class Statement;
class SecretSealer;

// A host as readers see it. It never carries a secret: the password and the
// environment variables are only flagged.
struct Host : HostFields {
  std::string id;
  bool has_password = false;
  bool has_env = false;
  std::optional<std::int64_t> last_connected_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The two nullable sealed columns of a host row.
enum class HostSealedColumn { Password, Env };

// Every host with its tags, by label (NOCASE), then id.
Result<std::vector<Host>> list_hosts(const StoreGuard& guard);
Result<Host> get_host(const StoreGuard& guard, std::string_view id);
Result<Host> create_host(StoreGuard& guard, const SecretSealer& sealer, HostInput input);
Result<Host> update_host(StoreGuard& guard, const SecretSealer& sealer, std::string_view id, HostInput input);
Status delete_host(StoreGuard& guard, std::string_view id);
// All or nothing; an absent group id means the top level.
Status move_hosts(StoreGuard& guard, const std::vector<std::string>& ids, const std::optional<std::string>& group_id);
// A copy under a new id, labelled "{} copy", with its secrets sealed anew.
Result<Host> duplicate_host(StoreGuard& guard, const SecretSealer& sealer, std::string_view id);
// Sets the last connection time to now; a deleted host is no error.
Status record_last_connected(StoreGuard& guard, std::string_view id);
// Seals before the transaction, so a locked vault fails before any statement.
Status save_host_password(StoreGuard& guard, const SecretSealer& sealer, std::string_view id,
                          const SecretString& password);
Result<std::optional<SecretString>> load_host_password(const StoreGuard& guard, const SecretSealer& sealer,
                                                       std::string_view id);
Result<std::vector<EnvVar>> load_host_env(const StoreGuard& guard, const SecretSealer& sealer, std::string_view id);

Result<std::optional<std::vector<std::uint8_t>>> read_host_column(const StoreGuard& guard, HostSealedColumn column,
                                                                  std::string_view id);
// Inside the caller's transaction: every field of a checked input to an
// existing row.
Status write_host_row(StoreGuard& guard, const SecretSealer& sealer, std::string_view id, const HostInput& input);

// A row of the host column list to a Host with no tags.
Result<Host> host_from_row(const Statement& row);
Result<Host> next_host_row(const Statement& row);
Result<std::vector<Host>> collect_host_rows(Statement& stmt);

// The editable fields; password and env absent (keep what is stored).
HostInput host_input_from_host(const Host& host);

// Appends the host's JSON object (no white space, fixed key order).
void serialize_host(const Host& host, std::string& out);

}  // namespace zevrol
