// The two steps of taking hosts over: the preview and the import of the
// chosen hosts with their keys and jump chains.

#include "import/import.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "import/candidates.hpp"
#include "import/ssh_config.hpp"
#include "keys/codec.hpp"
#include "keys/key.hpp"
#include "store/hosts.hpp"
#include "store/ssh_keys.hpp"
#include "store/store_guard.hpp"
#include "text/unicode.hpp"
#include "vault/vault.hpp"

namespace zevrol {

namespace fs = std::filesystem;
using import_detail::ReadCandidate;
using import_detail::ReadCandidates;
using import_detail::read_candidates;
using import_detail::read_key_file;

namespace {

// Keep-alive for hosts that name none, and the most a host may ask for.
constexpr std::uint32_t kDefaultKeepaliveSecs = 30;
constexpr std::uint32_t kMaxKeepaliveSecs = 3600;

// The stored key of the candidate's identity file: found by fingerprint or
// newly stored. Problems with the file itself come back as `note_error`
// (the host then signs in through the agent); store failures end the import.
Result<std::optional<std::string>> identity_key_id(StoreGuard& guard, const Vault& vault,
                                                   const ReadCandidate& read, const ImportChoice& choice,
                                                   ImportSummary& summary, std::optional<CoreError>& note_error) {
  const std::string& shown = *read.shown.identity_file;
  const SecretString* passphrase = nullptr;
  if (auto it = choice.passphrases.find(shown); it != choice.passphrases.end()) passphrase = &it->second;

  Result<PrivateKey> decoded = [&]() -> Result<PrivateKey> {
    SecretString text;
    if (auto why = read_key_file(*read.identity_path, text)) {
      return invalid(fmt::format("Can't read {}: {}.", shown, *why));
    }
    return decode_private_key(text, passphrase);
  }();
  if (!decoded.ok()) {
    note_error = std::move(decoded).error();
    return std::optional<std::string>();
  }

  const std::string fingerprint = sha256_fingerprint(decoded->public_blob());
  ZV_TRY_ASSIGN(const std::vector<SshKey> keys, list_ssh_keys(guard));
  for (const SshKey& key : keys) {
    if (key.fingerprint == fingerprint) return std::optional<std::string>(key.id);
  }
  ++summary.keys;
  const std::string name = lossy_text(read.identity_path->filename().string());
  ZV_TRY_ASSIGN(SshKey added, add_ssh_key(guard, vault, name, std::move(decoded).value()));
  return std::optional<std::string>(std::move(added.id));
}

HostInput new_host_input(std::string label, std::string address, std::uint16_t port,
                         std::string username, const ImportChoice& choice) {
  HostInput input;
  input.label = std::move(label);
  input.address = std::move(address);
  input.port = port;
  input.username = std::move(username);
  input.auth_method = AuthMethod::Agent;
  input.group_id = choice.group_id;
  input.keepalive_secs = kDefaultKeepaliveSecs;
  input.color = "none";
  return input;
}

// The host a ProxyJump piece names: another alias of this import, a stored
// host by its exact label, or a new host for a user@host:port form.
Result<std::string> jump_piece_host(StoreGuard& guard, const Vault& vault, std::string_view piece,
                                    const std::map<std::string, std::string, std::less<>>& alias_ids,
                                    const std::string& own_host_id, const ImportCandidate& candidate,
                                    const ImportChoice& choice, ImportSummary& summary) {
  if (auto it = alias_ids.find(piece); it != alias_ids.end()) return it->second;
  if (auto stored = list_hosts(guard); stored.ok()) {
    for (const Host& host : *stored) {
      if (host.label == piece) return host.id;
    }
  }
  const auto ref = parse_proxy_jump(piece);
  if (!ref) return invalid("It is neither a name from this file nor user@host:port.");

  ZV_TRY_ASSIGN(const Host own, get_host(guard, own_host_id));
  HostInput input = new_host_input(std::string(piece), ref->host, ref->port,
                                   ref->user ? *ref->user : candidate.username, choice);
  input.auth_method = own.auth_method;
  input.key_id = own.key_id;
  ZV_TRY_ASSIGN(Host created, create_host(guard, vault, std::move(input)));
  ++summary.hosts;
  return std::move(created.id);
}

// Links the chain of one alias: "a,b" gives host -> b -> a, a the first hop.
Status link_jump_chain(StoreGuard& guard, const Vault& vault, const std::string& own_host_id,
                       const ImportCandidate& candidate,
                       const std::map<std::string, std::string, std::less<>>& alias_ids,
                       const ImportChoice& choice, ImportSummary& summary) {
  std::optional<std::string> previous;
  std::string_view rest = *candidate.proxy_jump;
  for (;;) {
    const auto comma = rest.find(',');
    const std::string_view piece = trim_white_space(rest.substr(0, comma));
    if (!piece.empty()) {
      ZV_TRY_ASSIGN(std::string hop,
                    jump_piece_host(guard, vault, piece, alias_ids, own_host_id, candidate, choice, summary));
      if (previous) ZV_TRY(set_jump_host(guard, vault, hop, *previous));
      previous = std::move(hop);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (previous) ZV_TRY(set_jump_host(guard, vault, own_host_id, *previous));
  return {};
}

}  // namespace

std::string_view identity_state_name(IdentityState state) {
  switch (state) {
    case IdentityState::Ready: return "ready";
    case IdentityState::Encrypted: return "encrypted";
    case IdentityState::Missing: return "missing";
    case IdentityState::Unreadable: return "unreadable";
  }
  return "unreadable";
}

std::optional<fs::path> default_ssh_config_path() {
  auto home = user_home_folder();
  if (!home) return std::nullopt;
  return *home / ".ssh" / "config";
}

Result<ImportPreview> preview_ssh_config(const StoreGuard& guard, const fs::path& path) {
  return read_config_hosts(guard, path, user_home_folder());
}

Result<ImportSummary> import_ssh_config(StoreGuard& guard, const Vault& vault, const fs::path& path,
                                        const ImportChoice& choice) {
  return import_config_hosts(guard, vault, path, choice, user_home_folder());
}

Result<ImportPreview> read_config_hosts(const StoreGuard& guard, const fs::path& path,
                                        const std::optional<fs::path>& home) {
  ZV_TRY_ASSIGN(ReadCandidates read, read_candidates(guard, path, home));
  ImportPreview preview;
  preview.hosts.reserve(read.candidates.size());
  for (auto& candidate : read.candidates) preview.hosts.push_back(std::move(candidate.shown));
  preview.warnings = std::move(read.warnings);
  return preview;
}

Result<ImportSummary> import_config_hosts(StoreGuard& guard, const Vault& vault, const fs::path& path,
                                          const ImportChoice& choice, const std::optional<fs::path>& home) {
  if (!vault.is_unlocked()) return errors::Locked{};
  ZV_TRY_ASSIGN(const ReadCandidates read, read_candidates(guard, path, home));

  ImportSummary summary;
  std::map<std::string, std::string, std::less<>> alias_ids;
  std::vector<const ReadCandidate*> chosen;
  chosen.reserve(choice.aliases.size());

  for (const std::string& alias : choice.aliases) {
    const ReadCandidate* found = nullptr;
    for (const auto& candidate : read.candidates) {
      if (candidate.shown.alias == alias) {
        found = &candidate;
        break;
      }
    }
    if (found == nullptr) return not_found("host", alias);
    const ImportCandidate& c = found->shown;

    std::optional<std::string> key_id;
    if (found->identity_path) {
      std::optional<CoreError> problem;
      ZV_TRY_ASSIGN(key_id, identity_key_id(guard, vault, *found, choice, summary, problem));
      if (problem) {
        summary.notes.push_back(fmt::format("{}: its key {} was not imported, so it uses the SSH agent. {}",
                                            alias, *c.identity_file, error_message(*problem)));
      }
    }

    HostInput input = new_host_input(alias, c.address, c.port, c.username, choice);
    if (key_id) {
      input.auth_method = AuthMethod::Key;
      input.key_id = std::move(key_id);
    }
    input.keepalive_secs =
        c.keepalive_secs ? std::min(*c.keepalive_secs, kMaxKeepaliveSecs) : kDefaultKeepaliveSecs;
    ZV_TRY_ASSIGN(Host created, create_host(guard, vault, std::move(input)));
    alias_ids.insert_or_assign(alias, std::move(created.id));
    ++summary.hosts;
    chosen.push_back(found);
  }

  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ImportCandidate& c = chosen[i]->shown;
    if (!c.proxy_jump) continue;
    const std::string& own_id = alias_ids.find(choice.aliases[i])->second;
    if (auto linked = link_jump_chain(guard, vault, own_id, c, alias_ids, choice, summary); !linked.ok()) {
      summary.notes.push_back(fmt::format("{}: its jump host \"{}\" was not set. {}", c.alias,
                                          *c.proxy_jump, error_message(linked.error())));
    }
  }
  return summary;
}

}  // namespace zevrol
