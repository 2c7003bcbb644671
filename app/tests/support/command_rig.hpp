#pragma once
// The command layer of one test: a fresh database in a temporary folder, an
// application state whose emitter records every event and whose clock moves
// only by hand, and calls made through dispatch_command alone, each answer
// parsed as JSON.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_layer.hpp"
#include "runtime/clock.hpp"
#include "runtime/run_time.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::app::test {

using Json = nlohmann::json;

// Every event, in order; waits are bounded by a deadline.
class RecordingEmitter final : public EventEmitter {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  void emit(std::string_view event, std::string payload_json) override;
  std::vector<Event> events() const;
  std::vector<Event> named(std::string_view name) const;
  // The first event of that name from index `from` on; nothing by the deadline.
  std::optional<Event> wait_for(std::string_view name, std::size_t from = 0,
                                std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

// A terminal channel that keeps what it was sent, in order.
class RecordingChannel final : public CallChannel {
 public:
  struct Message {
    bool binary = false;
    std::string bytes;  // binary: the bytes; else the JSON text
  };
  void send_bytes(std::span<const std::uint8_t> bytes) override;
  void send_json(std::string json) override;
  std::vector<Message> messages() const;
  // The statuses so far, parsed.
  std::vector<Json> statuses() const;
  // All output bytes so far, joined.
  std::string output() const;
  // Waits until `done` holds for the messages; false at the deadline.
  bool wait_until(const std::function<bool(const std::vector<Message>&)>& done,
                  std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // Waits for a status with that "state" after `from` statuses.
  std::optional<Json> wait_for_state(std::string_view state, std::size_t from = 0,
                                     std::chrono::seconds limit = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Message> messages_;
};

// The member names of a JSON object text, in the order written.
std::vector<std::string> member_order(const std::string& object_text);

struct Reply {
  bool ok = false;
  Json value;        // the parsed answer (result or rejection)
  std::string text;  // as sent
};

// Dispatches one call on `layer` and waits for its answer (the test fails
// when it is not handled or does not answer).
Reply dispatch_and_wait(CommandLayer& layer, CommandCall call);

struct RigOptions {
  // Absent: a fresh database file in the rig's folder. Set to an error to
  // see a state whose store did not open.
  std::optional<Result<std::filesystem::path>> database_path;
  std::shared_ptr<Keychain> keychain;
  KeyInstaller installer;
  std::function<std::shared_ptr<SshManager>(std::shared_ptr<Core>)> make_manager;
  // The command threads kept running (more start while all are busy).
  std::size_t command_threads = 8;
};

// `options` with an SSH manager whose terminals run real sessions on `run_time`.
RigOptions with_real_sessions(RunTime& run_time, RigOptions options = {});

class CommandRig {
 public:
  explicit CommandRig(RigOptions options = {});
  ~CommandRig();

  // A call with a JSON body; dispatch_command must handle it.
  Reply call(const std::string& name, const Json& args = Json::object());
  Reply call_text(const std::string& name, std::string body_text);
  Reply call_raw(const std::string& name, std::vector<std::uint8_t> bytes,
                 std::vector<std::pair<std::string, std::string>> headers = {});
  Reply call_with(CommandCall call);
  // Dispatches the call here and now; its answer comes through the future.
  std::future<Reply> call_async(const std::string& name, const Json& args = Json::object());
  // Closes the command layer as quitting does: every running call is
  // cancelled and answers first. Calls after it fail the test.
  void close_layer();
  // The channels terminal_open may look up, by id.
  std::shared_ptr<RecordingChannel> channel(const std::string& id);

  // Sets up the vault with this password (the test fails otherwise).
  void set_up_vault(const std::string& password = "correct horse battery");

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path db_file() const { return dir_ / "zevrol.db"; }
  AppState& state() { return *state_; }
  const std::shared_ptr<AppState>& shared_state() const { return state_; }
  CommandLayer& layer() { return *layer_; }
  RecordingEmitter& events() { return *emitter_; }
  // The application state's clock: time moves only by advance().
  ManualClock& clock() { return *clock_; }

 private:
  zevrol::test::TempDir dir_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  std::mutex channels_mutex_;
  std::map<std::string, std::shared_ptr<RecordingChannel>> channels_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<CommandLayer> layer_;
};

}  // namespace zevrol::app::test
