// The key installer against real sshd instances: the authorized_keys file it
// writes, what it answers, and the servers and login shells that refuse.

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/keys/key_installer.hpp"
#include "install_users.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "support/process.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::app {
namespace {

namespace fs = std::filesystem;
using test::message_of;
using test::SshdServer;
using test::SshLab;

using test::install_user;
using test::read_file;

// Two keys play different parts: the sign-in key opens the connection to the account, and the
// installed key is the one whose line should end up in authorized_keys.
struct InstallLab {
  explicit InstallLab(const std::string& user, const std::string& shell = "/bin/sh",
                      std::vector<std::string> server_lines = {})
      : home(install_user(user, shell)), server(lab.server_options(home.server_lines(std::move(server_lines)))) {
    sign_in_key = lab.store_key(lab.user_key, "sign-in key");
    HostInput input = lab.key_host_input("target", server.port(), sign_in_key);
    // The account made for this test replaces the user name that key_host_input filled in.
    input.username = user;
    host_id = lab.store_host(std::move(input));
    // The comment "laptop@home" is part of the public line, so the tests that compare the whole
    // file check it as well.
    installed = test::make_key_pair(lab.dir, "installed", "ed25519", "laptop@home");
    installed_id = lab.store_key(installed, "laptop");
  }

  // Success carries a bool: true when the line was added, false when it was there already. An
  // error means that the install did not go through.
  Result<bool> install(const std::string& key_id) {
    return install_public_key(lab.core, registry, key_id, host_id, lab.prompter);
  }
  // Counted on the server's side, which shows whether an install opened a connection of its own.
  std::size_t sign_ins() const { return test::publickey_sign_ins(server); }

  // Members are initialised in this order, not in that of the constructor's list: the server's
  // options come from lab and home, so both must stand above it. Destruction runs backwards, so
  // the server goes before the home it serves.
  SshLab lab;
  test::TestHome home;
  SshdServer server;
  ConnectionRegistry registry;
  std::string sign_in_key, host_id, installed_id;
  test::KeyPairFiles installed;
};

TEST(KeyInstaller, AddsTheLineOnceThenFindsItPresent) {
  InstallLab lab("zvkeys-add");
  auto added = lab.install(lab.installed_id);
  ASSERT_TRUE(added.ok()) << message_of(added.error());
  EXPECT_TRUE(*added);
  const fs::path file = lab.home.path() / ".ssh" / "authorized_keys";
  // Comparing the whole file shows that it holds this line alone, ended by a newline.
  EXPECT_EQ(read_file(file), lab.installed.public_line + "\n");
  // The mask keeps the nine permission bits, which must be exactly 0600.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto again = lab.install(lab.installed_id);
  ASSERT_TRUE(again.ok()) << message_of(again.error());
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_file(file), lab.installed.public_line + "\n") << "the file is not touched";
}

TEST(KeyInstaller, AFolderItCantWriteIsARemoteErrorWithTheReasonLine) {
  InstallLab lab("zvkeys-chmod");
  fs::create_directories(lab.home.path() / ".ssh");
  // The folder was made by the test process, so it is handed to the account. With no permission
  // bits left, the account can't enter its own folder.
  test::run_process({"chown", "zvkeys-chmod", (lab.home.path() / ".ssh").string()});
  fs::permissions(lab.home.path() / ".ssh", fs::perms::none);
  auto refused = lab.install(lab.installed_id);
  // The permissions come back before the first ASSERT, which could leave the test early.
  fs::permissions(lab.home.path() / ".ssh", fs::perms::owner_all);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(error_code(refused.error()), "remote");
  const std::string message = message_of(refused.error());
  // What follows the colon begins with the remote tool's own wording, so only the start and the
  // end of the message are compared.
  EXPECT_TRUE(message.starts_with("target did not accept the key: ")) << message;
  EXPECT_NE(message.find("Permission denied. Check that the home folder exists and is writable."), std::string::npos)
      << message;
}

