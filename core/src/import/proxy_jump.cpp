// ProxyJump entries, and linking a host to its jump host.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "import/candidates.hpp"
#include "import/import.hpp"
#include "store/hosts.hpp"
#include "store/store_guard.hpp"
#include "text/unicode.hpp"
#include "vault/vault.hpp"

namespace zevrol {

namespace {

// U8_NEXT moves i itself and gives a negative value for malformed bytes, which count as no white
// space.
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

}  // namespace

std::optional<ProxyJumpRef> parse_proxy_jump(std::string_view text) {
  text = trim_white_space(text);
  if (text.starts_with("ssh://")) text.remove_prefix(6);

  ProxyJumpRef ref;
  std::string_view rest = text;
  // The last "@" splits, so a user name may hold one: "a@corp@gate" gives user "a@corp". In
  // "@gate" the user stays unset.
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
    // Exactly one colon marks a port. With more, as in "fe80::1", the whole text is taken as the
    // host.
    host = rest.substr(0, colon);
    port_text = rest.substr(colon + 1);
  } else {
    host = rest;
  }
  if (port_text) {
    // A port that parse_port refuses makes the whole entry unusable instead of falling back to 22.
    auto port = import_detail::parse_port(*port_text);
    if (!port) return std::nullopt;
    ref.port = *port;
  }
  if (host.empty() || host.find('/') != std::string_view::npos || has_white_space(host)) return std::nullopt;
  ref.host = std::string(host);
  return ref;
}

Status set_jump_host(StoreGuard& guard, const Vault& vault, std::string_view host_id, std::string_view jump_host_id) {
  ZV_TRY_ASSIGN(const Host host, get_host(guard, host_id));
  if (host.jump_host_id && *host.jump_host_id == jump_host_id) return {};
  // Starts from the stored host, so that the jump host is the one field set anew here.
  HostInput input = host_input_from_host(host);
  input.jump_host_id = std::string(jump_host_id);
  ZV_TRY(update_host(guard, vault, host_id, std::move(input)));
  return {};
}

}  // namespace zevrol
