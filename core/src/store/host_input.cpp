/*
 * Checks and cleans a host as typed before it is written, and maps sign-in methods and colors to
 * and from their stored texts. validate_host_input drives the work: it trims the text fields,
 * tests them in turn and stops at the first failure, cleans tags and variables through the
 * helpers, and ends with check_jump_chain, the one step that reads the database. Later steps rely
 * on values trimmed or filled in earlier, so their order matters.
 */
#include "store/host_input.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <unordered_set>

#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

// Indexed by the numeric value of HostColor, so the order must match the enum: Teal is 5 and gives
// "teal". A new color goes at the same position in both.
constexpr std::array<std::string_view, 9> kHostColorTexts = {"none", "red",  "orange", "yellow", "green",
                                                             "teal", "blue", "purple", "pink"};

constexpr std::size_t kMaxEnvValueBytes = 3000;

// Walks whole code points, so spaces outside ASCII such as U+00A0 are found too. U8_NEXT advances
// i and gives a negative c for a malformed sequence, which is skipped here, not refused.
bool has_white_space(std::string_view text) {
  const auto* s = text.data();
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c >= 0 && u_isUWhiteSpace(c)) return true;
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "_A1" passes, "1A" doesn't. Letters outside ASCII fail because their UTF-8 bytes match none of
// the tests.
bool is_env_name(std::string_view name) {
  if (name.empty()) return false;
  if (!is_ascii_letter(name[0]) && name[0] != '_') return false;
  for (char c : name.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, UTF-8 C2 80..C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The trimmed view points into text itself, so a separate string is built before text is
// overwritten.
void trim_in_place(std::string& text) { text = std::string(trim_white_space(text)); }

}  // namespace

std::string_view auth_method_text(AuthMethod method) {
  switch (method) {
    case AuthMethod::Key: return "key";
    case AuthMethod::Agent: return "agent";
    case AuthMethod::Password: break;
  }
  return "password";
}

AuthMethod auth_method_from_text(std::string_view text) {
  if (text == "key") return AuthMethod::Key;
  if (text == "agent") return AuthMethod::Agent;
  return AuthMethod::Password;
}

std::string_view host_color_text(HostColor color) { return kHostColorTexts[static_cast<std::size_t>(color)]; }

std::optional<HostColor> host_color_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kHostColorTexts.size(); ++i) {
    if (kHostColorTexts[i] == text) return static_cast<HostColor>(i);
  }
  return std::nullopt;
}

// For example {" #Prod", "prod", "##"} gives {"Prod"}: the second has the same lower-cased key as
// the first, and nothing is left of the third. The set holds the keys, the result keeps the
// spelling as typed.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& tag : tags) {
    std::string_view rest = trim_white_space(tag);
    while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    if (rest.empty()) continue;
    if (!seen.insert(lower_case(rest)).second) continue;
    kept.emplace_back(rest);
  }
  return kept;
}

void drop_blank_env_vars(std::vector<EnvVar>& vars) {
  std::erase_if(vars, [](const EnvVar& v) { return trim_white_space(v.name).empty(); });
}

Status check_jump_chain(const StoreGuard& guard, std::string_view host_id,
                        const std::optional<std::string>& jump_host_id) {
  // The count bounds the walk to kMaxJumpHosts + 1 reads, so a loop among
  // other hosts in a damaged table ends with the length sentence.
  std::optional<std::string> current = jump_host_id;
  int count = 0;
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "SELECT jump_host_id FROM hosts WHERE id = ?1"));
  while (current) {
    // Tested before the row is read, so a host that names itself is caught on the first pass.
    if (*current == host_id) {
      return invalid("This jump host leads back to the host itself. Pick another one.");
    }
    // Eight jump hosts pass; a ninth id makes count 9 and is refused before its row is read.
    if (++count > kMaxJumpHosts) {
      return invalid(fmt::format("The chain of jump hosts is longer than {}.", kMaxJumpHosts));
    }
    // One statement serves every hop, and SQLite takes no new binding on a stepped statement until
    // it is reset.
    ZV_TRY(stmt.reset());
    ZV_TRY(stmt.bind(1, *current));
    ZV_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) return not_found("host", *current);
    // A NULL column leaves current empty, which ends the loop: the chain is complete.
    ZV_TRY_ASSIGN(current, stmt.optional_text(0));
  }
  return {};
}

Status validate_host_input(const StoreGuard& guard, std::string_view host_id, HostInput& input) {
  trim_in_place(input.address);
  trim_in_place(input.username);
  trim_in_place(input.label);

  if (input.address.empty()) {
    return invalid("Enter the host's address: a name like server.example.com or an IP address.");
  }
  if (has_white_space(input.address) || input.address.find_first_of("/@") != std::string::npos) {
    return invalid(
        fmt::format("\"{}\" is not an address. Enter only the name or IP; the user name and port have their "
                    "own fields.",
                    input.address));
  }
  if (input.port == 0) return invalid("The port must be between 1 and 65535.");
  if (input.username.empty()) return invalid("Enter the user name to sign in with.");
  // Comes after the address checks, so the label can't end up empty.
  if (input.label.empty()) input.label = input.address;
  if (!host_color_from_text(input.color)) input.color = std::string(host_color_text(HostColor::None));
  if (input.auth_method == AuthMethod::Key && !input.key_id) {
    return invalid("Pick a key from the keychain, or choose another sign-in method.");
  }
  if (input.keepalive_secs > 3600) {
    return invalid("The keep-alive interval must be at most 3600 seconds (0 turns it off).");
  }
  input.tags = clean_tags(input.tags);

  if (input.env) {
    // Blank names go first, because is_env_name would refuse them. A list emptied here stays
    // present, which write_host_row takes as removing the stored variables.
    drop_blank_env_vars(*input.env);
    for (auto& var : *input.env) {
      trim_in_place(var.name);
      if (!is_env_name(var.name)) {
        return invalid(fmt::format("\"{}\" can't be an environment variable name. Use letters, digits and underscores.",
                                   var.name));
      }
      // Tabs and line breaks count as control characters. The message names the variable but
      // leaves out its value, which is a secret.
      if (has_control_character(var.value.view()) || var.value.size() > kMaxEnvValueBytes) {
        return invalid(fmt::format("The value of {} must be one line of at most 3000 characters.", var.name));
      }
    }
  }

  return check_jump_chain(guard, host_id, input.jump_host_id);
}

}  // namespace zevrol
