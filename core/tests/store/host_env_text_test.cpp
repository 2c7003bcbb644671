/*
 * Checks the JSON text form of a host's environment variables in both directions. Written text is
 * compared byte for byte. Read text is flattened to "name=value;" pairs, with a refusal shown as
 * "none". The last test joins the two: what was read is written, read again and compared.
 */
#include <gtest/gtest.h>

#include "store/host_env_text.hpp"

namespace zevrol {
namespace {

// A refused text gives "none" and an empty list gives "", so the two can't be mistaken for each
// other.
std::string names_and_values(const std::optional<std::vector<EnvVar>>& vars) {
  if (!vars) return "none";
  std::string out;
  for (const auto& v : *vars) out += v.name + "=" + std::string(v.value.view()) + ";";
  return out;
}

TEST(HostEnvText, WrittenCompactInListOrder) {
  std::vector<EnvVar> vars;
  vars.push_back({"PATH", SecretString("/opt/bin")});
  vars.push_back({"MODE", SecretString("x")});
  const SecretString text = host_env_text(vars);
  EXPECT_EQ(text.view(), R"([{"name":"PATH","value":"/opt/bin"},{"name":"MODE","value":"x"}])");
  // 34 bytes for the first object, 27 for the second and 3 for the brackets and the comma.
  EXPECT_EQ(text.size(), 64u);

  std::vector<EnvVar> quoted;
  // Only the quotes and the backslash gain an escape; the two bytes of U+00E9 and the DEL byte are
  // written as they are.
  quoted.push_back({"Q", SecretString("say \"hi\" \\ \xC3\xA9\x7F")});
  EXPECT_EQ(host_env_text(quoted).view(), "[{\"name\":\"Q\",\"value\":\"say \\\"hi\\\" \\\\ \xC3\xA9\x7F\"}]");
}

TEST(HostEnvText, ReadsWhatReadersAccept) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {R"([{"name":"PATH","value":"/opt/bin"},{"name":"MODE","value":"x"}])", "PATH=/opt/bin;MODE=x;"},
      {" [ { \"value\" : \"v\" ,\n\t\"name\" : \"A\" } ] \r\n", "A=v;"},
      {R"([["NAME","value"]])", "NAME=value;"},
      {R"([{"name":"A","value":"v","extra":[1,-2.5e3,{"k":null}],"b":true}])", "A=v;"},
      {R"([{"name":"E","value":"\u00e9\ud83d\ude00\/\n"}])", "E=\xC3\xA9\xF0\x9F\x98\x80/\n;"},
      {"[]", ""},
      {R"([{"name":"A"}])", "none"},
      {R"([{"name":"A","value":3}])", "none"},
      {R"([{"name":"A","value":"v","name":"B"}])", "none"},
      {R"([["A"]])", "none"},
      {R"([["A","v","w"]])", "none"},
      {R"([{"name":"A","value":"v"}] x)", "none"},
      {R"([{"name":"A","value":"v"},])", "none"},
      {R"([{"name":"A","value":"\ud800"}])", "none"},
      {"[{\"name\":\"A\",\"value\":\"a\tb\"}]", "none"},
      {R"({"name":"A","value":"v"})", "none"},
      {R"([{"name":"A","value":"v","n":01}])", "none"},
      {"", "none"},
      // Bytes that are not UTF-8, in a name, a value or an ignored member.
      {"[{\"name\":\"A\xFF\",\"value\":\"v\"}]", "none"},
      {"[{\"name\":\"A\",\"value\":\"caf\xE9\"}]", "none"},
      {"[[\"A\",\"\xC3\"]]", "none"},
      {"[{\"name\":\"A\",\"value\":\"v\",\"x\":\"\xED\xA0\x80\"}]", "none"},
      {"[{\"name\":\"A\",\"value\":\"\xF0\x9F\x98\x80\"}]", "A=\xF0\x9F\x98\x80;"},
  };
  // Unknown members are skipped but must still be well-formed: "n":01 refuses the whole text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(names_and_values(parse_host_env_text(c.text)), c.expected);
  }
}

TEST(HostEnvText, WhatIsReadIsWrittenBackTheSame) {
  for (const char* text : {R"([{"name":"P","value":"\u00e9 x\"y"}])", "[[\"N\xC3\xA9\",\"\xE2\x82\xAC\"]]",
                           "[{\"name\":\"A\xFF\",\"value\":\"v\"}]"}) {
    SCOPED_TRACE(text);
    const auto first = parse_host_env_text(text);
    if (!first) continue;  // refused: nothing to write back
    // Values are compared, not texts, because the writer turns the second text's pair into an
    // object.
    EXPECT_EQ(names_and_values(parse_host_env_text(host_env_text(*first).view())), names_and_values(first));
  }
}

}  // namespace
}  // namespace zevrol
