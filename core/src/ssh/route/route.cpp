#include "ssh/route/route.hpp"

namespace zevrol {

Route quick_route(const QuickTarget& target) {
  Route route;
  Hop hop;
  hop.label = target.address;
  hop.address = target.address;
  hop.username = target.username;
  hop.credentials = credentials::AgentThenPassword{};
  hop.keepalive_secs = 30;
  hop.port = target.port;
  route.hops.push_back(std::move(hop));
  return route;
}

}  // namespace zevrol
