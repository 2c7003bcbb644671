/*
 * Turns failures into kinds and then into sentences. A failure arrives as a code, a text and an
 * errno, built either from libssh's last session error or by the helpers here for failures the
 * program noticed itself. classify_ssh_error is the one place that reads these; map_ssh_error and
 * end_reason_of both go through it, the first for errors that name a host, the second for why a
 * session ended. The private codes and the wording matched here must stay in step with the
 * functions that produce them.
 */
#include "ssh/libssh/ssh_errors.hpp"

#include <libssh/libssh.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "text/server_text.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

// Codes of the failures this program reports itself; far from libssh's own.
constexpr int kOwnCodeBase = 0x5a00;

// Marks a premature end of data, which has no errno of its own. The message ignores the value; the
// category alone carries the meaning.
class UnexpectedEofCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "zevrol.io"; }
  std::string message(int) const override { return "unexpected end of file"; }
};

// Error categories compare by address, so every comparison has to see this single static instance.
const UnexpectedEofCategory& unexpected_eof_category() {
  static const UnexpectedEofCategory category;
  return category;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// libssh words a socket failure with strerror; this gives the errno back.
int errno_from_text(std::string_view text) {
  // Built once, on first use. emplace keeps the first entry, so if two numbers share a text the
  // lower one is returned. 0 means no match, and std::less<> allows lookup by string_view without
  // a copy.
  static const std::map<std::string, int, std::less<>> table = [] {
    std::map<std::string, int, std::less<>> t;
    for (int e = 1; e < 200; ++e) t.emplace(std::strerror(e), e);
    return t;
  }();
  auto it = table.find(text);
  return it == table.end() ? 0 : it->second;
}

// Names in a key-exchange list that announce a protocol extension rather
// than an algorithm a person could choose.
bool is_extension_marker(std::string_view name) {
  return starts_with(name, "kex-strict-") || starts_with(name, "ext-info-");
}

// The algorithms of a list, without the extension markers.
std::vector<std::string> split_list(std::string_view list) {
  // Empty items are dropped too: "a,,ext-info-s,b" gives a and b. For the last item comma is npos,
  // so substr takes the whole rest and the loop ends.
  std::vector<std::string> out;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    if (!item.empty() && !is_extension_marker(item)) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// Only the first words count: "kex algos" becomes "Kex". A method with no known prefix is returned
// as it came, so the sentence still names something.
std::string algorithm_kind_of(std::string_view method) {
  if (starts_with(method, "kex")) return "Kex";
  if (starts_with(method, "server host key")) return "Key";
  if (starts_with(method, "encryption")) return "Cipher";
  if (starts_with(method, "mac")) return "Mac";
  if (starts_with(method, "compression")) return "Compression";
  return std::string(method);
}

// 1 to 4 are the reason codes SSH defines for a refused channel open. For other numbers, including
// the 0 used when none could be read, the server's own words stand in.
std::string channel_refusal_name(int code, std::string_view fallback) {
  switch (code) {
    case 1: return "AdministrativelyProhibited";
    case 2: return "ConnectFailed";
    case 3: return "UnknownChannelType";
    case 4: return "ResourceShortage";
    default: return std::string(trim_white_space(fallback));
  }
}

}  // namespace

// The value must not be 0, or the error_code would test as success.
std::error_code unexpected_eof_error() { return {1, unexpected_eof_category()}; }

std::string describe_io_error(std::error_code error) {
  if (error.category() == unexpected_eof_category()) return "it was cut off";
  // Both categories are accepted because io_failure may be given a system error, while
  // classify_ssh_error rebuilds its errors in the generic category.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case ECONNREFUSED: return "nothing listens on that port";
      case ECONNRESET:
      case ECONNABORTED:
      case EPIPE: return "it was cut off";
      case EHOSTUNREACH:
      case ENETUNREACH: return "there is no route to it";
      case ETIMEDOUT: return "it did not answer in time";
      default: break;
    }
  }
  return error.message();
}

SshLibraryError ssh_failure(SshFailure failure) {
  switch (failure) {
    case SshFailure::KeepaliveTimeout: return {kOwnCodeBase + 1, "keep-alive timeout", 0};
    case SshFailure::NotSshServer: return {kOwnCodeBase + 2, "no SSH identification line", 0};
    case SshFailure::SessionGone: return {kOwnCodeBase + 3, "the session has ended", 0};
  }
  // Reached only by a value outside the enum.
  return {kOwnCodeBase, "unknown", 0};
}

