/*
 * Parses a call's JSON body once and then looks up arguments by key. A problem with the body as a
 * whole is only noted in refusal_ and turns into a failure at the first read, so a command that
 * reads no arguments is not stopped by it. The first failure is kept and ends all later lookups.
 */
#include "foundation/arg_reader.hpp"

#include <fmt/format.h>

namespace zevrol::app {

std::string argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

ArgReader::ArgReader(std::string command, std::variant<JsonBody, RawBody>& body) : command_(std::move(command)) {
  if (auto* json = std::get_if<JsonBody>(&body)) {
    // Depth is checked on the text, before the parser sees it.
    if (nested_deeper_than(json->text, kMaxArgumentDepth)) {
      refusal_ = fmt::format("command {} got arguments nested deeper than {} levels", command_, kMaxArgumentDepth);
    } else {
      body_ = parse_json_arguments(json->text);
      if (body_ && !body_->is_object()) {
        // Valid JSON of another type, such as an array, is wiped here, as the destructor no longer
        // sees it after the reset.
        wipe_json(*body_);
        body_.reset();
      }
      if (!body_) {
        refusal_ = fmt::format("command {} expected its arguments as a JSON object", command_);
      } else if (auto repeated = repeated_member(*body_)) {
        refusal_ = duplicate_field(*repeated);
      }
    }
    secure_zero(json->text.data(), json->text.capacity());
    json->text.clear();
  } else {
    raw_ = true;
  }
}

ArgReader::~ArgReader() {
  if (body_) wipe_json(*body_);
}

const Json* ArgReader::find(std::string_view key, bool required) {
  if (failure_) return nullptr;
  if (raw_) {
    fail(key,
         fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key));
    return nullptr;
  }
  if (refusal_) {
    fail(key, *refusal_);
    return nullptr;
  }
  // body_ holds an object here: the constructor sets raw_ or refusal_ in the other cases.
  auto it = body_->find(key);
  if (it != body_->end()) return &*it;
  if (required) fail(key, fmt::format("command {} missing required key {}", command_, key));
  return nullptr;
}

void ArgReader::fail(std::string_view key, std::string_view reason) {
  if (!failure_) failure_ = argument_error(key, command_, reason);
}

}  // namespace zevrol::app
