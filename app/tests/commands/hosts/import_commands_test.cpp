// The import of an OpenSSH client configuration through dispatch_command: a
// preview of a file with an Include and a ProxyJump, then the import that
// stores the identity file as a key and links the jump host.

#include <gtest/gtest.h>

#include <fstream>

#include "support/command_rig.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"

namespace zevrol::app::test {
namespace {

// Finds a host by alias, so the tests don't depend on the order of the preview. The pointer leads
// into `preview`, which has to outlive it; an unknown alias gives null.
const Json* candidate(const Json& preview, const std::string& alias) {
  for (const Json& c : preview["hosts"]) {
    if (c["alias"] == alias) return &c;
  }
  return nullptr;
}

// Each test starts with an open vault and a small configuration on disk: "web" with a protected
// key and a jump host, "bastion" in an included file, and a pattern that names no single host.
class ImportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_vault();
    key = rig.dir() / "id_web";
    // Made with a passphrase, which is why the preview calls the key "encrypted" and the import
    // needs the phrase.
    ASSERT_TRUE(zevrol::test::run_process(
                    {"ssh-keygen", "-q", "-t", "ed25519", "-N", "web phrase", "-C", "web", "-f", key.string()})
                    .ok());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a command reads it.
    std::ofstream(rig.dir() / "jump.conf") << "Host bastion\n  HostName bastion.example\n  User jumper\n";
    config = rig.dir() / "config";
    // The Include has a full path, so it still works when a test copies this file to another
    // folder. The interval of 7200 is above what a host may store, to show where it is capped.
    std::ofstream(config) << "Include " << (rig.dir() / "jump.conf").string() << "\n"
                          << "Host web\n  HostName web.internal\n  User deploy\n  Port 2222\n"
                          << "  IdentityFile " << key.string() << "\n  ProxyJump bastion\n"
                          << "  ServerAliveInterval 7200\n"
                          << "Host *.wild\n  User nobody\n";
  }
  CommandRig rig;
  std::filesystem::path key;
  std::filesystem::path config;
};

TEST_F(ImportCommands, PreviewThenImportCreatesTheChain) {
  const Reply preview = rig.call("hosts_import_preview", {{"path", config.string()}});
  ASSERT_TRUE(preview.ok) << preview.text;
  EXPECT_EQ(member_order(preview.text), (std::vector<std::string>{"path", "hosts", "warnings"}));
  EXPECT_EQ(preview.value["path"], config.string());
  // "web" and the included "bastion"; "*.wild" is a pattern and gives no host to import.
  ASSERT_EQ(preview.value["hosts"].size(), 2u);
  const Json* web = candidate(preview.value, "web");
  const Json* bastion = candidate(preview.value, "bastion");
  ASSERT_TRUE(web && bastion);
  // Compares the whole record, so an added or missing member fails too. Keep-alive is still 7200
  // here: the preview shows the file's own value, and the cap comes with the import.
  EXPECT_EQ(*web, Json({{"alias", "web"},
                        {"address", "web.internal"},
                        {"port", 2222},
                        {"username", "deploy"},
                        {"identityFile", key.string()},
                        {"identityState", "encrypted"},
                        {"proxyJump", "bastion"},
                        {"keepaliveSecs", 7200},
                        {"exists", false}}));
  // No IdentityFile applies to "bastion", so both members are present but null.
  EXPECT_EQ((*bastion)["identityFile"], nullptr);
  EXPECT_EQ((*bastion)["identityState"], nullptr);

  // Passphrases are looked up by the path of the key file, not by the alias of the host.
  const Json choice = {{"aliases", {"web", "bastion"}}, {"passphrases", {{key.string(), "web phrase"}}}};
  const Reply imported = rig.call("hosts_import", {{"path", config.string()}, {"choice", choice}});
  ASSERT_TRUE(imported.ok) << imported.text;
  // Both chosen hosts and the one key were stored, and the empty notes show that nothing was given
  // up on the way.
  EXPECT_EQ(imported.text, R"({"hosts":2,"keys":1,"notes":[],"jumpHosts":[]})");

  const Json hosts = rig.call("hosts_list").value["hosts"];
  ASSERT_EQ(hosts.size(), 2u);
  const Json& first = hosts[0];  // "bastion" sorts first
  const Json& second = hosts[1];
  EXPECT_EQ(first["label"], "bastion");
  // Without a key file of its own, the host signs in through the agent.
  EXPECT_EQ(first["authMethod"], "agent");
  EXPECT_EQ(second["label"], "web");
  EXPECT_EQ(second["authMethod"], "key");
  // The alias in ProxyJump has become a link to the stored record of "bastion".
  EXPECT_EQ(second["jumpHostId"], first["id"]);
  EXPECT_EQ(second["keepaliveSecs"], 3600);  // capped
  // The key lists the label of the host that uses it, so the link can be seen from both sides.
  EXPECT_EQ(rig.call("keys_list").value[0]["usedBy"], Json::array({"web"}));

  // The preview now knows them.
  const Json again = rig.call("hosts_import_preview", {{"path", config.string()}}).value;
  // `again` is a named copy because candidate() returns a pointer into it.
  EXPECT_TRUE((*candidate(again, "web"))["exists"].get<bool>());
}

