// Words, comments, patterns and paths of configuration lines.

#include "import/config_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "import/ssh_config.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace config_text {

// Splits configuration text into words, expands include paths and matches host patterns. Text is
// decoded by whole code points through next_char, which needs `pos` to be inside the text and
// moves it on by at least one byte, so the loops built on it end. Words and comments come from one
// scan, so both agree on what is quoted. wildcard_match compares exactly, so pattern and name must
// both have gone through lowercase_chars.
char32_t next_char(std::string_view text, std::size_t& pos) {
  auto i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? kInvalidChar : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) { return c != kInvalidChar && u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Inserted text is not searched again. `from` must not be empty, or `at` would never move on.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace config_text

using config_text::is_white_space;
using config_text::next_char;

namespace fs = std::filesystem;

namespace {

// Walks the words of a value; calls `on_word` for each finished word and
// returns where a comment starts (the text's size when none does).
template <class OnWord>
std::size_t scan_words(std::string_view text, OnWord on_word) {
  std::string word;
  bool quoted = false;
  bool started = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = next_char(text, pos);
    // Quotes can open in mid-word and are dropped: `a"b c"d` is the one word "ab cd", and `""` is
    // an empty word. A quote left open runs to the end of the text.
    if (c == U'"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && is_white_space(c)) {
      if (started) on_word(std::move(word));
      word.clear();
      started = false;
    } else if (c == U'#' && !started && !quoted) {
      // A "#" opens a comment only where a word could begin: "a#b #c" gives the word "a#b" and
      // returns 4.
      return at;
    } else {
      word.append(text.substr(at, pos - at));
      started = true;
    }
  }
  if (started) on_word(std::move(word));
  return text.size();
}

}  // namespace

std::vector<std::string> split_config_words(std::string_view text) {
  std::vector<std::string> words;
  scan_words(text, [&](std::string word) { words.push_back(std::move(word)); });
  return words;
}

std::string_view strip_config_comment(std::string_view value) {
  const std::size_t end = scan_words(value, [](std::string) {});
  return trim_white_space(value.substr(0, end));
}

fs::path expand_include_path(const std::optional<fs::path>& home, std::string_view word,
                             const std::optional<fs::path>& base) {
  const std::string home_text = home ? home->string() : std::string();
  const std::string expanded = config_text::replace_all(word, "%d", home_text);
  if (expanded == "~") return fs::path(home_text);
  if (expanded.size() >= 2 && expanded[0] == '~' && (expanded[1] == '/' || expanded[1] == '\\')) {
    // The separator is cut off along with "~", since joining a path that starts with one would
    // replace the home folder.
    return fs::path(home_text) / expanded.substr(2);
  }
  fs::path result(expanded);
  if (base && !result.is_absolute()) return *base / result;
  return result;
}

std::u32string lowercase_chars(std::string_view text) {
  // Lowering comes first because it can change the text's length; decoding then gives one element
  // per character, so "?" matches a whole "é" and not one of its two bytes.
  const std::string lowered = lower_case(text);
  std::u32string out;
  out.reserve(lowered.size());
  std::size_t pos = 0;
  while (pos < lowered.size()) out.push_back(next_char(lowered, pos));
  return out;
}

// Iterative with one backtrack point: on a mismatch only the most recent
// "*" is widened, which keeps the work at pattern x text in the worst case.
bool wildcard_match(std::u32string_view pattern, std::u32string_view text) {
  constexpr auto none = std::u32string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = none;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != none) {
      // For "a*bc" and "abxbc", "b" matches at 1 but "c" fails on "x", so the star takes "b" and
      // matching resumes at 2; one more widening takes "x" and leaves "bc" to match.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace zevrol
