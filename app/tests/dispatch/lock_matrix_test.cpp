// The vault rule of every command comes from the command table: with the
// vault set up but locked, exactly the commands of the rule "unlocked"
// answer "locked", and a call with a bad argument answers the argument error
// instead, whatever its rule.

#include <gtest/gtest.h>

#include <map>

#include "dispatch/command_table.hpp"
#include "support/command_rig.hpp"
#include "zevrol_version.hpp"

namespace zevrol::app::test {
namespace {

// Arguments every command reads without complaint.
const std::map<std::string, Json> kValidArgs = {
    {"app_info", Json::object()},
    {"prompt_answer", {{"id", "p"}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}}},
    {"settings_all", Json::object()},
    {"settings_set", {{"key", "k"}, {"value", "v"}}},
    {"hosts_list", Json::object()},
    {"hosts_create", {{"input", Json::object()}}},
    {"hosts_update", {{"id", "h"}, {"input", Json::object()}}},
    {"hosts_duplicate", {{"id", "h"}}},
    {"hosts_delete", {{"id", "h"}}},
    {"hosts_move", {{"ids", Json::array()}}},
    {"hosts_env", {{"id", "h"}}},
    {"groups_create", {{"name", "g"}}},
    {"groups_rename", {{"id", "g"}, {"name", "n"}}},
    {"groups_move", {{"id", "g"}}},
    {"groups_delete", {{"id", "g"}}},
    {"hosts_import_preview", {{"path", "/nonexistent/config"}}},
    {"hosts_import", {{"path", "/nonexistent/config"}, {"choice", Json::object()}}},
    {"known_hosts_list", Json::object()},
    {"known_hosts_forget", {{"address", "a"}, {"port", 22}}},
    {"keys_list", Json::object()},
    {"keys_inspect", {{"source", {{"text", "x"}}}}},
    {"keys_import", {{"name", "n"}, {"source", {{"text", "x"}}}}},
    {"keys_generate", {{"name", "n"}, {"kind", "ed25519"}, {"comment", ""}}},
    {"keys_rename", {{"id", "k"}, {"name", "n"}}},
    {"keys_delete", {{"id", "k"}}},
    {"keys_install", {{"id", "k"}, {"hostId", "h"}}},
    {"terminal_open",
     {{"id", "t"}, {"target", {{"kind", "host"}, {"hostId", "h"}}}, {"size", {80, 24}}, {"channel", "c"}}},
    {"terminal_write", nullptr},  // raw body with the header, below
    {"terminal_resize", {{"id", "t"}, {"size", {80, 24}}}},
    {"terminal_ack", {{"id", "t"}, {"bytes", 0}}},
    {"terminal_retry", {{"id", "t"}}},
    {"terminal_stop_waiting", {{"id", "t"}}},
    {"terminal_close", {{"id", "t"}}},
    {"terminal_close_all", Json::object()},
    {"vault_status", Json::object()},
    {"vault_set_up", {{"password", "another password"}}},
    {"vault_unlock", {{"password", "not the password"}}},
    {"vault_unlock_with_keychain", Json::object()},
    {"vault_lock", Json::object()},
    {"vault_touch", Json::object()},
    {"vault_change_password", {{"current", "a"}, {"new", "b"}}},
    {"vault_keychain_available", Json::object()},
    {"vault_set_keychain", {{"enabled", false}}},
};

// Sends one well-formed call for a table row. The body of terminal_write is raw bytes with the
// terminal's id in a header, so its null entry in kValidArgs is never sent; other rows go out as
// JSON. The lookup uses at(), which throws for a command without an entry.
Reply call_valid(CommandRig& rig, const CommandRow& row) {
  if (row.name == "terminal_write") return rig.call_raw("terminal_write", {'l', 's'}, {{"X-Zevrol-Terminal", "t"}});
  return rig.call(std::string(row.name), kValidArgs.at(std::string(row.name)));
}

// Argument errors come back as a bare string, and value() throws on anything but an object, so
// is_object() has to be tested before the code is read.
bool is_locked(const Reply& reply) {
  return !reply.ok && reply.value.is_object() && reply.value.value("code", "") == "locked";
}

TEST(LockMatrix, LockedAnswersFollowTheTable) {
  CommandRig rig;
  rig.set_up_vault();
  ASSERT_TRUE(rig.call("vault_lock").ok);

  std::size_t locked = 0;
  // Pins the table's size, so a command added to it fails here until its arguments and the counts
  // below are brought up to date.
  ASSERT_EQ(command_table().size(), 43u);
  for (const CommandRow& row : command_table()) {
    // Has to come before call_valid, whose at() would otherwise throw without naming the row.
    ASSERT_TRUE(kValidArgs.count(std::string(row.name))) << row.name;
    // The rows share one rig and run in table order, so a command that opened the vault would
    // change the answers of the rows after it. That is why vault_unlock carries a wrong password.
    const Reply reply = call_valid(rig, row);
    // Checked in both directions: an Unlocked row that gets through fails, and so does a row of
    // another rule that answers "locked".
    EXPECT_EQ(is_locked(reply), row.rule == VaultRule::Unlocked) << row.name << ": " << reply.text;
    if (is_locked(reply)) {
      ++locked;
      EXPECT_EQ(reply.text,
                R"({"code":"locked","message":"Zevrol is locked. Unlock it with your master password first."})");
    }
  }
  // The loop compares each row with its own rule, so a rule changed in the table by mistake would
  // still agree with itself there. The fixed number catches that.
  EXPECT_EQ(locked, 30u);
  // Nothing above unlocked the vault (vault_unlock had a wrong password).
  EXPECT_FALSE(rig.call("vault_status").value["unlocked"].get<bool>());
}

TEST(LockMatrix, BadArgumentsWinOverTheLock) {
  CommandRig rig;
  rig.set_up_vault();
  ASSERT_TRUE(rig.call("vault_lock").ok);
  for (const CommandRow& row : command_table()) {
    // A command without arguments can't be given a bad one.
    if (row.arguments.empty()) continue;
    if (row.name == "terminal_write") {
      const Reply reply = rig.call_raw("terminal_write", {'x'});  // no header
      EXPECT_EQ(reply.text, R"({"code":"invalid","message":"No x-zevrol-terminal header."})");
      continue;
    }
    // Every argument but one command's is required; its only one may be null, not a number.
    const Json bad = row.name == "hosts_import_preview" ? Json{{"path", 1}} : Json::object();
    // An empty object fails on a missing required argument; for hosts_import_preview, where null
    // would pass, the number 1 in "path" is the wrong type instead.
    const Reply reply = rig.call(std::string(row.name), bad);
    EXPECT_FALSE(reply.ok) << row.name;
    // The shape alone tells the two refusals apart: the lock answers an object with a code, a
    // failed argument read answers a plain string.
    ASSERT_TRUE(reply.value.is_string()) << row.name << ": " << reply.text;
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("invalid args `")) << reply.text;
  }
}

