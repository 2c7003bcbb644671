#pragma once
// Turns terminal output into plain text for the session log: escape
// sequences, control strings and control characters are consumed, printable
// characters and line feeds are kept. The parser's state carries over from
// one chunk to the next, so a sequence or a UTF-8 character split between
// chunks is handled as if it had come in one piece.

#include <cstdint>
#include <string>
#include <string_view>

namespace zevrol {

class EscapeStripper {
 public:
  // Appends the plain text of `bytes` to `out`.
  void feed(std::string_view bytes, std::string& out);
  // Forgets a half-read sequence or character (after a gap in the output).
  void reset();

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApcString,
  };

  void byte(std::uint8_t b, std::string& out);
  void utf8_byte(std::uint8_t b, std::string& out);
  void print(char32_t c, std::string& out);
  static void execute(std::uint8_t b, std::string& out);
  void in_state(std::uint8_t b, std::string& out);

  State state_ = State::Ground;
  // UTF-8 decoding in the ground state.
  char32_t code_point_ = 0;
  char32_t min_value_ = 0;
  int pending_ = 0;
};

}  // namespace zevrol