TEST(KeyInstaller, AServerThatPrintsWithoutEndIsARemoteError) {
  // sshd runs this command in place of the installer's script. It writes 10 MiB of zero bytes to
  // standard output and nothing to standard error, so the message has no reason to quote.
  InstallLab lab("zvkeys-force", "/bin/sh", {"ForceCommand head -c 10485760 /dev/zero"});
  auto refused = lab.install(lab.installed_id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(error_code(refused.error()), "remote");
  EXPECT_EQ(message_of(refused.error()),
            "target did not accept the key: it gave no reason. Check that the home folder exists and is writable.");
}

TEST(KeyInstaller, LoginShellsThatAreNotPosixRunTheScriptThroughSh) {
  struct Case {
    const char* user;
    const char* shell;
    bool installs;
  };
  // /bin/false exits without running what it is handed, so the sign-in works but the script never
  // starts: a "remote" error.
  for (const Case c : {Case{"zvkeys-tcsh", "/usr/bin/tcsh", true}, Case{"zvkeys-false", "/bin/false", false}}) {
    SCOPED_TRACE(c.shell);
    // The login shell belongs to the account, so each case has its own account and server.
    InstallLab lab(c.user, c.shell);
    auto outcome = lab.install(lab.installed_id);
    if (c.installs) {
      ASSERT_TRUE(outcome.ok()) << message_of(outcome.error());
      EXPECT_TRUE(*outcome);
      EXPECT_EQ(read_file(lab.home.path() / ".ssh" / "authorized_keys"), lab.installed.public_line + "\n");
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(error_code(outcome.error()), "remote") << message_of(outcome.error());
    }
  }
}

TEST(KeyInstaller, ALiveConnectionOfTheHostIsUsedWithoutASecondSignIn) {
  InstallLab lab("zvkeys-reuse");
  auto route = resolve_route(*lab.lab.core, StoredTarget{lab.host_id});
  ASSERT_TRUE(route.ok());
  auto terminal = lab.lab.connect(std::move(route).value());
  ASSERT_TRUE(terminal.ok()) << message_of(terminal.error());
  // The installer is handed this registry. The connection in `terminal` stays in scope to the end
  // of the test, so it is live during the install.
  lab.registry.register_connection(*terminal);  // as a terminal records its own

  auto added = lab.install(lab.installed_id);
  ASSERT_TRUE(added.ok()) << message_of(added.error());
  EXPECT_TRUE(*added);
  // The one sign-in is the connection made above; an installer that connected for itself would
  // make it two.
  EXPECT_EQ(lab.sign_ins(), 1u);
}

TEST(KeyInstaller, AnUnknownKeyFailsBeforeAnyConnection) {
  InstallLab lab("zvkeys-unknown");
  auto missing = lab.install("0190b5a0-0000-7000-8000-000000000000");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_code(missing.error()), "not_found");
  EXPECT_EQ(lab.sign_ins(), 0u);
  // No sign-in would also be true of a connection dropped early. The log shows that none was
  // opened at all.
  EXPECT_EQ(lab.server.log().find("Connection from"), std::string::npos);
}

TEST(KeyInstallerText, TheReasonLine) {
  const std::string long_line(300, 'x');
  struct Case {
    std::string err;
    std::string reason;
  };
  // The reason is the first line that isn't blank, trimmed, without its trailing dots, since the
  // message adds its own full stop. "  padded...  " becomes "padded". Blankness is judged before
  // the dots go, so "...." gives an empty reason and not "it gave no reason".
  const Case cases[] = {
      {"mkdir: cannot create directory '/home/u/.ssh': Permission denied.\n",
       "mkdir: cannot create directory '/home/u/.ssh': Permission denied"},
      {"", "it gave no reason"},
      {"\n  \r\n\t\n", "it gave no reason"},
      {"\n\nfirst\nsecond\n", "first"},
      {"  padded...  \r\nnext", "padded"},
      {"....\n", ""},
      {long_line + "\n", std::string(200, 'x')},
      {std::string(199, 'x') + "\xC3\xA9\xC3\xA9", std::string(199, 'x') + "\xC3\xA9"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  // The cut is at 200 characters, not bytes: 199 x's and two é keep one é, 201 bytes in all. A
  // byte that is not valid UTF-8 becomes U+FFFD, written EF BF BD.
  for (const Case& c : cases) EXPECT_EQ(first_output_line(c.err), c.reason) << c.err;
}

TEST(KeyInstallerText, EveryLoginShellHandsShTheSameScript) {
  // Quotes of both kinds, $ and a glob, as in the authorized_keys script.
  const std::string script = "f='a b'; printf '%s|%s|' \"$f\" '*'; [ -n \"$HOME\" ] && echo ok";
  // The login shell has to parse only this one quoted argument; sh, which replaces it through
  // exec, parses the script.
  const std::string command = posix_shell_command(script);
  EXPECT_TRUE(command.starts_with("exec sh -c '"));
  for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/tcsh"}) {
    auto printed = test::run_process({shell, "-c", command});
    // sh sets f to "a b" and printf writes "a b|*|", the star unexpanded because its quotes arrive
    // intact. HOME is not empty, so "ok" follows.
    EXPECT_EQ(printed.out, "a b|*|ok\n") << shell << ": " << printed.err;
  }
}

}  // namespace
}  // namespace zevrol::app