TEST(LockMatrix, TableCountsByRule) {
  // operator[] starts a rule at 0, so a rule that no row has reads as 0. The three counts below
  // add up to 43, the size asserted in the first test.
  std::map<VaultRule, int> by_rule;
  for (const CommandRow& row : command_table()) ++by_rule[row.rule];
  EXPECT_EQ(by_rule[VaultRule::Unlocked], 30);
  EXPECT_EQ(by_rule[VaultRule::Store], 9);
  EXPECT_EQ(by_rule[VaultRule::None], 4);
}

TEST(LockMatrix, AStoreThatDidNotOpenAnswersItsOwnErrorNotLocked) {
  RigOptions options;
  // The path itself is the error, so no broken folder is needed on disk. Its sentence comes back
  // after "File error: " in the replies below.
  options.database_path = Result<std::filesystem::path>(
      errors::Io{std::make_error_code(std::errc::not_a_directory), "this system has no user data folder"});
  CommandRig rig(std::move(options));
  // No vault is set up here. Store and Unlocked rows alike must give the storage error, which
  // shows that the failed store is reported ahead of the lock.
  for (const CommandRow& row : command_table()) {
    const Reply reply = call_valid(rig, row);
    // These commands do without the store, so each may succeed or fail in its own way; only a
    // "locked" answer would be wrong.
    if (row.rule == VaultRule::None) {
      EXPECT_FALSE(is_locked(reply)) << row.name;
      continue;
    }
    EXPECT_EQ(reply.text, R"({"code":"storage","message":"File error: this system has no user data folder"})")
        << row.name;
  }
  const Reply info = rig.call("app_info");
  // With no database path to report, both folders are null, yet the command still answers.
  EXPECT_EQ(info.value,
            Json({{"version", kZevrolVersion}, {"dbPath", nullptr}, {"platform", "linux"}, {"logDir", nullptr}}));
}

}  // namespace
}  // namespace zevrol::app::test
