#pragma once
// Internal to the connection code: a hop's transport. The first hop gets a
// TCP connection; every later hop a direct-tcpip channel of the hop before
// it, carried to its session over a socketpair.

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/connection/hop_session.hpp"
#include "ssh/connection/step_limit.hpp"
#include "ssh/route/route.hpp"

namespace zevrol::detail {

class Worker;

// Gives the connected socket (non-blocking, TCP_NODELAY).
Result<int> connect_tcp(Worker& worker, const Hop& hop, StepLimit& limit, const CancelToken& cancel);

// Sets `session.poll_fd` and `session.pump`.
Status open_forward(Worker& worker, HopSession& carrier, HopSession& session, const Hop& hop, StepLimit& limit,
                    const CancelToken& cancel);

// The error for a run of the loop that did not finish its step.
CoreError run_failure(RunEnd end, const Hop& hop, const StepLimit& limit);

}  // namespace zevrol::detail
