#pragma once
// A host as a person edits it, and the one check every host written from
// such input passes first: it cleans the input in place and refuses it with
// a sentence for the user at the first problem.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"

namespace zevrol {

class StoreGuard;

enum class AuthMethod { Password, Key, Agent };

// "password", "key" or "agent".
std::string_view auth_method_text(AuthMethod method);
// "key" gives Key, "agent" gives Agent, any other text (compared exactly) Password.
AuthMethod auth_method_from_text(std::string_view text);

// The palette role of a host; stored and sent as its text.
enum class HostColor { None, Red, Orange, Yellow, Green, Teal, Blue, Purple, Pink };

std::string_view host_color_text(HostColor color);
// Exact comparison: no trimming, case matters.
std::optional<HostColor> host_color_from_text(std::string_view text);

struct EnvVar {
  std::string name;
  SecretString value;
};

// The fields of a host that a person edits: the same in the record readers
// get (Host) and in what a person sends (HostInput).
struct HostFields {
  std::optional<std::string> group_id;  // absent: the top level
  std::string label;                    // in an input, empty: the address serves as label
  std::string address;
  std::uint16_t port = 22;
  std::string username;
  AuthMethod auth_method = AuthMethod::Password;
  std::optional<std::string> key_id;
  std::optional<std::string> jump_host_id;
  std::string startup_command;
  std::uint32_t keepalive_secs = 30;
  std::string color = "none";
  std::string notes;
  std::vector<std::string> tags;  // read from the store in NOCASE order
  bool record_log = false;
};

struct HostInput : HostFields {
  // Absent: keep the stored password; empty: remove it; otherwise the new one.
  std::optional<SecretString> password;
  // Absent: keep the stored variables; otherwise the new list.
  std::optional<std::vector<EnvVar>> env;
};

// The most jump hosts a connection goes through.
inline constexpr int kMaxJumpHosts = 8;

// Runs inside the caller's write transaction; `host_id` is the id the host
// has or will have. Cleans `input` in place; on failure it may be partly
// cleaned and is to be discarded.
Status validate_host_input(const StoreGuard& guard, std::string_view host_id, HostInput& input);

// Walks the stored jump hosts from `jump_host_id`: refuses a chain that leads
// back to the host or is longer than eight jump hosts.
Status check_jump_chain(const StoreGuard& guard, std::string_view host_id,
                        const std::optional<std::string>& jump_host_id);

// Trimmed, leading "#" removed, empty ones dropped, repeats (by Unicode
// lower case) dropped with the first one kept; input order.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags);

// Removes every entry whose name is blank; the rest keep their order.
void drop_blank_env_vars(std::vector<EnvVar>& vars);

}  // namespace zevrol
