// The two steps of taking hosts over: the preview and the import of the
// chosen hosts with their keys and jump chains.

#include "import/import.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/core.hpp"
#include "import/candidates.hpp"
#include "import/ssh_config.hpp"
#include "keys/codec.hpp"
#include "keys/key.hpp"
#include "store/hosts.hpp"
#include "store/ssh_keys.hpp"
#include "store/store_guard.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "vault/vault.hpp"

namespace zevrol {

namespace fs = std::filesystem;
using import_detail::read_candidates;
using import_detail::read_key_file;
using import_detail::ReadCandidate;
using import_detail::ReadCandidates;

namespace {

// Keep-alive for hosts that name none, and the most a host may ask for.
constexpr std::uint32_t kDefaultKeepaliveSecs = 30;
constexpr std::uint32_t kMaxKeepaliveSecs = 3600;

// One identity file of the chosen hosts, decoded before the store's lock is
// taken (a passphrase's derivation can take a while). Problems with the file
// itself become `problem` (the hosts then sign in through the agent).
struct DecodedIdentity {
  std::optional<PrivateKey> key;  // until stored
  std::string fingerprint;
  std::optional<CoreError> problem;
  std::optional<std::string> stored_id;
};

DecodedIdentity decode_identity(const ReadCandidate& read, const ImportChoice& choice) {
  const std::string& shown = *read.shown.identity_file;
  const SecretString* passphrase = nullptr;
  if (auto it = choice.passphrases.find(shown); it != choice.passphrases.end()) passphrase = &it->second;

  DecodedIdentity out;
  SecretString text;
  if (auto why = read_key_file(*read.identity_path, text)) {
    out.problem = invalid(fmt::format("Can't read {}: {}.", shown, *why));
    return out;
  }
  Result<PrivateKey> decoded = decode_private_key(text, passphrase);
  if (!decoded.ok()) {
    out.problem = std::move(decoded).error();
    return out;
  }
  out.fingerprint = sha256_fingerprint(decoded->public_blob());
  out.key = std::move(decoded).value();
  return out;
}

// The stored key of a decoded identity: found by fingerprint or newly
// stored; store failures end the import.
Result<std::string> stored_identity_id(StoreGuard& guard, const Vault& vault, const fs::path& path,
                                       DecodedIdentity& identity, ImportSummary& summary) {
  if (identity.stored_id) return *identity.stored_id;
  ZV_TRY_ASSIGN(const std::vector<SshKey> keys, list_ssh_keys(guard));
  for (const SshKey& key : keys) {
    if (key.fingerprint == identity.fingerprint) return *(identity.stored_id = key.id);
  }
  const std::string name = lossy_text(path.filename().string());
  ZV_TRY_ASSIGN(SshKey added, add_ssh_key(guard, vault, name, std::move(*identity.key)));
  identity.key.reset();
  ++summary.keys;
  return *(identity.stored_id = std::move(added.id));
}

HostInput new_host_input(std::string label, std::string address, std::uint16_t port, std::string username,
                         const ImportChoice& choice) {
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

// What the jump links of one import work with.
struct JumpLinking {
  StoreGuard& guard;
  const Vault& vault;
  const ImportChoice& choice;
  const ReadCandidates& read;
  // The hosts of this import by alias (the chosen ones and the jump hosts it created).
  std::map<std::string, std::string, std::less<>>& alias_ids;
  std::map<fs::path, DecodedIdentity>& identities;
  ImportSummary& summary;
};

// Aliases are compared in normal form C: the page sends them so, while a
// file (often one from macOS) may hold them decomposed.
const ReadCandidate* candidate_named(const ReadCandidates& read, std::string_view alias) {
  const std::string wanted = nfc(alias);
  for (const ReadCandidate& c : read.candidates) {
    if (nfc(c.shown.alias) == wanted) return &c;
  }
  return nullptr;
}

// The pieces of a ProxyJump text, trimmed, empty ones left out.
std::vector<std::string_view> jump_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto comma = text.find(',');
    const std::string_view piece = trim_white_space(text.substr(0, comma));
    if (!piece.empty()) pieces.push_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return pieces;
}

std::optional<std::string> stored_host_by_label(JumpLinking& run, std::string_view label) {
  if (auto stored = list_hosts(run.guard); stored.ok()) {
    for (const Host& host : *stored) {
      if (host.label == label) return host.id;
    }
  }
  return std::nullopt;
}

// A stored host that is the same host (what the preview shows as "Already added").
std::optional<std::string> stored_host_at(JumpLinking& run, std::string_view address, std::uint16_t port,
                                          std::string_view user) {
  const std::string wanted = import_detail::host_identity(address, port, user);
  if (auto stored = list_hosts(run.guard); stored.ok()) {
    for (const Host& host : *stored) {
      if (import_detail::host_identity(host.address, host.port, host.username) == wanted) return host.id;
    }
  }
  return std::nullopt;
}

// A jump host made from a Host block of the file: its own address, port,
// user, keep-alive and identity file, never those of the host it serves.
Result<HostInput> jump_host_from_block(JumpLinking& run, std::string_view piece, const ReadCandidate& named) {
  const ImportCandidate& c = named.shown;
  HostInput input = new_host_input(std::string(piece), c.address, c.port, c.username, run.choice);
  input.keepalive_secs = c.keepalive_secs ? std::min(*c.keepalive_secs, kMaxKeepaliveSecs) : kDefaultKeepaliveSecs;
  if (!named.identity_path) return input;
  DecodedIdentity& identity = run.identities.at(*named.identity_path);
  if (identity.problem) {
    run.summary.notes.push_back(fmt::format("{}: its key {} was not imported, so it uses the SSH agent. {}", piece,
                                            *c.identity_file, error_message(*identity.problem)));
    return input;
  }
  ZV_TRY_ASSIGN(std::string key_id,
                stored_identity_id(run.guard, run.vault, *named.identity_path, identity, run.summary));
  input.auth_method = AuthMethod::Key;
  input.key_id = std::move(key_id);
  return input;
}

// The host a ProxyJump piece names: a host of this import, a stored host by
// its exact label, a stored host at the same address, port and user, or a
// new host: for a name of this file, made from its own Host block (as ssh
// would go there); for a user@host:port form, one that signs in through the
// agent.
Result<std::string> jump_piece_host(JumpLinking& run, std::string_view piece, const ImportCandidate& candidate) {
  if (auto it = run.alias_ids.find(nfc(piece)); it != run.alias_ids.end()) return it->second;
  if (auto stored = stored_host_by_label(run, piece)) return *stored;
  HostInput input;
  if (const ReadCandidate* named = candidate_named(run.read, piece)) {
    const ImportCandidate& shown = named->shown;
    if (auto stored = stored_host_at(run, shown.address, shown.port, shown.username)) return *stored;
    ZV_TRY_ASSIGN(input, jump_host_from_block(run, piece, *named));
  } else if (const auto ref = parse_proxy_jump(piece)) {
    const std::string user = ref->user ? *ref->user : candidate.username;
    if (auto stored = stored_host_at(run, ref->host, ref->port, user)) return *stored;
    input = new_host_input(std::string(piece), ref->host, ref->port, user, run.choice);
  } else {
    return invalid("It is neither a name from this file nor user@host:port.");
  }
  ZV_TRY_ASSIGN(Host created, create_host(run.guard, run.vault, std::move(input)));
  ++run.summary.hosts;
  run.summary.jump_hosts.push_back(created.label);
  run.alias_ids.insert_or_assign(nfc(piece), created.id);
  return std::move(created.id);
}

// Links the chain of one alias: "a,b" gives host -> b -> a, a the first hop.
Status link_jump_chain(JumpLinking& run, const std::string& own_host_id, const ImportCandidate& candidate) {
  std::optional<std::string> previous;
  for (const std::string_view piece : jump_pieces(*candidate.proxy_jump)) {
    ZV_TRY_ASSIGN(std::string hop, jump_piece_host(run, piece, candidate));
    if (previous) ZV_TRY(set_jump_host(run.guard, run.vault, hop, *previous));
    previous = std::move(hop);
  }
  if (previous) ZV_TRY(set_jump_host(run.guard, run.vault, own_host_id, *previous));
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

Result<ImportPreview> preview_ssh_config(Core& core, const fs::path& path) {
  return read_config_hosts(core, path, user_home_folder());
}

Result<ImportSummary> import_ssh_config(Core& core, const fs::path& path, const ImportChoice& choice) {
  return import_config_hosts(core, path, choice, user_home_folder());
}

Result<ImportPreview> read_config_hosts(Core& core, const fs::path& path, const std::optional<fs::path>& home) {
  ZV_TRY_ASSIGN(ReadCandidates read, read_candidates(path, home));
  {
    const StoreGuard guard = core.lock_store();
    ZV_TRY(import_detail::mark_stored_candidates(guard, read.candidates));
  }
  ImportPreview preview;
  preview.hosts.reserve(read.candidates.size());
  for (auto& candidate : read.candidates) preview.hosts.push_back(std::move(candidate.shown));
  preview.warnings = std::move(read.warnings);
  return preview;
}

namespace {

struct ChosenHost {
  const ReadCandidate* read = nullptr;
  DecodedIdentity* identity = nullptr;  // with an identity file only
};

struct ChosenHosts {
  std::vector<ChosenHost> hosts;
  std::optional<std::string> missing;  // the first alias the file doesn't name
};

// The candidate's identity file decoded, once however many hosts name it.
DecodedIdentity* decoded_identity(const ReadCandidate& candidate, const ImportChoice& choice,
                                  std::map<fs::path, DecodedIdentity>& identities) {
  if (!candidate.identity_path) return nullptr;
  auto it = identities.find(*candidate.identity_path);
  if (it == identities.end()) {
    it = identities.emplace(*candidate.identity_path, decode_identity(candidate, choice)).first;
  }
  return &it->second;
}

// The chosen candidates in the choice's order up to the first alias the file
// doesn't name, each identity file decoded once however many hosts name it.
ChosenHosts choose_hosts(const ReadCandidates& read, const ImportChoice& choice,
                         std::map<fs::path, DecodedIdentity>& identities) {
  ChosenHosts chosen;
  chosen.hosts.reserve(choice.aliases.size());
  for (const std::string& alias : choice.aliases) {
    const ReadCandidate* found = candidate_named(read, alias);
    if (found == nullptr) {
      chosen.missing = alias;
      break;
    }
    ChosenHost host{found, decoded_identity(*found, choice, identities)};
    chosen.hosts.push_back(host);
  }
  // The Host blocks the chosen hosts jump through may become hosts of their own.
  for (const ChosenHost& host : chosen.hosts) {
    if (!host.read->shown.proxy_jump) continue;
    for (const std::string_view piece : jump_pieces(*host.read->shown.proxy_jump)) {
      if (const ReadCandidate* named = candidate_named(read, piece)) decoded_identity(*named, choice, identities);
    }
  }
  return chosen;
}

}  // namespace

Result<ImportSummary> import_config_hosts(Core& core, const fs::path& path, const ImportChoice& choice,
                                          const std::optional<fs::path>& home) {
  const Vault& vault = core.vault();
  if (!vault.is_unlocked()) return errors::Locked{};
  ZV_TRY_ASSIGN(const ReadCandidates read, read_candidates(path, home));
  std::map<fs::path, DecodedIdentity> identities;
  const ChosenHosts chosen_hosts = choose_hosts(read, choice, identities);
  const std::vector<ChosenHost>& chosen = chosen_hosts.hosts;

  StoreGuard guard = core.lock_store();
  ImportSummary summary;
  std::map<std::string, std::string, std::less<>> alias_ids;
  for (const ChosenHost& host : chosen) {
    const ImportCandidate& c = host.read->shown;
    HostInput input = new_host_input(c.alias, c.address, c.port, c.username, choice);
    if (host.identity != nullptr) {
      if (host.identity->problem) {
        summary.notes.push_back(fmt::format("{}: its key {} was not imported, so it uses the SSH agent. {}", c.alias,
                                            *c.identity_file, error_message(*host.identity->problem)));
      } else {
        ZV_TRY_ASSIGN(std::string key_id,
                      stored_identity_id(guard, vault, *host.read->identity_path, *host.identity, summary));
        input.auth_method = AuthMethod::Key;
        input.key_id = std::move(key_id);
      }
    }
    input.keepalive_secs = c.keepalive_secs ? std::min(*c.keepalive_secs, kMaxKeepaliveSecs) : kDefaultKeepaliveSecs;
    ZV_TRY_ASSIGN(Host created, create_host(guard, vault, std::move(input)));
    alias_ids.insert_or_assign(nfc(c.alias), std::move(created.id));
    ++summary.hosts;
  }
  // The hosts of the aliases before it stay; no jump host is set.
  if (chosen_hosts.missing) return not_found("host", *chosen_hosts.missing);

  JumpLinking linking{guard, vault, choice, read, alias_ids, identities, summary};
  for (const ChosenHost& host : chosen) {
    const ImportCandidate& c = host.read->shown;
    if (!c.proxy_jump) continue;
    const std::string own_id = alias_ids.find(nfc(c.alias))->second;
    if (auto linked = link_jump_chain(linking, own_id, c); !linked.ok()) {
      summary.notes.push_back(fmt::format("{}: its jump host \"{}\" was not set. {}", c.alias, *c.proxy_jump,
                                          error_message(linked.error())));
    }
  }
  return summary;
}

}  // namespace zevrol
