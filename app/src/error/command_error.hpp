#pragma once
// The error every command answers with once its arguments were read: a
// stable code and a sentence for the user, written as {"code","message"}.

#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace zevrol::app {

struct CommandError {
  std::string code;
  std::string message;
  bool operator==(const CommandError&) const = default;
};

// The code of the error's kind (the three storage kinds share "storage") and
// its sentence. Storage errors are logged on the way.
CommandError to_command_error(CoreError error);
// {"code":...,"message":...}, compact.
std::string write_command_error(CommandError error);

// Code "invalid" with the given sentence, for malformed input that the
// argument readers do not catch.
CommandError invalid_input(std::string message);

}  // namespace zevrol::app
