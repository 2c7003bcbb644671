#include "ssh/terminal/supervisor.hpp"

#include <limits>
#include <utility>

#include "core/core.hpp"
#include "runtime/waits.hpp"
#include "store/hosts.hpp"
#include "store/settings.hpp"

namespace zevrol {

using namespace asio::experimental::awaitable_operators;

std::uint32_t reconnect_delay_secs(std::uint32_t attempt) {
  if (attempt >= 6) return 60;  // 2^6 = 64 is past the limit already
  return std::min<std::uint32_t>(1u << attempt, 60);
}

bool auto_reconnect_on(Core& core) {
  auto setting = get_setting(core.lock_store(), "autoReconnect");
  return !(setting.ok() && *setting && **setting == "false");
}

std::string load_terminal_host(Core& core, const Target& target) {
  if (const auto* quick = std::get_if<QuickTarget>(&target)) return quick->address;
  const auto& stored = std::get<StoredTarget>(target);
  auto host = get_host(core.lock_store(), stored.host_id);
  return host.ok() ? host->label : std::string();
}

namespace {

// A lost reason at the start of a status line ("waiting"): the first
// character upper-cased when it is a single byte.
std::string capitalised(std::string reason) {
  if (!reason.empty()) {
    const auto first = static_cast<unsigned char>(reason[0]);
    if (first >= 'a' && first <= 'z') reason[0] = static_cast<char>(first - 'a' + 'A');
  }
  return reason;
}

bool is_network_failure(const CoreError& error) {
  return error.is<errors::Unreachable>() || error.is<errors::Timeout>() || error.is<errors::Disconnected>();
}

// Why a reconnect failed, as the lost-connection sentence embeds it after
// "was lost: ": the error's own reason where it has one (the host is named
// already), else its whole sentence.
std::string embedded_reason(const CoreError& error) {
  if (const auto* lost = error.get_if<errors::Disconnected>()) return lost->reason;
  if (const auto* unreachable = error.get_if<errors::Unreachable>()) return unreachable->reason;
  return error_message(error);
}

class Supervisor {
 public:
  Supervisor(TerminalContext& context, SessionRunner run) : ctx_(context), run_(std::move(run)) {}

  Task<void> loop() {
    for (;;) {
      reason_.clear();
      shown_reason_.clear();
      send(terminal_status::Connecting{});
      const auto start = ctx_.clock->now();
      SessionResult result = co_await run_(ctx_, connected_);
      bool reconnect = false;
      if (result.ok()) {
        if (const auto* ended = std::get_if<SessionEnded>(&*result)) {
          send(terminal_status::Ended{ended->exit_status, ended->signal});
          co_await ctx_.retry->wait();
          attempt_ = 0;
          connected_ = false;
          continue;
        }
        if (ctx_.clock->now() - start > kLongSession) attempt_ = 0;
        // Kept in its own case: it also goes mid-sentence into the lost-connection error.
        reason_ = std::get<SessionLost>(*result).reason;
        shown_reason_ = capitalised(reason_);
        reconnect = true;
      } else if (result.error().is<errors::Locked>()) {
        co_await wait_unlocked(result.error());
        continue;
      } else if (connected_ && is_network_failure(result.error())) {
        reason_ = embedded_reason(result.error());
        shown_reason_ = error_message(result.error());
        reconnect = true;
      }
      if (!reconnect) {
        co_await report_failure_and_wait(result.error());
        attempt_ = 0;
        connected_ = false;
        continue;
      }
      // Every argument of a co_await is named first: g++ 12 mishandles
      // temporaries with destructors there.
      auto read_setting = [core = ctx_.core] { return auto_reconnect_on(*core); };
      const bool reconnect_on = co_await read_store(std::move(read_setting));
      if (!reconnect_on) {
        co_await report_lost();
        continue;
      }
      co_await wait_to_reconnect();
    }
  }

 private:
  void send(const TerminalStatus& status) { ctx_.sink->send_status(status); }

  Task<void> report_failure_and_wait(const CoreError& error) {
    send(terminal_status::Failed{std::string(error_code(error)), error_message(error)});
    co_await ctx_.retry->wait();
  }

  Task<void> wait_unlocked(const CoreError& locked) {
    send(terminal_status::Locked{error_message(locked)});
    auto unlocked = wait_flag(ctx_.core->vault().unlocked_flag(), true);
    auto retried = ctx_.retry->wait();
    co_await (std::move(unlocked) || std::move(retried));
  }

  Task<void> wait_to_reconnect() {
    const auto delay = reconnect_delay_secs(attempt_);
    if (attempt_ < std::numeric_limits<std::uint32_t>::max()) ++attempt_;
    send(terminal_status::Waiting{attempt_, delay, shown_reason_});
    auto elapsed = ctx_.clock->sleep_for(std::chrono::seconds(delay));
    auto retried = ctx_.retry->wait();
    auto stopped = ctx_.stop->wait();
    auto woken = co_await (std::move(elapsed) || std::move(retried) || std::move(stopped));
    if (woken.index() == 2) {
      co_await report_lost();
      attempt_ = 0;
    }
  }

  // "failed" with code "disconnected", naming the terminal's host.
  Task<void> report_lost() {
    // Copies: an abandoned read may still run after the context is gone.
    auto read_host = [core = ctx_.core, target = ctx_.request.target] { return load_terminal_host(*core, target); };
    auto host = co_await read_store(std::move(read_host));
    const CoreError lost = disconnected_error(host, reason_);
    co_await report_failure_and_wait(lost);
  }

  // Store reads wait for the store's mutex, which a command may hold for a
  // whole key derivation: they run on the blocking pool, never on the run
  // time's threads.
  template <class Read>
  Task<std::invoke_result_t<Read>> read_store(Read read) {
    auto value = co_await ctx_.run_time->blocking(std::move(read));
    co_return value;
  }

  TerminalContext& ctx_;
  SessionRunner run_;
  std::uint32_t attempt_ = 0;
  bool connected_ = false;
  std::string reason_;        // mid-sentence form, for the lost-connection error
  std::string shown_reason_;  // start-of-line form, for "waiting"
};

}  // namespace

Task<void> supervise_terminal(std::shared_ptr<TerminalContext> context, SessionRunner run_session) {
  Supervisor supervisor(*context, std::move(run_session));
  // The loop never ends by itself: the race ends when the token is cancelled,
  // and cancels the loop wherever it waits (an attempt is abandoned with it).
  auto cancelled = wait_cancelled(context->cancel);
  auto loop = supervisor.loop();
  co_await (std::move(cancelled) || std::move(loop));
  context->input->clear();
}

}  // namespace zevrol
