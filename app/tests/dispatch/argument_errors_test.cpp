// Argument errors answer byte for byte, before any vault check: every case
// here runs with the vault locked (never set up, even), so an answer of
// "locked" would show an argument read after the gate.

#include <gtest/gtest.h>

#include "support/command_rig.hpp"

namespace zevrol::app::test {
namespace {

// Checks what commands answer when their arguments can't be read, then how dispatch treats raw
// bytes, deep nesting, unknown names and calls made at the same time. A table of command, body and
// expected text feeds one parameterized test, which sends each body to a rig of its own and
// compares the answer both decoded and as raw text. The tests after the table build what a row
// can't easily hold, such as a hundred thousand brackets or a reply awaited from another thread.
// The rows point at string literals, which live as long as the program, so they can be copied
// freely.
struct Golden {
  // The expected text repeats this name, twice where the reader adds its own "command ..."
  // sentence, so renaming a command means changing both columns.
  const char* command;
  // Kept as text because parsing it into a Json value first would lose what some rows test:
  // {"key":"a","value":"x","key":"b"} would come out with a single "key", and the duplicate could
  // no longer be reported.
  const char* body;      // the JSON text of the arguments
  const char* expected;  // the rejection: a JSON string's content
};

class ArgumentErrors : public ::testing::TestWithParam<Golden> {};

// Runs once for each row. Arguments are read in a fixed order and the first bad one is named: a
// terminal_open with a firstCommand of 7 and no channel complains about firstCommand, while the
// same call without firstCommand gets as far as the missing channel. A row for a later argument
// therefore needs good values for those read before it.
TEST_P(ArgumentErrors, AnswerTheReaderReasonAsAJsonString) {
  // A new rig for each row, so no row can depend on what another one did.
  CommandRig rig;
  const Golden& golden = GetParam();
  const Reply reply = rig.call_text(golden.command, golden.body);
  EXPECT_FALSE(reply.ok);
  // An argument error is a bare JSON string, while a command's own error is an object with a code,
  // such as "locked". Stopping here matters because get<std::string>() throws on an object, which
  // would hide the text of the reply.
  ASSERT_TRUE(reply.value.is_string()) << reply.text;
  // Compares the decoded text first, since a mismatch is easier to read without the escapes.
  EXPECT_EQ(reply.value.get<std::string>(), golden.expected);
  // dump() adds the outer quotes and escapes, so the row that expects string "yes" must arrive as
  // string \"yes\". This catches a difference in escaping that the decoded comparison would let
  // through.
  EXPECT_EQ(reply.text, Json(golden.expected).dump());  // byte for byte
}

// clang-format off
const Golden kGolden[] = {
    // A missing key, a wrong type, a range, a fraction, an exponent.
    {"vault_unlock", "{}", "invalid args `password` for command `vault_unlock`: command vault_unlock missing required key password"},
    {"settings_set", R"({"key":5,"value":"x"})", "invalid args `key` for command `settings_set`: invalid type: integer `5`, expected a string"},
    {"settings_set", R"({"key":"k"})", "invalid args `value` for command `settings_set`: command settings_set missing required key value"},
    {"known_hosts_forget", R"({"address":"a","port":65536})", "invalid args `port` for command `known_hosts_forget`: invalid value: integer `65536`, expected u16"},
    {"known_hosts_forget", R"({"address":"a","port":-1})", "invalid args `port` for command `known_hosts_forget`: invalid value: integer `-1`, expected u16"},
    {"terminal_ack", R"({"id":"t","bytes":1.5})", "invalid args `bytes` for command `terminal_ack`: invalid type: floating point `1.5`, expected u64"},
    {"terminal_ack", R"({"id":"t","bytes":1e3})", "invalid args `bytes` for command `terminal_ack`: invalid type: floating point `1000.0`, expected u64"},
    {"terminal_ack", R"({"id":"t","bytes":18446744073709551616})", "invalid args `bytes` for command `terminal_ack`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
    {"terminal_ack", R"({"id":"t","bytes":-1})", "invalid args `bytes` for command `terminal_ack`: invalid value: integer `-1`, expected u64"},
    {"vault_set_keychain", R"({"enabled":"yes"})", "invalid args `enabled` for command `vault_set_keychain`: invalid type: string \"yes\", expected a boolean"},
    {"hosts_move", R"({"ids":"h1"})", "invalid args `ids` for command `hosts_move`: invalid type: string \"h1\", expected a sequence"},
    {"hosts_move", R"({"ids":["h1",2]})", "invalid args `ids` for command `hosts_move`: invalid type: integer `2`, expected a string"},
    {"terminal_retry", "{}", "invalid args `id` for command `terminal_retry`: command terminal_retry missing required key id"},
    {"settings_set", "[1,2]", "invalid args `key` for command `settings_set`: command settings_set expected its arguments as a JSON object"},
    // A member given twice, at the top as deeper down.
    {"settings_set", R"({"key":"a","value":"x","key":"b"})", "invalid args `key` for command `settings_set`: duplicate field `key`"},
    // A member named like the readers' own duplicate marker is the sender's, and ignored.
    {"hosts_create", R"({"input":{"\u0001zevrol-duplicate":5,"port":70000}})", "invalid args `input` for command `hosts_create`: invalid value: integer `70000`, expected u16"},
    {"hosts_create", R"({"input":{"\u0001zevrol-duplicate":"label","port":70000}})", "invalid args `input` for command `hosts_create`: invalid value: integer `70000`, expected u16"},
    {"hosts_create", R"({"\u0001zevrol-duplicate":[],"input":{"\u0001zevrol-duplicate":{},"\u0001zevrol-duplicate":1}})", "invalid args `input` for command `hosts_create`: duplicate field `\u0001zevrol-duplicate`"},
    // HostInput.
    {"hosts_create", "{}", "invalid args `input` for command `hosts_create`: command hosts_create missing required key input"},
    {"hosts_create", R"({"input":5})", "invalid args `input` for command `hosts_create`: invalid type: integer `5`, expected struct HostInput"},
    {"hosts_create", R"({"input":{"port":70000}})", "invalid args `input` for command `hosts_create`: invalid value: integer `70000`, expected u16"},
    {"hosts_create", R"({"input":{"port":22.5}})", "invalid args `input` for command `hosts_create`: invalid type: floating point `22.5`, expected u16"},
    {"hosts_create", R"({"input":{"label":null}})", "invalid args `input` for command `hosts_create`: invalid type: null, expected a string"},
    {"hosts_create", R"({"input":{"authMethod":"Password"}})", "invalid args `input` for command `hosts_create`: unknown variant `Password`, expected one of `password`, `key`, `agent`"},
    {"hosts_create", R"({"input":{"keepaliveSecs":4294967296}})", "invalid args `input` for command `hosts_create`: invalid value: integer `4294967296`, expected u32"},
    {"hosts_create", R"({"input":{"tags":["a",1]}})", "invalid args `input` for command `hosts_create`: invalid type: integer `1`, expected a string"},
    {"hosts_create", R"({"input":{"label":"a","label":"b"}})", "invalid args `input` for command `hosts_create`: duplicate field `label`"},
    {"hosts_create", R"({"input":[null,"","","",22,"","password",null,null,"",null,30,"none","",[],false,1]})", "invalid args `input` for command `hosts_create`: invalid length 17, expected struct HostInput with 16 elements"},
    {"hosts_update", R"({"id":"h","input":[null,"l","a",70000]})", "invalid args `input` for command `hosts_update`: invalid value: integer `70000`, expected u16"},
    // EnvVar, in both forms.
    {"hosts_create", R"({"input":{"env":[["A"]]}})", "invalid args `input` for command `hosts_create`: invalid length 1, expected struct EnvVar with 2 elements"},
    {"hosts_create", R"({"input":{"env":[["A","1","2"]]}})", "invalid args `input` for command `hosts_create`: invalid length 3, expected struct EnvVar with 2 elements"},
    {"hosts_create", R"({"input":{"env":[5]}})", "invalid args `input` for command `hosts_create`: invalid type: integer `5`, expected struct EnvVar"},
    {"hosts_create", R"({"input":{"env":[{"name":"A"}]}})", "invalid args `input` for command `hosts_create`: missing field `value`"},
    {"hosts_create", R"({"input":{"env":[{"name":"A","value":1}]}})", "invalid args `input` for command `hosts_create`: invalid type: integer `1`, expected a string"},
    {"hosts_create", R"({"input":{"env":"A=1"}})", "invalid args `input` for command `hosts_create`: invalid type: string \"A=1\", expected a sequence"},
    // Target.
    {"terminal_open", R"({"id":"t","target":{"kind":"ssh"}})", "invalid args `target` for command `terminal_open`: unknown variant `ssh`, expected `host` or `quick`"},
    {"terminal_open", R"({"id":"t","target":{"hostId":"h"}})", "invalid args `target` for command `terminal_open`: missing field `kind`"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host"}})", "invalid args `target` for command `terminal_open`: missing field `hostId`"},
    {"terminal_open", R"({"id":"t","target":{"kind":"quick","address":"a","port":70000,"username":"u"}})", "invalid args `target` for command `terminal_open`: invalid value: integer `70000`, expected u16"},
    {"terminal_open", R"({"id":"t","target":"host"})", "invalid args `target` for command `terminal_open`: invalid type: string \"host\", expected internally tagged enum Target"},
    // TerminalSize, as array and as object.
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":[120]})", "invalid args `size` for command `terminal_open`: invalid length 1, expected struct TerminalSize with 2 elements"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":[120,40,1]})", "invalid args `size` for command `terminal_open`: invalid length 3, expected struct TerminalSize with 2 elements"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":{"cols":120}})", "invalid args `size` for command `terminal_open`: missing field `rows`"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":{"cols":70000,"rows":40}})", "invalid args `size` for command `terminal_open`: invalid value: integer `70000`, expected u16"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":{"cols":1,"cols":2,"rows":3}})", "invalid args `size` for command `terminal_open`: duplicate field `cols`"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":"80x24"})", "invalid args `size` for command `terminal_open`: invalid type: string \"80x24\", expected struct TerminalSize"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":[80,24],"firstCommand":7})", "invalid args `firstCommand` for command `terminal_open`: invalid type: integer `7`, expected a string"},
    {"terminal_open", R"({"id":"t","target":{"kind":"host","hostId":"h"},"size":[80,24]})", "invalid args `channel` for command `terminal_open`: command terminal_open missing required key channel"},
    {"terminal_resize", R"({"id":"t","size":[80,-1]})", "invalid args `size` for command `terminal_resize`: invalid value: integer `-1`, expected u16"},
    // Answer.
    {"prompt_answer", R"({"id":"p","answer":{"kind":"hostKey"}})", "invalid args `answer` for command `prompt_answer`: missing field `accept`"},
    {"prompt_answer", R"({"id":"p","answer":{"kind":"password"}})", "invalid args `answer` for command `prompt_answer`: unknown variant `password`, expected `hostKey` or `secrets`"},
    {"prompt_answer", R"({"id":"p","answer":{"accept":true}})", "invalid args `answer` for command `prompt_answer`: missing field `kind`"},
    {"prompt_answer", R"({"id":"p","answer":true})", "invalid args `answer` for command `prompt_answer`: invalid type: boolean `true`, expected internally tagged enum Answer"},
    {"prompt_answer", R"({"id":"p","answer":{"kind":"secrets","answer":{"save":true}}})", "invalid args `answer` for command `prompt_answer`: missing field `answers`"},
    {"prompt_answer", R"({"id":"p","answer":{"kind":"secrets","answer":[["pw"],true,1]}})", "invalid args `answer` for command `prompt_answer`: invalid length 3, expected struct SecretAnswer with 2 elements"},
    {"prompt_answer", R"({"id":"p","answer":{"kind":"secrets","answer":"pw"}})", "invalid args `answer` for command `prompt_answer`: invalid type: string \"pw\", expected struct SecretAnswer"},
    // KeySource and KeyKind.
    {"keys_inspect", R"({"source":"path"})", "invalid args `source` for command `keys_inspect`: invalid type: unit variant, expected newtype variant"},
    {"keys_inspect", R"({"source":{"file":"/x"}})", "invalid args `source` for command `keys_inspect`: unknown variant `file`, expected `path` or `text`"},
    {"keys_inspect", R"({"source":{"path":1}})", "invalid args `source` for command `keys_inspect`: invalid type: integer `1`, expected a string"},
    {"keys_import", R"({"name":"n","source":{"text":"k"},"passphrase":false})", "invalid args `passphrase` for command `keys_import`: invalid type: boolean `false`, expected a string"},
    {"keys_generate", R"({"name":"n","kind":"RSA4096","comment":""})", "invalid args `kind` for command `keys_generate`: unknown variant `RSA4096`, expected `ed25519` or `rsa4096`"},
    {"keys_generate", R"({"name":"n","kind":"ed25519"})", "invalid args `comment` for command `keys_generate`: command keys_generate missing required key comment"},
    // ImportChoice.
    {"hosts_import", R"({"path":"/x","choice":5})", "invalid args `choice` for command `hosts_import`: invalid type: integer `5`, expected struct ImportChoice"},
    {"hosts_import", R"({"path":"/x","choice":[[],null,{},1]})", "invalid args `choice` for command `hosts_import`: invalid length 4, expected struct ImportChoice with 3 elements"},
    {"hosts_import", R"({"path":"/x","choice":{"aliases":"a"}})", "invalid args `choice` for command `hosts_import`: invalid type: string \"a\", expected a sequence"},
    {"hosts_import", R"({"path":"/x","choice":{"passphrases":{"/k":1}}})", "invalid args `choice` for command `hosts_import`: invalid type: integer `1`, expected a string"},
    {"hosts_import", R"({"path":"/x","choice":{"passphrases":{"/k":"a","/k":"b"}}})", "invalid args `choice` for command `hosts_import`: duplicate field `/k`"},
    {"keys_inspect", R"({"source":{"path":"/a","path":"/b"}})", "invalid args `source` for command `keys_inspect`: duplicate field `path`"},
    {"hosts_import", R"({"choice":{}})", "invalid args `path` for command `hosts_import`: command hosts_import missing required key path"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Golden, ArgumentErrors, ::testing::ValuesIn(kGolden));

TEST(ArgumentReading, RawBodyFailsTheFirstNamedArgument) {
  CommandRig rig;
  // Three bytes sent as a payload instead of JSON text. No argument can be found in them, so the
  // blame falls on key, the first one settings_set asks for, and value is never mentioned.
  const Reply reply = rig.call_raw("settings_set", {'k', '=', 'v'});
  EXPECT_FALSE(reply.ok);
  // The doubled "key key" is right: the first is a word of the message, the second the argument's
  // name.
  EXPECT_EQ(reply.value,
            "invalid args `key` for command `settings_set`: command settings_set expected a value for "
            "key key but the IPC call used a bytes payload");
  // A command without arguments ignores its body entirely.
  EXPECT_TRUE(rig.call_raw("vault_lock", {1, 2, 3}).ok);
  // This body would fail any parser, so an ok reply means that it was never parsed.
  EXPECT_TRUE(rig.call_text("vault_status", "not json at all").ok);
}

// Arrays `depth` deep as the value of `member` of the arguments object.
std::string nested_body(const char* member, std::size_t depth) {
  // nested_body("key", 2) gives {"key":[[]]}. The object around the arrays is a level of its own,
  // so the body is depth + 1 levels deep. Depth must be at least 1, since 0 would leave the member
  // without a value. The leading std::string is needed because two plain literals can't be joined
  // with +.
  return std::string("{\"") + member + "\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(ArgumentReading, BodiesNestedTooDeepAreRefusedUnread) {
  CommandRig rig;
  // At the limit (the arguments object counts as one level) the value is read.
  Reply reply = rig.call_text("settings_set", nested_body("key", kMaxArgumentDepth - 1));
  // 255 arrays and the object make 256 levels, the most allowed. Complaining about the type of the
  // value proves that the reader got to it instead of refusing the body for its depth.
  EXPECT_EQ(reply.value, "invalid args `key` for command `settings_set`: invalid type: sequence, expected a string");
  // Names key although the deep arrays are put under value below: the whole body is refused before
  // any argument is looked at, so the first one takes the blame.
  const std::string refused =
      "invalid args `key` for command `settings_set`: command settings_set got arguments "
      "nested deeper than 256 levels";
  // 256 arrays and the object make 257 levels, the smallest body that is refused. The second depth
  // is far beyond the limit and would put a heavy load on the stack of a reader that calls itself
  // once per level.
  for (const std::size_t depth : {std::size_t{256}, std::size_t{100'000}}) {
    // Adds the depth to failure messages, which would otherwise look the same for both rounds.
    SCOPED_TRACE(depth);
    reply = rig.call_text("settings_set", nested_body("value", depth));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, refused);
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(rig.call_text("settings_set", "{\"key\":5,\"v\":\"" + std::string(depth, '[') + "\"}").value,
              "invalid args `key` for command `settings_set`: invalid type: integer `5`, expected a string");
  }
  // Commands without arguments never read the body: they answer as usual.
  for (const char* name : {"app_info", "vault_status"}) {
    // The depth limit belongs to reading arguments, so even a body far beyond it does no harm to a
    // command that takes none.
    EXPECT_TRUE(rig.call_text(name, nested_body("x", 100'000)).ok) << name;
  }
}

// Covers the two layers in turn. dispatch_command only reports that it does not know a name and
// leaves the call alone; the layer's dispatch is the one that must answer it.
TEST(Dispatch, UnknownNamesAreNotHandledAndTheHostAnswersNotFound) {
  CommandRig rig;
  // A near miss, a name with the wrong case, an empty name and one with a plugin prefix: names
  // have to match exactly.
  for (const char* name : {"hosts_lists", "Vault_status", "", "plugin:clipboard_read"}) {
    CommandCall call;
    call.name = name;
    call.body = JsonBody{"{}"};
    bool answered = false;
    call.respond = [&](CommandReply) { answered = true; };
    // False means not handled. The call must come back whole, with its name and respond still in
    // place and nothing answered, so that the caller can pass it on; a respond already moved away
    // could never answer.
    EXPECT_FALSE(dispatch_command(rig.layer(), call)) << name;
    EXPECT_EQ(call.name, name);  // left untouched
    EXPECT_TRUE(call.respond);
    EXPECT_FALSE(answered);

    // A new promise for each name, because a promise can be fulfilled only once and a second
    // set_value throws.
    std::promise<CommandReply> promise;
    // Replaces the callback that only set a flag. It refers to the local promise, so the reply has
    // to be awaited before this round of the loop ends.
    call.respond = [&](CommandReply r) { promise.set_value(std::move(r)); };
    rig.layer().dispatch(std::move(call));
    // Waits until respond has run, on whichever thread that is. If it is never called, the test
    // hangs here instead of failing.
    const CommandReply reply = promise.get_future().get();
    EXPECT_FALSE(reply.ok);
    // The name is put in unchanged, so the empty one gives "Command  not found" with two spaces.
    EXPECT_EQ(Json::parse(reply.json), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatch, CallsStartedTogetherAllAnswer) {
  CommandRig rig;
  rig.set_up_vault();
  // Declared after the rig, so it is destroyed first. Futures from std::async wait for their task
  // when destroyed, so even if an ASSERT ends the test early, no thread is left using a rig that
  // is gone.
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 16; ++i) {
    // std::launch::async is needed for the calls to overlap: under the default policy a task may
    // wait until get() is called, and the sixteen would then run one after another.
    replies.push_back(std::async(std::launch::async, [&rig] { return rig.call("hosts_list"); }));
  }
  for (auto& reply : replies) {
    // Waits for this call, and throws here whatever its thread threw.
    const Reply got = reply.get();
    ASSERT_TRUE(got.ok) << got.text;
    // No host was ever created, so each call must give the same empty lists, whatever order they
    // finished in.
    EXPECT_EQ(got.value, Json::parse(R"({"hosts":[],"groups":[]})"));
  }
}

}  // namespace
}  // namespace zevrol::app::test
