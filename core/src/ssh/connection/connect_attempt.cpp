// The attempt that makes a connection: the first hop over TCP, every later
// hop through a direct-tcpip channel of the hop before it, each with its own
// handshake, host-key check and sign-in, all on the new connection's thread.

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/log_target.hpp"
#include "ssh/auth/password_cache.hpp"
#include "ssh/auth/sign_in.hpp"
#include "ssh/connection/client_config.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/connection/core_access.hpp"
#include "ssh/connection/handshake.hpp"
#include "ssh/connection/hop_transport.hpp"
#include "ssh/connection/worker.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

using detail::HopSession;
using detail::LoopClock;
using detail::StepLimit;
using detail::Worker;

struct ConnectionFactory {
  static std::shared_ptr<Connection> make(std::shared_ptr<Worker> worker, const Hop& target, EndReasonWatch end_reason,
                                          std::size_t jumps) {
    return std::shared_ptr<Connection>(
        new Connection(std::move(worker), target.label, target.host_id, std::move(end_reason), jumps));
  }
};

// Shared by the ConnectAttempt and the job on the worker's thread, so it lives as long as either
// needs it. Once the thread runs, the mutex guards every field. The outcome goes to `done` if
// there is one, otherwise into `result` for wait; an abandoned attempt fills neither.
struct ConnectAttempt::State {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool abandoned = false;
  bool finished = false;
  bool connected = false;  // a Connection now owns the thread
  std::optional<Result<std::shared_ptr<Connection>>> result;
  ConnectDone done;
};

namespace {

// Runs on the worker's thread and takes one hop at a time through transport, handshake and
// sign-in; the first failure returns at once. For hops A, B, C: A is reached over TCP, B through
// A, C through B, and the Connection watches the end of C and counts 2 jumps.
Result<std::shared_ptr<Connection>> run_attempt(Worker& worker, Core* core, KnownHostsAccess& known_hosts_ref,
                                                const std::shared_ptr<KnownHostsAccess>& known_hosts,
                                                const Route& route, const std::shared_ptr<Prompter>& prompter,
                                                PasswordCache& passwords, const CancelToken& cancel,
                                                const ConnectLimits& limits) {
  // Also protects the end of the function, where back() and size() - 1 need at least one hop.
  if (route.hops.empty()) return invalid("There is nothing to connect to.");
  // Wakes a waiting loop so that it can notice the cancel. The weak pointer keeps the callback
  // from holding the inbox alive.
  CancelRegistration wake_on_cancel = cancel.on_cancel([inbox = std::weak_ptr<detail::Inbox>(worker.inbox())] {
    if (auto box = inbox.lock()) box->wake();
  });

  EndReasonWatch target_end;
  for (std::size_t i = 0; i < route.hops.size(); ++i) {
    const Hop& hop = route.hops[i];
    // The handler counts its open host-key questions here, and the step limit below sees the same
    // counter.
    auto questions_open = std::make_shared<std::atomic<unsigned>>(0);
    auto [sender, receiver] = make_end_reason_watch();
    HopSession& session = worker.add_hop(hop.label);
    session.prompter = prompter;
    session.cancel = &cancel;
    session.handler = std::make_unique<ClientHandler>(hop.address, hop.port, known_hosts, prompter, cancel,
                                                      questions_open, std::move(sender));
    ZV_TRY_ASSIGN(ClientConfig config, build_client_config(known_hosts_ref, hop));

    StepLimit limit{limits.step, LoopClock::now() + limits.step, questions_open};
    if (i == 0) {
      ZV_TRY_ASSIGN(session.poll_fd, detail::connect_tcp(worker, hop, limit, cancel));
    } else {
      ZV_TRY(detail::open_forward(worker, *worker.hops()[i - 1], session, hop, limit, cancel));
    }

    // The handshake gets a full step of its own: with a step of 10 s and a connect that took 7 s,
    // it has 10 s again, not 3.
    limit.deadline = LoopClock::now() + limits.step;
    session.limit = &limit;
    Status shaken = detail::handshake(worker, session, hop, config, limit, cancel);
    // `limit` is a local of this round, so the pointer is cleared before the status is checked,
    // and a failed handshake leaves none behind either.
    session.limit = nullptr;
    ZV_TRY(shaken);

    // Declared outside the context because the context only points to it; it has to exist until
    // sign_in returns. Without a core the pointer is null.
    std::optional<CoreHostPasswords> saver;
    if (core) saver.emplace(*core);
    SignInContext context{session, saver ? &*saver : nullptr, hop, prompter, passwords, cancel};
    ZV_TRY(sign_in(context));

    session.event = ssh_event_new();
    if (session.event == nullptr || ssh_event_add_session(session.event, session.ssh) != SSH_OK) {
      return errors::Ssh{fmt::format("{}: out of memory", hop.label)};
    }
    session.signed_in = true;
    // A signed-in hop lets go of the attempt's token; the steps of later hops get it as an
    // argument.
    session.cancel = nullptr;
    if (config.keepalive_secs) {
      session.keepalive = std::chrono::seconds(*config.keepalive_secs);
      // The first keep-alive is due a whole interval after sign-in, so with 30 s nothing is due
      // before then.
      session.next_keepalive = LoopClock::now() + *session.keepalive;
      session.keepalive_max = config.keepalive_max;
    }
    core_log(CoreLog::Connection)->debug("signed in to {} ({} of {})", hop.label, i + 1, route.hops.size());
    // Overwritten in each round, so after the loop it belongs to the last hop, the target.
    target_end = std::move(receiver);
  }
  return ConnectionFactory::make(worker.shared_from_this(), route.hops.back(), std::move(target_end),
                                 route.hops.size() - 1);
}

}  // namespace

