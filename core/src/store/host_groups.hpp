#pragma once
// The tree of host groups (table host_groups): any depth, never a cycle, and
// deleting a group loses nothing it held: its hosts and child groups move up.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace zevrol {

class StoreGuard;
class Statement;

struct HostGroup {
  std::string id;
  std::optional<std::string> parent_id;  // absent: top level
  std::string name;
};

// Every group, by name (NOCASE), then id.
Result<std::vector<HostGroup>> list_groups(const StoreGuard& guard);
Result<HostGroup> get_group(const StoreGuard& guard, std::string_view id);
Result<HostGroup> create_group(StoreGuard& guard, std::string_view name, const std::optional<std::string>& parent_id);
Result<HostGroup> rename_group(StoreGuard& guard, std::string_view id, std::string_view name);
// Refuses a new parent that is the group itself or lies inside it.
Result<HostGroup> move_group(StoreGuard& guard, std::string_view id, const std::optional<std::string>& new_parent_id);
// The group's hosts and child groups move to its parent first.
Status delete_group(StoreGuard& guard, std::string_view id);

// A row of (id, parent_id, name).
Result<HostGroup> group_from_row(const Statement& row);
Result<HostGroup> next_group_row(const Statement& row);

// Appends {"id","parentId","name"}; parentId is null at the top level.
void serialize_group(const HostGroup& group, std::string& out);

}  // namespace zevrol
