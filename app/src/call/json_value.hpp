#pragma once
// Reading JSON values into the program's types, with the reasons a failed
// conversion gives: "invalid type: string \"x\", expected u16", "missing field
// `name`", "unknown variant `ssh`, expected `host` or `quick`", and so on.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/secret.hpp"

namespace zevrol::app {

using Json = nlohmann::json;

// A converted value, or the reason it could not be converted.
template <class T>
class Parsed {
 public:
  Parsed(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  static Parsed fail(std::string reason) { return Parsed(Reason{std::move(reason)}); }

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  T&& take() { return std::get<0>(std::move(v_)); }
  const std::string& reason() const { return std::get<1>(v_).text; }

  template <class U>
  Parsed<U> pass_on() const {
    return Parsed<U>::fail(reason());
  }

 private:
  struct Reason {
    std::string text;
  };
  explicit Parsed(Reason reason) : v_(std::in_place_index<1>, std::move(reason)) {}
  std::variant<T, Reason> v_;
};

// No command's arguments come near this; a deeper text is refused unread.
inline constexpr std::size_t kMaxArgumentDepth = 256;
// Whether arrays and objects of the text nest deeper than `limit`, counted
// without parsing (strings and their escapes are skipped).
bool nested_deeper_than(std::string_view text, std::size_t limit);

// Parses the text; objects that named a member twice carry the first
// repeated name under kDuplicateMarker (a member of that name in the text
// itself is dropped). Nothing when the text is no JSON or nests deeper than
// kMaxArgumentDepth.
std::optional<Json> parse_json_arguments(std::string_view text);
inline constexpr std::string_view kDuplicateMarker = "\x01zevrol-duplicate";
// The first name the object gave twice, if it is an object that did.
std::optional<std::string> repeated_member(const Json& object);

// Overwrites every string of the tree with zeros (values that held secrets).
void wipe_json(Json& value);

// "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string unexpected_text(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `x`, expected `a`", "... `a` or `b`", "... one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names);

Parsed<std::string> to_text(const Json& value);
Parsed<SecretString> to_secret(const Json& value);
// null gives nothing.
Parsed<std::optional<std::string>> to_optional_text(const Json& value);
Parsed<std::optional<SecretString>> to_optional_secret(const Json& value);
Parsed<bool> to_bool(const Json& value);
Parsed<std::uint16_t> to_u16(const Json& value);
Parsed<std::uint32_t> to_u32(const Json& value);
Parsed<std::uint64_t> to_u64(const Json& value);
Parsed<std::vector<std::string>> to_texts(const Json& value);

// The members of one record object: looks members up by exact name, refuses
// a name given twice, and turns missing members into the missing-field reason.
class RecordReader {
 public:
  // `shape` names the record in type errors ("struct TerminalSize").
  RecordReader(const Json& value, std::string_view shape);

  bool ok() const { return !failure_; }
  const std::string& reason() const { return *failure_; }
  template <class T>
  Parsed<T> failed() const {
    return Parsed<T>::fail(*failure_);
  }

  // The member, or null when it is absent (no failure either way).
  const Json* find(std::string_view name) const;
  // A required member: converted, or the first failure recorded.
  template <class T, class F>
  T required(std::string_view name, F convert) {
    if (failure_) return T{};
    const Json* member = find(name);
    if (member == nullptr) {
      failure_ = missing_field(name);
      return T{};
    }
    return take(convert(*member));
  }
  // A member with a default when absent.
  template <class T, class F>
  T defaulted(std::string_view name, F convert, T fallback) {
    if (failure_) return fallback;
    const Json* member = find(name);
    if (member == nullptr) return fallback;
    return take(convert(*member));
  }
  template <class T>
  T take(Parsed<T> parsed) {
    if (failure_) return T{};
    if (!parsed.ok()) {
      failure_ = parsed.reason();
      return T{};
    }
    return parsed.take();
  }
  void fail(std::string reason) {
    if (!failure_) failure_ = std::move(reason);
  }

 private:
  const Json* object_ = nullptr;
  std::optional<std::string> failure_;
};

}  // namespace zevrol::app
