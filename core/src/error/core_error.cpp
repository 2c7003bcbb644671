/*
 * Turns a CoreError into three texts: a stable code, the sentence for the user and a structural
 * debug form. The code comes from a table indexed by the variant's position, the other two from
 * std::visit over one lambda per alternative. A new alternative therefore needs a table entry at
 * the same position and a lambda in both visitors. The small builder functions fill in error
 * structs for callers, and a HandlerError is printed by wrapping the debug form of whichever error
 * it holds.
 */
#include "error/core_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "text/unicode.hpp"

namespace zevrol {

// The message is written before the abort because abort runs no destructors or exit handlers that
// could report it later.
void result_misuse(const char* what) {
  std::fprintf(stderr, "zevrol: %s\n", what);
  std::abort();
}

namespace {

// Inherits from every lambda given and merges their call operators into one overload set, so that
// std::visit picks the lambda by the type of the alternative. None of the visitors below has a
// catch-all, so an alternative without a lambda stops the build.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Lets `Overloaded{...}` deduce its bases from the lambdas, whose types have no name that could be
// written out.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Wraps the text in double quotes for the debug forms and puts a backslash before each quote or
// backslash inside it: the three characters a"b become "a\"b". Other bytes, line breaks included,
// pass through unchanged.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

CoreError invalid(std::string text) { return errors::Invalid{std::move(text)}; }
// Only the pointer `kind` is stored, not its text, so it must outlive the error; a string literal
// does.
CoreError not_found(const char* kind, std::string query) { return errors::NotFound{kind, std::move(query)}; }
CoreError io_error(std::error_code code, std::string message) { return errors::Io{code, std::move(message)}; }
// Takes the number as an argument, so a caller can save errno before other calls overwrite it. The
// code and the description both come from that one number, and strerror's text is copied into the
// error's own string at once.
CoreError io_error_from_errno(int errnum) {
  return errors::Io{std::error_code(errnum, std::generic_category()), std::strerror(errnum)};
}

std::string_view error_code(const CoreError& error) {
  // The order must follow CoreError::Variant. Sqlite, Migration and Io hold positions 2, 3 and 4
  // and share "storage"; Timeout, at position 11, gives "timeout".
  static constexpr std::string_view codes[] = {"not_found",
                                               "invalid",
                                               "storage",
                                               "storage",
                                               "storage",
                                               "locked",
                                               "wrong_password",
                                               "corrupt",
                                               "needs_passphrase",
                                               "wrong_passphrase",
                                               "unreachable",
                                               "timeout",
                                               "auth_failed",
                                               "host_key_unknown",
                                               "host_key_changed",
                                               "host_key_rejected",
                                               "cancelled",
                                               "disconnected",
                                               "agent",
                                               "ssh",
                                               "sftp",
                                               "remote"};
  // Compares the counts only: two alternatives swapped in the variant but not here would still
  // build, and each would report the other's code.
  static_assert(std::size(codes) == std::variant_size_v<CoreError::Variant>);
  return codes[error.index()];
}

void error_message(const CoreError& error, std::string& sink) {
  // Both this iterator and the plain `sink +=` lines append, so text already in the sink stays in
  // front of the sentence.
  auto out = std::back_inserter(sink);
  std::visit(Overloaded{
                 [&](const errors::NotFound& e) {
                   // The kind is stored in lower case and opens the sentence, hence the capital:
                   // kind "host" and query "x" give `Host "x" not found.` and then the advice. The
                   // query goes in as it is, without the escaping that the debug form applies.
                   fmt::format_to(out, "{} \"{}\" not found. It may have been deleted; reload the list.",
                                  upper_case_first(e.kind), e.query);
                 },
                 [&](const errors::Invalid& e) { sink += e.text; },
                 [&](const errors::Sqlite& e) { fmt::format_to(out, "Database error: {}", e.message); },
                 [&](const errors::Migration& e) { fmt::format_to(out, "Database upgrade failed: {}", e.message); },
                 [&](const errors::Io& e) { fmt::format_to(out, "File error: {}", e.message); },
                 [&](const errors::Locked&) { sink += "Zevrol is locked. Unlock it with your master password first."; },
                 [&](const errors::WrongPassword&) {
                   sink +=
                       "That master password is not right. Check Caps Lock and the keyboard layout, then "
                       "try again.";
                 },
                 [&](const errors::Corrupt& e) {
                   // `what` lands inside the parentheses in mid-sentence, so it has to be a noun
                   // phrase without a full stop.
                   fmt::format_to(out, "A stored secret can't be decrypted ({}). Enter it again to replace it.",
                                  e.what);
                 },
                 [&](const errors::NeedsPassphrase&) {
                   sink += "This key is protected by a passphrase. Enter it to import the key.";
                 },
                 [&](const errors::WrongPassphrase&) { sink += "That passphrase does not open this key."; },
                 [&](const errors::Unreachable& e) { fmt::format_to(out, "Can't reach {}: {}", e.host, e.reason); },
                 [&](const errors::Timeout& e) {
                   fmt::format_to(out,
                                  "{} did not answer within {} seconds. Check the address, the port and "
                                  "any firewall.",
                                  e.host, e.secs);
                 },
                 [&](const errors::AuthFailed& e) {
                   // The hint follows a full stop, so it has to read as a sentence of its own.
                   fmt::format_to(out, "{} refused the sign-in for \"{}\". {}", e.host, e.user, e.hint);
                 },
                 [&](const errors::HostKeyUnknown& e) {
                   fmt::format_to(out,
                                  "The host key of {} has not been confirmed yet. Open a terminal to this "
                                  "host and check its fingerprint.",
                                  e.host);
                 },
                 [&](const errors::HostKeyChanged& e) {
                   fmt::format_to(out,
                                  "The host key of {} has CHANGED. Someone may be intercepting the "
                                  "connection, or the server was reinstalled. Open a terminal to this "
                                  "host to compare the fingerprints.",
                                  e.host);
                 },
                 [&](const errors::HostKeyRejected& e) {
                   fmt::format_to(out, "The host key of {} was not accepted, so the connection was closed.", e.host);
                 },
                 [&](const errors::Cancelled&) { sink += "Cancelled."; },
                 [&](const errors::Disconnected& e) {
                   fmt::format_to(out, "The connection to {} was lost: {}", e.host, e.reason);
                 },
                 [&](const errors::Agent& e) { fmt::format_to(out, "SSH agent: {}", e.text); },
                 [&](const errors::Ssh& e) { fmt::format_to(out, "SSH error: {}", e.text); },
                 [&](const errors::Sftp& e) { sink += e.text; },
                 [&](const errors::Remote& e) { sink += e.text; },
             },
             error.variant());
}

std::string error_message(const CoreError& error) {
  // The overload with a sink does the work, so the two can't drift apart in wording.
  std::string s;
  error_message(error, s);
  return s;
}

std::string debug_string(const CoreError& error) {
  // std::visit needs the same return type from every lambda. fmt::format gives std::string, so the
  // alternatives without fields build a std::string too; a bare literal there would not compile.
  return std::visit(
      Overloaded{
          [](const errors::NotFound& e) {
            // Doubled braces are fmt's escape for a single one. Every text field goes through
            // quoted, so that a quote inside a value can't be taken for its end.
            return fmt::format("NotFound {{ kind: {}, query: {} }}", quoted(e.kind), quoted(e.query));
          },
          [](const errors::Invalid& e) { return fmt::format("Invalid({})", quoted(e.text)); },
          [](const errors::Sqlite& e) {
            return fmt::format("Sqlite({{ code: {}, message: {} }})", e.code, quoted(e.message));
          },
          [](const errors::Migration& e) { return fmt::format("Migration({})", quoted(e.message)); },
          [](const errors::Io& e) {
            // Only the number of the std::error_code is printed, not its category, so equal
            // numbers from two categories differ here only by their message.
            return fmt::format("Io({{ code: {}, message: {} }})", e.code.value(), quoted(e.message));
          },
          [](const errors::Locked&) { return std::string("Locked"); },
          [](const errors::WrongPassword&) { return std::string("WrongPassword"); },
          [](const errors::Corrupt& e) { return fmt::format("Corrupt({})", quoted(e.what)); },
          [](const errors::NeedsPassphrase&) { return std::string("NeedsPassphrase"); },
          [](const errors::WrongPassphrase&) { return std::string("WrongPassphrase"); },
          [](const errors::Unreachable& e) {
            return fmt::format("Unreachable {{ host: {}, reason: {} }}", quoted(e.host), quoted(e.reason));
          },
          [](const errors::Timeout& e) {
            return fmt::format("Timeout {{ host: {}, secs: {} }}", quoted(e.host), e.secs);
          },
          [](const errors::AuthFailed& e) {
            return fmt::format("AuthFailed {{ host: {}, user: {}, hint: {} }}", quoted(e.host), quoted(e.user),
                               quoted(e.hint));
          },
          [](const errors::HostKeyUnknown& e) { return fmt::format("HostKeyUnknown {{ host: {} }}", quoted(e.host)); },
          [](const errors::HostKeyChanged& e) { return fmt::format("HostKeyChanged {{ host: {} }}", quoted(e.host)); },
          [](const errors::HostKeyRejected& e) {
            return fmt::format("HostKeyRejected {{ host: {} }}", quoted(e.host));
          },
          [](const errors::Cancelled&) { return std::string("Cancelled"); },
          [](const errors::Disconnected& e) {
            return fmt::format("Disconnected {{ host: {}, reason: {} }}", quoted(e.host), quoted(e.reason));
          },
          [](const errors::Agent& e) { return fmt::format("Agent({})", quoted(e.text)); },
          [](const errors::Ssh& e) { return fmt::format("Ssh({})", quoted(e.text)); },
          [](const errors::Sftp& e) { return fmt::format("Sftp({})", quoted(e.text)); },
          [](const errors::Remote& e) { return fmt::format("Remote({})", quoted(e.text)); },
      },
      error.variant());
}

// The label takes the place of the host: label "web" and reason "reset" read as "The connection to
// web was lost: reset".
CoreError disconnected_error(std::string_view label, std::string reason) {
  return errors::Disconnected{std::string(label), std::move(reason)};
}

// Wraps the inner form, so a CoreError that holds Locked prints as `Ours(Locked)`.
std::string debug_string(const HandlerError& error) {
  if (const auto* ours = error.ours()) return fmt::format("Ours({})", debug_string(*ours));
  // The variant has two alternatives, so once ours() has given null this pointer is set and can be
  // used without a check.
  const auto* ssh = error.ssh();
  return fmt::format("Ssh({{ code: {}, text: {}, errno: {} }})", ssh->code, quoted(ssh->text), ssh->sys_errno);
}

}  // namespace zevrol
