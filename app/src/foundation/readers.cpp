/*
 * Turns parsed JSON into host records, variable lists, sign-in methods and key sources, stopping
 * at the first problem with a reason instead of a partial record. A host may arrive as an object
 * or as an array. Both forms end in one converter that goes by member position, so the name table
 * and that converter's switch must agree. The converter calls the readers for variables and
 * sign-in methods just as it calls the scalar ones.
 */
#include "foundation/readers.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace zevrol::app {

namespace {

// The order is a contract: an entry's index is both its case number in read_host_member and its
// place in the array form. "port" has index 3, so element 3 of an array is read as the port; a
// name inserted before it would shift both.
constexpr std::array<std::string_view, 16> kHostInputMembers{
    "groupId",    "label",          "address", "port",          "username", "authMethod", "password", "keyId",
    "jumpHostId", "startupCommand", "env",     "keepaliveSecs", "color",    "notes",      "tags",     "recordLog"};

// Converts one member by its position in the declaration order.
std::optional<std::string> read_host_member(HostInput& input, std::size_t index, const Json& value) {
  // The field is written only after a successful parse, so a failed member keeps its earlier
  // value. The result is the failure reason, or nothing on success.
  auto assign = [](auto& field, auto parsed) -> std::optional<std::string> {
    if (!parsed.ok()) return parsed.reason();
    field = parsed.take();
    return std::nullopt;
  };
  switch (index) {
    case 0: return assign(input.group_id, to_optional_text(value));
    case 1: return assign(input.label, to_text(value));
    case 2: return assign(input.address, to_text(value));
    case 3: return assign(input.port, to_u16(value));
    case 4: return assign(input.username, to_text(value));
    case 5: return assign(input.auth_method, read_auth_method(value));
    case 6: return assign(input.password, to_optional_secret(value));
    case 7: return assign(input.key_id, to_optional_text(value));
    case 8: return assign(input.jump_host_id, to_optional_text(value));
    case 9: return assign(input.startup_command, to_text(value));
    case 10: return assign(input.env, read_env_vars(value));
    case 11: return assign(input.keepalive_secs, to_u32(value));
    case 12: return assign(input.color, to_text(value));
    case 13: return assign(input.notes, to_text(value));
    case 14: return assign(input.tags, to_texts(value));
    case 15: return assign(input.record_log, to_bool(value));
    default: return std::nullopt;
  }
}

// These values stand for whatever the input leaves out, since both forms of read_host_input
// overwrite only the members that are present.
HostInput default_host_input() {
  HostInput input;
  input.port = 22;
  input.auth_method = AuthMethod::Password;
  input.keepalive_secs = 30;
  input.color = "none";
  return input;
}

Parsed<EnvVar> read_env_var(const Json& value) {
  if (value.is_array()) {
    // Unlike the host array, a pair has no defaults for a missing tail: one element fails just as
    // three do.
    if (value.size() != 2) {
      return Parsed<EnvVar>::fail(invalid_length(value.size(), "struct EnvVar with 2 elements"));
    }
    auto name = to_text(value[0]);
    if (!name.ok()) return name.pass_on<EnvVar>();
    auto secret = to_secret(value[1]);
    if (!secret.ok()) return secret.pass_on<EnvVar>();
    return EnvVar{name.take(), secret.take()};
  }
  RecordReader record(value, "struct EnvVar");
  EnvVar var;
  var.name = record.required<std::string>("name", to_text);
  var.value = record.required<SecretString>("value", to_secret);
  // A member that can't be read is noted in the reader rather than returned, so this one check
  // covers both and must come before var is used.
  if (!record.ok()) return record.failed<EnvVar>();
  return var;
}

}  // namespace

Parsed<HostInput> read_host_input(const Json& value) {
  HostInput input = default_host_input();
  if (value.is_array()) {
    // Only a surplus is an error. An array of 4 sets the group, label, address and port and leaves
    // the other 12 members at their defaults; 17 elements fail before a single one is converted.
    if (value.size() > kHostInputMembers.size()) {
      return Parsed<HostInput>::fail(invalid_length(value.size(), "struct HostInput with 16 elements"));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto why = read_host_member(input, i, value[i])) return Parsed<HostInput>::fail(*why);
    }
    return input;
  }
  RecordReader record(value, "struct HostInput");
  if (!record.ok()) return record.failed<HostInput>();
  // Walking the table rather than the input fixes the order of conversion: with several bad
  // members, the one that comes first in the table is reported.
  for (std::size_t i = 0; i < kHostInputMembers.size(); ++i) {
    const Json* member = record.find(kHostInputMembers[i]);
    if (member == nullptr) continue;
    if (auto why = read_host_member(input, i, *member)) return Parsed<HostInput>::fail(*why);
  }
  return input;
}

Parsed<std::optional<std::vector<EnvVar>>> read_env_vars(const Json& value) {
  using Out = std::optional<std::vector<EnvVar>>;
  // An empty optional and an empty list are different results: null gives the first, [] gives a
  // list without variables.
  if (value.is_null()) return Out();
  if (!value.is_array()) return Parsed<Out>::fail(invalid_type(value, "a sequence"));
  std::vector<EnvVar> vars;  // values wipe themselves when dropped on failure
  vars.reserve(value.size());
  for (const Json& item : value) {
    auto var = read_env_var(item);
    // One bad item fails the whole list, including the variables already read.
    if (!var.ok()) return var.pass_on<Out>();
    vars.push_back(var.take());
  }
  return Out(std::move(vars));
}

Parsed<AuthMethod> read_auth_method(const Json& value) {
  if (!value.is_string()) return Parsed<AuthMethod>::fail(invalid_type(value, "enum AuthMethod"));
  const auto& text = value.get_ref<const std::string&>();
  if (text == "password") return AuthMethod::Password;
  if (text == "key") return AuthMethod::Key;
  if (text == "agent") return AuthMethod::Agent;
  return Parsed<AuthMethod>::fail(unknown_variant(text, {"password", "key", "agent"}));
}

Parsed<KeySource> read_key_source(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // A bare string carries no value, so even a known name fails here. It only gets a different
    // reason than an unknown name such as "file".
    if (text == "path" || text == "text") {
      return Parsed<KeySource>::fail("invalid type: unit variant, expected newtype variant");
    }
    return Parsed<KeySource>::fail(unknown_variant(text, {"path", "text"}));
  }
  if (!value.is_object()) return Parsed<KeySource>::fail(invalid_type(value, "enum KeySource"));
  // Asked before the size check, so a repeated name gets the duplicate-field reason whatever size
  // the object reports.
  if (auto repeated = repeated_member(value)) return Parsed<KeySource>::fail(duplicate_field(*repeated));
  if (value.size() != 1) {
    return Parsed<KeySource>::fail(invalid_length(value.size(), "enum KeySource with one member"));
  }
  // Exactly one member exists from here on, so begin() can be read and its key alone picks the
  // kind. {"path": "/a"} sets kind and path and leaves text untouched.
  const auto member = value.begin();
  KeySource source;
  if (member.key() == "path") {
    auto path = to_text(member.value());
    if (!path.ok()) return path.pass_on<KeySource>();
    source.kind = KeySource::Kind::Path;
    source.path = path.take();
  } else if (member.key() == "text") {
    auto text = to_secret(member.value());
    if (!text.ok()) return text.pass_on<KeySource>();
    source.kind = KeySource::Kind::Text;
    source.text = text.take();
  } else {
    return Parsed<KeySource>::fail(unknown_variant(member.key(), {"path", "text"}));
  }
  return source;
}

}  // namespace zevrol::app
