/*
 * Turns a CoreError into the code and message that commands answer with, logs storage errors as
 * they pass, and writes the pair as JSON.
 */
#include "error/command_error.hpp"

#include <utility>

#include "base/json_writer.hpp"
#include "foundation/log.hpp"

namespace zevrol::app {

CommandError to_command_error(CoreError error) {
  CommandError out{std::string(error_code(error)), error_message(error)};
  if (out.code == "storage") log_for(LogTarget::Error)->error("storage error: {}", out.message);
  return out;
}

std::string write_command_error(CommandError error) {
  std::string out;
  JsonObjectWriter object(out);
  // The code is written first, then the message: {"code":"invalid","message":"..."}.
  object.string_field("code", error.code);
  object.string_field("message", error.message);
  object.close();
  return out;
}

CommandError invalid_input(std::string message) { return {"invalid", std::move(message)}; }

}  // namespace zevrol::app
