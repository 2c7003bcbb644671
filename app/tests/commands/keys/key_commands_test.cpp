// Key commands through dispatch_command, with keys made by ssh-keygen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/command_rig.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sshd_server.hpp"

namespace zevrol::app::test {
namespace {

// An Ed25519 key file by ssh-keygen, protected by `passphrase` when not empty.
std::filesystem::path make_key(const std::filesystem::path& dir, const std::string& name,
                               const std::string& passphrase = "", const std::string& type = "ed25519") {
  // Tests find the public half at this path with ".pub" added, where ssh-keygen writes it.
  const auto path = dir / name;
  // An empty string after -N makes ssh-keygen write an unprotected key without asking. The -C
  // comment matters too: a key imported under a blank name takes it, so the key file "plain" ends
  // up listed as "plain@test".
  const auto made = zevrol::test::run_process(
      {"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", name + "@test", "-f", path.string()});
  // A fatal ASSERT needs a function returning void, so a failed ssh-keygen is only recorded here
  // and the test goes on with the path.
  EXPECT_TRUE(made.ok()) << made.err;
  return path;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next command reads it. Binary mode keeps them unchanged.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// GoogleTest builds a new fixture for each test, so each starts with its own rig and a newly set
// up vault, and no key carries over.
class KeyCommands : public ::testing::Test {
 protected:
  void SetUp() override { rig.set_up_vault(); }
  // The path form of a key source. Pasted keys use the other form, an object with a "text" member.
  Json source(const std::filesystem::path& path) { return {{"path", path.string()}}; }
  CommandRig rig;
};

TEST_F(KeyCommands, ImportOfAnEncryptedKey) {
  const auto key = make_key(rig.dir(), "enc", "secret phrase");
  // Inspecting needs no passphrase, even for a protected key. Comparing the raw text also pins the
  // order of the members.
  EXPECT_EQ(rig.call("keys_inspect", {{"source", source(key)}}).text, R"({"format":"openSsh","encrypted":true})");

  // A passphrase left out and a wrong one get different codes, so the page can tell asking for the
  // first time from asking again.
  const Reply none = rig.call("keys_import", {{"name", "mine"}, {"source", source(key)}});
  EXPECT_EQ(
      none.text,
      R"({"code":"needs_passphrase","message":"This key is protected by a passphrase. Enter it to import the key."})");
  const Reply wrong = rig.call("keys_import", {{"name", "mine"}, {"source", source(key)}, {"passphrase", "nope"}});
  EXPECT_EQ(wrong.text, R"({"code":"wrong_passphrase","message":"That passphrase does not open this key."})");
  // Neither refusal may leave an entry behind.
  EXPECT_EQ(rig.call("keys_list").text, "[]");

  const Reply stored =
      rig.call("keys_import", {{"name", " mine "}, {"source", source(key)}, {"passphrase", "secret phrase"}});
  ASSERT_TRUE(stored.ok) << stored.text;
  // The order is taken from the reply's text, which the lookups by name below would not check.
  EXPECT_EQ(member_order(stored.text), (std::vector<std::string>{"id", "name", "algorithm", "bits", "publicKey",
                                                                 "fingerprint", "usedBy", "createdAt"}));
  EXPECT_EQ(stored.value["name"], "mine");
  EXPECT_EQ(stored.value["algorithm"], "ssh-ed25519");
  EXPECT_EQ(stored.value["fingerprint"], zevrol::test::key_fingerprint(key.string() + ".pub"));

  // The same key is refused whatever name comes with it, and the message gives the name of the
  // stored entry, so the list stays at one.
  const Reply again = rig.call("keys_import", {{"name", ""}, {"source", source(key)}, {"passphrase", "secret phrase"}});
  EXPECT_EQ(again.value["message"], "This key is already in the keychain, as \"mine\".");
  EXPECT_EQ(rig.call("keys_list").value.size(), 1u);
}

TEST_F(KeyCommands, PastedTextAndPublicKeys) {
  const auto key = make_key(rig.dir(), "plain");
  const std::string public_line = zevrol::test::read_file(key.string() + ".pub");
  EXPECT_EQ(rig.call("keys_inspect", {{"source", {{"text", public_line}}}}).text,
            R"({"format":"publicKey","encrypted":false})");
  // A public key is recognised as such and refused with a hint, although a name was given.
  EXPECT_EQ(rig.call("keys_import", {{"name", "n"}, {"source", {{"text", public_line}}}}).value["message"],
            "This is a public key. Import the private one: the file of the same name without \".pub\".");
  // Text that is no key is an answer of its own kind here, not an error.
  EXPECT_EQ(rig.call("keys_inspect", {{"source", {{"text", "hello"}}}}).text,
            R"({"format":"unknown","encrypted":false})");

  const std::string text = zevrol::test::read_file(key);
  // A null passphrase counts as none given, which is enough for an unprotected key.
  const Reply stored = rig.call("keys_import", {{"name", ""}, {"source", {{"text", text}}}, {"passphrase", nullptr}});
  ASSERT_TRUE(stored.ok) << stored.text;
  EXPECT_EQ(stored.value["name"], "plain@test");  // a blank name takes the comment
}

TEST_F(KeyCommands, KeyFilesAreRegularSmallFilesReadWithoutTheStore) {
  const auto exact = rig.dir() / "exact";
  // 262144 bytes, 256 * 1024, is the largest size still read. The content is no key, so "unknown"
  // shows that the file passed the size check.
  write_file(exact, std::string(262144, 'A'));
  EXPECT_EQ(rig.call("keys_inspect", {{"source", source(exact)}}).text, R"({"format":"unknown","encrypted":false})");

  const auto large = rig.dir() / "large";
  // One byte more than the limit turns the answer into an error.
  write_file(large, std::string(262145, 'A'));
  EXPECT_EQ(
      rig.call("keys_inspect", {{"source", source(large)}}).value,
      Json({{"code", "invalid"}, {"message", "Can't read " + large.string() + ": it is too large to be a key file."}}));

  const auto missing = rig.dir() / "missing";
  EXPECT_EQ(rig.call("keys_import", {{"name", "n"}, {"source", source(missing)}}).value["message"],
            "Can't read " + missing.string() + ": No such file or directory.");
  // No file's name holds a NUL: the part before it is not read instead.
  const std::string cut = exact.string() + std::string("\0.pub", 5);
  // The part before the NUL is the path of "exact", which exists, so a path cut short there would
  // answer "unknown" instead of this error. The length 5 counts the NUL and the four characters of
  // ".pub".
  EXPECT_EQ(rig.call("keys_inspect", {{"source", {{"path", cut}}}}).value["message"],
            "Can't read " + cut + ": No such file or directory.");

  // A FIFO nobody writes to would block a plain open for ever.
  const auto fifo = rig.dir() / "fifo";
  // Mode 0600 lets the owner read it, so the refusal comes from the kind of file and not from its
  // permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(rig.call("keys_inspect", {{"source", source(fifo)}}).value["message"],
            "Can't read " + fifo.string() + ": it is not a regular file.");
  EXPECT_EQ(rig.call("keys_inspect", {{"source", source(rig.dir())}}).value["message"],
            "Can't read " + rig.dir().string() + ": Is a directory.");

  const auto latin1 = rig.dir() / "latin1";
  // A lone byte E9 is not valid UTF-8. Such a file must still be classified.
  write_file(latin1, "caf\xe9");
  EXPECT_EQ(rig.call("keys_inspect", {{"source", source(latin1)}}).text, R"({"format":"unknown","encrypted":false})");

  // The vault is checked before any file is read.
  ASSERT_TRUE(rig.call("vault_lock").ok);
  // The FIFO again: had the file been looked at first, the answer would be the one about regular
  // files.
  EXPECT_EQ(rig.call("keys_inspect", {{"source", source(fifo)}}).value["code"], "locked");
}

TEST_F(KeyCommands, GenerateBothKindsRenameAndDelete) {
  // With both name and comment blank there is nothing to take a name from, hence "Unnamed key".
  const Reply ed = rig.call("keys_generate", {{"name", ""}, {"kind", "ed25519"}, {"comment", "  "}});
  ASSERT_TRUE(ed.ok) << ed.text;
  EXPECT_EQ(ed.value["algorithm"], "ssh-ed25519");
  EXPECT_EQ(ed.value["name"], "Unnamed key");
  const Reply rsa = rig.call("keys_generate", {{"name", "big"}, {"kind", "rsa4096"}, {"comment", "me@here"}});
  ASSERT_TRUE(rsa.ok) << rsa.text;
  EXPECT_EQ(rsa.value["algorithm"], "ssh-rsa");
  EXPECT_EQ(rsa.value["bits"], 4096);

  // Renaming refuses a blank name, whereas generating and importing choose one.
  EXPECT_EQ(rig.call("keys_rename", {{"id", rsa.value["id"]}, {"name", "  "}}).text,
            R"({"code":"invalid","message":"Enter a name for the key."})");
  EXPECT_EQ(rig.call("keys_rename", {{"id", rsa.value["id"]}, {"name", " main "}}).value["name"], "main");

  const Reply host = rig.call("hosts_create", {{"input",
                                                {{"label", "db"},
                                                 {"address", "db.example"},
                                                 {"username", "u"},
                                                 {"authMethod", "key"},
                                                 {"keyId", rsa.value["id"]}}}});
  ASSERT_TRUE(host.ok) << host.text;
  // Plain byte order would put "Unnamed key" first, as 'U' is 0x55 and 'm' is 0x6D, so this
  // expects an order that ignores case.
  EXPECT_EQ(rig.call("keys_list").value[0]["usedBy"], Json::array({"db"}));  // "main" sorts first
  // A key that a host signs in with can't be deleted. Once the host is gone, the same call goes
  // through.
  EXPECT_EQ(rig.call("keys_delete", {{"id", rsa.value["id"]}}).text,
            R"({"code":"invalid","message":"\"main\" is used by db. Give those hosts another sign-in method first."})");
  ASSERT_TRUE(rig.call("hosts_delete", {{"id", host.value["id"]}}).ok);
  EXPECT_EQ(rig.call("keys_delete", {{"id", rsa.value["id"]}}).text, "null");
  EXPECT_EQ(rig.call("keys_delete", {{"id", rsa.value["id"]}}).value["code"], "not_found");
}

TEST_F(KeyCommands, InstallingAnswersSoundlyWithoutAnInstaller) {
  // This rig is given no installer, unlike InstallRig in the keys_install tests. The expected code
  // is "invalid", not the "not_found" that the installer gives for an unknown key.
  const Reply reply = rig.call("keys_install", {{"id", "k"}, {"hostId", "h"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["code"], "invalid");
}

}  // namespace
}  // namespace zevrol::app::test
