/*
 * Turns the channel's callback calls into coroutines. Each call makes a one-shot pair, gives the
 * sending half to the callback and awaits the receiving half. When a request or a write finds the
 * channel gone, await_connection_end() is asked for the reason, which then goes into the
 * Disconnected error.
 */
#include "ssh/terminal/channel_calls.hpp"

#include "runtime/notify.hpp"
#include "runtime/one_shot.hpp"
#include "ssh/libssh/ssh_errors.hpp"
#include "ssh/terminal/channel_inbox.hpp"

namespace zevrol {

using namespace asio::experimental::awaitable_operators;

namespace {

// Used when the channel is gone but the connection gives no end of its own within the wait.
constexpr std::string_view kSessionClosedReason = "the server closed the session.";

// Whether `error` is how the channel reports a request the server answered
// with failure (rather than one that could not be sent).
bool is_refusal(const CoreError& error, std::string_view label) {
  // A refusal is recognised by its message: a model refusal goes through map_ssh_error() with the
  // same label, and the two finished texts are compared. The wording therefore need not be
  // repeated here.
  if (!error.is<errors::Ssh>()) return false;
  const auto refused = map_ssh_error(label, SshLibraryError{0, "Channel request x failed", 0});
  return error_message(error) == error_message(refused);
}

}  // namespace

Task<Result<std::shared_ptr<RemoteChannel>>> open_shell_channel(const std::shared_ptr<Connection>& connection,
                                                                std::shared_ptr<ChannelInbox> inbox) {
  auto ends = make_one_shot<Result<std::shared_ptr<RemoteChannel>>>();
  RemoteChannel::open_session(
      connection, std::move(inbox),
      [sender = ends.sender](Result<std::shared_ptr<RemoteChannel>> opened) { sender.send(std::move(opened)); });
  auto opened = co_await ends.receiver.receive();
  // No answer at all is reported as a closed connection, without waiting for a reason. An answer
  // that holds an error is passed on unchanged below.
  if (!opened) co_return disconnected_error(connection->label(), std::string(kClosedReason));
  co_return std::move(*opened);
}

Task<std::optional<std::string>> await_connection_end(const Connection& connection, Clock& clock,
                                                      Clock::Duration limit) {
  const auto deadline = clock.now() + limit;
  auto wake = std::make_shared<WakeAll>();
  // The callback shares ownership of `wake` and so does not depend on this coroutine's locals.
  auto subscription = connection.end_reason().subscribe([wake](const EndReason&) { wake->wake_all(); });
  auto ended = [&]() -> std::optional<std::string> {
    // An empty reason does not count; the closed check then supplies the general text.
    if (auto reason = connection.end_reason().value(); reason && !reason->empty()) return reason;
    if (connection_closed(connection)) return std::string(kClosedReason);
    return std::nullopt;
  };
  for (;;) {
    // The ticket is taken before the state is checked. If the connection ends between the check
    // and the wait, the wake still counts against this ticket; taken later, it could be missed
    // until the deadline.
    const auto ticket = wake->ticket();
    if (auto reason = ended()) co_return reason;
    // Tested after the end itself, so even a limit of zero reports a connection that has already
    // ended.
    if (clock.now() >= deadline) co_return std::nullopt;
    // Whichever finishes first cancels the other. The loop then looks at the state again and does
    // not rely on which one it was.
    co_await (wake->wait(ticket) || clock.sleep_until(deadline));
  }
}

// Of `args`, a Pty request uses the terminal name and size, Exec the command, and Shell nothing.
Task<Result<bool>> await_reply(RemoteChannel& channel, const Connection& connection, Clock& clock,
                               ChannelRequest request, RequestArgs args) {
  auto ends = make_one_shot<Status>();
  auto done = [sender = ends.sender](Status status) { sender.send(std::move(status)); };
  switch (request) {
    case ChannelRequest::Pty: channel.request_pty(std::move(args.term), args.size, done); break;
    case ChannelRequest::Shell: channel.request_shell(done); break;
    case ChannelRequest::Exec: channel.request_exec(std::move(args.command), done); break;
  }
  auto answer = co_await ends.receiver.receive();
  if (answer && answer->ok()) co_return true;
  // Must come before the next test: a refusal is an Ssh error and not Disconnected, so it would
  // otherwise be returned as a failure instead of false.
  if (answer && is_refusal(answer->error(), connection.label())) co_return false;
  if (answer && !answer->error().is<errors::Disconnected>()) co_return answer->error();
  // The channel went away while the request waited.
  auto reason = co_await await_connection_end(connection, clock, kEndReasonWait);
  co_return disconnected_error(connection.label(), reason ? std::move(*reason) : std::string(kSessionClosedReason));
}

Task<Status> await_written(RemoteChannel& channel, const Connection& connection, Clock& clock, std::string bytes) {
  auto ends = make_one_shot<Status>();
  channel.write(std::move(bytes), [sender = ends.sender](Status status) { sender.send(std::move(status)); });
  auto written = co_await ends.receiver.receive();
  if (written && written->ok()) co_return Status{};
  // Errors other than Disconnected come from the write itself and are returned at once, without
  // the wait below.
  if (written && !written->error().is<errors::Disconnected>()) co_return written->error();
  auto reason = co_await await_connection_end(connection, clock, kEndReasonWait);
  co_return disconnected_error(connection.label(), reason ? std::move(*reason) : std::string(kSessionClosedReason));
}

}  // namespace zevrol
