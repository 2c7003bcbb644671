// The prompt bridge: questions go out as "zevrol://prompt", prompt_answer
// brings the answer back to the one asker, and an asker that stops waiting
// withdraws its question with "zevrol://prompt-closed".

#include <gtest/gtest.h>

#include <future>

#include "support/command_rig.hpp"

namespace zevrol::app::test {
namespace {

// One field with an empty label and no echo; the first test below compares these values with the
// question that is sent out.
SecretsRequest password_request() {
  SecretsRequest request;
  request.host = "box";
  request.username = "ann";
  request.fields = {SecretField{"", false}};
  request.can_save = true;
  return request;
}

// Each test gets a fresh rig with a vault already set up, because answers are accepted only while
// the vault is unlocked.
class PromptBridge : public ::testing::Test {
 protected:
  void SetUp() override { rig.set_up_vault(); }
  // Asks for secrets as terminal "t"; the reply lands in `got`.
  std::unique_ptr<PromptTicket> ask_secrets(std::promise<std::optional<SecretAnswer>>& got) {
    // The prompter is gone when this returns, while the question lives on: the ticket alone keeps
    // it open, and destroying the ticket withdraws it.
    AppPrompter prompter("t", rig.state().prompts());
    return prompter.ask_secrets(password_request(), [&got](Result<std::optional<SecretAnswer>> answer) {
      // A promise can be set only once, so a second delivery would throw. The promise must outlive
      // the ticket, which is why tests declare it first.
      got.set_value(std::move(answer).value());
    });
  }
  // Takes the newest question, so it needs at least one to have been asked; with several open it
  // means the last.
  std::string last_prompt_id() { return rig.events().named(kPromptEvent).back().payload["id"]; }
  Reply answer(const Json& answer) { return rig.call("prompt_answer", {{"id", last_prompt_id()}, {"answer", answer}}); }