// A key that can't be opened doesn't stop the import: the host is stored all the same, and a note
// tells the user why it uses the agent.
TEST_F(ImportCommands, AKeyThatDoesNotOpenLeavesTheHostOnTheAgent) {
  // The first place holds the aliases. The passphrases after it are left out, so the protected key
  // stays closed.
  const Json choice = Json::array({Json::array({"web"})});  // the array form; no passphrase
  const Reply imported = rig.call("hosts_import", {{"path", config.string()}, {"choice", choice}});
  ASSERT_TRUE(imported.ok) << imported.text;
  EXPECT_EQ(imported.value["keys"], 0);
  EXPECT_EQ(imported.value["notes"],
            Json::array({"web: its key " + key.string() +
                         " was not imported, so it uses the SSH agent. This key is protected by a passphrase. "
                         "Enter it to import the key."}));
  // "bastion" was not chosen: the importer makes a jump host of that address.
  EXPECT_EQ(imported.value["hosts"], 2);
  const Json hosts = rig.call("hosts_list").value["hosts"];
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[1]["label"], "web");
  EXPECT_EQ(hosts[1]["authMethod"], "agent");
  // The link to the jump host is made even though the key failed and nobody chose that host.
  EXPECT_EQ(hosts[1]["jumpHostId"], hosts[0]["id"]);
}

TEST_F(ImportCommands, TheDefaultFileAndTheFailures) {
  // HOME points at the test's folder, so the default path leads to the copy made below and not to
  // the configuration of whoever runs the tests.
  const zevrol::test::ScopedEnv home("HOME", rig.dir().c_str());
  std::filesystem::create_directory(rig.dir() / ".ssh");
  std::filesystem::copy_file(config, rig.dir() / ".ssh" / "config");
  // A null path asks for the default file, and the reply tells which one that was.
  const Reply own = rig.call("hosts_import_preview", {{"path", nullptr}});
  ASSERT_TRUE(own.ok) << own.text;
  EXPECT_EQ(own.value["path"], (rig.dir() / ".ssh" / "config").string());
  EXPECT_EQ(own.value["hosts"].size(), 2u);

  // This path is never created, so the system's own reason has to show up in the message.
  const auto missing = rig.dir() / "nope";
  EXPECT_EQ(rig.call("hosts_import_preview", {{"path", missing.string()}}).value["message"],
            "Can't read " + missing.string() + ": No such file or directory. Pick another file.");
  // An alias that the file doesn't have fails the import, with the same message as a deleted host.
  EXPECT_EQ(
      rig.call("hosts_import", {{"path", config.string()}, {"choice", {{"aliases", {"ghost"}}}}}).value["message"],
      "Host \"ghost\" not found. It may have been deleted; reload the list.");

  const auto empty = rig.dir() / "empty";
  // A file without hosts is no error: the preview answers with a warning.
  std::ofstream(empty) << "# nothing\n";
  EXPECT_EQ(rig.call("hosts_import_preview", {{"path", empty.string()}}).value["warnings"],
            Json::array({"No hosts were found: the file has no \"Host\" line with a plain name."}));

  ASSERT_TRUE(rig.call("vault_lock").ok);
  // The same file could be previewed before the lock, so the refusal comes from the lock alone.
  EXPECT_EQ(rig.call("hosts_import_preview", {{"path", config.string()}}).value["code"], "locked");
}

}  // namespace
}  // namespace zevrol::app::test
