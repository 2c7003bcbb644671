/*
 * Answers a handful of commands with fixed or generated data, so that a window can run without the
 * real command layer. The factory wraps the event emitter in a host; dispatch moves each call onto
 * a new thread, where run picks the answer by the command's name and responds once. Events go out
 * through the shared emitter, while numbered frames go through a channel looked up from the call
 * itself.
 */
#include "standin_host.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zevrol_version.hpp"

namespace zevrol::testing {

namespace {
using nlohmann::json;

class StandinHost final : public app::CommandHost {
 public:
  explicit StandinHost(std::shared_ptr<app::EventEmitter> events) : events_(std::move(events)) {}

  void dispatch(app::CommandCall call) override {
    // A host that fails while taking the call, inside the window's request handler.
    if (call.name == "standin_throw") throw std::runtime_error("the stand-in host failed on purpose");
    std::thread([this, call = std::move(call)]() mutable { run(std::move(call)); }).detach();
  }

 private:
  void run(app::CommandCall call) {
    const auto* body = std::get_if<app::JsonBody>(&call.body);
    // Parsing without exceptions gives a discarded value for bad JSON, which is_object() below
    // turns away. A body that isn't JSON counts as an empty object.
    const json args = body ? json::parse(body->text, nullptr, false) : json::object();
    if (call.name == "app_info") {
      const char* db = std::getenv("ZEVROL_DB");
      json info = {
          {"version", std::string(kZevrolVersion)}, {"dbPath", nullptr}, {"platform", "linux"}, {"logDir", nullptr}};
      // Unset and empty both leave the nulls. A path of /tmp/run/z.db gives /tmp/run/logs as the
      // log folder.
      if (db && *db) {
        info["dbPath"] = db;
        info["logDir"] = (std::filesystem::path(db).parent_path() / "logs").string();
      }
      return call.respond({true, info.dump()});
    }
    if (call.name == "vault_status") {
      return call.respond(
          {true, R"({"setUp":false,"unlocked":false,"unlockWithKeychain":false,"minPasswordChars":8})"});
    }
    if (call.name == "standin_emit") {
      events_->emit("zevrol://prompt-closed", R"({"id":"standin"})");
      return call.respond({true, "null"});
    }
    if (call.name == "standin_channel_burst" && args.is_object()) {
      auto channel = call.channels(args.value("channel", ""));
      if (!channel) return call.respond({false, json("the channel was refused").dump()});
      const auto count = args.value("count", 0u);
      // The frame number fills the first four bytes, so a smaller size, such as 2, is raised to 4.
      const auto size = std::max<std::size_t>(args.value("size", 4u), 4);
      // The call is answered before the first frame is sent; a refused channel has already been
      // answered above.
      call.respond({true, "null"});
      std::vector<std::uint8_t> frame(size, 0x2a);
      for (std::uint32_t i = 0; i < count; ++i) {
        // The number goes in with its highest byte first: frame 258 starts 0, 0, 1, 2. The bytes
        // after it stay 0x2a.
        frame[0] = static_cast<std::uint8_t>(i >> 24);
        frame[1] = static_cast<std::uint8_t>(i >> 16);
        frame[2] = static_cast<std::uint8_t>(i >> 8);
        frame[3] = static_cast<std::uint8_t>(i);
        channel->send_bytes(frame);
      }
      channel->send_json(R"({"state":"ended"})");
      return;  // the channel is released here, which ends the page's stream
    }
    call.respond({false, json("Command " + call.name + " not found").dump()});
  }

  std::shared_ptr<app::EventEmitter> events_;
};
}  // namespace

// Only the variable's presence counts, so even an empty value makes this throw.
std::shared_ptr<app::CommandHost> make_standin_host(std::shared_ptr<app::EventEmitter> events) {
  // A command layer that can't be built, as when the window sets up.
  if (std::getenv("ZEVROL_STANDIN_HOST_FAILS") != nullptr)
    throw std::runtime_error("the stand-in host could not start");
  return std::make_shared<StandinHost>(std::move(events));
}

}  // namespace zevrol::testing
