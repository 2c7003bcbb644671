/*
 * Keeps the open terminals by id and starts a supervisor for each. Opening builds a handle,
 * records it under the mutex, then spawns the supervisor with a context that shares the handle's
 * parts, so whoever looks the handle up acts on the running session. Closing takes the handle out
 * of the map and cancels its token, which also silences the sink; nothing here waits for the
 * supervisor to finish.
 */
#include "ssh/manager/ssh_manager.hpp"

#include <algorithm>
#include <vector>

#include "ssh/auth/password_cache.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "ssh/terminal/supervisor.hpp"

namespace zevrol {

namespace {

// Once a terminal is closed its tasks may still be finishing a step; what
// they send then must not reach the page.
class ClosableSink final : public TerminalSink {
 public:
  // The token is the handle's own, so cancelling a terminal stops its output and its status
  // reports at once.
  ClosableSink(std::shared_ptr<TerminalSink> inner, CancelToken closed)
      : inner_(std::move(inner)), closed_(std::move(closed)) {}
  void send_output(std::string bytes) override {
    if (!closed_.cancelled()) inner_->send_output(std::move(bytes));
  }
  void send_status(const TerminalStatus& status) override {
    if (!closed_.cancelled()) inner_->send_status(status);
  }

 private:
  std::shared_ptr<TerminalSink> inner_;
  CancelToken closed_;
};

}  // namespace

SshManager::SshManager(std::shared_ptr<Core> core, RunTime& run_time, SessionRunner run_session,
                       std::shared_ptr<Clock> clock)
    : core_(std::move(core)),
      connections_(std::make_shared<ConnectionRegistry>()),
      run_time_(run_time),
      run_session_(std::move(run_session)),
      clock_(std::move(clock)),
      terminals_(8, KeyedStringHash::random()) {}

// Only cancels. Supervisors still winding down share ownership of the core, connections and clock,
// but hold the run time by plain pointer.
SshManager::~SshManager() { close_all_terminals(); }

bool SshManager::open_terminal(std::string id, Target target, TerminalSize size,
                               std::optional<std::string> first_command, std::shared_ptr<TerminalSink> sink,
                               std::shared_ptr<Prompter> prompter) {
  auto handle = std::make_shared<TerminalHandle>(TerminalHandle{
      .input = std::make_shared<InputSlot>(),
      .size = WatchSender<TerminalSize>(size),
      .flow = std::make_shared<OutputFlow>(),
      .retry = std::make_shared<Permit>(),
      .stop = std::make_shared<Permit>(),
      .cancel = CancelToken(),
  });
  // Recorded before the supervisor starts: a close that comes in between
  // finds the handle and cancels it, and the supervisor ends at once.
  std::shared_ptr<TerminalHandle> replaced;
  {
    std::lock_guard lock(mutex_);
    if (auto early = std::find(closed_early_.begin(), closed_early_.end(), id); early != closed_early_.end()) {
      // The mark is used up by this one open, so a later open with the same id starts normally.
      closed_early_.erase(early);
      return false;
    }
    auto [it, inserted] = terminals_.try_emplace(id, handle);
    // The new handle takes the slot under the lock, so a lookup by this id finds either the old or
    // the new terminal, never a gap. The old one is cancelled after unlocking.
    if (!inserted) replaced = std::exchange(it->second, handle);
  }
  if (replaced) replaced->cancel.cancel();

  auto strand = run_time_.make_strand();
  auto context = std::make_shared<TerminalContext>(TerminalContext{
      .session_log = nullptr,
      .request = TerminalRequest{std::move(target), std::move(first_command), size},
      .core = core_,
      .connections = connections_,
      .sink = std::make_shared<ClosableSink>(std::move(sink), handle->cancel),
      .prompter = std::move(prompter),
      .input = handle->input,
      .size = WatchReceiver<TerminalSize>(handle->size.watch()),
      .flow = handle->flow,
      .retry = handle->retry,
      .stop = handle->stop,
      .cancel = handle->cancel,
      .passwords = std::make_shared<PasswordCache>(),
      .run_time = &run_time_,
      .strand = strand,
      .clock = clock_,
  });
  run_time_.spawn(strand, supervise_terminal(std::move(context), run_session_));
  return true;
}

Result<std::shared_ptr<TerminalHandle>> SshManager::find_terminal(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = terminals_.find(std::string(id));
  if (it == terminals_.end()) return not_found("terminal", std::string(id));
  return it->second;
}

void SshManager::close_terminal(std::string_view id) {
  // Declared before the lock so that it is destroyed after it; the order of these two lines
  // matters.
  std::shared_ptr<TerminalHandle> removed;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = terminals_.find(std::string(id));
  if (it == terminals_.end()) {
    // At 256 remembered ids the oldest is forgotten, and an open that arrives for it later would
    // start.
    if (closed_early_.size() == kClosedEarlyKept) closed_early_.pop_front();
    closed_early_.emplace_back(id);
    return;
  }
  removed = std::move(it->second);
  terminals_.erase(it);
  removed->cancel.cancel();
}

void SshManager::close_all_terminals() {
  // Takes the same keyed hash function, since swap exchanges hashers along with the contents.
  // Declared ahead of the lock, so the handles are released after unlocking. Ids in closed_early_
  // are kept.
  Map removed(0, terminals_.hash_function());
  std::lock_guard lock(mutex_);
  removed.swap(terminals_);
  for (auto& [id, handle] : removed) handle->cancel.cancel();
}

}  // namespace zevrol
