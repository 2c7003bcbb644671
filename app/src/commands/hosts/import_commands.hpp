#pragma once
// The known-host commands and the import of hosts from an OpenSSH client
// configuration file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "call/json_value.hpp"
#include "import/import.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

struct KnownHostsListCommand {
  static std::optional<KnownHostsListCommand> read(CommandTask&) { return KnownHostsListCommand{}; }
  CommandReply run(CommandTask& task);
};

struct KnownHostsForgetCommand {
  std::string address;
  std::uint16_t port = 0;
  static std::optional<KnownHostsForgetCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct HostsImportPreviewCommand {
  std::filesystem::path path;  // the given one, or the user's own configuration file
  static std::optional<HostsImportPreviewCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct HostsImportCommand {
  std::string path;
  ImportChoice choice;
  static std::optional<HostsImportCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

// {"aliases","groupId","passphrases"} (each may be left out), or the same
// three as an array of which the tail may be left out.
Parsed<ImportChoice> read_import_choice(const Json& value);

// [{"address","port","keyType","fingerprint","addedAt"}], compact.
std::string known_hosts_json(const std::vector<KnownHost>& hosts);

}  // namespace zevrol::app
