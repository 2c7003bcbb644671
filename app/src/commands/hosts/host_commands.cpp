/*
 * Carries out the commands for saved hosts and their groups: listing, creating, editing, moving
 * and deleting, plus reading a host's environment variables. Each read collects the arguments, and
 * run takes the store lock, calls one or two store functions with the guard as proof of the lock,
 * and turns the result into a reply through the small answer helpers. Updating or deleting a host
 * has a second stage, after the lock is released, that drops the host's recorded connection. The
 * commands dereference task.services unchecked, so it must be set before run.
 */
#include "commands/hosts/host_commands.hpp"

#include "base/json_writer.hpp"
#include "foundation/readers.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "store/host_groups.hpp"
#include "store/hosts.hpp"

namespace zevrol::app {

namespace {

// Takes the result by value so that its error can be moved into the refusal; on success the stored
// host is written out as JSON.
CommandReply answer_host(Result<Host> host) {
  if (!host.ok()) return refuse(std::move(host).error());
  std::string out;
  serialize_host(*host, out);
  return answer_json(std::move(out));
}

CommandReply answer_group(Result<HostGroup> group) {
  if (!group.ok()) return refuse(std::move(group).error());
  std::string out;
  serialize_group(*group, out);
  return answer_json(std::move(out));
}

// For changes that have nothing to show: success is answered with null.
CommandReply answer_done(Status done) {
  if (!done.ok()) return refuse(std::move(done).error());
  return answer_null();
}

// After an edit or a delete the host's recorded connection goes, so the next
// terminal or key installation connects with the new settings. A vault locked
// meanwhile is answered; the stored change stands.
std::optional<CommandReply> forget_host_connection(CommandTask& task, const std::string& id) {
  // Asks the state afresh and uses the services the gate returns, not task.services, because the
  // vault may have been locked since the task was given those.
  Gate gate = require_unlocked(task.state);
  if (!gate.ok()) return refuse(std::move(gate.error()));
  gate.services().connections->forget_connection(id);
  // Nothing means that the caller goes on to its own answer; a value is a refusal to send instead.
  return std::nullopt;
}

}  // namespace

CommandReply HostsListCommand::run(CommandTask& task) {
  // One guard covers both lists, so no other holder of the lock can change the store between them
  // and a host's group is read from the same state as the host.
  const StoreGuard guard = task.services->core->lock_store();
  auto hosts = list_hosts(guard);
  if (!hosts.ok()) return refuse(std::move(hosts).error());
  auto groups = list_groups(guard);
  if (!groups.ok()) return refuse(std::move(groups).error());
  // Written by hand because the two serializers append to the same string; with no hosts and no
  // groups it comes to {"hosts":[],"groups":[]}.
  std::string out = "{\"hosts\":[";
  for (std::size_t i = 0; i < hosts->size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_host((*hosts)[i], out);
  }
  out += "],\"groups\":[";
  for (std::size_t i = 0; i < groups->size(); ++i) {
    if (i > 0) out.push_back(',');
    serialize_group((*groups)[i], out);
  }
  out += "]}";
  return answer_json(std::move(out));
}

std::optional<HostsCreateCommand> HostsCreateCommand::read(CommandTask& task) {
  return when_read(task, HostsCreateCommand{task.args.required<HostInput>("input", read_host_input)});
}

// Creating a host leaves the connections alone, as a new host has none recorded. The input is
// moved out, so the command can run only once.
CommandReply HostsCreateCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  StoreGuard guard = core.lock_store();
  return answer_host(create_host(guard, core.vault(), std::move(input)));
}

std::optional<HostsUpdateCommand> HostsUpdateCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  HostInput input = task.args.required<HostInput>("input", read_host_input);
  return when_read(task, HostsUpdateCommand{std::move(id), std::move(input)});
}

CommandReply HostsUpdateCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  // The guard lives inside the lambda, so the store lock is released before the connection is
  // forgotten and is not held while the vault's state is checked.
  Result<Host> updated = [&] {
    StoreGuard guard = core.lock_store();
    return update_host(guard, core.vault(), id, std::move(input));
  }();
  // Checked before the connection is touched: a failed update leaves the host's current connection
  // in place.
  if (!updated.ok()) return refuse(std::move(updated).error());
  // A refusal here replaces the host in the reply, although the update has already been stored.
  if (auto refused = forget_host_connection(task, id)) return std::move(*refused);
  return answer_host(std::move(updated));
}

