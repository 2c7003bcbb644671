#pragma once
// From what the SSH library reports to the sentences the user reads.
// libssh reports its failures as texts; they are read here, once, into kinds.

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "error/core_error.hpp"

struct ssh_session_struct;

namespace zevrol {

// The short words for a network failure, without a final full stop.
std::string describe_io_error(std::error_code error);
// The failure "the data ended before it should have".
std::error_code unexpected_eof_error();

// Failures that this program notices itself and reports in the library's terms.
enum class SshFailure {
  KeepaliveTimeout,  // three keep-alives in a row went unanswered
  NotSshServer,      // bytes came, but no SSH identification line
  SessionGone,       // the session ended before the request could be sent or answered
};
SshLibraryError ssh_failure(SshFailure failure);
SshLibraryError io_failure(std::error_code error);

// The session's last error, as the library words it.
SshLibraryError ssh_session_error(ssh_session_struct* session);

struct SshErrorKind {
  enum Kind {
    NoCommonAlgorithm,
    NotSshServer,
    ChannelRefused,
    RequestDenied,
    Closed,  // the connection was closed or the session is gone
    ServerDisconnect,
    ConnectTimeout,
    KeepaliveTimeout,
    Io,
    Other,
  };
  Kind kind = Other;
  std::string algorithm_kind;        // NoCommonAlgorithm: "Kex", "Key", "Cipher", "Mac", "Compression"
  std::vector<std::string> offered;  // NoCommonAlgorithm: what the server offered
  std::string refusal;               // ChannelRefused: "AdministrativelyProhibited", "ConnectFailed", ...
  std::string description;           // ServerDisconnect: the server's message
  std::error_code io;                // Io
};
SshErrorKind classify_ssh_error(const SshLibraryError& error);

CoreError map_ssh_error(std::string_view host, const SshLibraryError& error);

// The end-reason sentences of a session.
inline constexpr std::string_view kClosedReason = "the server closed it.";
inline constexpr std::string_view kStoppedAnsweringReason = "the server stopped answering. The network may be down.";
// A disconnect message from the server.
std::string disconnect_message_reason(std::string_view description);
// An error that ended the session.
std::string end_reason_of(const HandlerError& error);

}  // namespace zevrol
