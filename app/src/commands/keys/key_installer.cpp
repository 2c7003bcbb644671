/*
 * Installs a stored public key on a host by running a shell script there and reading one word
 * back. The order is fixed: the key is looked up and the script built before any connection is
 * made, the vault is checked before and after connecting, and the remote command runs only while
 * this call holds the turn for that key and host. make_key_installer wraps this for the command
 * layer.
 */
#include "commands/keys/key_installer.hpp"

#include <fmt/format.h>

#include "base/cancel_token.hpp"
#include "core/core.hpp"
#include "error/command_error.hpp"
#include "keys/codec.hpp"
#include "prompts/pending_prompts.hpp"
#include "ssh/connections/connection_for_host.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "store/ssh_keys.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zevrol::app {

namespace {

constexpr std::size_t kReasonChars = 200;

// The first `count` characters of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "éa" and a count of
    // 1, the first byte raises seen to 1, the second is skipped, and the third finds seen equal to
    // 1, so the cut falls at index 2.
    if ((byte & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
  }
  return text;
}

}  // namespace

std::string posix_shell_command(std::string_view script) {
  std::string quoted = "exec sh -c '";
  for (char c : script) {
    // Closes the quoted part, adds an escaped quote and opens a new part: echo 'a' becomes exec sh
    // -c 'echo '\''a'\'''.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string first_output_line(std::string_view bytes) {
  const std::string text = lossy_text(bytes);
  std::string_view rest = text;
  while (true) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) {
      while (!line.empty() && line.back() == '.') line.remove_suffix(1);
      return std::string(first_chars(line, kReasonChars));
    }
    // Tested after the line was examined, so a last line without a line feed still counts and end
    // + 1 is never computed from npos.
    if (end == std::string_view::npos) return "it gave no reason";
    rest.remove_prefix(end + 1);
  }
}

Result<bool> install_public_key(const std::shared_ptr<Core>& core, ConnectionRegistry& registry,
                                std::string_view key_id, std::string_view host_id, std::shared_ptr<Prompter> prompter,
                                KeyInstallLimits limits, CancelToken cancel) {
  std::string public_line;
  {
    // The lock covers only the lookup. Held while connecting, it would block other users of the
    // store for as long as the host or a question takes.
    const StoreGuard guard = core->lock_store();
    ZV_TRY_ASSIGN(SshKey key, get_ssh_key(guard, key_id));
    public_line = std::move(key.public_key);
  }
  ZV_TRY_ASSIGN(std::string script, authorized_keys_command(public_line));
  // The vault may have been locked since the command's own check.
  if (!core->vault().is_unlocked()) return errors::Locked{};

  std::shared_ptr<Connection> connection;
  {
    ZV_TRY_ASSIGN(connection,
                  connection_for_host(core, registry, host_id, std::move(prompter), cancel.child(), limits.connect));
  }
  // Locked while it connected (a question may have been open): stop here.
  if (!core->vault().is_unlocked()) return errors::Locked{};
  // One check-and-append of this key on this host at a time: two at once
  // would both find the line missing and both append it.
  const std::shared_ptr<OnePermitLock> installing = registry.connection_slot(host_id)->install_lock(key_id);
  // Lives until the function returns, so the turn covers the whole remote command and the reading
  // of its answer.
  const OnePermitLock::Guard turn = installing->lock(cancel);
  if (!turn.held()) return errors::Cancelled{};
  ZV_TRY_ASSIGN(CommandOutput output,
                run_remote_command(connection, posix_shell_command(script), limits.command, cancel));

  // Standard output alone decides; the exit status is not consulted.
  const std::string said = lossy_text(output.out);
  const std::string_view word = trim_white_space(said);
  // The word must be the whole trimmed output: "added" with a line feed matches, while other text
  // around it leads to the error below.
  if (word == "present") return false;
  if (word == "added") return true;
  return errors::Remote{fmt::format("{} did not accept the key: {}. Check that the home folder exists and is writable.",
                                    connection->label(), first_output_line(output.err))};
}

KeyInstaller make_key_installer(KeyInstallLimits limits) {
  // The limits are copied into the hook, so it can outlive this call.
  return [limits](const Services& services, const std::shared_ptr<PendingPrompts>& prompts, std::string_view key_id,
                  std::string_view host_id, const CancelToken& cancel) -> KeyInstallOutcome {
    auto prompter = std::make_shared<AppPrompter>(std::nullopt, prompts);
    Result<bool> added =
        install_public_key(services.core, *services.connections, key_id, host_id, std::move(prompter), limits, cancel);
    if (!added.ok()) return to_command_error(std::move(added).error());
    return *added;
  };
}

}  // namespace zevrol::app
