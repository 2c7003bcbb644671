#include "ssh/connection/server_banner.hpp"

namespace zevrol {

namespace {

// The identification line is at most 255 bytes with its line end; libssh
// refuses longer lines too.
constexpr std::size_t kLongestLine = 255;
// Lines of text a server may send before it (as many as OpenSSH's client takes).
constexpr std::size_t kMostLinesFirst = 1024;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Text lines carry no control bytes but the tab (the line end is cut off).
bool is_text(std::string_view line) {
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

PeerGreeting judge_peer_greeting(std::string_view bytes) {
  std::size_t lines = 0;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    const bool whole = end != std::string_view::npos;
    std::string_view line = bytes.substr(0, end);
    // The carriage return of a line end (its line feed may still be coming).
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (starts_with(line, "SSH-")) return PeerGreeting::Identification;
    // "SSH-" itself may still be coming.
    if (!whole && starts_with("SSH-", line)) break;
    if (starts_with(line, "HTTP/") || !is_text(line) || line.size() > kLongestLine) {
      return PeerGreeting::NotSsh;
    }
    if (!whole) break;
    if (++lines > kMostLinesFirst) return PeerGreeting::NotSsh;
    bytes.remove_prefix(end + 1);
  }
  return lines > 0 ? PeerGreeting::TextFirst : PeerGreeting::Pending;
}

}  // namespace zevrol
