#include "import/import.hpp"

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "text/unicode.hpp"
#include "import/ssh_config.hpp"
#include "keys/codec.hpp"
#include "keys/key.hpp"
#include "store/hosts.hpp"
#include "store/json_writer.hpp"
#include "store/ssh_keys.hpp"
#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "vault/vault.hpp"

namespace zevrol {

namespace fs = std::filesystem;

namespace {

// Keep-alive for hosts that name none, and the most a host may ask for.
constexpr std::uint32_t kDefaultKeepaliveSecs = 30;
constexpr std::uint32_t kMaxKeepaliveSecs = 3600;

constexpr std::string_view kTooLargeForKey = "it is too large to be a key file";

// A candidate with the identity file's path as the file system has it: the
// text form may have lost characters that can't be shown.
struct ReadCandidate {
  ImportCandidate shown;
  std::optional<fs::path> identity_path;
};

struct ReadCandidates {
  std::vector<ReadCandidate> candidates;
  std::vector<std::string> warnings;
};

// Decimal digits with an optional leading "+", at most `max`; nothing for
// anything else (a sign alone, "-", an empty word, other characters).
std::optional<std::uint64_t> parse_decimal(std::string_view word, std::uint64_t max) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

std::optional<std::uint16_t> parse_port(std::string_view word) {
  auto value = parse_decimal(word, 65535);
  if (!value || *value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_none(const std::optional<std::string>& word) {
  return word && ascii_equal_ignoring_case(*word, "none");
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

bool has_white_space(std::string_view text) {
  int32_t i = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (i < size) {
    UChar32 c;
    U8_NEXT(text.data(), i, size, c);
    if (c >= 0 && u_isUWhiteSpace(c)) return true;
  }
  return false;
}

// USER, then USERNAME, each only when set and valid UTF-8; an empty one found
// gives "root" as well.
std::string default_user_name() {
  for (const char* name : {"USER", "USERNAME"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) continue;
    return *value != '\0' ? std::string(value) : std::string("root");
  }
  return "root";
}

// Reads an identity file as UTF-8 text into `text`; nothing on success, else
// the reason words.
std::optional<std::string> read_key_file(const fs::path& path, SecretString& text) {
  if (auto why = read_regular_file(path, kMaxIdentityFileBytes, kTooLargeForKey, text)) return why;
  if (!is_valid_utf8(text.view())) {
    text.wipe();
    return std::string("it is not UTF-8 text");
  }
  return std::nullopt;
}

IdentityState identity_state_of(const fs::path& path) {
  SecretString text;
  if (read_key_file(path, text)) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 ? IdentityState::Missing : IdentityState::Unreadable;
  }
  const KeyClassification kind = classify_key_text(text.view());
  switch (kind.format) {
    case KeyFormat::OpenSsh:
    case KeyFormat::Pem:
    case KeyFormat::Pkcs8:
    case KeyFormat::Ppk:
      return kind.encrypted ? IdentityState::Encrypted : IdentityState::Ready;
    case KeyFormat::PublicKey:
    case KeyFormat::Unknown:
      break;
  }
  return IdentityState::Unreadable;
}

Result<ReadCandidates> read_candidates(const StoreGuard& guard, const fs::path& path,
                                       const std::optional<fs::path>& home) {
  ConfigTree tree;
  tree.home = home;
  ZV_TRY(read_config_file(tree, path, 0));
  ZV_TRY_ASSIGN(const std::vector<Host> stored, list_hosts(guard));

  ReadCandidates out;
  std::vector<std::string> port_warnings;
  std::unordered_set<std::string> made;
  for (const std::string& name : plain_host_names(tree)) {
    if (!made.insert(name).second) continue;

    const HostOptions options = resolve_host_options(tree, name);
    ReadCandidate read;
    ImportCandidate& c = read.shown;
    c.alias = name;

    const auto hostname = first_option_word(options, "hostname");
    c.address = hostname ? replace_all(*hostname, "%h", name) : name;

    if (const auto port = first_option_word(options, "port")) {
      if (auto number = parse_port(*port)) {
        c.port = *number;
      } else {
        port_warnings.push_back(fmt::format("{}: its port is not a number; 22 is used.", name));
      }
    }

    const auto user = first_option_word(options, "user");
    c.username = user ? *user : default_user_name();

    const auto identity = first_option_word(options, "identityfile");
    if (identity && !is_none(identity)) {
      std::string word = replace_all(*identity, "%h", c.address);
      word = replace_all(word, "%r", c.username);
      word = replace_all(word, "%n", name);
      fs::path file = expand_include_path(home, word, std::nullopt);
      c.identity_file = lossy_text(file.string());
      c.identity_state = identity_state_of(file);
      read.identity_path = std::move(file);
    }

    const auto jump = first_option_word(options, "proxyjump");
    if (jump && !is_none(jump)) c.proxy_jump = *jump;

    if (const auto interval = first_option_word(options, "serveraliveinterval")) {
      if (auto secs = parse_decimal(*interval, UINT32_MAX)) c.keepalive_secs = static_cast<std::uint32_t>(*secs);
    }

    for (const Host& host : stored) {
      if (host.port == c.port && host.username == c.username &&
          ascii_equal_ignoring_case(host.address, c.address)) {
        c.exists = true;
        break;
      }
    }
    out.candidates.push_back(std::move(read));
  }

  out.warnings = std::move(tree.warnings);
  for (auto& warning : port_warnings) out.warnings.push_back(std::move(warning));
  if (out.candidates.empty()) {
    out.warnings.emplace_back("No hosts were found: the file has no \"Host\" line with a plain name.");
  }
  return out;
}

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

  const std::string fingerprint = key_fingerprint(decoded->public_blob());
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

std::optional<ProxyJumpRef> parse_proxy_jump(std::string_view text) {
  text = trim_white_space(text);
  if (text.starts_with("ssh://")) text.remove_prefix(6);

  ProxyJumpRef ref;
  std::string_view rest = text;
  if (auto at = text.rfind('@'); at != std::string_view::npos) {
    if (at > 0) ref.user = std::string(text.substr(0, at));
    rest = text.substr(at + 1);
  }
  if (rest.empty()) return std::nullopt;

  std::string_view host;
  std::optional<std::string_view> port_text;
  if (rest.front() == '[') {
    auto close = rest.find(']', 1);
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') port_text = rest.substr(close + 2);
  } else if (auto colon = rest.find(':');
             colon != std::string_view::npos && rest.find(':', colon + 1) == std::string_view::npos) {
    host = rest.substr(0, colon);
    port_text = rest.substr(colon + 1);
  } else {
    host = rest;
  }
  if (port_text) {
    auto port = parse_port(*port_text);
    if (!port) return std::nullopt;
    ref.port = *port;
  }
  if (host.empty() || host.find('/') != std::string_view::npos || has_white_space(host)) return std::nullopt;
  ref.host = std::string(host);
  return ref;
}

Status set_jump_host(StoreGuard& guard, const Vault& vault, std::string_view host_id,
                     std::string_view jump_host_id) {
  ZV_TRY_ASSIGN(const Host host, get_host(guard, host_id));
  if (host.jump_host_id && *host.jump_host_id == jump_host_id) return {};
  HostInput input = host_input_from_host(host);
  input.jump_host_id = std::string(jump_host_id);
  ZV_TRY(update_host(guard, vault, host_id, std::move(input)));
  return {};
}

void serialize_import_candidate(const ImportCandidate& c, std::string& out) {
  JsonObjectWriter object(out);
  object.string_field("alias", c.alias);
  object.string_field("address", c.address);
  write_port_field(object, c.port);
  object.string_field("username", c.username);
  object.optional_string_field("identityFile", c.identity_file);
  object.optional_string_field("identityState", c.identity_state
                                                    ? std::optional<std::string>(identity_state_name(*c.identity_state))
                                                    : std::nullopt);
  object.optional_string_field("proxyJump", c.proxy_jump);
  object.key("keepaliveSecs");
  if (c.keepalive_secs) {
    object.out().append(std::to_string(*c.keepalive_secs));
  } else {
    object.out().append("null");
  }
  object.bool_field("exists", c.exists);
  object.close();
}

void serialize_import_preview(const ImportPreview& preview, std::string& out) {
  JsonObjectWriter object(out);
  object.string_field("path", preview.path);
  object.key("hosts");
  out.push_back('[');
  for (std::size_t i = 0; i < preview.hosts.size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_import_candidate(preview.hosts[i], out);
  }
  out.push_back(']');
  object.string_array_field("warnings", preview.warnings);
  object.close();
}

void serialize_import_summary(const ImportSummary& summary, std::string& out) {
  JsonObjectWriter object(out);
  object.uint_field("hosts", summary.hosts);
  object.uint_field("keys", summary.keys);
  object.string_array_field("notes", summary.notes);
  object.close();
}

}  // namespace zevrol
