#pragma once
// The thread that owns every libssh session of one route. libssh sessions are
// not thread-safe, so nothing else touches them: other threads hand this one
// jobs through its inbox (an eventfd) and get their answers back through the
// callbacks they passed.

#include <functional>
#include <string>

struct ssh_session_struct;

namespace zevrol {

// What a job sees, on the connection's own thread.
class ConnectionThread {
 public:
  virtual ~ConnectionThread() = default;
  // The target's session, for opening channels on it.
  virtual ssh_session_struct* target_session() = 0;
  // true once the target's session has ended or the connection is closing.
  virtual bool target_ended() const = 0;
  // The target's end reason once it has ended (empty before).
  virtual std::string target_end_reason() const = 0;
  // Looks at the target's session again and ends it when it has died, for a
  // caller that saw a sign of it (a channel closed without a close message).
  virtual void check_target() {}
  // Calls `task` on every pass of the thread's loop until it gives true. A
  // pass comes whenever any socket of the route is ready, so a task that
  // waits on its channel is called again when its data may have arrived.
  virtual void add_task(std::function<bool()> task) = 0;
  // Wakes the loop for one more pass (for example after queuing output).
  virtual void wake() = 0;
};

}  // namespace zevrol
