// Host and group commands through dispatch_command: what the readers make of
// a HostInput, the records the page gets back, and the store's refusals.

#include <gtest/gtest.h>

#include "support/command_rig.hpp"
#include "zevrol_version.hpp"

namespace zevrol::app::test {
namespace {

// Gives each test a rig of its own with the vault already set up, so no test sees hosts or groups
// that another one made.
class HostCommands : public ::testing::Test {
 protected:
  void SetUp() override { rig.set_up_vault(); }
  // Wraps `input` as the command expects it and returns the stored record. The check is an EXPECT
  // because a gtest ASSERT can't be used in a function that returns a value: after a failure the
  // test goes on with the error reply.
  Json create(const Json& input) {
    const Reply reply = rig.call("hosts_create", {{"input", input}});
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.value;
  }
  CommandRig rig;
};

TEST_F(HostCommands, AnEmptyListAndDefaultsOfAHostInput) {
  // Compares the raw text, so the order of the two members and the absence of spaces are tested
  // too.
  EXPECT_EQ(rig.call("hosts_list").text, R"({"hosts":[],"groups":[]})");
  // Defaults: port 22, keep-alive 30, colour "none", password sign-in; the
  // store then wants an address.
  EXPECT_EQ(rig.call("hosts_create", {{"input", Json::object()}}).value["code"], "invalid");

  // Only the address and user name are given, so the values checked below for port, keep-alive,
  // colour and sign-in come from the defaults.
  create({{"address", "h1.example"}, {"username", "ann"}});
  const Reply listed = rig.call("hosts_list");
  ASSERT_TRUE(listed.ok);
  const Json& first = listed.value["hosts"][0];
  EXPECT_EQ(first["port"], 22);
  EXPECT_EQ(first["keepaliveSecs"], 30);
  EXPECT_EQ(first["color"], "none");
  EXPECT_EQ(first["authMethod"], "password");
  EXPECT_EQ(first["lastConnectedAt"], nullptr);
  EXPECT_EQ(first["hasPassword"], false);
  // Member order as the page reads it.
  EXPECT_EQ(member_order(listed.text), (std::vector<std::string>{"hosts", "groups"}));
  const std::vector<std::string> order = {
      "id",          "groupId", "label",      "address",         "port",      "username",      "authMethod",
      "hasPassword", "keyId",   "jumpHostId", "startupCommand",  "hasEnv",    "keepaliveSecs", "color",
      "notes",       "tags",    "recordLog",  "lastConnectedAt", "createdAt", "updatedAt"};
  // The reply is parsed again as ordered_json, which keeps members in the order of the text;
  // dump() of the first host then shows the order in which the command wrote them.
  EXPECT_EQ(member_order(nlohmann::ordered_json::parse(listed.text)["hosts"][0].dump()), order);
}

TEST_F(HostCommands, EnvironmentInBothFormsAndItsKeepOrRemoveRules) {
  // Host a gives each variable as a [name, value] pair, host b as an object with a member the
  // reader doesn't know. Both have to end up as the same stored variable, which the loop below
  // checks.
  const Json a = create({{"address", "a"}, {"username", "u"}, {"env", Json::array({Json::array({"A", "1"})})}});
  const Json b =
      create({{"address", "b"}, {"username", "u"}, {"env", {{{"name", "A"}, {"value", "1"}, {"extra", 0}}}}});
  for (const Json& host : {a, b}) {
    EXPECT_TRUE(host["hasEnv"].get<bool>());
    EXPECT_EQ(rig.call("hosts_env", {{"id", host["id"]}}).text, R"([{"name":"A","value":"1"}])");
  }
  // null keeps, [] removes.
  Reply kept =
      rig.call("hosts_update", {{"id", a["id"]}, {"input", {{"address", "a"}, {"username", "u"}, {"env", nullptr}}}});
  ASSERT_TRUE(kept.ok) << kept.text;
  EXPECT_TRUE(kept.value["hasEnv"].get<bool>());
  Reply removed = rig.call("hosts_update",
                           {{"id", a["id"]}, {"input", {{"address", "a"}, {"username", "u"}, {"env", Json::array()}}}});
  // Checked on the same host whose variables the null update above has just kept, so the empty
  // array alone accounts for the change.
  EXPECT_FALSE(removed.value["hasEnv"].get<bool>());
  EXPECT_EQ(rig.call("hosts_env", {{"id", a["id"]}}).text, "[]");
  // The array form of the whole input, with a missing tail.
  const Json c = create(Json::array({nullptr, "lab", "c.example", 2222, "u"}));
  // After the leading null come label, address, port and user name by position. The places after
  // them are missing, so keep-alive takes its default of 30.
  EXPECT_EQ(c["label"], "lab");
  EXPECT_EQ(c["port"], 2222);
  EXPECT_EQ(c["keepaliveSecs"], 30);
}

TEST_F(HostCommands, DuplicateDeleteAndMove) {
  const Json host =
      create({{"label", "web"}, {"address", "w"}, {"username", "u"}, {"port", 65535}, {"password", "pw"}});
  // 65535 is the highest port there is, so this shows that the upper end of the range is accepted.
  EXPECT_EQ(host["port"], 65535);
  const Reply copy = rig.call("hosts_duplicate", {{"id", host["id"]}});
  ASSERT_TRUE(copy.ok) << copy.text;
  // The copy gets its own label, " copy" added to the old one, but keeps the saved password.
  EXPECT_EQ(copy.value["label"], "web copy");
  EXPECT_TRUE(copy.value["hasPassword"].get<bool>());

  const Reply group = rig.call("groups_create", {{"name", "  prod  "}});
  ASSERT_TRUE(group.ok);
  // Spaces around the name are trimmed before it is stored.
  EXPECT_EQ(group.value["name"], "prod");
  EXPECT_EQ(group.value["parentId"], nullptr);
  // One call moves both hosts, and a command without a result answers with the text null.
  ASSERT_EQ(rig.call("hosts_move", {{"ids", {host["id"], copy.value["id"]}}, {"groupId", group.value["id"]}}).text,
            "null");
  const Json moved = rig.call("hosts_list").value["hosts"];
  for (const Json& listed : moved) EXPECT_EQ(listed["groupId"], group.value["id"]);
  // "groupId" left out: the top level.
  ASSERT_EQ(rig.call("hosts_move", {{"ids", {host["id"]}}}).text, "null");
  // The first entry has to be "web", which is listed ahead of "web copy"; the copy is still in the
  // group.
  EXPECT_EQ(rig.call("hosts_list").value["hosts"][0]["groupId"], nullptr);

  EXPECT_EQ(rig.call("hosts_delete", {{"id", host["id"]}}).text, "null");
  // Deleting the same id a second time is an error and not a silent success, and the message names
  // the id that was sent, not the label.
  const Reply again = rig.call("hosts_delete", {{"id", host["id"]}});
  EXPECT_EQ(again.value["code"], "not_found");
  EXPECT_EQ(again.value["message"],
            "Host \"" + host["id"].get<std::string>() + "\" not found. It may have been deleted; reload the list.");
}

// The steps build on each other: the child is moved out of "top" before "top" is deleted, so that
// the count at the end doesn't depend on what a delete does to the groups inside.
TEST_F(HostCommands, GroupTree) {
  const Json top = rig.call("groups_create", {{"name", "top"}}).value;
  const Json child = rig.call("groups_create", {{"name", "child"}, {"parentId", top["id"]}}).value;
  EXPECT_EQ(child["parentId"], top["id"]);
  // A name of spaces only is empty once trimmed, and is refused.
  EXPECT_EQ(rig.call("groups_create", {{"name", "   "}}).text,
            R"({"code":"invalid","message":"Enter a name for the group."})");
  // "top" already holds "child", so this move would close a loop with no way up to the top level.
  EXPECT_EQ(rig.call("groups_move", {{"id", top["id"]}, {"parentId", child["id"]}}).text,
            R"({"code":"invalid","message":"A group can't be moved into itself or into a group it contains."})");
  EXPECT_EQ(rig.call("groups_rename", {{"id", child["id"]}, {"name", " renamed "}}).value["name"], "renamed");
  // With no "parentId" the group goes to the top level, as hosts do without a "groupId".
  EXPECT_EQ(rig.call("groups_move", {{"id", child["id"]}}).value["parentId"], nullptr);
  EXPECT_EQ(rig.call("groups_delete", {{"id", top["id"]}}).text, "null");
  EXPECT_EQ(rig.call("groups_rename", {{"id", top["id"]}, {"name", "x"}}).value["code"], "not_found");
  // What is left is the renamed child.
  EXPECT_EQ(rig.call("hosts_list").value["groups"].size(), 1u);
}

TEST_F(HostCommands, KnownHostsListAndForget) {
  EXPECT_EQ(rig.call("known_hosts_list").text, "[]");
  // Forgetting an address that was never known succeeds as well; the capitals and the final dot
  // don't make it invalid.
  EXPECT_EQ(rig.call("known_hosts_forget", {{"address", "Nowhere.Example."}, {"port", 22}}).text, "null");
}

// Uses a rig without the fixture because it starts before the vault is set up: settings can be
// read then, but writing one is refused as "locked".
TEST(SettingsCommands, ReadWriteAndTheLock) {
  CommandRig rig;
  EXPECT_EQ(rig.call("settings_all").text, "{}");
  EXPECT_EQ(rig.call("settings_set", {{"key", "fontSize"}, {"value", "14"}}).value["code"], "locked");
  rig.set_up_vault();
  ASSERT_EQ(rig.call("settings_set", {{"key", "zeta"}, {"value", "1"}}).text, "null");
  // Values are plain text to this command: even a word where the key suggests a number is stored
  // as it came.
  ASSERT_EQ(rig.call("settings_set", {{"key", "autoLockMinutes"}, {"value", "soon"}}).text, "null");
  ASSERT_EQ(rig.call("settings_set", {{"key", "Alpha"}, {"value", "é \"q\""}}).text, "null");
  ASSERT_TRUE(rig.call("vault_lock").ok);
  // Reading still works after the lock. The keys come back in byte order, not in the order
  // written: the capital A of "Alpha" sorts before the small letters.
  EXPECT_EQ(rig.call("settings_all").text, R"({"Alpha":"é \"q\"","autoLockMinutes":"soon","zeta":"1"})");
}

// Runs with no vault set up, so the page can ask for this before any sign-in. Member order is
// checked on the text and the values on the parsed reply.
TEST(AppInfo, NamesTheDatabaseAndItsLogFolder) {
  CommandRig rig;
  const Reply info = rig.call("app_info");
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(member_order(info.text), (std::vector<std::string>{"version", "dbPath", "platform", "logDir"}));
  EXPECT_EQ(info.value, Json({{"version", kZevrolVersion},
                              {"dbPath", rig.db_file().string()},
                              {"platform", "linux"},
                              {"logDir", (rig.dir() / "logs").string()}}));
}

}  // namespace
}  // namespace zevrol::app::test
