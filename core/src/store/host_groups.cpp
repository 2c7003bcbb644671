/*
 * Keeps the host groups in the store as a tree: each row names its parent, and a group without one
 * is at the top level. Changes run inside with_write_transaction, and those that give back a group
 * read it again through get_group, so the caller sees the stored row. Moving a group checks the
 * links above the new parent to keep the tree free of loops; deleting one hands its hosts and
 * subgroups to its own parent.
 */
#include "store/host_groups.hpp"

#include <unordered_set>

#include "base/clock.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "store/statement.hpp"
#include "store/store_guard.hpp"
#include "store/transaction.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

constexpr std::string_view kBlankName = "Enter a name for the group.";

Result<std::string> trimmed_name(std::string_view name) {
  std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return invalid(std::string(kBlankName));
  return std::string(trimmed);
}

}  // namespace

// Reads columns by position, so a query passed here must select id, parent_id and name in that
// order.
Result<HostGroup> group_from_row(const Statement& row) {
  HostGroup group;
  ZV_TRY_ASSIGN(group.id, row.text(0));
  ZV_TRY_ASSIGN(group.parent_id, row.optional_text(1));
  ZV_TRY_ASSIGN(group.name, row.text(2));
  return group;
}

Result<HostGroup> next_group_row(const Statement& row) { return group_from_row(row); }

Result<std::vector<HostGroup>> list_groups(const StoreGuard& guard) {
  // The id settles ties: "Web" and "web" compare equal under NOCASE and would otherwise come in no
  // fixed order.
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(
                               guard, "SELECT id, parent_id, name FROM host_groups ORDER BY name COLLATE NOCASE, id"));
  return collect_rows<HostGroup>(stmt, next_group_row);
}

Result<HostGroup> get_group(const StoreGuard& guard, std::string_view id) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(guard, "SELECT id, parent_id, name FROM host_groups WHERE id = ?1"));
  ZV_TRY(stmt.bind(1, id));
  ZV_TRY_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return not_found("group", std::string(id));
  return group_from_row(stmt);
}

Result<HostGroup> create_group(StoreGuard& guard, std::string_view name, const std::optional<std::string>& parent_id) {
  return with_write_transaction(guard, [&]() -> Result<HostGroup> {
    ZV_TRY_ASSIGN(std::string trimmed, trimmed_name(name));
    // An unknown parent ends the call with get_group's error before anything is written.
    if (parent_id) ZV_TRY(get_group(guard, *parent_id));
    ZV_TRY_ASSIGN(std::string id, new_uuid_v7());
    const std::int64_t now = now_millis();
    // ?4 is bound once and used twice, so a new group has equal creation and update times.
    ZV_TRY_ASSIGN(auto insert,
                  Statement::prepare(guard,
                                     "INSERT INTO host_groups (id, parent_id, name, created_at, updated_at) "
                                     "VALUES (?1, ?2, ?3, ?4, ?4)"));
    ZV_TRY(insert.bind_all(id, parent_id, trimmed, now));
    ZV_TRY(insert.run());
    return get_group(guard, id);
  });
}

Result<HostGroup> rename_group(StoreGuard& guard, std::string_view id, std::string_view name) {
  // Checked before the transaction, so a blank name never opens one.
  ZV_TRY_ASSIGN(std::string trimmed, trimmed_name(name));
  return with_write_transaction(guard, [&]() -> Result<HostGroup> {
    ZV_TRY_ASSIGN(auto update,
                  Statement::prepare(guard, "UPDATE host_groups SET name = ?2, updated_at = ?3 WHERE id = ?1"));
    ZV_TRY(update.bind_all(id, trimmed, now_millis()));
    ZV_TRY(update.run());
    // An UPDATE with an unknown id matches no row and is no SQL error; this read is what reports
    // the group as not found.
    return get_group(guard, id);
  });
}

Result<HostGroup> move_group(StoreGuard& guard, std::string_view id, const std::optional<std::string>& new_parent_id) {
  return with_write_transaction(guard, [&]() -> Result<HostGroup> {
    ZV_TRY(get_group(guard, id));
    // A well-formed tree ends every walk at a top-level group; the visited
    // set ends it on a file whose parent links were edited into a loop,
    // which would otherwise spin for ever with the store held.
    std::unordered_set<std::string> visited;
    // The walk goes up from the new parent. If A contains B and B contains C, moving A under C
    // visits C, B, then A, and is refused; moving C under A visits only A and passes. Without a
    // new parent there is no walk, so a move to the top level works even for a group caught in a
    // loop.
    std::optional<std::string> current = new_parent_id;
    while (current) {
      if (*current == id) {
        return invalid("A group can't be moved into itself or into a group it contains.");
      }
      // With X and Y as each other's parent, the walk sees X, Y, then X again, and the failed
      // insert stops it.
      if (!visited.insert(*current).second) {
        return invalid(
            "The groups above the chosen parent form a loop. Move one of them to the top level "
            "first.");
      }
      ZV_TRY_ASSIGN(HostGroup step, get_group(guard, *current));
      current = std::move(step.parent_id);
    }
    ZV_TRY_ASSIGN(auto update,
                  Statement::prepare(guard, "UPDATE host_groups SET parent_id = ?2, updated_at = ?3 WHERE id = ?1"));
    ZV_TRY(update.bind_all(id, new_parent_id, now_millis()));
    ZV_TRY(update.run());
    return get_group(guard, id);
  });
}

Status delete_group(StoreGuard& guard, std::string_view id) {
  return with_write_transaction(guard, [&]() -> Status {
    // Read before any change, because both updates below need its parent. For a top-level group
    // that is empty, so its hosts and subgroups end up at the top level too.
    ZV_TRY_ASSIGN(HostGroup group, get_group(guard, id));
    // The children go up first: the schema's ON DELETE CASCADE would
    // otherwise take the whole subtree with the group.
    ZV_TRY_ASSIGN(auto hosts, Statement::prepare(guard, "UPDATE hosts SET group_id = ?2 WHERE group_id = ?1"));
    ZV_TRY(hosts.bind_all(id, group.parent_id));
    ZV_TRY(hosts.run());
    ZV_TRY_ASSIGN(auto children,
                  Statement::prepare(guard, "UPDATE host_groups SET parent_id = ?2 WHERE parent_id = ?1"));
    ZV_TRY(children.bind_all(id, group.parent_id));
    ZV_TRY(children.run());
    // Must stay last: only now does no host or subgroup point to this group, so the cascade finds
    // nothing to take.
    ZV_TRY_ASSIGN(auto remove, Statement::prepare(guard, "DELETE FROM host_groups WHERE id = ?1"));
    ZV_TRY(remove.bind(1, id));
    ZV_TRY(remove.run());
    return {};
  });
}

void serialize_group(const HostGroup& group, std::string& out) {
  JsonObjectWriter object(out);
  object.string_field("id", group.id);
  object.optional_string_field("parentId", group.parent_id);
  object.string_field("name", group.name);
  object.close();
}

}  // namespace zevrol
