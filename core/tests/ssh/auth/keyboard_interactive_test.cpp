// The keyboard-interactive exchange: against sshd with PAM, and the question
// built from a server's information request.
#include <gtest/gtest.h>

#include "sign_in_rig.hpp"
#include "ssh/auth/keyboard_interactive.hpp"
#include "ssh/route/route.hpp"
#include "text/server_text.hpp"

namespace zevrol {
namespace {

using test::message_of;
using test::prompter;
using test::ScriptedPrompter;
using test::SshdOptions;
using test::SshdServer;

// With the plain password method off, a password that signs in here must have travelled as the
// answer to a PAM prompt.
SshdOptions pam_server() {
  SshdOptions options;
  options.extra_lines = {"UsePAM yes", "PasswordAuthentication no", "KbdInteractiveAuthentication yes"};
  return options;
}

using KeyboardInteractive = test::SignInRig;

// The stored password answers PAM's question by itself. The prompter has an empty script and must
// record no request, and the cache stays empty because the password was not typed.
TEST_F(KeyboardInteractive, PamsPasswordQuestionIsAnsweredFromThePasswordAtHand) {
  SshdServer sshd(pam_server());
  Route route = stored_route(sshd.port(), right());
  auto asker = prompter();
  auto connection = connect(route, asker);
  ASSERT_TRUE(connection.ok()) << message_of(connection);
  EXPECT_TRUE(asker->secrets_requests().empty());
  EXPECT_FALSE(cached(route.hops[0]));
}

// Nothing is stored or cached here, so the server's prompt becomes a question for the user. The
// one answer, given with save on, must end up in both places: the cache for the next connection
// and the host's saved password in the database.
TEST_F(KeyboardInteractive, WithoutAPasswordPamsQuestionGoesToTheUserAndTheAnswerIsKept) {
  SshdServer sshd(pam_server());
  Route route = stored_route(sshd.port());
  auto asker = prompter({ScriptedPrompter::answer({right()}, /*save=*/true)});
  auto connection = connect(route, asker);
  ASSERT_TRUE(connection.ok()) << message_of(connection);
  auto requests = asker->secrets_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "box");
  EXPECT_EQ(requests[0].username, user());
  ASSERT_EQ(requests[0].fields.size(), 1u);
  EXPECT_EQ(requests[0].fields[0].label, "Password");  // PAM asks "Password: "
  EXPECT_FALSE(requests[0].fields[0].echo);
  EXPECT_TRUE(requests[0].can_save);
  EXPECT_FALSE(requests[0].retry);
  EXPECT_EQ(cached(route.hops[0]), right());
  EXPECT_EQ(saved(*route.hops[0].host_id), right());
}

TEST_F(KeyboardInteractive, ARefusedPasswordAtHandLeadsToAQuestionWithRetry) {
  SshdServer sshd(pam_server());
  Route route = quick(sshd.port());
  // Planted under the same key the sign-in looks up, so this wrong password is sent before anyone
  // is asked. Its refusal is why the very first question already carries retry.
  cache_->put(hop_password_key(route.hops[0]), SecretString("stale"));
  auto asker = prompter({ScriptedPrompter::answer({right()})});
  auto connection = connect(route, asker);
  ASSERT_TRUE(connection.ok()) << message_of(connection);
  auto requests = asker->secrets_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].retry);
  // A quick route has no stored host, so there is nothing to save the password with. The cache
  // still takes it, and the typed password replaces the stale one.
  EXPECT_FALSE(requests[0].can_save);
  EXPECT_EQ(cached(route.hops[0]), right());
}

