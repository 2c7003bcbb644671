#pragma once
// What the bytes a peer sends before its SSH identification line say about
// it. The protocol lets a server send lines of text first (TCP wrappers use
// them to say why they hang up); other protocols' replies and binary bytes
// show at once that no SSH server answers.

#include <string_view>

namespace zevrol {

enum class PeerGreeting {
  Pending,         // nothing yet, or a first line still coming
  Identification,  // an "SSH-" line came: the SSH library takes it from here
  TextFirst,       // only whole lines of text so far: the identification may follow
  NotSsh,          // no SSH server sends these bytes
};

// `bytes`: everything the peer has sent so far.
PeerGreeting judge_peer_greeting(std::string_view bytes);

}  // namespace zevrol
