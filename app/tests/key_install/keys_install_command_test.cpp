// keys_install through dispatch_command: the host-key question reaches the
// page without a terminal id, and the answer lets the install go on.

#include <gtest/gtest.h>

#include <future>

#include "commands/keys/key_installer.hpp"
#include "install_users.hpp"
#include "keys/codec.hpp"
#include "store/hosts.hpp"
#include "store/ssh_keys.hpp"
#include "support/command_rig.hpp"
#include "support/sshd_server.hpp"

namespace zevrol::app::test {
namespace {

using zevrol::test::read_text;

// Puts a key file's private half into the store and gives the id that hosts and commands refer to
// it by. The vault has to be set up first. The key is decoded before the store is locked, so the
// lock is held only for the insert.
std::string store_key(Core& core, const zevrol::test::KeyPairFiles& files, const std::string& name) {
  auto key = decode_private_key(SecretString(read_text(files.private_path)), nullptr);
  StoreGuard guard = core.lock_store();
  return add_ssh_key(guard, core.vault(), name, std::move(key).value()).value().id;
}

TEST(KeysInstallCommand, AsksAboutTheHostKeyWithoutATerminalThenAnswers) {
  RigOptions options;
  options.installer = make_key_installer();
  CommandRig rig(std::move(options));
  rig.set_up_vault();
  Core& core = *rig.state().services()->core;
  const auto sign_in = zevrol::test::make_key_pair(rig.dir(), "sign-in");
  const auto laptop = zevrol::test::make_key_pair(rig.dir(), "laptop");
  const auto home = zevrol::test::install_user("zvkeys-command");
  zevrol::test::SshdOptions sshd;
  sshd.extra_lines = zevrol::test::allow_user("zvkeys-command");
  // Only the sign-in key is let in at first. install_user has emptied ~/.ssh, so the laptop key
  // can reach the file checked below only through the command.
  sshd.authorized_keys = {sign_in.public_line};
  zevrol::test::SshdServer server(sshd);
  const auto file = home / ".ssh" / "authorized_keys";

  const std::string sign_in_id = store_key(core, sign_in, "sign-in");
  const std::string laptop_id = store_key(core, laptop, "laptop");
  HostInput input;
  input.label = "target";
  input.address = "127.0.0.1";
  input.port = server.port();
  input.username = "zvkeys-command";
  input.auth_method = AuthMethod::Key;
  input.key_id = sign_in_id;
  input.keepalive_secs = 0;
  std::string host_id;
  {
    // The guard ends with this block, which frees the store before the commands below need it.
    StoreGuard guard = core.lock_store();
    host_id = create_host(guard, core.vault(), std::move(input)).value().id;
  }

  // Runs on a thread of its own because the call doesn't return until the host-key question is
  // answered, and this thread has to answer it.
  auto installing = std::async(std::launch::async,
                               [&] { return rig.call("keys_install", {{"id", laptop_id}, {"hostId", host_id}}); });
  auto prompt = rig.events().wait_for("zevrol://prompt");
  ASSERT_TRUE(prompt);
  EXPECT_TRUE(prompt->payload["terminalId"].is_null());
  EXPECT_EQ(prompt->payload["kind"], "hostKey");
  // The answer is matched to the question by the id from the event.
  const Reply answered = rig.call(
      "prompt_answer", {{"id", prompt->payload["id"]}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}});
  EXPECT_TRUE(answered.ok) << answered.text;

  // Waiting any earlier would hang, with nobody left to answer the prompt.
  const Reply installed = installing.get();
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(installed.text, "true");
  // Looks for the line within the file, so other content around it doesn't matter.
  EXPECT_NE(read_text(file).find(laptop.public_line), std::string::npos);
  // The second run finds the key already in place and answers false, not an error.
  EXPECT_EQ(rig.call("keys_install", {{"id", laptop_id}, {"hostId", host_id}}).text, "false");
  EXPECT_EQ(rig.events().named("zevrol://prompt").size(), 1u) << "the accepted host key is known now";
}

}  // namespace
}  // namespace zevrol::app::test