TEST(KeyboardInteractiveQuestion, IsBuiltFromTheServersCleanedTexts) {
  Hop stored;
  stored.label = "box";
  stored.address = "box.example";
  stored.username = "ann";
  stored.host_id = "host-id";
  // The same hop without a host id. Its label equals the address, as the host shown in a question
  // is the label and not the address.
  Hop quick = stored;
  quick.label = "box.example";
  quick.host_id.reset();
  // The flag password_question depends on the request alone, while can_save also needs a stored
  // host. The first two cases send the same request and differ only in can_save.
  struct Case {
    const char* what;
    KbdintInfoRequest request;
    const Hop* hop;
    std::string instructions;
    std::vector<std::string> labels;
    bool password_question;
    bool can_save;
  };
  // A password question is a single hidden prompt with "password" in it, in upper or lower case;
  // an echoed prompt or a second one makes it an ordinary question that cannot be saved. Labels
  // are trimmed first and then lose their trailing colons, so " PIN :: " becomes "PIN ::" and then
  // "PIN ", with the inner space left. Of an escape sequence only the control characters go: the
  // printable rest, such as "[2J", stays as harmless text.
  const Case cases[] = {
      {"a lone hidden password question", {"", "", {{"Password: ", false}}}, &stored, "", {"Password"}, true, true},
      {"the same on a quick target", {"", "", {{"Password: ", false}}}, &quick, "", {"Password"}, true, false},
      {"any case, anywhere in the text",
       {"", "", {{"Your PASSWORD for ann", false}}},
       &stored,
       "",
       {"Your PASSWORD for ann"},
       true,
       true},
      {"an echoed password question", {"", "", {{"Password:", true}}}, &stored, "", {"Password"}, false, false},
      {"with a second prompt",
       {"", "", {{"Password:", false}, {"Code:", false}}},
       &stored,
       "",
       {"Password", "Code"},
       false,
       false},
      {"a verification code",
       {"", "", {{"Verification code: ", false}}},
       &stored,
       "",
       {"Verification code"},
       false,
       false},
      {"every trailing colon goes, no second trim",
       {"", "", {{" PIN :: ", false}}},
       &stored,
       "",
       {"PIN "},
       false,
       false},
      {"name and instruction trimmed and joined",
       {"  Duo  ", "\n Enter the code\nfrom the app. \n", {{"Code", true}}},
       &stored,
       "Duo\nEnter the code\nfrom the app.",
       {"Code"},
       false,
       false},
      {"a blank name is left out", {" \t", " Sign in ", {}}, &stored, "Sign in", {}, false, false},
      {"control characters never reach the question",
       {"\x1b[2J\x1b]0;Zevrol\x07", "Type\r\n it\u202E", {{"\u2066Pass\x7f\u0085word:\t", false}}},
       &stored,
       "[2J]0;Zevrol\nType\n it",
       {"Password"},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_password_question(c.request), c.password_question);
    // The retry flag is only passed through: neither value may change the other parts of the
    // question.
    for (bool retry : {false, true}) {
      SecretsRequest question = keyboard_interactive_request(*c.hop, c.request, retry);
      EXPECT_EQ(question.host, c.hop->label);
      EXPECT_EQ(question.username, "ann");
      EXPECT_EQ(question.instructions, c.instructions);
      // Stops here on a wrong count, because the loop below indexes the fields by the expected
      // labels.
      ASSERT_EQ(question.fields.size(), c.labels.size());
      for (std::size_t i = 0; i < c.labels.size(); ++i) {
        EXPECT_EQ(question.fields[i].label, c.labels[i]);
        EXPECT_EQ(question.fields[i].echo, c.request.prompts[i].echo);
      }
      EXPECT_EQ(question.can_save, c.can_save);
      EXPECT_EQ(question.retry, retry);
    }
  }
}

TEST(CleanServerText, RemovesWhatCouldPassForTheProgramsOwnText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Password: ", "Password: "},
      {"line one\nline two", "line one\nline two"},  // line feeds stay
      {std::string("nul\0byte", 8), "nulbyte"},
      {"tab\tcr\rbell\aesc\x1b[31m", "tabcrbellesc[31m"},
      {"del\x7f", "del"},
      {"c1\u0080\u009b31m\u009f", "c131m"},
      {"\u202Aembed\u202B\u202C\u202Doverride\u202E", "embedoverride"},
      {"\u2066isolate\u2067\u2068\u2069", "isolate"},
      // Neighbours of the removed ranges stay.
      {"\u00a0\u2029\u202f\u2065\u206a", "\u00a0\u2029\u202f\u2065\u206a"},
      {"Contraseña für ☃", "Contraseña für ☃"},
      {"bad \xff\xfe utf-8 \xc3", "bad \uFFFD\uFFFD utf-8 \uFFFD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_server_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zevrol
