/*
 * Reads terminal output one byte at a time through a state machine and appends what is left as
 * text. byte() deals with the bytes that act the same in every state and passes the others to
 * in_state(), which follows the sequences and, in the ground state, leads to print() and
 * utf8_byte(). The state and the half-decoded character are members, so a chunk may end anywhere
 * and the next feed() goes on from there.
 */
#include "ssh/session_log/escape_stripper.hpp"

#include "text/unicode.hpp"

namespace zevrol {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_c0(std::uint8_t b) { return b < 0x20; }
bool in(std::uint8_t b, std::uint8_t low, std::uint8_t high) { return b >= low && b <= high; }

}  // namespace

// code_point_ and min_value_ can keep old values, because a lead byte sets both before they are
// read again. A half-read character is forgotten without a replacement character.
void EscapeStripper::reset() {
  state_ = State::Ground;
  pending_ = 0;
}

void EscapeStripper::feed(std::string_view bytes, std::string& out) {
  for (char c : bytes) byte(static_cast<std::uint8_t>(c), out);
}

// Only the line feed leaves a trace; every other control is dropped.
void EscapeStripper::execute(std::uint8_t b, std::string& out) {
  if (b == 0x0A) out.push_back('\n');
}

// Tests the decoded value, so a C1 control sent as two UTF-8 bytes is caught too: C2 9B decodes to
// U+009B and is dropped.
void EscapeStripper::print(char32_t c, std::string& out) {
  if (c >= 0x80 && c <= 0x9F) return;  // a C1 control
  append_utf8(out, c);
}