// The thread settles the outcome under the same mutex. Either it sees `abandoned` and drops its
// connection, or it had finished first and an unclaimed result is released here, so a connection
// can't be left without an owner.
ConnectAttempt::~ConnectAttempt() {
  std::optional<Result<std::shared_ptr<Connection>>> unclaimed;
  bool connected = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->finished) state_->abandoned = true;
    connected = state_->connected;
    unclaimed = std::move(state_->result);
    state_->result.reset();
  }
  // A connection nobody took ends here (its release stops and joins the
  // thread); an abandoned or failed attempt's thread is ending or told to.
  unclaimed.reset();
  // After a success the thread belongs to the Connection, which the caller may still be using, so
  // it is neither stopped nor joined here. worker_ is null when the thread could not be started.
  if (!connected && worker_) {
    worker_->request_stop();
    worker_->join();
  }
}

// Blocks until the attempt has finished and gives the result away once. A second call, or a call
// on an attempt that reports through `done`, returns Cancelled.
Result<std::shared_ptr<Connection>> ConnectAttempt::wait() {
  std::unique_lock lock(state_->mutex);
  state_->finished_cv.wait(lock, [&] { return state_->finished; });
  if (!state_->result) return CoreError(errors::Cancelled{});
  Result<std::shared_ptr<Connection>> out = std::move(*state_->result);
  state_->result.reset();
  return out;
}

struct AttemptStarter {
  static std::unique_ptr<ConnectAttempt> make(std::shared_ptr<ConnectAttempt::State> state,
                                              std::shared_ptr<Worker> worker) {
    return std::unique_ptr<ConnectAttempt>(new ConnectAttempt(std::move(state), std::move(worker)));
  }
};

// Returns without waiting for the connection. `done` runs on the worker's thread, or on the
// caller's before this returns if no thread could be started.
std::unique_ptr<ConnectAttempt> start_connect_route(std::shared_ptr<Core> core, Route route,
                                                    std::shared_ptr<Prompter> prompter,
                                                    std::shared_ptr<PasswordCache> passwords, CancelToken cancel,
                                                    ConnectDone done, ConnectLimits limits) {
  auto state = std::make_shared<ConnectAttempt::State>();
  state->done = std::move(done);
  // Has to come before the capture below, which moves `core` away.
  auto known_hosts = core_known_hosts(core);
  auto started =
      Worker::start([state, core = std::move(core), known_hosts = std::move(known_hosts), route = std::move(route),
                     prompter = std::move(prompter), passwords = std::move(passwords), cancel = std::move(cancel),
                     limits](Worker& self) mutable {
        Result<std::shared_ptr<Connection>> result =
            run_attempt(self, core.get(), *known_hosts, known_hosts, route, prompter, *passwords, cancel, limits);
        // The route's secrets and the attempt's hold on the prompter go now.
        route.hops.clear();
        prompter.reset();
        ConnectDone done;
        bool connected = result.ok();
        {
          std::lock_guard lock(state->mutex);
          state->finished = true;
          // The local `result` keeps the connection in this case, and it is dropped further down,
          // outside the lock.
          if (state->abandoned) {
            connected = false;
          } else {
            state->connected = connected;
            if (state->done) {
              // Moved out and called after the lock is released, so the callback can use the
              // attempt, whose methods take the same mutex.
              done = std::move(state->done);
            } else {
              state->result.emplace(std::move(result));
            }
          }
        }
        state->finished_cv.notify_all();
        // The loop starts only after this returns, so a callback that waits for the connection to
        // do something would hold up the very thread it waits for.
        if (done) done(std::move(result));
        // An abandoned attempt's connection (if it got that far) ends here.
        if (!connected) result = CoreError(errors::Cancelled{});
        if (connected) self.serve();
      });
  // No job will run, so its bookkeeping is done here; without `finished`, wait would block
  // forever.
  if (!started.ok()) {
    ConnectDone done;
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
      if (state->done) {
        done = std::move(state->done);
      } else {
        state->result.emplace(started.error());
      }
    }
    if (done) done(std::move(started).error());
    return AttemptStarter::make(std::move(state), nullptr);
  }
  return AttemptStarter::make(std::move(state), std::move(started).value());
}

Result<std::shared_ptr<Connection>> connect_route(std::shared_ptr<Core> core, Route route,
                                                  std::shared_ptr<Prompter> prompter,
                                                  std::shared_ptr<PasswordCache> passwords, CancelToken cancel,
                                                  ConnectLimits limits) {
  // The empty `done` sends the outcome to `result`, where wait picks it up. When the attempt is
  // destroyed on return, a successful connection keeps its thread, and a failed one has its thread
  // joined.
  auto attempt = start_connect_route(std::move(core), std::move(route), std::move(prompter), std::move(passwords),
                                     std::move(cancel), {}, limits);
  return attempt->wait();
}

}  // namespace zevrol
