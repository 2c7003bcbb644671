/*
 * Runs application commands for the tests and records what they send out. The constructor builds
 * the state and then the command layer on top of it; blocking calls pass through call_with to
 * dispatch_and_wait, while call_async hands back a future at once. Events and channel messages are
 * stored under a mutex and then signalled, so a test can block until the one it needs arrives
 * instead of sleeping. Calls need the layer, and once close_layer has dropped it they fail the
 * test.
 */
#include "support/command_rig.hpp"

#include <future>

#include <gtest/gtest.h>

#include "ssh/manager/ssh_manager.hpp"
#include "ssh/terminal/session.hpp"
#include "support/local_data.hpp"

namespace zevrol::app::test {

std::vector<std::string> member_order(const std::string& object_text) {
  std::vector<std::string> out;
  // The plain json type sorts its members by name, which would lose the order. With ordered_json,
  // {"b":1,"a":2} gives "b", "a".
  const auto parsed = nlohmann::ordered_json::parse(object_text);
  for (auto it = parsed.begin(); it != parsed.end(); ++it) out.push_back(it.key());
  return out;
}

void RecordingEmitter::emit(std::string_view event, std::string payload_json) {
  {
    const std::lock_guard lock(mutex_);
    // The payload is parsed before it is stored, so text that is not JSON throws and leaves no
    // event behind.
    events_.push_back({std::string(event), Json::parse(payload_json)});
  }
  changed_.notify_all();
}

std::vector<RecordingEmitter::Event> RecordingEmitter::events() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordingEmitter::Event> RecordingEmitter::named(std::string_view name) const {
  std::vector<Event> out;
  // Works on a copy from events(), which takes the mutex itself, so this must not be called with
  // the mutex held.
  for (auto& event : events()) {
    if (event.name == name) out.push_back(event);
  }
  return out;
}

std::optional<RecordingEmitter::Event> RecordingEmitter::wait_for(std::string_view name, std::size_t from,
                                                                  std::chrono::seconds limit) const {
  std::unique_lock lock(mutex_);
  std::optional<Event> found;
  // The condition is tested before the first wait, so an event recorded earlier counts too. `from`
  // indexes all events, not those of this name: with prompt, vault, prompt and from = 1, the match
  // is index 2. The copy is made under the lock, as a later emit may move the vector's storage.
  changed_.wait_for(lock, limit, [&] {
    for (std::size_t i = from; i < events_.size(); ++i) {
      if (events_[i].name == name) {
        found = events_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

void RecordingChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  {
    const std::lock_guard lock(mutex_);
    messages_.push_back({true, std::string(bytes.begin(), bytes.end())});
  }
  changed_.notify_all();
}

void RecordingChannel::send_json(std::string json) {
  {
    const std::lock_guard lock(mutex_);
    messages_.push_back({false, std::move(json)});
  }
  changed_.notify_all();
}

std::vector<RecordingChannel::Message> RecordingChannel::messages() const {
  const std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<Json> RecordingChannel::statuses() const {
  std::vector<Json> out;
  for (const auto& message : messages()) {
    if (!message.binary) out.push_back(Json::parse(message.bytes));
  }
  return out;
}

std::string RecordingChannel::output() const {
  std::string out;
  for (const auto& message : messages()) {
    if (message.binary) out += message.bytes;
  }
  return out;
}

bool RecordingChannel::wait_until(const std::function<bool(const std::vector<Message>&)>& done,
                                  std::chrono::seconds limit) const {
  std::unique_lock lock(mutex_);
  // `done` runs with the mutex held, so it must look only at the messages passed in; calling
  // messages(), statuses() or output() on this channel from it would deadlock.
  return changed_.wait_for(lock, limit, [&] { return done(messages_); });
}

std::optional<Json> RecordingChannel::wait_for_state(std::string_view state, std::size_t from,
                                                     std::chrono::seconds limit) const {
  std::optional<Json> found;
  wait_until(
      [&](const std::vector<Message>& messages) {
        std::size_t seen = 0;
        for (const auto& message : messages) {
          if (message.binary) continue;
          // Only statuses are counted, not output. With from = 1 and the messages output, status,
          // status, the first status is skipped (0 < 1) and the second is examined.
          if (seen++ < from) continue;
          Json status = Json::parse(message.bytes);
          // A status without a "state" member reads as empty text here instead of throwing.
          if (status.value("state", "") == state) {
            found = std::move(status);
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

RigOptions with_real_sessions(RunTime& run_time, RigOptions options) {
  // The run time is captured by reference, so it must outlive these options and the managers made
  // from them.
  options.make_manager = [&run_time](std::shared_ptr<Core> core) {
    return std::make_shared<SshManager>(std::move(core), run_time, run_session);
  };
  return options;
}

CommandRig::CommandRig(RigOptions options) {
  // The folder, clock and emitter already exist here, since their member initializers run before
  // this body.
  AppStateConfig config;
  config.database_path =
      options.database_path ? std::move(*options.database_path) : Result<std::filesystem::path>(db_file());
  config.emitter = emitter_;
  config.kdf = zevrol::test::kFastKdf;
  config.make_manager = std::move(options.make_manager);
  // The callback holds its own share of the clock, so the state can read the time for as long as
  // it keeps the callback.
  config.now = [clock = clock_] { return clock->now(); };
  state_ = new_app_state(std::move(config));
  CommandLayerConfig layer;
  layer.state = state_;
  layer.keychain = std::move(options.keychain);
  layer.installer = std::move(options.installer);
  layer.command_threads = options.command_threads;
  layer_ = std::make_unique<CommandLayer>(std::move(layer));
}

// The layer goes first, while the channels its calls may look up, the emitter and the folder still
// exist. After close_layer() the pointer is already null and this does nothing.
CommandRig::~CommandRig() { layer_.reset(); }

void CommandRig::close_layer() { layer_.reset(); }

Reply CommandRig::call_with(CommandCall call) {
  // A caller's own channel lookup is kept; otherwise ids lead to the rig's recorders, where the
  // test can read what was sent.
  if (!call.channels) {
    call.channels = [this](std::string_view id) -> std::shared_ptr<CallChannel> { return channel(std::string(id)); };
  }
  if (!layer_) {
    ADD_FAILURE() << "a call after the command layer closed: " << call.name;
    return {};
  }
  return dispatch_and_wait(*layer_, std::move(call));
}

std::future<Reply> CommandRig::call_async(const std::string& name, const Json& args) {
  auto answered = std::make_shared<std::promise<Reply>>();
  std::future<Reply> reply = answered->get_future();
  CommandCall call;
  call.name = name;
  call.body = JsonBody{args.dump()};
  call.channels = [this](std::string_view id) -> std::shared_ptr<CallChannel> { return channel(std::string(id)); };
  call.respond = [answered](CommandReply r) {
    Reply out;
    out.ok = r.ok;
    out.text = r.json;
    out.value = Json::parse(r.json);
    answered->set_value(std::move(out));
  };
  if (!layer_ || !dispatch_command(*layer_, call)) {
    ADD_FAILURE() << "not handled: " << name;
    // Without a value the caller's get() would block for good on a call that nobody answers; the
    // empty reply has ok = false.
    answered->set_value({});
  }
  return reply;
}

Reply dispatch_and_wait(CommandLayer& layer, CommandCall call) {
  // Shared with the callback, so an answer that comes after the time limit still finds its
  // promise, though this function has returned.
  auto answered = std::make_shared<std::promise<CommandReply>>();
  std::future<CommandReply> reply = answered->get_future();
  call.respond = [answered](CommandReply r) { answered->set_value(std::move(r)); };
  // Copied before the dispatch, so the failure messages don't depend on the state the dispatch
  // leaves the call in.
  const std::string name = call.name;
  if (!dispatch_command(layer, call)) {
    ADD_FAILURE() << "not handled: " << name;
    return {};
  }
  if (reply.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer";
    return {};
  }
  CommandReply got = reply.get();
  Reply out;
  out.ok = got.ok;
  out.text = got.json;
  out.value = Json::parse(got.json);
  return out;
}

Reply CommandRig::call(const std::string& name, const Json& args) { return call_text(name, args.dump()); }

Reply CommandRig::call_text(const std::string& name, std::string body_text) {
  CommandCall call;
  call.name = name;
  call.body = JsonBody{std::move(body_text)};
  return call_with(std::move(call));
}

Reply CommandRig::call_raw(const std::string& name, std::vector<std::uint8_t> bytes,
                           std::vector<std::pair<std::string, std::string>> headers) {
  CommandCall call;
  call.name = name;
  call.body = RawBody{std::move(bytes)};
  call.headers = std::move(headers);
  return call_with(std::move(call));
}

std::shared_ptr<RecordingChannel> CommandRig::channel(const std::string& id) {
  // Both the test and terminal_open's lookup come here, possibly from different threads. Whoever
  // asks first creates the channel and the other gets the same one, so the test may fetch it
  // before or after the call.
  const std::lock_guard lock(channels_mutex_);
  auto& slot = channels_[id];
  if (!slot) slot = std::make_shared<RecordingChannel>();
  return slot;
}

void CommandRig::set_up_vault(const std::string& password) {
  const Reply reply = call("vault_set_up", {{"password", password}});
  ASSERT_TRUE(reply.ok) << reply.text;
}

}  // namespace zevrol::app::test
