// Building the candidates of a configuration file.

#include "import/candidates.hpp"

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "import/config_text.hpp"
#include "import/ssh_config.hpp"
#include "keys/codec.hpp"
#include "store/hosts.hpp"
#include "store/store_guard.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zevrol::import_detail {

namespace fs = std::filesystem;
using config_text::replace_all;

namespace {

constexpr std::string_view kTooLargeForKey = "it is too large to be a key file";

// An absent word is not "none", so callers also test that the option is there.
bool is_none(const std::optional<std::string>& word) { return word && ascii_equal_ignoring_case(*word, "none"); }

// USER, then USERNAME, each only when set and valid UTF-8; an empty one found
// gives "root" as well.
std::string default_user_name() {
  for (const char* name : {"USER", "USERNAME"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) continue;
    // The first valid variable decides: with USER set but empty, USERNAME is not looked at.
    return *value != '\0' ? std::string(value) : std::string("root");
  }
  return "root";
}

IdentityState identity_state_of(const fs::path& path) {
  SecretString text;
  if (read_key_file(path, text)) {
    struct stat st {};
    // Reached only after a failed read. A file that stat finds is Unreadable, whatever the reason
    // was; one that stat can't reach counts as Missing.
    return ::stat(path.c_str(), &st) != 0 ? IdentityState::Missing : IdentityState::Unreadable;
  }
  const KeyClassification kind = classify_key_text(text.view());
  switch (kind.format) {
    case KeyFormat::OpenSsh:
    case KeyFormat::Pem:
    case KeyFormat::Pkcs8:
    case KeyFormat::Ppk: return kind.encrypted ? IdentityState::Encrypted : IdentityState::Ready;
    // Readable text that holds no private key, a public key for example, ends as Unreadable too.
    case KeyFormat::PublicKey:
    case KeyFormat::Unknown: break;
  }
  return IdentityState::Unreadable;
}

}  // namespace

// The stored hosts by what makes a candidate "exist": the address with ASCII
// letters in one case, the port and the exact user name; found by hash, so
// a large file against many stored hosts costs no product of the two.
std::string host_identity(std::string_view address, std::uint16_t port, std::string_view user) {
  // Length-prefixed, so that no two triples give the same text.
  return fmt::format("{}:{}:{}:{}", address.size(), ascii_lower(address), port, user);
}

// Accepts one leading plus and then digits only, so "+22" gives 22, while "", "+" and "2 2" give
// nothing. The limit is checked after every digit, which keeps the value from growing far enough
// to wrap for the limits used here: with 65535, "65536" passes 6553 and fails on its last digit.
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
  // Zero parses as a number but is no usable port.
  if (!value || *value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// The result is the reason for a refusal; nothing returned means success, with the key in `text`.
std::optional<std::string> read_key_file(const fs::path& path, SecretString& text) {
  if (auto why = read_regular_file(path, kMaxIdentityFileBytes, kTooLargeForKey, text)) return why;
  if (!is_valid_utf8(text.view())) {
    // The text may hold a secret, so a refused file leaves nothing with the caller.
    text.wipe();
    return std::string("it is not UTF-8 text");
  }
  return std::nullopt;
}

Status mark_stored_candidates(const StoreGuard& guard, std::vector<ReadCandidate>& candidates) {
  std::unordered_set<std::string> stored;
  // A failed listing returns here, before any candidate is changed.
  ZV_TRY_ASSIGN(const std::vector<Host> hosts, list_hosts(guard));
  for (const Host& host : hosts) stored.insert(host_identity(host.address, host.port, host.username));
  for (ReadCandidate& read : candidates) {
    ImportCandidate& c = read.shown;
    c.exists = stored.contains(host_identity(c.address, c.port, c.username));
  }
  return {};
}

Result<ReadCandidates> read_candidates(const fs::path& path, const std::optional<fs::path>& home) {
  ConfigTree tree;
  tree.home = home;
  ZV_TRY(read_config_file(tree, path, 0));

  ReadCandidates out;
  // Port and ProxyJump warnings, in candidate order.
  std::vector<std::string> host_warnings;
  std::unordered_set<std::string> made;
  HostResolver resolver(tree);
  bool cut_short = false;
  for (const std::string& name : plain_host_names(tree, resolver)) {
    // Checked before each name, so that the candidates already made are kept and only the rest is
    // dropped.
    if (resolver.over_budget()) {
      cut_short = true;
      break;
    }
    // A name repeated in the file gives one candidate.
    if (!made.insert(name).second) continue;

    const ResolvedHost resolved = resolver.resolve(name);
    const HostOptions& options = resolved.options;
    ReadCandidate read;
    ImportCandidate& c = read.shown;
    c.alias = name;

    const auto hostname = first_option_word(options, "hostname");
    // Here %h stands for the name: "%h.lan" under the name web gives web.lan. In IdentityFile
    // below it stands for the resulting address, so address and user must be settled first.
    c.address = hostname ? replace_all(*hostname, "%h", name) : name;

    if (const auto port = first_option_word(options, "port")) {
      if (auto number = parse_port(*port)) {
        c.port = *number;
      } else {
        host_warnings.push_back(fmt::format("{}: its port is not a number; 22 is used.", name));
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
      // This copy is for display and may have bytes replaced; the exact path is kept in
      // identity_path.
      c.identity_file = lossy_text(file.string());
      c.identity_state = identity_state_of(file);
      read.identity_path = std::move(file);
    }

    // ssh follows whichever of ProxyCommand and ProxyJump comes first.
    const auto jump = first_option_word(options, "proxyjump");
    if (jump && !is_none(jump)) {
      if (resolved.proxy_command_first) {
        host_warnings.push_back(fmt::format(
            "{}: its ProxyJump {} is not used: a ProxyCommand line comes first, and ssh uses the first of the "
            "two.",
            name, *jump));
      } else {
        c.proxy_jump = *jump;
      }
    }

    if (const auto interval = first_option_word(options, "serveraliveinterval")) {
      // A value that doesn't parse is passed over without a warning, unlike a bad port.
      if (auto secs = parse_decimal(*interval, UINT32_MAX)) c.keepalive_secs = static_cast<std::uint32_t>(*secs);
    }

    out.candidates.push_back(std::move(read));
  }

  out.warnings = std::move(tree.warnings);
  // Asked again after the loop, because resolving the last name may have used up the budget with
  // no further turn to notice it.
  if (cut_short || resolver.over_budget()) {
    out.warnings.push_back(fmt::format(
        "Only the first {} host names are listed: the file has more host names and wildcard patterns than one "
        "preview can weigh against each other.",
        out.candidates.size()));
  }
  // Host warnings come after those about the file as a whole.
  for (auto& warning : host_warnings) out.warnings.push_back(std::move(warning));
  // An empty list is still a success; the warning explains it.
  if (out.candidates.empty()) {
    out.warnings.emplace_back("No hosts were found: the file has no \"Host\" line with a plain name.");
  }
  return out;
}

}  // namespace zevrol::import_detail
