/*
 * Writes a host's environment variables as JSON and reads such text back with a small
 * recursive-descent parser. The reader walks one string_view with a position that only moves
 * forward; a helper returns false at the first mismatch, and that refuses the whole text. Token
 * helpers don't skip white space, so their callers do it between tokens. The reader doesn't own
 * the text, which must outlive it.
 */
#include "store/host_env_text.hpp"

#include <cstdint>

#include "base/json_writer.hpp"
#include "text/unicode.hpp"

namespace zevrol {

// One variable A with value 1 gives [{"name":"A","value":"1"}]; an empty list gives [].
SecretString host_env_text(const std::vector<EnvVar>& vars) {
  SecretString out;
  out.push_back('[');
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append("{\"name\":");
    append_json_string(out, vars[i].name);
    out.append(",\"value\":");
    append_json_string(out, vars[i].value.view());
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

namespace {

// A strict RFC 8259 reader for just this text. A general JSON library would
// leave copies of the values in buffers that are never zeroed.
class EnvReader {
 public:
  explicit EnvReader(std::string_view text) : s_(text) {}

  // All or nothing: one bad entry, a trailing comma or text after the closing bracket gives
  // nullopt. An empty array is valid and gives an empty list, which callers can tell from a
  // failure.
  std::optional<std::vector<EnvVar>> read() {
    std::vector<EnvVar> vars;
    skip_ws();
    if (!eat('[')) return std::nullopt;
    skip_ws();
    if (!eat(']')) {
      for (;;) {
        EnvVar var;
        if (!entry(var)) return std::nullopt;
        vars.push_back(std::move(var));
        skip_ws();
        if (eat(']')) break;
        if (!eat(',')) return std::nullopt;
        skip_ws();
      }
    }
    skip_ws();
    if (pos_ != s_.size()) return std::nullopt;
    return vars;
  }

 private:
  static constexpr int kMaxDepth = 64;

  bool at_end() const { return pos_ >= s_.size(); }
  // The '\0' given at the end of the text matches no token, so skip_value and number fail there
  // without a bounds check of their own.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }
  bool eat(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }
  void skip_ws() {
    while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // One variable: {"name": "...", "value": "...", ...} or ["name", "value"].
  bool entry(EnvVar& var) {
    bool have_name = false;
    bool have_value = false;
    // string() fills only a SecretString, so the name is decoded here and copied into var.name
    // once the entry is complete.
    SecretString name;
    if (eat('[')) {
      skip_ws();
      if (!string(name)) return false;
      skip_ws();
      if (!eat(',')) return false;
      skip_ws();
      if (!string(var.value)) return false;
      skip_ws();
      if (!eat(']')) return false;
      var.name = std::string(name.view());
      return true;
    }
    if (!eat('{')) return false;
    skip_ws();
    if (!eat('}')) {
      for (;;) {
        SecretString key;
        if (!string(key)) return false;
        skip_ws();
        if (!eat(':')) return false;
        skip_ws();
        if (key.view() == "name") {
          // A repeated key is refused. string() appends to its output, so reading a second name
          // "b" after "a" would otherwise give "ab".
          if (have_name || !string(name)) return false;
          have_name = true;
        } else if (key.view() == "value") {
          if (have_value || !string(var.value)) return false;
          have_value = true;
        } else if (!skip_value(0)) {
          return false;
        }
        skip_ws();
        if (eat('}')) break;
        if (!eat(',')) return false;
        skip_ws();
      }
    }
    // Extra keys are fine, but both of these must have been seen; an empty object fails here.
    if (!have_name || !have_value) return false;
    var.name = std::string(name.view());
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(std::uint32_t& out) {
    // Makes sure of four characters, so the loop needs no end check. pos_ never passes the size,
    // so the subtraction can't wrap.
    if (s_.size() - pos_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(s_[pos_++]);
      if (d < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }
  // A string of valid UTF-8 only: the writer would turn other bytes into
  // U+FFFD, and a read-write-read would change names and values.
  bool string(SecretString& out) {
    if (!eat('"')) return false;
    while (!at_end()) {
      const char c = s_[pos_++];
      // Checked on the decoded bytes once the string closes, because one character's bytes arrive
      // in separate turns of the loop.
      if (c == '"') return is_valid_utf8(out.view());
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_end()) return false;
      switch (s_[pos_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          // A low surrogate is valid only as the second half of a pair, which the next branch
          // reads; alone it stands for no character.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool number() {
    eat('-');
    // After a zero no more digits are read, so 01 leaves the 1 behind and the caller fails when it
    // looks for a comma or a closing bracket.
    if (eat('0')) {
      // a leading zero stands alone
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool literal(std::string_view word) {
    // Near the end substr gives a shorter piece, which simply compares unequal.
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Any JSON value of a key this text does not use.
  bool skip_value(int depth) {
    // Bounds the recursion, so deeply nested text can't exhaust the stack. An entry's own value is
    // at depth 0; one at depth 64 is still read, one at 65 refuses the text.
    if (depth > kMaxDepth) return false;
    switch (peek()) {
      case '"': {
        // Decoded although it is dropped, so a bad escape or invalid UTF-8 in an unused key's
        // value still refuses the text.
        SecretString ignored;
        return string(ignored);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '[': {
        ++pos_;
        skip_ws();
        if (eat(']')) return true;
        for (;;) {
          if (!skip_value(depth + 1)) return false;
          skip_ws();
          if (eat(']')) return true;
          if (!eat(',')) return false;
          skip_ws();
        }
      }
      case '{': {
        ++pos_;
        skip_ws();
        if (eat('}')) return true;
        for (;;) {
          SecretString key;
          if (!string(key)) return false;
          skip_ws();
          if (!eat(':')) return false;
          skip_ws();
          if (!skip_value(depth + 1)) return false;
          skip_ws();
          if (eat('}')) return true;
          if (!eat(',')) return false;
          skip_ws();
        }
      }
      default: return number();
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<EnvVar>> parse_host_env_text(std::string_view text) { return EnvReader(text).read(); }

}  // namespace zevrol