// SshLibraryError has room for a number but not for a category, so an early end of data travels as
// -1 and classify_ssh_error turns it back into unexpected_eof_error. Other errors keep their value
// and are read as errno numbers there.
SshLibraryError io_failure(std::error_code error) {
  const bool eof = error.category() == unexpected_eof_category();
  return {kOwnCodeBase + 6, "Socket error: " + error.message(), eof ? -1 : error.value()};
}

SshLibraryError ssh_session_error(ssh_session_struct* session) {
  SshLibraryError error;
  error.code = ssh_get_error_code(session);
  const char* text = ssh_get_error(session);
  error.text = text ? text : "";
  constexpr std::string_view socket_prefix = "Socket error: ";
  if (starts_with(error.text, socket_prefix)) {
    std::string_view rest = std::string_view(error.text).substr(socket_prefix.size());
    // "disconnected" is libssh's own word and not a strerror text, so no errno is looked up for
    // it.
    if (rest != "disconnected") error.sys_errno = errno_from_text(rest);
  }
  return error;
}

// The program's own codes are settled first, by number; everything else is told apart by its text.
// The tests run in order and the first match wins, so a new one belongs ahead of any broader
// prefix that would also match it.
SshErrorKind classify_ssh_error(const SshLibraryError& error) {
  SshErrorKind out;
  std::string_view text = error.text;
  // 0x5a02 gives 2, a failure of our own. A small libssh code such as 1 gives a large negative
  // number, matches no case and goes on to the text.
  switch (error.code - kOwnCodeBase) {
    case 1: out.kind = SshErrorKind::KeepaliveTimeout; return out;
    case 2: out.kind = SshErrorKind::NotSshServer; return out;
    case 3: out.kind = SshErrorKind::Closed; return out;
    case 6:
      out.kind = SshErrorKind::Io;
      out.io = error.sys_errno < 0 ? unexpected_eof_error() : std::error_code(error.sys_errno, std::generic_category());
      return out;
    default: break;
  }

  // "kex error : no match for method kex algos: server [a,b], client [c,d]"
  if (auto at = text.find("no match for method "); at != std::string_view::npos) {
    // Searched for anywhere, since "kex error : " stands before it. In the example above, rest
    // starts at "kex algos", the kind becomes "Kex" and the offered list is a, b. Without ":
    // server [" the text falls through to the later tests.
    std::string_view rest = text.substr(at + std::strlen("no match for method "));
    auto colon = rest.find(": server [");
    if (colon != std::string_view::npos) {
      out.kind = SshErrorKind::NoCommonAlgorithm;
      out.algorithm_kind = algorithm_kind_of(rest.substr(0, colon));
      std::string_view list = rest.substr(colon + std::strlen(": server ["));
      out.offered = split_list(list.substr(0, list.find(']')));
      return out;
    }
  }
  // A bad identification, or bytes after it that can't be framed as SSH
  // packets: what answers does not speak SSH.
  if (starts_with(text, "Protocol mismatch") || starts_with(text, "Receiving banner") ||
      starts_with(text, "Unsupported protocol") || starts_with(text, "read_packet(): Packet len too high") ||
      starts_with(text, "Invalid packet length") || starts_with(text, "Invalid padding") ||
      starts_with(text, "Packet too short to read padding")) {
    out.kind = SshErrorKind::NotSshServer;
    return out;
  }
  // "Channel opening failure: channel 45 error (1) open failed"
  if (starts_with(text, "Channel opening failure")) {
    out.kind = SshErrorKind::ChannelRefused;
    int code = 0;
    std::string_view reason;
    if (auto open = text.find("error ("); open != std::string_view::npos) {
      // Skips the 7 characters of "error (". The example leaves "1) open failed": code 1, reason "
      // open failed", and the refusal is "AdministrativelyProhibited".
      std::string_view digits = text.substr(open + 7);
      auto close = digits.find(')');
      // stoi throws when there is no number or it is too large; code 0 then makes the refusal fall
      // back on the reason text.
      try {
        code = std::stoi(std::string(digits.substr(0, close)));
      } catch (...) {
        code = 0;
      }
      if (close != std::string_view::npos) reason = digits.substr(close + 1);
    }
    out.refusal = channel_refusal_name(code, reason);
    return out;
  }
  if ((starts_with(text, "Channel request ") || starts_with(text, "Global request ")) &&
      text.find(" failed") != std::string_view::npos) {
    out.kind = SshErrorKind::RequestDenied;
    return out;
  }
  // "Received SSH_MSG_DISCONNECT: 2:Too many authentication failures"
  constexpr std::string_view disconnect_prefix = "Received SSH_MSG_DISCONNECT: ";
  if (starts_with(text, disconnect_prefix)) {
    out.kind = SshErrorKind::ServerDisconnect;
    std::string_view rest = text.substr(disconnect_prefix.size());
    auto colon = rest.find(':');
    // Cuts at the first colon only, which drops the reason number and keeps later colons of the
    // message. Without a colon the description stays empty.
    out.description = colon == std::string_view::npos ? "" : std::string(rest.substr(colon + 1));
    return out;
  }
  if (text == "Socket error: disconnected" || starts_with(text, "Remote channel is closed")) {
    out.kind = SshErrorKind::Closed;
    return out;
  }
  if (starts_with(text, "Socket error: ")) {
    // An errno already found by ssh_session_error is preferred; the text is searched again only
    // when none was set.
    const int errnum =
        error.sys_errno > 0 ? error.sys_errno : errno_from_text(text.substr(std::strlen("Socket error: ")));
    if (errnum > 0) {
      out.kind = SshErrorKind::Io;
      out.io = std::error_code(errnum, std::generic_category());
    } else {
      // Words that match no errno text still mean that the socket is gone.
      out.kind = SshErrorKind::Closed;
    }
    return out;
  }
  if (starts_with(text, "Timeout connecting")) {
    out.kind = SshErrorKind::ConnectTimeout;
    return out;
  }
  out.kind = SshErrorKind::Other;
  return out;
}

