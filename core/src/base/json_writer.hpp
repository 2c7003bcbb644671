#pragma once
// The one JSON writer: compact objects (no white space anywhere) for the
// records the user interface receives and for the sealed environment text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevrol {

// The length of the valid UTF-8 sequence at the start of `text` (1 to 4), or
// 0 when the bytes there are no valid UTF-8.
std::size_t utf8_sequence_length(std::string_view text);

// Appends `text` as a JSON string. Only the quotation mark, the reverse
// solidus and the control characters U+0000..U+001F are escaped; bytes that
// are no valid UTF-8 (a key file's comment may hold such) become U+FFFD;
// everything else is copied as it is. `Sink` is any text buffer with
// push_back and append (std::string, SecretString).
template <class Sink>
void append_json_string(Sink& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(text.substr(i));
      if (n > 0) {
        i += n - 1;
        continue;
      }
      out.append(text.substr(run, i - run));
      out.append("\xEF\xBF\xBD");
      run = i + 1;
      continue;
    }
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(std::string_view(escape, sizeof escape));
      }
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

// `text` as a JSON string, written as append_json_string writes it.
inline std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// Writes one object field by field; the opening brace on construction, the
// closing one on close().
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

  // A comma unless this is the first field, then the key and a colon; the
  // caller writes the value to out().
  void key(std::string_view name);
  std::string& out() { return out_; }

  void string_field(std::string_view name, std::string_view value);
  // null when absent.
  void optional_string_field(std::string_view name, const std::optional<std::string>& value);
  void bool_field(std::string_view name, bool value);
  void int_field(std::string_view name, std::int64_t value);
  // null when absent.
  void optional_int_field(std::string_view name, std::optional<std::int64_t> value);
  void uint_field(std::string_view name, std::uint64_t value);
  void string_array_field(std::string_view name, const std::vector<std::string>& values);
  void close() { out_.push_back('}'); }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace zevrol
