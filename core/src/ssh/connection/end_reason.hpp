#pragma once
// The watched end reason of one hop's session: empty while the session
// lives, then the short sentence that says why it ended. The client handler
// holds the sender; the connection and its readers the watch, which closes
// when the handler goes.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/watch.hpp"

namespace zevrol {

using EndReason = std::optional<std::string>;
using EndReasonSender = WatchSender<EndReason>;
using EndReasonWatch = std::shared_ptr<const Watch<EndReason>>;

inline std::pair<EndReasonSender, EndReasonWatch> make_end_reason_watch() {
  return make_watch<EndReason>(std::nullopt);
}

}  // namespace zevrol
