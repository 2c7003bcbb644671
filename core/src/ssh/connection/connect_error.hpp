#pragma once
// The error a failed connection attempt reports for the hop it failed at.

#include "error/core_error.hpp"

namespace zevrol {

struct Hop;

// Our own failure (a rejected host key among them) as it is; a lost
// connection as Unreachable; any other library failure in its own words.
CoreError map_connect_error(const Hop& hop, const HandlerError& error);

}  // namespace zevrol
