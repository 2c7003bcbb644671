#pragma once
// Taking hosts over from an OpenSSH client configuration file: a preview of
// the hosts the file names plainly, then the import of the chosen ones with
// their identity files stored as keys and their ProxyJump chains linked.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"

namespace zevrol {

class Core;
class StoreGuard;
class Vault;

// An identity file larger than this is refused unread: no key file comes
// near it, and a huge file must not be read while the store is locked.
inline constexpr std::size_t kMaxIdentityFileBytes = 262144;

enum class IdentityState { Ready, Encrypted, Missing, Unreadable };
// "ready", "encrypted", "missing", "unreadable".
std::string_view identity_state_name(IdentityState state);

struct ImportCandidate {
  std::string alias;
  std::string address;
  std::uint16_t port = 22;
  std::string username;
  std::optional<std::string> identity_file;     // the expanded path as text
  std::optional<IdentityState> identity_state;  // present exactly with identity_file
  std::optional<std::string> proxy_jump;        // as written
  std::optional<std::uint32_t> keepalive_secs;
  bool exists = false;
};

struct ImportPreview {
  std::string path;  // left empty here: the command layer fills in the file it read
  std::vector<ImportCandidate> hosts;
  std::vector<std::string> warnings;
};

struct ImportChoice {
  std::vector<std::string> aliases;  // in the order to import them
  std::optional<std::string> group_id;
  // Keyed by the identity file text exactly as the preview showed it.
  std::map<std::string, SecretString, std::less<>> passphrases;
};

struct ImportSummary {
  std::uint32_t hosts = 0;  // created, jump hosts included
  std::uint32_t keys = 0;   // newly stored
  std::vector<std::string> notes;
  std::vector<std::string> jump_hosts;  // labels of the jump hosts created, in order
};

struct ProxyJumpRef {
  std::optional<std::string> user;
  std::string host;
  std::uint16_t port = 22;
  bool operator==(const ProxyJumpRef&) const = default;
};

// The "config" file in the ".ssh" folder of the home folder; nothing when
// the system gives no home folder.
std::optional<std::filesystem::path> default_ssh_config_path();

// Both read the home folder of the current user.
Result<ImportPreview> preview_ssh_config(Core& core, const std::filesystem::path& path);
Result<ImportSummary> import_ssh_config(Core& core, const std::filesystem::path& path, const ImportChoice& choice);

// The caller must not hold the store's lock: the files are read (and the
// chosen keys decoded) first, and the lock is taken only for the stored
// hosts and the writes, so a slow file or a key's derivation never stalls
// other users of the store. The preview writes nothing.
Result<ImportPreview> read_config_hosts(Core& core, const std::filesystem::path& path,
                                        const std::optional<std::filesystem::path>& home);
// Not one transaction: every key and host is written on its own, so what was
// written before a failure stays.
Result<ImportSummary> import_config_hosts(Core& core, const std::filesystem::path& path, const ImportChoice& choice,
                                          const std::optional<std::filesystem::path>& home);

// [ssh://][user@]host[:port] with an IPv6 host in brackets; nothing when the
// text is not usable so.
std::optional<ProxyJumpRef> parse_proxy_jump(std::string_view text);

// Makes the second host the first one's jump host (nothing written when it
// already is); the jump-chain refusals of the host checks apply.
Status set_jump_host(StoreGuard& guard, const Vault& vault, std::string_view host_id, std::string_view jump_host_id);

// Compact JSON, keys in the fixed order the user interface reads.
void serialize_import_candidate(const ImportCandidate& candidate, std::string& out);
void serialize_import_preview(const ImportPreview& preview, std::string& out);
void serialize_import_summary(const ImportSummary& summary, std::string& out);

}  // namespace zevrol
