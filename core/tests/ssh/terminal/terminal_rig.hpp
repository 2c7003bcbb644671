#pragma once
// A terminal test rig: a real store and vault in a temporary folder, the run
// time, a manual clock, a recording sink and a scripted session attempt that
// the test feeds one outcome at a time. The real attempt (SSH) is tested
// with the session; here only the supervisor's decisions matter.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "runtime/clock.hpp"
#include "runtime/queue.hpp"
#include "runtime/run_time.hpp"
#include "ssh/manager/ssh_manager.hpp"
#include "ssh/prompter.hpp"
#include "ssh/terminal/terminal_context.hpp"
#include "store/hosts.hpp"
#include "support/local_data.hpp"
#include "support/recording_sink.hpp"
#include "support/scripted_prompter.hpp"
#include "support/wait.hpp"

namespace zevrol::test {

// One scripted attempt's outcome: whether it got connected, and its result.
struct ScriptStep {
  bool connects = false;
  SessionResult result = SessionResult(SessionEnded{});
};

// The attempts of every terminal of one manager, fed by the test.
class Script {
 public:
  Script() : queue_(make_queue<ScriptStep>()) {}

  void push(ScriptStep step) { queue_.sender.push(std::move(step)); }
  // Blocks the test until `count` attempts have begun in all.
  bool wait_entered(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return entered_ >= count; });
  }
  std::size_t abandoned() {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

  // The attempt: waits for the test's next step. `before` (optional) runs
  // first and may end the attempt with an error (the real route resolution).
  static Task<SessionResult> attempt(std::shared_ptr<Script> script, TerminalContext& context, bool& connected) {
    if (script->before_) {
      auto early = script->before_(context);
      if (!early.ok()) co_return std::move(early).error();
    }
    Abandon guard{script.get()};
    script->enter();
    auto step = co_await script->queue_.receiver.next();
    guard.done = true;
    if (step->connects) connected = true;
    co_return std::move(step->result);
  }
  SessionRunner runner(std::shared_ptr<Script> self) {
    return [self](TerminalContext& context, bool& connected) { return attempt(self, context, connected); };
  }
  std::function<Status(TerminalContext&)> before_;

 private:
  // Counts the attempts that were dropped before the test answered them.
  struct Abandon {
    Script* script;
    bool done = false;
    ~Abandon() {
      if (done) return;
      std::lock_guard lock(script->mutex_);
      ++script->abandoned_;
    }
  };
  void enter() {
    {
      std::lock_guard lock(mutex_);
      ++entered_;
    }
    changed_.notify_all();
  }

  QueueEnds<ScriptStep> queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t entered_ = 0;
  std::size_t abandoned_ = 0;
};

class TerminalRig : public ::testing::Test {
 protected:
  explicit TerminalRig(std::size_t threads = 2)
      : local_(/*unlocked=*/false),
        run_time_(threads, 1),
        core_(local_.shared()),
        clock_(std::make_shared<ManualClock>()),
        script_(std::make_shared<Script>()),
        manager_(std::make_unique<SshManager>(core_, run_time_, script_->runner(script_), clock_)) {}
  ~TerminalRig() override { manager_.reset(); }

  // Opens a quick terminal to "h.example" and gives what its sink records.
  std::shared_ptr<SinkRecord> open(const std::string& id, Target target = QuickTarget{"h.example", 22, "u"}) {
    auto record = std::make_shared<SinkRecord>();
    manager_->open_terminal(id, std::move(target), TerminalSize{80, 24}, std::nullopt,
                            std::make_shared<RecordingSink>(record), std::make_shared<SilentPrompter>());
    return record;
  }
  std::shared_ptr<TerminalHandle> handle(const std::string& id) {
    auto found = manager_->find_terminal(id);
    EXPECT_TRUE(found.ok());
    return found.ok() ? *found : nullptr;
  }
  void set_setting_value(const std::string& key, const std::string& value);
  Result<Host> add_host(HostInput input);

  TestCore local_;
  RunTime run_time_;
  std::shared_ptr<Core> core_;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Script> script_;
  std::unique_ptr<SshManager> manager_;
};

}  // namespace zevrol::test
