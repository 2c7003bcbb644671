#include "ssh/terminal/session.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ctime>

#include "base/log_target.hpp"
#include "core/core.hpp"
#include "runtime/waits.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/connections/connection_registry.hpp"
#include "ssh/libssh/ssh_errors.hpp"
#include "ssh/session_log/session_log.hpp"
#include "ssh/terminal/channel_calls.hpp"
#include "ssh/terminal/channel_inbox.hpp"
#include "ssh/terminal/environment.hpp"
#include "ssh/terminal/input_pump.hpp"
#include "ssh/terminal/output_loop.hpp"
#include "ssh/terminal/startup_command.hpp"
#include "store/hosts.hpp"

namespace zevrol {

using namespace asio::experimental::awaitable_operators;

CoreError refusal_text(std::string_view host, std::string_view what) {
  return errors::Remote{fmt::format("{} does not allow {}. This account may be limited to file transfer.", host, what)};
}

Task<void> open_session_log(TerminalContext& context, const Route& route) {
  if (!route.host || !route.host->record_log || context.session_log) co_return;
  // Lambdas and other temporaries are named before a co_await: g++ 12
  // destroys temporaries of an awaited call twice.
  auto start = [core = context.core, label = route.host->label]() -> Result<StartedLog> {
    Result<std::filesystem::path> folder = [&] {
      auto guard = core->lock_store();
      return session_log_dir(guard);
    }();
    if (!folder.ok()) return folder.error();
    return start_session_log(*folder, label, std::time(nullptr));
  };
  auto started = co_await context.run_time->blocking(std::move(start));
  if (!started.ok()) {
    const std::string why = error_message(started.error());
    core_log(CoreLog::Terminal)->warn("no session log: {}", why);
    std::string notice = fmt::format("\r\n[Zevrol can't record this session: {}]\r\n", why);
    // The page acknowledges what it draws, this notice too.
    context.flow->add_sent(notice.size());
    context.sink->send_output(std::move(notice));
    co_return;
  }
  context.session_log = std::move(started->sender);
}

namespace {

CoreError environment_failed(std::string_view host) {
  return errors::Remote{
      fmt::format("The shell of {} could not be started with the environment variables. Remove them from the "
                  "host to connect without.",
                  host)};
}

// The connection, unless the terminal is closed first.
Task<Result<std::shared_ptr<Connection>>> connect(TerminalContext& ctx, const Route& route) {
  CancelToken child = ctx.cancel.child();
  auto ends = make_one_shot<Result<std::shared_ptr<Connection>>>();
  auto attempt = start_connect_route(
      ctx.core, route, ctx.prompter, ctx.passwords, child,
      [sender = ends.sender](Result<std::shared_ptr<Connection>> done) { sender.send(std::move(done)); });
  auto first = co_await (ends.receiver.receive() || wait_cancelled(child));
  if (first.index() == 1) co_return errors::Cancelled{};
  auto connected = std::move(std::get<0>(first));
  if (!connected) co_return errors::Cancelled{};
  co_return std::move(*connected);
}

// With environment variables the shell starts behind a wrapper: everything
// up to its marker is the wrapper's and is dropped; what follows it stays in
// `early` for the terminal.
Task<Status> await_marker(TerminalContext& ctx, ChannelInbox& inbox, std::string& early, std::string_view host) {
  const auto deadline = ctx.clock->now() + kMarkerWait;
  while (!take_through_marker(early)) {
    auto event = inbox.try_take();
    if (!event) {
      auto first = co_await (inbox.wait_ready() || ctx.clock->sleep_until(deadline));
      if (first.index() == 1 && !(event = inbox.try_take())) co_return environment_failed(host);
      if (!event) continue;
    }
    switch (event->kind) {
      case ChannelEvent::Kind::Data: early += event->bytes; break;
      case ChannelEvent::Kind::Closed:
      case ChannelEvent::Kind::ExitStatus: co_return environment_failed(host);
      default: break;
    }
  }
  co_return Status{};
}

struct Attempt {
  Route route;
  std::shared_ptr<Connection> connection;
  std::shared_ptr<ChannelInbox> inbox = std::make_shared<ChannelInbox>();
  std::shared_ptr<RemoteChannel> channel;
  std::string early;
};

// The channel, the pseudo-terminal and the shell (or the environment wrapper).
Task<Status> start_shell(TerminalContext& ctx, Attempt& at, TerminalSize size) {
  const std::string& label = at.connection->label();
  auto opened = co_await open_shell_channel(at.connection, at.inbox);
  if (!opened.ok()) co_return opened.error();
  at.channel = std::move(opened).value();

  RequestArgs pty_args{std::string(kTerminalType), size, {}};
  auto pty = co_await await_reply(*at.channel, *at.connection, *ctx.clock, ChannelRequest::Pty, std::move(pty_args));
  if (!pty.ok()) co_return pty.error();
  if (!*pty) co_return refusal_text(label, "terminals");

  if (at.route.env.empty()) {
    RequestArgs no_args;
    auto shell =
        co_await await_reply(*at.channel, *at.connection, *ctx.clock, ChannelRequest::Shell, std::move(no_args));
    if (!shell.ok()) co_return shell.error();
    if (!*shell) co_return refusal_text(label, "a shell");
    co_return Status{};
  }

  // Checked before anything runs: a bad value must not reach the wrapper.
  auto lines = environment_lines(label, at.route.env);
  if (!lines.ok()) co_return lines.error();
  RequestArgs exec_args{{}, {}, std::string(kEnvironmentWrapper)};
  auto exec = co_await await_reply(*at.channel, *at.connection, *ctx.clock, ChannelRequest::Exec, std::move(exec_args));
  if (!exec.ok()) co_return exec.error();
  if (!*exec) co_return refusal_text(label, "a shell");
  auto marker = co_await await_marker(ctx, *at.inbox, at.early, label);
  if (!marker.ok()) co_return marker;
  // The channel's queue wipes its copy once sent; the lines wipe themselves.
  auto written = co_await await_written(*at.channel, *at.connection, *ctx.clock, std::string(lines->view()));
  if (!written.ok()) co_return written;
  co_return Status{};
}

SessionEnd decide_end(const ShellExit& exit, const std::optional<std::string>& ended) {
  if (exit.exit_status || exit.signal) return SessionEnded{exit.exit_status, exit.signal};
  if (!exit.lost.empty()) return SessionLost{exit.lost};
  if (ended) return SessionLost{*ended};
  return SessionEnded{};
}

}  // namespace

Task<SessionResult> run_session(TerminalContext& ctx, bool& connected) {
  Attempt at;
  // The route, read under the store's lock away from the run time's threads.
  {
    auto resolve = [core = ctx.core, target = ctx.request.target] { return resolve_route(*core, target); };
    auto route = co_await ctx.run_time->blocking(std::move(resolve));
    if (!route.ok()) co_return route.error();
    at.route = std::move(route).value();
  }
  // Connect.
  {
    auto connection = co_await connect(ctx, at.route);
    if (!connection.ok()) co_return connection.error();
    at.connection = std::move(connection).value();
  }
  // The host's last-connected time, before anything can be refused.
  if (const auto& host_id = at.route.hops.back().host_id) {
    auto record = [core = ctx.core, id = *host_id] {
      auto guard = core->lock_store();
      (void)record_last_connected(guard, id);
    };
    co_await ctx.run_time->blocking(std::move(record));
  }
  // The session log, once per terminal.
  co_await open_session_log(ctx, at.route);
  // The size the pseudo-terminal starts with; the pump follows changes.
  WatchReceiver<TerminalSize> size = ctx.size.clone();
  const TerminalSize start_size = size.borrow_and_mark();
  // The channel, the pseudo-terminal and the shell.
  {
    auto started = co_await start_shell(ctx, at, start_size);
    if (!started.ok()) co_return started.error();
  }
  // From here on the attempt only ends with a SessionEnd.
  ctx.connections->register_connection(at.connection);
  connected = true;
  // terminal_write reaches this shell.
  auto input = make_queue<InputBytes>();
  auto queued = std::make_shared<QueuedInput>();
  auto direct = std::make_shared<DirectInput>(at.channel, queued, size);
  ctx.input->install(input.sender, queued, [direct](InputBytes& bytes) { return direct->write(bytes); });
  // The page learns the shell is up.
  ctx.sink->send_status(terminal_status::Connected{});
  // The shell's state, with the host's startup command still to send.
  ShellState shell{at.channel, at.inbox, std::move(at.early), {}, input.sender};
  shell.command =
      choose_startup_command(ctx.request.first_command, at.route.host ? &at.route.host->startup_command : nullptr);
  // The input pump, beside the output loop.
  auto stop_pump = std::make_shared<Permit>();
  ctx.run_time->spawn(ctx.strand, pump_input(at.channel, std::move(input.receiver), std::move(queued), std::move(size),
                                             stop_pump, std::move(direct)));
  // Output until the shell ends or the connection is lost.
  ShellExit exit = co_await run_output_loop(ctx, shell);
  std::optional<std::string> ended;
  if (!exit.exit_status && !exit.signal && exit.lost.empty()) {
    ended = co_await await_connection_end(*at.connection, *ctx.clock, kEndReasonWait);
  }
  // The end: the channel goes, terminal_write answers false, the pump stops.
  shell.channel.reset();
  at.channel.reset();
  ctx.input->clear();
  stop_pump->raise();
  co_return decide_end(exit, ended);
}

}  // namespace zevrol
