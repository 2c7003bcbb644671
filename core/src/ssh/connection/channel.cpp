/*
 * Turns calls on a channel handle into jobs for the connection's thread. The handle and the jobs
 * share a ChannelCore, and a task added when the channel is opened steps that core. Opening, pty,
 * shell and exec append a request with its callback, writes queue bytes, and end of file, resize,
 * reading and close only record what is wanted. When the connection no longer takes jobs, callers
 * that gave a callback get a disconnected error through it; the other calls have no effect.
 */
#include "ssh/connection/channel.hpp"

#include "ssh/connection/channel_core.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

using detail::ChannelCore;

namespace {

// The one terminal mode a shell gets: IUTF8 (opcode 42) = 1, so the line
// discipline erases whole UTF-8 characters; then the end opcode. Without an
// explicit list libssh would send the modes of the terminal Zevrol was
// started from, if any.
constexpr unsigned char kTerminalModes[] = {42, 0, 0, 0, 1, 0};

}  // namespace

// The handle is made before the channel exists and reaches the caller only through `opened`, once
// the server has confirmed the session. Until then the job and the request's callback keep it
// alive. `opened` gets an error instead when the target has ended, the channel cannot be created,
// the server refuses it or the job is not taken.
void RemoteChannel::open_session(const std::shared_ptr<Connection>& connection, std::shared_ptr<ChannelEvents> events,
                                 Opened opened) {
  auto core = std::make_shared<ChannelCore>();
  core->label = connection->label();
  core->events = std::move(events);
  auto handle = std::shared_ptr<RemoteChannel>(new RemoteChannel(connection, core));
  auto job = [core, handle, opened](ConnectionThread& thread) mutable {
    core->thread = &thread;
    if (thread.target_ended()) {
      opened(core->lost_error());
      core->events.reset();
      return;
    }
    core->session = thread.target_session();
    core->channel = ssh_channel_new(core->session);
    if (core->channel == nullptr) {
      opened(map_ssh_error(core->label, ssh_session_error(core->session)));
      return;
    }
    core->attach(core->channel);
    core->requests.push_back({[](ssh_channel channel) { return ssh_channel_open_session(channel); },
                              [core, handle, opened](Status status) mutable {
                                // On success the handle moves out of the callback, so the caller
                                // then decides how long it lives. On failure nobody receives a
                                // handle, so the core is told to close directly.
                                if (status.ok()) {
                                  opened(std::move(handle));
                                } else {
                                  opened(std::move(status).error());
                                  core->close_wanted = true;
                                }
                              },
                              true});
    // The task holds the core by shared pointer, so the core outlives the handle while there is
    // still work to step.
    thread.add_task([core] { return core->step(); });
  };
  if (!connection->post(std::move(job))) {
    opened(disconnected_error(connection->label(), std::string(kClosedReason)));
  }
}

// The job captures the core and not `this`, which is gone by the time the job runs.
RemoteChannel::~RemoteChannel() {
  // A pass of the loop follows every job: no wake-up needed.
  connection_->post([core = core_](ConnectionThread&) { core->close_wanted = true; });
}

// `failed` runs on the calling thread, and only when the job was not taken; otherwise the job
// itself is responsible for the callback.
void RemoteChannel::post(std::function<void(ChannelCore&)> job, Done failed) {
  const bool posted = connection_->post([core = core_, job = std::move(job)](ConnectionThread&) { job(*core); });
  if (!posted && failed) failed(disconnected_error(connection_->label(), std::string(kClosedReason)));
}

void RemoteChannel::request_pty(std::string term, TerminalSize size, Done done) {
  post(
      [term = std::move(term), size, done](ChannelCore& core) {
        if (core.finished) return done(core.lost_error());
        // The request owns copies of the terminal name and size, because it runs after this job
        // has returned and c_str() must still point to live text.
        core.requests.push_back({[term, size](ssh_channel channel) {
                                   return ssh_channel_request_pty_size_modes(channel, term.c_str(), size.cols,
                                                                             size.rows, kTerminalModes,
                                                                             sizeof kTerminalModes);
                                 },
                                 done});
      },
      done);
}

void RemoteChannel::request_shell(Done done) {
  post(
      [done](ChannelCore& core) {
        if (core.finished) return done(core.lost_error());
        core.requests.push_back({[](ssh_channel channel) { return ssh_channel_request_shell(channel); }, done});
      },
      done);
}

void RemoteChannel::request_exec(std::string command, Done done) {
  post(
      [command = std::move(command), done](ChannelCore& core) {
        if (core.finished) return done(core.lost_error());
        // As with the pty request, the command is copied into the request that will send it later.
        core.requests.push_back(
            {[command](ssh_channel channel) { return ssh_channel_request_exec(channel, command.c_str()); }, done});
      },
      done);
}

void RemoteChannel::write(std::string bytes) { write(std::move(bytes), Done()); }

void RemoteChannel::write(std::string bytes, Done written) {
  // Counted before the job is posted, so queued_bytes at once includes bytes still on their way to
  // the connection's thread. Example: with 100 bytes queued, a write of 20 shows 120 immediately;
  // if the post is refused, `failed` takes the 20 off again and reports the error to `written`.
  core_->queued += bytes.size();
  // Read before `bytes` is moved into the job, since a moved-from string no longer tells its size.
  const std::size_t size = bytes.size();
  auto failed = [core = core_, size, written](Status status) {
    core->queued -= size;
    if (written) written(std::move(status));
  };
  post([bytes = std::move(bytes),
        written](ChannelCore& core) mutable { core.queue(std::move(bytes), std::move(written)); },
       failed);
}

std::size_t RemoteChannel::queued_bytes() const { return core_->queued.load(); }

void RemoteChannel::send_eof() {
  post([](ChannelCore& core) { core.eof_wanted = true; });
}

void RemoteChannel::resize(TerminalSize size) {
  // One value and no queue: 80x24 followed by 120x40 before the core acts on it leaves only
  // 120x40.
  post([size](ChannelCore& core) { core.size_wanted = size; });
}

void RemoteChannel::set_reading(bool reading) {
  post([reading](ChannelCore& core) { core.reading = reading; });
}

void RemoteChannel::close() {
  // Sets the same flag as the destructor, so closing first and releasing the handle later does no
  // more than set it twice.
  post([](ChannelCore& core) { core.close_wanted = true; });
}

}  // namespace zevrol
