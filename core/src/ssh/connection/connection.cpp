/*
 * Passes jobs to the worker's inbox and judges the connection's end from two sources: the worker's
 * closed state and the published end reason.
 */
#include "ssh/connection/connection.hpp"

#include "ssh/connection/worker.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

using detail::Worker;

Connection::Connection(std::shared_ptr<Worker> worker, std::string label, std::optional<std::string> host_id,
                       EndReasonWatch end_reason, std::size_t jump_count)
    : worker_(std::move(worker)),
      label_(std::move(label)),
      host_id_(std::move(host_id)),
      end_reason_(std::move(end_reason)),
      jump_count_(jump_count) {}

Connection::~Connection() {
  // The stop request has to come first, since join() then blocks until the thread finishes.
  worker_->request_stop();
  worker_->join();
}

bool Connection::session_closed() const { return worker_->closed(); }

bool Connection::post(std::function<void(ConnectionThread&)> job) const {
  Worker* worker = worker_.get();
  return worker_->inbox()->post([worker, job = std::move(job)] { job(*worker); });
}

std::string wait_connection_end(const Connection& connection) {
  const auto& watch = connection.end_reason();
  // Waiting past the version just read catches a change made between the read and the wait. A
  // watch that closes without a value ends the loop too, and gives kClosedReason.
  auto state = watch.current();
  while (!state.value && !state.closed) state = watch.wait_past(state.version);
  return state.value ? *state.value : std::string(kClosedReason);
}

bool connection_closed(const Connection& connection) {
  return connection.session_closed() || connection.end_reason().value().has_value();
}

}  // namespace zevrol
