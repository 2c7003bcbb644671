// keys_install through dispatch_command: the host-key question reaches the
// page without a terminal id, and the answer lets the install go on.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>

#include "commands/keys/key_installer.hpp"
#include "install_users.hpp"
#include "keys/codec.hpp"
#include "prompts/pending_prompts.hpp"
#include "runtime/run_time.hpp"
#include "store/hosts.hpp"
#include "store/ssh_keys.hpp"
#include "support/command_rig.hpp"
#include "support/sshd_server.hpp"

namespace zevrol::app::test {
namespace {

using zevrol::test::read_file;

// The search resumes one character after each match, so overlapping matches count too.
std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The key file has no passphrase, hence the nullptr. The guard is taken only for the insert and
// released on return, so callers need not hold it.
std::string store_key(Core& core, const zevrol::test::KeyPairFiles& files, const std::string& name) {
  auto key = decode_private_key(SecretString(read_file(files.private_path)), nullptr);
  StoreGuard guard = core.lock_store();
  return add_ssh_key(guard, core.vault(), name, std::move(key).value()).value().id;
}

zevrol::test::SshdOptions sshd_for(const zevrol::test::TestHome& home, const zevrol::test::KeyPairFiles& sign_in) {
  zevrol::test::SshdOptions sshd;
  sshd.extra_lines = home.server_lines();
  // The sign-in key is authorised through the server's options and not in the home's .ssh folder.
  // The authorized_keys file there doesn't exist until an install writes it, which the tests for
  // stopped installs rely on.
  sshd.authorized_keys = {sign_in.public_line};
  return sshd;
}

// A vault set up, a host of its own account on a fresh sshd, the key that
// signs in there and the key to install, all stored.
struct InstallRig {
  explicit InstallRig(const std::string& user, RigOptions options = {})
      : rig(with_installer(std::move(options))),
        home(zevrol::test::install_user(user)),
        sign_in(zevrol::test::make_key_pair(rig.dir(), "sign-in")),
        laptop(zevrol::test::make_key_pair(rig.dir(), "laptop")),
        server(sshd_for(home, sign_in)) {
    // The vault must exist before store_key and create_host can put anything in it.
    rig.set_up_vault();
    Core& core = *rig.state().services()->core;
    HostInput input;
    input.label = "target";
    input.address = "127.0.0.1";
    // The server member is already built here, so its port is known.
    input.port = server.port();
    input.username = user;
    input.auth_method = AuthMethod::Key;
    input.key_id = store_key(core, sign_in, "sign-in");
    laptop_id = store_key(core, laptop, "laptop");
    // Taken after both store_key calls, because each of them locks the store for itself.
    StoreGuard guard = core.lock_store();
    host_id = create_host(guard, core.vault(), std::move(input)).value().id;
  }
  // Static, because it runs while the first member is being initialised. It adds the real
  // installer and leaves the caller's other options, such as real sessions, in place.
  static RigOptions with_installer(RigOptions options) {
    options.installer = make_key_installer();
    return options;
  }
  // Returns only with the final answer, so a test that expects a host-key question has to run it
  // on another thread or use start_install.
  Reply install() { return rig.call("keys_install", {{"id", laptop_id}, {"hostId", host_id}}); }
  std::future<Reply> start_install() {
    return rig.call_async("keys_install", {{"id", laptop_id}, {"hostId", host_id}});
  }
  // Accepts the next host-key question, from event `from` on.
  Json accept_host_key(std::size_t from = 0) {
    auto prompt = rig.events().wait_for("zevrol://prompt", from);
    // A null value tells the caller that no question came; otherwise the payload is returned for
    // further checks.
    if (!prompt) return nullptr;
    const Reply answered =
        rig.call("prompt_answer", {{"id", prompt->payload["id"]}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}});
    EXPECT_TRUE(answered.ok) << answered.text;
    return prompt->payload;
  }
  std::size_t sign_ins() const { return zevrol::test::publickey_sign_ins(server); }

