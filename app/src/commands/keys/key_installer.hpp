#pragma once
// Puts a stored key's public line into a stored host's
// ~/.ssh/authorized_keys over the host's live connection (or a new one),
// by running one shell command there.

#include <memory>
#include <string>
#include <string_view>

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/connection/remote_command.hpp"
#include "task/command_context.hpp"

namespace zevrol {
class ConnectionRegistry;
class Core;
class Prompter;
}  // namespace zevrol

namespace zevrol::app {

struct KeyInstallLimits {
  RemoteCommandLimits command;  // 20 seconds, 4 MiB per stream
  ConnectLimits connect;
};

// true when the line was added, false when the file listed the key already.
// Fails before any network work when the key is unknown (NotFound "key") or
// its public line can't be used; then with the route's, the connection's and
// the remote command's errors; and with Remote "{label} did not accept the
// key: {reason}. Check that the home folder exists and is writable." when
// the command printed neither word. Locked when the vault is locked before
// it connects or once connected. Installs of one key to one host take turns
// (the second finds the line present); `cancel` ends a wait for a question
// or for the turn with Cancelled.
Result<bool> install_public_key(const std::shared_ptr<Core>& core, ConnectionRegistry& registry,
                                std::string_view key_id, std::string_view host_id, std::shared_ptr<Prompter> prompter,
                                KeyInstallLimits limits = {}, CancelToken cancel = {});

// The command layer's hook for keys_install: the installer's questions go to
// the page without a terminal id; core errors become command errors.
KeyInstaller make_key_installer(KeyInstallLimits limits = {});

// The script as the login shell must run it: `exec sh -c '<script>'`, so
// that a login shell that is not POSIX (fish, csh, tcsh) hands it to sh
// untouched. The script's quotes are written as '\'' , which every one of
// those shells reads the same way; the script must hold no line feed.
std::string posix_shell_command(std::string_view script);

// The reason line in a command's standard error: the first line that is not
// blank, trimmed, without trailing dots, at most 200 characters; "it gave no
// reason" when there is none.
std::string first_output_line(std::string_view bytes);

}  // namespace zevrol::app