std::optional<HostsDuplicateCommand> HostsDuplicateCommand::read(CommandTask& task) {
  return when_read(task, HostsDuplicateCommand{task.args.text("id")});
}

// The original host is not changed, so its connection stays, unlike in update and delete.
CommandReply HostsDuplicateCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  StoreGuard guard = core.lock_store();
  return answer_host(duplicate_host(guard, core.vault(), id));
}

std::optional<HostsDeleteCommand> HostsDeleteCommand::read(CommandTask& task) {
  return when_read(task, HostsDeleteCommand{task.args.text("id")});
}

CommandReply HostsDeleteCommand::run(CommandTask& task) {
  // Same two stages as the update: delete under the lock, then forget the connection without it,
  // and only if the delete succeeded.
  Status deleted = [&] {
    StoreGuard guard = task.services->core->lock_store();
    return delete_host(guard, id);
  }();
  if (!deleted.ok()) return refuse(std::move(deleted).error());
  if (auto refused = forget_host_connection(task, id)) return std::move(*refused);
  return answer_null();
}

std::optional<HostsMoveCommand> HostsMoveCommand::read(CommandTask& task) {
  // The arguments are read one after the other into locals, so "ids" is handled before "groupId".
  std::vector<std::string> ids = task.args.texts("ids");
  std::optional<std::string> group_id = task.args.optional_text("groupId");
  return when_read(task, HostsMoveCommand{std::move(ids), std::move(group_id)});
}

// The whole list goes to the store in one call under one lock. Connections are kept, since moving
// changes the group and not the settings used to connect.
CommandReply HostsMoveCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  return answer_done(move_hosts(guard, ids, group_id));
}

std::optional<HostsEnvCommand> HostsEnvCommand::read(CommandTask& task) {
  return when_read(task, HostsEnvCommand{task.args.text("id")});
}

// The lock covers loading the variables with the vault; building the JSON works on the loaded
// copy.
CommandReply HostsEnvCommand::run(CommandTask& task) {
  Core& core = *task.services->core;
  auto vars = [&] {
    const StoreGuard guard = core.lock_store();
    return load_host_env(guard, core.vault(), id);
  }();
  if (!vars.ok()) return refuse(std::move(vars).error());
  std::string out = "[";
  for (std::size_t i = 0; i < vars->size(); ++i) {
    if (i > 0) out.push_back(',');
    // Writes straight into the shared string, so each object must be closed before the next comma
    // or the final bracket is added.
    JsonObjectWriter object(out);
    object.string_field("name", (*vars)[i].name);
    object.string_field("value", (*vars)[i].value.view());
    object.close();
  }
  out.push_back(']');
  // Must come after the loop, which reads the values. It clears this copy of them; the reply text
  // still carries them to the page.
  for (EnvVar& var : *vars) var.value.wipe();
  return answer_json(std::move(out));
}

std::optional<GroupsCreateCommand> GroupsCreateCommand::read(CommandTask& task) {
  std::string name = task.args.text("name");
  std::optional<std::string> parent = task.args.optional_text("parentId");
  return when_read(task, GroupsCreateCommand{std::move(name), std::move(parent)});
}

// The parent is optional and is handed on as read, so the store decides what a group without one
// means.
CommandReply GroupsCreateCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  return answer_group(create_group(guard, name, parent_id));
}

std::optional<GroupsRenameCommand> GroupsRenameCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  std::string name = task.args.text("name");
  return when_read(task, GroupsRenameCommand{std::move(id), std::move(name)});
}

CommandReply GroupsRenameCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  return answer_group(rename_group(guard, id, name));
}

std::optional<GroupsMoveCommand> GroupsMoveCommand::read(CommandTask& task) {
  std::string id = task.args.text("id");
  std::optional<std::string> parent = task.args.optional_text("parentId");
  return when_read(task, GroupsMoveCommand{std::move(id), std::move(parent)});
}

// The reply is the group as returned by the move, so the page can take over its new place without
// listing again.
CommandReply GroupsMoveCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  return answer_group(move_group(guard, id, parent_id));
}

std::optional<GroupsDeleteCommand> GroupsDeleteCommand::read(CommandTask& task) {
  return when_read(task, GroupsDeleteCommand{task.args.text("id")});
}

// Only the store is asked to act; no host connection is forgotten here, in contrast to deleting a
// host.
CommandReply GroupsDeleteCommand::run(CommandTask& task) {
  StoreGuard guard = task.services->core->lock_store();
  return answer_done(delete_group(guard, id));
}

}  // namespace zevrol::app