  CommandRig rig;
};

TEST_F(PromptBridge, SecretsTravelToTheAskerAndTheRequestIsWrittenInKeyOrder) {
  std::promise<std::optional<SecretAnswer>> got;
  auto ticket = ask_secrets(got);
  const auto event = rig.events().named(kPromptEvent).back();
  EXPECT_EQ(event.payload["kind"], "secrets");
  // Compares the order in the written text, since comparing JSON objects would not notice a
  // different order.
  EXPECT_EQ(member_order(event.payload["question"].dump()),
            (std::vector<std::string>{"canSave", "fields", "host", "instructions", "retry", "username"}));
  EXPECT_EQ(event.payload["question"]["fields"], Json::parse(R"([{"echo":false,"label":""}])"));

  EXPECT_EQ(answer({{"kind", "secrets"}, {"answer", {{"answers", {"pw"}}}}}).text, "true");
  // Blocks until the callback has run, so the answer may arrive on any thread.
  const auto secrets = got.get_future().get();
  ASSERT_TRUE(secrets);
  ASSERT_EQ(secrets->answers.size(), 1u);
  EXPECT_EQ(secrets->answers[0].view(), "pw");
  EXPECT_FALSE(secrets->save);  // no "save": false
  // Dropping the ticket after the answer must not announce a withdrawal; the page has closed that
  // question already.
  ticket.reset();
  EXPECT_TRUE(rig.events().named(kPromptClosedEvent).empty());  // it was answered
  EXPECT_EQ(rig.state().prompts()->pending_count(), 0u);
}

// A missing, null or wrong-kind answer still ends the question: prompt_answer says "true" and the
// asker gets no secrets. The last row gives the secrets as a list instead of an object, the
// answers first and then the save flag, and counts as a real answer with save on.
TEST_F(PromptBridge, AnswersOfTheOtherKindOrNoneCountAsNo) {
  struct Case {
    Json answer;
    bool cancelled;
  };
  const Case cases[] = {
      {{{"kind", "secrets"}}, true},
      {{{"kind", "secrets"}, {"answer", nullptr}}, true},
      {{{"kind", "hostKey"}, {"accept", true}}, true},
      {{{"kind", "secrets"}, {"answer", Json::array({Json::array({"a", "b"}), true})}}, false},
  };
  for (const Case& c : cases) {
    std::promise<std::optional<SecretAnswer>> got;
    auto ticket = ask_secrets(got);
    EXPECT_EQ(answer(c.answer).text, "true");
    const auto secrets = got.get_future().get();
    EXPECT_EQ(!secrets, c.cancelled) << c.answer.dump();
    if (secrets) {
      EXPECT_TRUE(secrets->save);
    }
  }

  AppPrompter prompter(std::nullopt, rig.state().prompts());
  std::promise<bool> accepted;
  auto ticket = prompter.ask_host_key(HostKeyQuestion{"h", 22, "ssh-ed25519", "SHA256:x", {}},
                                      [&](Result<bool> yes) { accepted.set_value(*yes); });
  EXPECT_EQ(rig.events().named(kPromptEvent).back().payload["terminalId"], nullptr);  // the key installer's
  // A secrets answer to a host key question counts as refusal, so the key is not accepted.
  EXPECT_EQ(answer({{"kind", "secrets"}, {"answer", nullptr}}).text, "true");
  EXPECT_FALSE(accepted.get_future().get());
}

// Covers two separate ways to lose an answer: a locked vault refuses it but keeps the question
// open, while a withdrawn question is gone for good.
TEST_F(PromptBridge, AWithdrawnOrLockedAnswerIsNotDelivered) {
  std::promise<std::optional<SecretAnswer>> got;
  auto ticket = ask_secrets(got);
  const std::string id = last_prompt_id();

  ASSERT_TRUE(rig.call("vault_lock").ok);
  EXPECT_EQ(answer({{"kind", "secrets"}, {"answer", {{"answers", {"pw"}}}}}).value["code"], "locked");
  EXPECT_EQ(rig.state().prompts()->pending_count(), 1u);  // still waiting

  // Dropping the unanswered ticket withdraws the question and sends one closed event with its id.
  ticket.reset();
  const auto closed = rig.events().named(kPromptClosedEvent);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].payload, Json({{"id", id}}));
  // Unlocked again first, or the calls below would be refused as locked instead of showing that
  // the id is unknown.
  ASSERT_TRUE(rig.call("vault_unlock", {{"password", "correct horse battery"}}).ok);
  // A withdrawn id gets the same "false" as one that was never given out.
  EXPECT_EQ(rig.call("prompt_answer", {{"id", id}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}}).text, "false");
  EXPECT_EQ(rig.call("prompt_answer", {{"id", "no-such-id"}, {"answer", {{"kind", "hostKey"}, {"accept", true}}}}).text,
            "false");
}

// Both tickets are still held when terminal_close_all runs, so it is the command that ends the
// questions and not their askers.
TEST_F(PromptBridge, ClosingEveryTerminalEndsEveryQuestionTheGonePageWasAsked) {
  // A question of no terminal (the key installer's) and one of a terminal.
  std::promise<bool> installer;
  AppPrompter installer_prompter(std::nullopt, rig.state().prompts());
  auto first = installer_prompter.ask_secrets(password_request(), [&](Result<std::optional<SecretAnswer>> answer) {
    // An error and an empty answer both count as false here; the test only asks that no secrets
    // came.
    installer.set_value(answer.ok() && answer.value().has_value());
  });
  std::promise<std::optional<SecretAnswer>> terminal;
  auto second = ask_secrets(terminal);
  ASSERT_EQ(rig.state().prompts()->pending_count(), 2u);

  EXPECT_EQ(rig.call("terminal_close_all").text, "null");
  EXPECT_EQ(rig.state().prompts()->pending_count(), 0u);
  EXPECT_FALSE(installer.get_future().get());  // ended without an answer
  EXPECT_FALSE(terminal.get_future().get().has_value());
  // Answers the terminal's question, the newest one, after it has ended; nothing is waiting for it
  // any more.
  EXPECT_EQ(answer({{"kind", "secrets"}, {"answer", {{"answers", {"pw"}}}}}).text, "false");
}

}  // namespace
}  // namespace zevrol::app::test
