#pragma once
// The one error type of the back-end core: 22 variants, a stable code per
// variant and the sentence the user reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace zevrol {

namespace errors {
struct NotFound {
  const char* kind;   // fixed text: "host", "group", "key", "terminal"
  std::string query;  // what it was sought by (the id)
};
struct Invalid {
  std::string text;
};
// The database layer's error value: its result code and its own description.
struct Sqlite {
  int code = 0;
  std::string message;
};
// The schema-migration runner's description of what failed.
struct Migration {
  std::string message;
};
// An operating-system input/output error: its code and its description.
struct Io {
  std::error_code code;
  std::string message;
};
struct Locked {};
struct WrongPassword {};
struct Corrupt {
  const char* what;
};  // fixed noun phrase
struct NeedsPassphrase {};
struct WrongPassphrase {};
struct Unreachable {
  std::string host, reason;
};
struct Timeout {
  std::string host;
  std::uint64_t secs = 0;
};
struct AuthFailed {
  std::string host, user, hint;
};
struct HostKeyUnknown {
  std::string host;
};
struct HostKeyChanged {
  std::string host;
};
struct HostKeyRejected {
  std::string host;
};
struct Cancelled {};
struct Disconnected {
  std::string host, reason;
};
struct Agent {
  std::string text;
};
struct Ssh {
  std::string text;
};
struct Sftp {
  std::string text;
};
struct Remote {
  std::string text;
};
}  // namespace errors

class CoreError {
 public:
  using Variant =
      std::variant<errors::NotFound, errors::Invalid, errors::Sqlite, errors::Migration, errors::Io, errors::Locked,
                   errors::WrongPassword, errors::Corrupt, errors::NeedsPassphrase, errors::WrongPassphrase,
                   errors::Unreachable, errors::Timeout, errors::AuthFailed, errors::HostKeyUnknown,
                   errors::HostKeyChanged, errors::HostKeyRejected, errors::Cancelled, errors::Disconnected,
                   errors::Agent, errors::Ssh, errors::Sftp, errors::Remote>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> CoreError(V&& v)
      : v_(std::forward<V>(v)) {}  // NOLINT: every variant converts

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }
  std::size_t index() const { return v_.index(); }

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&v_);
  }

 private:
  Variant v_;
};

// Convenience constructors used across the core.
CoreError invalid(std::string text);
CoreError not_found(const char* kind, std::string query);
CoreError io_error(std::error_code code, std::string message);
CoreError io_error_from_errno(int errnum);

// The stable snake_case code of the variant ("storage" for the three storage variants).
std::string_view error_code(const CoreError& error);
// Writes the user's sentence to `sink`.
void error_message(const CoreError& error, std::string& sink);
std::string error_message(const CoreError& error);
// The structural debug form: `NotFound { kind: "host", query: "x" }`.
std::string debug_string(const CoreError& error);

CoreError disconnected_error(std::string_view label, std::string reason);

// What the SSH library reported: its error code and its own text, plus the
// system errno when the failure came from a socket.
struct SshLibraryError {
  int code = 0;
  std::string text;
  int sys_errno = 0;
};

// The error type of the callbacks that the SSH library calls for one hop.
class HandlerError {
 public:
  using Variant = std::variant<CoreError, SshLibraryError>;
  HandlerError(CoreError e) : v_(std::in_place_index<0>, std::move(e)) {}        // NOLINT
  HandlerError(SshLibraryError e) : v_(std::in_place_index<1>, std::move(e)) {}  // NOLINT
  bool is_ours() const { return v_.index() == 0; }
  const CoreError* ours() const { return std::get_if<0>(&v_); }
  const SshLibraryError* ssh() const { return std::get_if<1>(&v_); }
  Variant& variant() { return v_; }
  const Variant& variant() const { return v_; }

 private:
  Variant v_;
};
std::string debug_string(const HandlerError& error);

}  // namespace zevrol