void EscapeStripper::utf8_byte(std::uint8_t b, std::string& out) {
  if (pending_ > 0) {
    if (in(b, 0x80, 0xBF)) {
      // Each continuation byte adds six bits. For E2 82 AC the lead leaves 0x2, then 0x82, then
      // 0x20AC, which is the euro sign.
      code_point_ = (code_point_ << 6) | (b & 0x3F);
      if (--pending_ == 0) {
        // Refuses overlong forms, values beyond Unicode and surrogates. E0 80 AF decodes to 0x2F,
        // below the 0x800 that a three-byte form must reach, so it gives one replacement character
        // and not a slash.
        const bool bad =
            code_point_ < min_value_ || code_point_ > 0x10FFFF || (code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
        print(bad ? kReplacement : code_point_, out);
      }
      return;
    }
    // The character broke off: it counts as one bad character, and this
    // byte starts afresh.
    pending_ = 0;
    print(kReplacement, out);
    // pending_ is already zero here, so this second pass treats the byte as a fresh lead and
    // cannot come back to this branch.
    byte(b, out);
    return;
  }
  // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so these
  // leads fall through to the replacement below.
  if (in(b, 0xC2, 0xDF)) {
    code_point_ = b & 0x1F;
    min_value_ = 0x80;
    pending_ = 1;
  } else if (in(b, 0xE0, 0xEF)) {
    code_point_ = b & 0x0F;
    min_value_ = 0x800;
    pending_ = 2;
  } else if (in(b, 0xF0, 0xF4)) {
    code_point_ = b & 0x07;
    min_value_ = 0x10000;
    pending_ = 3;
  } else {
    print(kReplacement, out);  // a stray continuation byte or an impossible lead
  }
}

void EscapeStripper::byte(std::uint8_t b, std::string& out) {
  // An ASCII byte cannot continue a character. Closing the broken one here, before an ESC can
  // change the state, means that pending_ is above zero only in the ground state.
  if (pending_ > 0 && b < 0x80) {
    pending_ = 0;
    print(kReplacement, out);
  }
  // Transitions from every state.
  if (b == 0x18 || b == 0x1A) {
    execute(b, out);
    state_ = State::Ground;
    return;
  }
  // ESC starts a new sequence even inside another one. This is also how a control string ends: ESC
  // leaves the string state, and the backslash after it goes from Escape to Ground.
  if (b == 0x1B) {
    state_ = State::Escape;
    return;
  }
  in_state(b, out);
}

// A byte without a transition in the current state is swallowed and the state stays. Controls
// inside an escape or CSI sequence are still executed, so a line feed in the middle of one reaches
// the text.
void EscapeStripper::in_state(std::uint8_t b, std::string& out) {
  switch (state_) {
    case State::Ground:
      if (is_c0(b)) return execute(b, out);
      if (b < 0x80) return print(b, out);
      return utf8_byte(b, out);

    case State::Escape:
      if (is_c0(b)) return execute(b, out);
      // The introducers such as '[' and 'P' also lie in 0x30 to 0x7E, so they must be tested
      // before that range, which ends the sequence.
      if (in(b, 0x20, 0x2F))
        state_ = State::EscapeIntermediate;
      else if (b == '[')
        state_ = State::CsiEntry;
      else if (b == ']')
        state_ = State::OscString;
      else if (b == 'P')
        state_ = State::DcsEntry;
      else if (b == 'X' || b == '^' || b == '_')
        state_ = State::SosPmApcString;
      else if (in(b, 0x30, 0x7E))
        state_ = State::Ground;
      return;

    case State::EscapeIntermediate:
      if (is_c0(b)) return execute(b, out);
      if (in(b, 0x30, 0x7E)) state_ = State::Ground;
      return;

    case State::CsiEntry:
    case State::CsiParam:
      if (is_c0(b)) return execute(b, out);
      // In ESC [ 3 1 m the digits lead to CsiParam and 'm' back to Ground. A marker such as '?' is
      // accepted only right after the bracket; later it sends the sequence to CsiIgnore, which
      // swallows it up to its final byte.
      if (in(b, 0x40, 0x7E))
        state_ = State::Ground;
      else if (in(b, 0x20, 0x2F))
        state_ = State::CsiIntermediate;
      else if (in(b, 0x3C, 0x3F))
        state_ = state_ == State::CsiEntry ? State::CsiParam : State::CsiIgnore;
      else if (in(b, 0x30, 0x3B))
        state_ = State::CsiParam;
      return;

    case State::CsiIntermediate:
      if (is_c0(b)) return execute(b, out);
      if (in(b, 0x40, 0x7E))
        state_ = State::Ground;
      else if (in(b, 0x30, 0x3F))
        state_ = State::CsiIgnore;
      return;

    case State::CsiIgnore:
      if (is_c0(b)) return execute(b, out);
      if (in(b, 0x40, 0x7E)) state_ = State::Ground;
      return;

    case State::DcsEntry:
    case State::DcsParam:
      // Unlike in a CSI sequence, the final byte here opens the string's body and does not end the
      // sequence. Controls are not executed, so line feeds inside are lost with the rest.
      if (in(b, 0x40, 0x7E))
        state_ = State::DcsPassthrough;
      else if (in(b, 0x20, 0x2F))
        state_ = State::DcsIntermediate;
      else if (in(b, 0x3C, 0x3F))
        state_ = state_ == State::DcsEntry ? State::DcsParam : State::DcsIgnore;
      else if (in(b, 0x30, 0x3B))
        state_ = State::DcsParam;
      return;

    case State::DcsIntermediate:
      if (in(b, 0x40, 0x7E))
        state_ = State::DcsPassthrough;
      else if (in(b, 0x30, 0x3F))
        state_ = State::DcsIgnore;
      return;

    case State::OscString:
      // Bytes from 0x80 up belong to the string, so a window title in UTF-8 is swallowed whole.
      if (b == 0x07) state_ = State::Ground;  // xterm ends an OSC with BEL too
      return;

    case State::DcsPassthrough:
    case State::DcsIgnore:
    case State::SosPmApcString: return;  // consumed until ESC (the string terminator starts with it)
  }
}

}  // namespace zevrol
