// Entries from the toolkit into our code: what throws inside is caught at the
// entry and answered, never unwound through GLib's frames (which ends the
// program). Each kind of entry the window has: a signal, a stream's watch, a
// platform helper's arguments and the chooser's answer.

#include "webview/toolkit_entry.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "pipe_reader.hpp"
#include "webview/frame_stream.hpp"
#include "webview/platform_args.hpp"

namespace zevrol::webview {
namespace {

using nlohmann::json;

TEST(ToolkitEntry, ASignalHandlerThatThrowsReturnsToTheEmitter) {
  GCancellable* cancellable = g_cancellable_new();
  int calls = 0;
  g_signal_connect(cancellable, "cancelled", G_CALLBACK(+[](GCancellable*, gpointer data) {
                     guard_entry("a test signal", [data] {
                       ++*static_cast<int*>(data);
                       throw std::runtime_error("thrown in a handler");
                     });
                   }),
                   &calls);
  g_cancellable_cancel(cancellable);  // emits on this thread, through GLib's frames
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(g_cancellable_is_cancelled(cancellable));
  g_object_unref(cancellable);
}

TEST(ToolkitEntry, AValueEntryAnswersItsFallbackWhenItThrows) {
  EXPECT_EQ(guard_entry_or<int>("a value", 7, []() -> int { throw 5; }), 7);
  EXPECT_EQ(guard_entry_or<int>("a value", 7, [] { return 3; }), 3);
}

TEST(ToolkitEntry, AStreamWhoseEndHandlerThrowsLeavesTheLoopRunning) {
  bool closed = false;
  auto stream = FrameStream::create([&] {
    closed = true;
    throw std::runtime_error("thrown when the reader left");
  });
  ASSERT_TRUE(stream);
  g_object_unref(stream->take_body());  // the page's fetch goes away
  ASSERT_TRUE(testing::iterate_until([&] { return closed; }));
  EXPECT_TRUE(stream->reader_gone());
}

// The answer of a helper call: the refusal's text, or "ok <json>".
template <class T>
std::string outcome(const std::variant<T, app::CommandReply>& read) {
  if (const auto* refusal = std::get_if<app::CommandReply>(&read)) {
    EXPECT_FALSE(refusal->ok);
    return json::parse(refusal->json).template get<std::string>();
  }
  return "ok";
}

TEST(PlatformArgs, WrongArgumentsAreRefusedNotThrown) {
  struct Case {
    const char* body;
    std::string expected;  // refusal text or "ok"; then the value read
    std::string value;
  } cases[] = {
      {"", "ok", "false"},
      {"{}", "ok", "false"},
      {R"({"directory":true})", "ok", "true"},
      {R"({"directory":null})", "ok", "false"},
      {R"({"directory":"yes"})", R"(The "directory" argument must be true or false.)", ""},
      {R"({"directory":1})", R"(The "directory" argument must be true or false.)", ""},
      {R"({"title":5})", R"(The "title" argument must be a text.)", ""},
      {R"({"title":"Pick"})", "ok", "false"},
      {"[]", "The arguments of plugin:dialog_open must be a JSON object.", ""},
      {"{", "The arguments of plugin:dialog_open must be a JSON object.", ""},
      {"\"x\"", "The arguments of plugin:dialog_open must be a JSON object.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto args = read_helper_args("dialog_open", c.body);
    std::string got = outcome(args);
    std::string value;
    if (const auto* object = std::get_if<HelperArgs>(&args)) {
      const auto directory = flag_member(*object, "directory", false);
      const auto title = text_member(*object, "title");
      got = outcome(directory);
      if (got == "ok") got = outcome(title);
      if (got == "ok") value = std::get<bool>(directory) ? "true" : "false";
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(value, c.value);
  }
  // Nesting that would need a deep tree is refused unread, as for commands.
  const std::string deep = "{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_EQ(outcome(read_helper_args("window_theme", deep)),
            "The arguments of plugin:window_theme must be a JSON object.");
}

// A refusal may carry bytes from outside (the helper's name in the path):
// what is no UTF-8 is written as U+FFFD instead of ending the request.
TEST(PlatformArgs, RefusalsAreWrittenWhateverTheirBytes) {
  struct Case {
    std::string_view text;
    std::string json;
  } cases[] = {
      {"Command plugin:nope not found", R"("Command plugin:nope not found")"},
      {"Command plugin:\xFF not found", "\"Command plugin:\xEF\xBF\xBD not found\""},
      {"a \"quoted\"\n line", R"("a \"quoted\"\n line")"},
  };
  for (const auto& c : cases) {
    const app::CommandReply refused = helper_refused(c.text);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, c.json) << c.text;
  }
}

TEST(PlatformArgs, AChosenNameThatIsNotUtf8IsRefusedWithASentence) {
  const app::CommandReply nothing = chosen_path_reply(nullptr);
  EXPECT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.json, "null");
  const app::CommandReply plain = chosen_path_reply("/home/u/\xC3\xA9t\xC3\xA9/id_ed25519");
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(json::parse(plain.json), "/home/u/\xC3\xA9t\xC3\xA9/id_ed25519");
  for (const char* bad : {"/home/u/caf\xE9/key", "/tmp/\xFF", "/tmp/\xC3"}) {
    const app::CommandReply refused = chosen_path_reply(bad);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(json::parse(refused.json),
              "The chosen name can't be used: it is not valid UTF-8 text. Rename it and choose again.");
  }
}

}  // namespace
}  // namespace zevrol::webview
