/*
 * Declares commands that work in two steps. A static read turns the task's arguments into a filled
 * struct or an empty optional, and run, called on that struct with the same task, produces the
 * reply. The structs own their strings, so their fields do not point back into the arguments they
 * came from.
 */
#pragma once
// The host and group commands: thin handlers over the store, each under one
// hold of the store's lock.

#include <optional>
#include <string>
#include <vector>

#include "store/host_input.hpp"
#include "task/command_task.hpp"

namespace zevrol::app {

struct HostsListCommand {
  // There is nothing to decode, so this read can't fail; the optional only matches the signature
  // the other commands have.
  static std::optional<HostsListCommand> read(CommandTask&) { return HostsListCommand{}; }
  CommandReply run(CommandTask& task);
};

struct HostsCreateCommand {
  HostInput input;
  static std::optional<HostsCreateCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct HostsUpdateCommand {
  std::string id;
  HostInput input;
  static std::optional<HostsUpdateCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct HostsDuplicateCommand {
  std::string id;
  static std::optional<HostsDuplicateCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct HostsDeleteCommand {
  std::string id;
  static std::optional<HostsDeleteCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct HostsMoveCommand {
  std::vector<std::string> ids;
  // An empty optional and an empty string are different values here, so keep them apart when
  // passing the field on.
  std::optional<std::string> group_id;
  static std::optional<HostsMoveCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct HostsEnvCommand {
  std::string id;
  static std::optional<HostsEnvCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct GroupsCreateCommand {
  std::string name;
  std::optional<std::string> parent_id;
  static std::optional<GroupsCreateCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct GroupsRenameCommand {
  std::string id;
  std::string name;
  static std::optional<GroupsRenameCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct GroupsMoveCommand {
  std::string id;
  // As with a host's group, an absent parent is not the same value as an empty id.
  std::optional<std::string> parent_id;
  static std::optional<GroupsMoveCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

struct GroupsDeleteCommand {
  std::string id;
  static std::optional<GroupsDeleteCommand> read(CommandTask& task);
  CommandReply run(CommandTask& task);
};

}  // namespace zevrol::app