  // Initialisation follows this order: the rig's folder must exist before the key pairs are
  // written into it, and the server needs both the home and the sign-in key.
  CommandRig rig;
  zevrol::test::TestHome home;
  zevrol::test::KeyPairFiles sign_in, laptop;
  zevrol::test::SshdServer server;
  std::string laptop_id, host_id;
};

TEST(KeysInstallCommand, AsksAboutTheHostKeyWithoutATerminalThenAnswers) {
  InstallRig lab("zvkeys-command");
  CommandRig& rig = lab.rig;
  const auto file = lab.home.path() / ".ssh" / "authorized_keys";
  const auto& laptop = lab.laptop;

  // The install blocks until its question is answered, and this thread gives the answer.
  auto installing = std::async(std::launch::async, [&] { return lab.install(); });
  const Json prompt = lab.accept_host_key();
  ASSERT_FALSE(prompt.is_null()) << "no prompt";
  // The install was started by no terminal, so there is none to name. The next test sees
  // "terminal-1" in the same member.
  EXPECT_TRUE(prompt["terminalId"].is_null());
  EXPECT_EQ(prompt["kind"], "hostKey");

  const Reply installed = installing.get();
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(installed.text, "true");
  EXPECT_NE(read_file(file).find(laptop.public_line), std::string::npos);
  // Called on this thread with nobody to answer a question: it can finish because the host key was
  // stored the first time. "false" says that the line was already there.
  EXPECT_EQ(lab.install().text, "false");
  EXPECT_EQ(rig.events().named("zevrol://prompt").size(), 1u) << "the accepted host key is known now";
}

TEST(KeysInstallCommand, AnOpenTerminalsConnectionCarriesTheInstall) {
  // Declared before the rig that is built on it, so it is destroyed after the rig.
  RunTime run_time;
  InstallRig lab("zvkeys-terminal", with_real_sessions(run_time));
  // The channel is fetched before terminal_open names it, so the state changes can be waited for
  // below.
  auto channel = lab.rig.channel("channel-1");
  const Reply opened = lab.rig.call("terminal_open", {{"id", "terminal-1"},
                                                      {"target", {{"kind", "host"}, {"hostId", lab.host_id}}},
                                                      {"size", {{"cols", 80}, {"rows", 24}}},
                                                      {"firstCommand", nullptr},
                                                      {"channel", "channel-1"}});
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(lab.accept_host_key()["terminalId"], "terminal-1");
  ASSERT_TRUE(channel->wait_for_state("connected"));
  // The baseline: the terminal's own sign-in. The count must still be 1 after the install.
  ASSERT_EQ(lab.sign_ins(), 1u);

  const Reply installed = lab.install();
  ASSERT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(installed.text, "true");
  EXPECT_EQ(lab.sign_ins(), 1u) << "no second sign-in:\n" << lab.server.log();
  // The single prompt is the one the terminal raised.
  EXPECT_EQ(lab.rig.events().named("zevrol://prompt").size(), 1u) << "the installer asked nothing";
  EXPECT_TRUE(lab.rig.call("terminal_close", {{"id", "terminal-1"}}).ok);
}

// Quitting while an install's host-key question is open (and a second
// install waits for its turn to connect) cancels both: the question is
// withdrawn, both calls answer, and the command layer closes.
TEST(KeysInstallCommand, QuittingWithAnOpenQuestionEndsEveryInstallAndWithdrawsIt) {
  InstallRig lab("zvkeys-quit");
  CommandRig& rig = lab.rig;
  auto first = lab.start_install();
  // The second install starts only once the first has its question open, so the two can't swap
  // roles.
  auto prompt = rig.events().wait_for("zevrol://prompt");
  ASSERT_TRUE(prompt);
  auto second = lab.start_install();

  const auto started = std::chrono::steady_clock::now();
  auto closing = std::async(std::launch::async, [&] { rig.close_layer(); });
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the layer did not close";
  std::cout << "closed with an open question in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms\n";

  // The wait of zero seconds demands that both answers are there when close_layer has returned,
  // not merely soon after.
  for (auto* call : {&first, &second}) {
    ASSERT_EQ(call->wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const Reply reply = call->get();
    EXPECT_FALSE(reply.ok) << reply.text;
    EXPECT_EQ(reply.value["code"], "cancelled") << reply.text;
  }
  const auto closed = rig.events().wait_for("zevrol://prompt-closed");
  ASSERT_TRUE(closed);
  // The withdrawal names the very question that was asked, and the count below shows that the
  // second install never asked one.
  EXPECT_EQ(closed->payload["id"], prompt->payload["id"]);
  EXPECT_EQ(rig.events().named("zevrol://prompt").size(), 1u);
  EXPECT_EQ(rig.state().prompts()->pending_count(), 0u);
  // Neither install got as far as writing the file.
  EXPECT_FALSE(std::filesystem::exists(lab.home.path() / ".ssh" / "authorized_keys"));
}

// Six installs of one key at once: the first asks about the host key, all
// six answer, one of them added the line and the file holds it once. Three
// rounds, the line taken out between them.
TEST(KeysInstallCommand, SixInstallsOfOneKeyAtOnceLeaveOneLine) {
  InstallRig lab("zvkeys-six");
  const auto file = lab.home.path() / ".ssh" / "authorized_keys";
  for (int round = 0; round < 3; ++round) {
    std::vector<std::future<Reply>> installs;
    for (int i = 0; i < 6; ++i) installs.push_back(lab.start_install());
    // Only the first round meets an unknown host key. Waiting for a question in a later round
    // would find none.
    if (round == 0) {
      ASSERT_FALSE(lab.accept_host_key().is_null());
    }
    std::size_t added = 0, present = 0;
    // Each reply must be a success. "true" counts as added and the rest as already present, so six
    // installs split into 1 and 5.
    for (auto& install : installs) {
      const Reply reply = install.get();
      ASSERT_TRUE(reply.ok) << reply.text;
      (reply.text == "true" ? added : present) += 1;
    }
    EXPECT_EQ(added, 1u) << "round " << round;
    EXPECT_EQ(present, 5u) << "round " << round;
    // The first 60 characters leave out the end of the line, where the comment stands, so a second
    // copy of the key with another comment would still be counted.
    EXPECT_EQ(occurrences(read_file(file), lab.laptop.public_line.substr(0, 60)), 1u) << read_file(file);
    // The file stays, holding one comment line, so the first round has to create it and the later
    // ones add to an existing file. The temporary stream closes here, before the next installs
    // start.
    std::ofstream(file, std::ios::trunc) << "# emptied between rounds\n";
  }
  // One question for all eighteen installs.
  EXPECT_EQ(lab.rig.events().named("zevrol://prompt").size(), 1u);
}

// The vault locked while an install waits on its question stops the
// install when the question is answered: nothing is written.
TEST(KeysInstallCommand, AVaultLockedWhileItConnectsStopsTheInstall) {
  InstallRig lab("zvkeys-locked");
  CommandRig& rig = lab.rig;
  auto installing = lab.start_install();
  auto prompt = rig.events().wait_for("zevrol://prompt");
  ASSERT_TRUE(prompt);
  // Locking leaves the question open and the install waiting, unlike closing the layer, which
  // cancels both.
  ASSERT_TRUE(rig.call("vault_lock").ok);
  // prompt_answer refuses while locked; the answer reaches the asker anyway.
  ASSERT_TRUE(rig.state().prompts()->answer_prompt(prompt->payload["id"].get<std::string>(), HostKeyAnswer{true}));
  const Reply reply = installing.get();
  EXPECT_FALSE(reply.ok);
  // The host key was accepted, so "locked" shows that the vault's state counts again after the
  // question and before anything is written.
  EXPECT_EQ(reply.value["code"], "locked") << reply.text;
  EXPECT_FALSE(std::filesystem::exists(lab.home.path() / ".ssh" / "authorized_keys"));
}

}  // namespace
}  // namespace zevrol::app::test
