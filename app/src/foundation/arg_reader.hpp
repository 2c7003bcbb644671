#pragma once
// Reads a call's arguments by name, in the order the command asks for them.
// The first argument that can't be read becomes the call's answer:
//   "invalid args `{key}` for command `{command}`: {reason}"
// as a JSON string; later reads then give empty values and are not looked
// at. The parsed body is wiped when the reader goes, since it may hold
// passwords, passphrases and key text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/secret.hpp"
#include "call/command_call.hpp"
#include "call/json_value.hpp"

namespace zevrol::app {

class ArgReader {
 public:
  // Takes the JSON body over (its text is wiped once parsed).
  ArgReader(std::string command, std::variant<JsonBody, RawBody>& body);
  ~ArgReader();
  ArgReader(const ArgReader&) = delete;
  ArgReader& operator=(const ArgReader&) = delete;

  bool ok() const { return !failure_; }
  // The argument error of the first failed read.
  const std::optional<std::string>& failure() const { return failure_; }

  std::string text(std::string_view key) { return required<std::string>(key, to_text); }
  SecretString secret(std::string_view key) { return required<SecretString>(key, to_secret); }
  // Absent or null: nothing.
  std::optional<std::string> optional_text(std::string_view key) {
    return optional<std::optional<std::string>>(key, to_optional_text);
  }
  std::optional<SecretString> optional_secret(std::string_view key) {
    return optional<std::optional<SecretString>>(key, to_optional_secret);
  }
  bool boolean(std::string_view key) { return required<bool>(key, to_bool); }
  std::uint16_t u16(std::string_view key) { return required<std::uint16_t>(key, to_u16); }
  std::uint64_t u64(std::string_view key) { return required<std::uint64_t>(key, to_u64); }
  std::vector<std::string> texts(std::string_view key) { return required<std::vector<std::string>>(key, to_texts); }

  // A required argument read by one of the record readers.
  template <class T, class F>
  T required(std::string_view key, F convert) {
    const Json* member = find(key, /*required=*/true);
    if (member == nullptr) return T{};
    return take(key, convert(*member));
  }
  // An argument that may be left out (absent reads as null).
  template <class T, class F>
  T optional(std::string_view key, F convert) {
    const Json* member = find(key, /*required=*/false);
    if (member == nullptr) return ok() ? take(key, convert(Json(nullptr))) : T{};
    return take(key, convert(*member));
  }

 private:
  // The member, or null when absent or when reading failed (then recorded).
  const Json* find(std::string_view key, bool required);
  template <class T>
  T take(std::string_view key, Parsed<T> parsed) {
    if (!parsed.ok()) {
      fail(key, parsed.reason());
      return T{};
    }
    return parsed.take();
  }
  void fail(std::string_view key, std::string_view reason);

  std::string command_;
  bool raw_ = false;
  std::optional<Json> body_;  // absent: not a JSON object
  // Why the body as a whole can't be read: the first read fails with it.
  std::optional<std::string> refusal_;
  std::optional<std::string> failure_;
};

// "invalid args `{key}` for command `{command}`: {reason}".
std::string argument_error(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace zevrol::app
