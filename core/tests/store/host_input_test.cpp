/*
 * Checks how validate_host_input cleans a host's input in place and which inputs it refuses, and
 * how check_jump_chain follows stored jump hosts. The table test edits a fresh valid input for
 * each case, compares the outcome text and, where a case asks for it, inspects the cleaned fields.
 * The chain test builds its rows first, in an order that the foreign keys allow. The last test
 * calls the small helpers directly, without a store.
 */
#include <gtest/gtest.h>

#include <functional>

#include "store/host_input.hpp"
#include "support/local_data.hpp"

namespace zevrol {
namespace {

using test::outcome;

// The label is left empty on purpose, so the address can take its place. Fields not set here keep
// their defaults, which pass the checks.
HostInput valid_input() {
  HostInput input;
  input.address = "web-1.example.com";
  input.username = "deploy";
  return input;
}

// outcome() shows quotes inside a message as \", so a text given here must already carry those
// backslashes.
std::string invalid_text(const std::string& text) { return "Invalid(\"" + text + "\")"; }

std::vector<EnvVar> env_of(std::initializer_list<std::pair<std::string, std::string>> vars) {
  std::vector<EnvVar> out;
  for (const auto& [name, value] : vars) out.push_back({name, SecretString(value)});
  return out;
}

const std::string kNotAddress =
    "\\\"{}\\\" is not an address. Enter only the name or IP; the user name and port have their "
    "own fields.";

// Fills the "{}" slot, two characters long, with the address as the message shows it: trimmed, so
// " root@web-1 " is reported as "root@web-1".
std::string not_address(const std::string& address) {
  std::string text = kNotAddress;
  text.replace(text.find("{}"), 2, address);
  return invalid_text(text);
}

class HostInputChecks : public test::StoreTest {};

TEST_F(HostInputChecks, CasesInOrder) {
  struct Case {
    const char* what;
    std::function<void(HostInput&)> edit;
    std::string expected;  // "ok" or the error's structural form
    // Called only after an "ok" outcome; null where the outcome says enough.
    std::function<void(const HostInput&)> check = nullptr;
  };
  // Exactly the longest allowed value. Some cases hold it by reference, so it has to outlive the
  // table.
  const std::string v3000(3000, 'v');
  const Case cases[] = {
      {"trimmed address becomes the label", [](HostInput& in) { in.address = "  web-1 \t"; }, "ok",
       [](const HostInput& in) {
         EXPECT_EQ(in.address, "web-1");
         // No label was given, so it takes the address after trimming, not the text as typed.
         EXPECT_EQ(in.label, "web-1");
       }},
      {"label and user are trimmed",
       [](HostInput& in) {
         // U+2003 in front and U+00A0 behind: both count as white space to trim.
         in.label = "\xE2\x80\x83Web\xC2\xA0";
         in.username = " deploy ";
       },
       "ok",
       [](const HostInput& in) {
         EXPECT_EQ(in.label, "Web");
         EXPECT_EQ(in.username, "deploy");
       }},
      {"empty address", [](HostInput& in) { in.address = " \n "; },
       invalid_text("Enter the host's address: a name like server.example.com or an IP address.")},
      {"empty address wins over port 0",
       [](HostInput& in) {
         // Both fields are wrong, and the address is reported because it is checked before the
         // port.
         in.address = "";
         in.port = 0;
       },
       invalid_text("Enter the host's address: a name like server.example.com or an IP address.")},
      {"user@host", [](HostInput& in) { in.address = " root@web-1 "; }, not_address("root@web-1")},
      {"host/port", [](HostInput& in) { in.address = "web-1/22"; }, not_address("web-1/22")},
      {"two words", [](HostInput& in) { in.address = "web 1"; }, not_address("web 1")},
      {"no-break space inside",
       [](HostInput& in) {
         // The bytes are U+3000, white space outside ASCII. The literal is split because a hex
         // escape takes in following hex digits, so the "1" would become part of \x80.
         in.address =
             "web\xE3\x80\x80"
             "1";
       },
       not_address("web\xE3\x80\x80"
                   "1")},
      {"host:port passes", [](HostInput& in) { in.address = "web-1:2222"; }, "ok"},
      {"port 0", [](HostInput& in) { in.port = 0; }, invalid_text("The port must be between 1 and 65535.")},
      {"port 65535", [](HostInput& in) { in.port = 65535; }, "ok"},
      {"blank user", [](HostInput& in) { in.username = "   "; }, invalid_text("Enter the user name to sign in with.")},
      {"capital colour", [](HostInput& in) { in.color = "Red"; }, "ok",
       [](const HostInput& in) { EXPECT_EQ(in.color, "none"); }},
      {"unknown colour", [](HostInput& in) { in.color = "coral"; }, "ok",
       [](const HostInput& in) { EXPECT_EQ(in.color, "none"); }},
      {"known colour", [](HostInput& in) { in.color = "teal"; }, "ok",
       [](const HostInput& in) { EXPECT_EQ(in.color, "teal"); }},
      {"key without key id", [](HostInput& in) { in.auth_method = AuthMethod::Key; },
       invalid_text("Pick a key from the keychain, or choose another sign-in method.")},
      {"agent without key id", [](HostInput& in) { in.auth_method = AuthMethod::Agent; }, "ok"},
      {"key id kept with another method", [](HostInput& in) { in.key_id = "k1"; }, "ok",
       [](const HostInput& in) { EXPECT_EQ(in.key_id, "k1"); }},
      {"keep-alive 3600", [](HostInput& in) { in.keepalive_secs = 3600; }, "ok"},
      {"keep-alive 0", [](HostInput& in) { in.keepalive_secs = 0; }, "ok"},
      {"keep-alive 3601", [](HostInput& in) { in.keepalive_secs = 3601; },
       invalid_text("The keep-alive interval must be at most 3600 seconds (0 turns it off).")},
      {"tags cleaned", [](HostInput& in) { in.tags = {" #web", "Web", "##db", "#", "# ops", ""}; }, "ok",
       [](const HostInput& in) {
         // " #web" is trimmed and loses its "#"; "Web" then repeats it and is dropped. "##db"
         // loses both signs, "#" and "" end up empty. "# ops" keeps its inner space because
         // trimming comes before the signs are removed.
         EXPECT_EQ(in.tags, (std::vector<std::string>{"web", "db", " ops"}));
       }},
      {"tags repeat under full Unicode lower case",
       [](HostInput& in) {
         // The first two are the same word once the non-ASCII first letter is lowered as well; the
         // first spelling stays. The third literal is split because "e" is a hex digit.
         in.tags = {"\xC3\x84rger", "\xC3\xA4RGER",
                    "Stra\xC3\x9F"
                    "e"};
       },
       "ok",
       [](const HostInput& in) {
         EXPECT_EQ(in.tags, (std::vector<std::string>{"\xC3\x84rger",
                                                      "Stra\xC3\x9F"
                                                      "e"}));
       }},
      {"env names trimmed, blanks dropped",
       [](HostInput& in) {
         // The blank name carries a value with a line break, which would be refused, so blank
         // names have to go before values are checked.
         in.env = env_of({{" PATH ", "/opt/bin"}, {"  ", "line\nbreak"}, {"_A1", "x"}});
       },
       "ok",
       [](const HostInput& in) {
         // Ends the check here if the count is wrong, before the elements are read.
         ASSERT_EQ(in.env->size(), 2u);
         EXPECT_EQ((*in.env)[0].name, "PATH");
         EXPECT_EQ((*in.env)[0].value.view(), "/opt/bin");
         EXPECT_EQ((*in.env)[1].name, "_A1");
       }},
      {"env name starting with a digit",
       [](HostInput& in) {
         in.env = env_of({{"1A", "x"}});
       },
       invalid_text("\\\"1A\\\" can't be an environment variable name. Use letters, digits and "
                    "underscores.")},
      {"env name with a dash",
       [](HostInput& in) {
         in.env = env_of({{"A-B", "x"}});
       },
       invalid_text("\\\"A-B\\\" can't be an environment variable name. Use letters, digits and "
                    "underscores.")},
      {"env name outside ASCII",
       [](HostInput& in) {
         // The name is trimmed before it is judged and reported. Letters means ASCII letters here,
         // so U+00C9 is refused.
         in.env = env_of({{" \xC3\x89 ", "x"}});
       },
       invalid_text("\\\"\xC3\x89\\\" can't be an environment variable name. Use letters, digits "
                    "and underscores.")},
      {"env value with a tab",
       [](HostInput& in) {
         in.env = env_of({{"MODE", "a\tb"}});
       },
       invalid_text("The value of MODE must be one line of at most 3000 characters.")},
      {"env value with a C1 control",
       [](HostInput& in) {
         // \xC2\x85 is U+0085, a control character encoded in two bytes. Looking just for bytes
         // below 0x20 would miss it.
         in.env = env_of({{"MODE", "a\xC2\x85"}});
       },
       invalid_text("The value of MODE must be one line of at most 3000 characters.")},
      {"env value of 3000 bytes, untouched",
       [&](HostInput& in) {
         // One space, 2998 letters and one space make 3000 bytes. The size stays 3000 only if
         // values, unlike names, are not trimmed.
         in.env = env_of({{"V", " " + v3000.substr(2) + " "}});
       },
       "ok", [](const HostInput& in) { EXPECT_EQ((*in.env)[0].value.size(), 3000u); }},
      {"env value of 3001 bytes",
       [&](HostInput& in) {
         in.env = env_of({{"V", v3000 + "v"}});
       },
       invalid_text("The value of V must be one line of at most 3000 characters.")},
      {"1500 two-byte characters pass",
       [](HostInput& in) {
         std::string value;
         // The limit counts UTF-8 bytes: 1500 times 2 is exactly 3000.
         for (int i = 0; i < 1500; ++i) value += "\xC3\xA9";
         in.env = env_of({{"V", value}});
       },
       "ok"},
      {"1501 two-byte characters do not",
       [](HostInput& in) {
         std::string value;
         // One character more gives 3002 bytes, past the limit.
         for (int i = 0; i < 1501; ++i) value += "\xC3\xA9";
         in.env = env_of({{"V", value}});
       },
       invalid_text("The value of V must be one line of at most 3000 characters.")},
      {"first failing variable wins",
       [](HostInput& in) {
         // "9" is a bad name, yet BAD's value is reported: variables are checked one after
         // another, name and value together, not all names first.
         in.env = env_of({{"OK", "x"}, {"BAD", "a\rb"}, {"9", "x"}});
       },
       invalid_text("The value of BAD must be one line of at most 3000 characters.")},
      {"jump host is the host itself", [](HostInput& in) { in.jump_host_id = "self"; },
       invalid_text("This jump host leads back to the host itself. Pick another one.")},
      {"missing jump host", [](HostInput& in) { in.jump_host_id = "nobody"; },
       "NotFound { kind: \"host\", query: \"nobody\" }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new input for each case, so neither an edit nor the cleaning reaches the next one.
    HostInput input = valid_input();
    c.edit(input);
    auto result = validate_host_input(guard(), "self", input);
    EXPECT_EQ(outcome(result), c.expected);
    // After a refusal the input's fields are not looked at.
    if (result.ok() && c.check) c.check(input);
  }
}

TEST_F(HostInputChecks, JumpChains) {
  // h1 -> h2 -> ... -> h9: choosing h1 means nine jump hosts, h2 eight.
  for (int i = 9; i >= 1; --i) {
    std::optional<std::string> next;
    if (i < 9) next = "h" + std::to_string(i + 1);
    insert_host_row("h" + std::to_string(i), next);
  }
  // b names a as its jump host; x and y name each other.
  insert_host_row("a");
  insert_host_row("b", "a");
  insert_host_row("x");
  insert_host_row("y", "x");
  // x had to exist before y could name it, so the loop can only be closed afterwards.
  sql("UPDATE hosts SET jump_host_id = 'y' WHERE id = 'x'");
  // m's stored chain runs into a deleted-looking gap.
  sql("PRAGMA foreign_keys = OFF");
  // "gone" has no row, which the foreign key would refuse; the check is off for this one insert.
  insert_host_row("m", "gone");
  sql("PRAGMA foreign_keys = ON");

  const std::string too_long = "Invalid(\"The chain of jump hosts is longer than 8.\")";
  struct Case {
    std::string host, jump, expected;
  } cases[] = {
      {"new", "h2", "ok"},
      {"new", "h1", too_long},
      {"a", "b", "Invalid(\"This jump host leads back to the host itself. Pick another one.\")"},
      {"new", "x", too_long},
      {"new", "m", "NotFound { kind: \"host\", query: \"gone\" }"},
      // The host's own stored link is never read: h5 re-pointed at h7 is fine.
      {"h5", "h7", "ok"},
      {"h5", "h1", "Invalid(\"This jump host leads back to the host itself. Pick another one.\")"},
  };
  // From x the walk goes y, x, y and never meets "new", so the length limit ends it. From h1 it
  // meets h5 after four links, so that case is reported as leading back and not as too long.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " via " + c.jump);
    EXPECT_EQ(outcome(check_jump_chain(guard(), c.host, c.jump)), c.expected);
  }
  // No jump host means there is no chain to follow, even for a host that has no row.
  EXPECT_EQ(outcome(check_jump_chain(guard(), "new", std::nullopt)), "ok");
}

TEST(HostInputParts, DropBlankEnvVarsAndTextForms) {
  // Only the name decides: "A" stays with its empty value, while the tab counts as a blank name.
  auto vars = env_of({{"", "a"}, {"A", ""}, {"\t", "b"}, {"B", "c"}});
  drop_blank_env_vars(vars);
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].name, "A");
  EXPECT_EQ(vars[1].name, "B");

  EXPECT_EQ(auth_method_from_text("key"), AuthMethod::Key);
  EXPECT_EQ(auth_method_from_text("agent"), AuthMethod::Agent);
  // Matching is exact, and a text that isn't known falls back to Password instead of failing.
  EXPECT_EQ(auth_method_from_text("Key"), AuthMethod::Password);
  EXPECT_EQ(auth_method_text(AuthMethod::Agent), "agent");
  EXPECT_EQ(host_color_from_text("pink"), HostColor::Pink);
  // No trimming here, and no fallback either: the caller learns that the colour is unknown.
  EXPECT_EQ(host_color_from_text(" pink"), std::nullopt);
}

}  // namespace
}  // namespace zevrol
