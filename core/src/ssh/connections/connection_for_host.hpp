#pragma once
// The live connection of a stored host for a one-off job (installing a key):
// the one a terminal or an earlier job already has open, else a new one,
// recorded for reuse while its caller holds it.

#include <memory>
#include <string_view>

#include "base/cancel_token.hpp"
#include "error/result.hpp"
#include "ssh/connection/connection.hpp"

namespace zevrol {

class ConnectionRegistry;
class Core;
class Prompter;

// A live recorded connection is handed out as it is: no host row read, no
// prompt, no last-connected time. Otherwise one caller at a time per host
// resolves the route, connects (questions through `prompter`, typed
// passwords kept in the host slot's cache; `cancel` withdraws them and ends
// the wait for the connecting caller before, with Cancelled), sets the
// last-connected time and records the connection. The registry holds it
// weakly: it closes when the caller's last reference goes.
Result<std::shared_ptr<Connection>> connection_for_host(const std::shared_ptr<Core>& core, ConnectionRegistry& registry,
                                                        std::string_view host_id, std::shared_ptr<Prompter> prompter,
                                                        const CancelToken& cancel, ConnectLimits limits = {});

}  // namespace zevrol