// The full stop is added to the Io sentence here because describe_io_error leaves it off. Kind
// Other leaves the switch and shows the library's text after the host name.
CoreError map_ssh_error(std::string_view host, const SshLibraryError& error) {
  const SshErrorKind kind = classify_ssh_error(error);
  switch (kind.kind) {
    case SshErrorKind::NoCommonAlgorithm:
      return errors::Ssh{
          fmt::format("{} only offers {} algorithms Zevrol does not support ({}). Its SSH server is too old; "
                      "update it.",
                      host, kind.algorithm_kind, fmt::join(kind.offered, ", "))};
    case SshErrorKind::NotSshServer:
      return errors::Ssh{fmt::format("what answers at {} is not an SSH server. Check the port.", host)};
    case SshErrorKind::ChannelRefused:
      return errors::Ssh{fmt::format("{} refused to open a channel ({}).", host, kind.refusal)};
    case SshErrorKind::RequestDenied: return errors::Ssh{fmt::format("{} refused the request.", host)};
    case SshErrorKind::Closed:
    case SshErrorKind::ServerDisconnect: return errors::Disconnected{std::string(host), std::string(kClosedReason)};
    case SshErrorKind::ConnectTimeout: return errors::Disconnected{std::string(host), "it timed out."};
    case SshErrorKind::KeepaliveTimeout:
      return errors::Disconnected{std::string(host), std::string(kStoppedAnsweringReason)};
    case SshErrorKind::Io: return errors::Disconnected{std::string(host), describe_io_error(kind.io) + "."};
    case SshErrorKind::Other: break;
  }
  return errors::Ssh{fmt::format("{}: {}", host, error.text)};
}

std::string disconnect_message_reason(std::string_view description) {
  // The server's words, cleaned like its other texts, on one line.
  std::string cleaned = clean_server_text(description);
  // Line feeds become spaces before trimming, so a message of nothing but line breaks counts as
  // empty and gets the general sentence.
  std::replace(cleaned.begin(), cleaned.end(), '\n', ' ');
  const std::string_view trimmed = trim_white_space(cleaned);
  if (trimmed.empty()) return std::string(kClosedReason);
  return fmt::format("the server said \"{}\".", trimmed);
}

std::string end_reason_of(const HandlerError& error) {
  // Must come first: ssh() is dereferenced below, for errors that are not ours. Of the kinds, only
  // a keep-alive timeout and an I/O error have a sentence of their own.
  if (error.is_ours()) return std::string(kClosedReason);
  const SshErrorKind kind = classify_ssh_error(*error.ssh());
  switch (kind.kind) {
    case SshErrorKind::KeepaliveTimeout: return std::string(kStoppedAnsweringReason);
    case SshErrorKind::Io: return describe_io_error(kind.io) + ".";
    default: return std::string(kClosedReason);
  }
}

}  // namespace zevrol
