#pragma once
// Internal to the connection code: the SSH handshake on a hop's transport,
// then the host-key check, right after the key exchange and before anything
// of the sign-in is sent.

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/connection/client_config.hpp"
#include "ssh/connection/hop_session.hpp"
#include "ssh/connection/step_limit.hpp"
#include "ssh/route/route.hpp"

namespace zevrol::detail {

class Worker;

Status handshake(Worker& worker, HopSession& session, const Hop& hop, const ClientConfig& config, StepLimit& limit,
                 const CancelToken& cancel);

}  // namespace zevrol::detail
