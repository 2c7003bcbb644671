/*
 * Turns a client configuration file and its includes into one ordered list of blocks, then works
 * out which options apply to a name. read_config_file adds each option to the last block and hands
 * an Include to handle_include, which reads the files it finds through read_config_file again.
 * Blocks, warnings and the file count sit in one ConfigTree shared by all nesting levels. The tree
 * must be filled before plain_host_names and resolve_host_options look at it. Block order matters,
 * since the first value found for an option is kept.
 */
#include "import/ssh_config.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/secret.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace fs = std::filesystem;

namespace {

// The Unicode replacement character. A genuine one in the text looks the same as a malformed byte,
// and neither counts as white space.
constexpr char32_t kInvalidChar = 0xFFFD;

// Decodes the code point at `pos` and moves past it; a malformed byte
// counts as one character of its own.
char32_t next_char(std::string_view text, std::size_t& pos) {
  // pos must be below the text's size, because U8_NEXT reads a byte before it looks at the length.
  auto i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? kInvalidChar : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) { return c != kInvalidChar && u_isUWhiteSpace(static_cast<UChar32>(c)); }

// from must not be empty, or the search would hit the same place forever. Replaced text is not
// searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    auto hit = text.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string cant_read(const fs::path& path, std::string_view why) {
  return fmt::format("Can't read {}: {}. Pick another file.", path.string(), why);
}

// Square brackets are no wildcards here, so "conf[1]" is looked up as written.
bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The flag lives in the tree, so one warning stands for all the includes skipped at any level.
void note_read_cap(ConfigTree& tree, std::string_view word) {
  if (tree.read_cap_warned) return;
  tree.read_cap_warned = true;
  tree.warnings.push_back(
      fmt::format("\"Include {}\" and the includes after it were skipped: at most {} files are read.",
                  word, kMaxConfigFilesRead));
}

// depth belongs to the file that holds the Include line; its includes are read at depth + 1. This
// bound also ends the recursion when a file includes itself.
void handle_include(ConfigTree& tree, std::string_view value, const fs::path& base, unsigned depth) {
  for (const auto& word : split_config_words(value)) {
    if (depth >= kMaxIncludeDepth) {
      tree.warnings.push_back(fmt::format("\"Include {}\" was skipped: too many nested files.", word));
      continue;
    }
    // Tested before the path is expanded, so no folder is listed once the cap is reached.
    if (tree.files_read >= kMaxConfigFilesRead) {
      note_read_cap(tree, word);
      continue;
    }
    const fs::path expanded = expand_include_path(tree.home, word, base);
    std::vector<fs::path> files;
    const std::string name = expanded.filename().string();
    // Only the last part of the path is matched as a pattern; the folder part is used as written.
    if (has_wildcard(name)) {
      IncludeListing listing(expanded.parent_path(), lowercase_chars(name));
      while (auto file = listing.next_include_file()) files.push_back(std::move(*file));
    } else {
      std::error_code ec;
      auto st = fs::status(expanded, ec);
      if (!ec && fs::exists(st) && !fs::is_directory(st)) files.push_back(expanded);
    }
    // A "*" may well match nothing, so it stays silent. A plain name or one with only "?" gets the
    // warning.
    if (files.empty() && word.find('*') == std::string::npos) {
      tree.warnings.push_back(fmt::format("The included file {} does not exist.", expanded.string()));
    }
    for (const auto& file : files) {
      // Tested again for each file, since one pattern can yield many and each may include more.
      if (tree.files_read >= kMaxConfigFilesRead) {
        note_read_cap(tree, word);
        break;
      }
      std::vector<std::string> patterns;
      // Copied before the read, which can add blocks and so move the vector's elements or change
      // which block is last.
      if (!tree.blocks.empty()) patterns = tree.blocks.back().patterns;
      // A failed include becomes a warning and the rest goes on; only the outermost file's failure
      // reaches the caller.
      if (auto status = read_config_file(tree, file, depth + 1); !status) {
        tree.warnings.push_back(error_message(status.error()));
      }
      if (patterns.empty()) patterns.emplace_back("*");
      // Reopens the block that held the Include. With "Host web", an Include of a file ending in
      // "Host db", then "Port 2222", the port would otherwise go to db instead of web.
      tree.blocks.push_back(ConfigBlock{std::move(patterns), {}});
    }
  }
}

// name must already be in lower case. A matching "!" pattern rules the block out wherever it
// stands: "* !db" applies to "web" but not to "db". A block with only "!" patterns applies to
// nothing.
bool block_applies(const ConfigBlock& block, std::u32string_view name) {
  bool matched = false;
  for (const auto& pattern : block.patterns) {
    auto lowered = lowercase_chars(pattern);
    if (!lowered.empty() && lowered.front() == U'!') {
      if (wildcard_match(std::u32string_view(lowered).substr(1), name)) return false;
    } else if (!matched && wildcard_match(lowered, name)) {
      matched = true;
    }
  }
  return matched;
}

}  // namespace

Status read_config_file(ConfigTree& tree, const fs::path& path, unsigned depth) {
  // Counted before the read, so files that fail use up the cap too.
  ++tree.files_read;
  std::string text;
  if (auto why = read_regular_file(path, kMaxConfigFileBytes,
                                   fmt::format("it is larger than {} KiB", kMaxConfigFileBytes / 1024),
                                   text)) {
    return invalid(cant_read(path, *why));
  }
  if (!is_valid_utf8(text)) return invalid(cant_read(path, "it is not UTF-8 text"));

  const fs::path base = path.parent_path();
  // Options ahead of the first Host line apply to every host. An included file finds blocks
  // already there, so its leading options join the block that included it.
  if (tree.blocks.empty()) tree.blocks.push_back(ConfigBlock{{"*"}, {}});

  bool skipping = false;  // inside a Match block that can't be honoured
  std::string_view rest(text);
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    // A last line without a newline is taken whole, and the empty rest then ends the loop.
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (eol != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;

    std::size_t pos = 0;
    // The keyword ends at white space or "=", so "Port 22" and "Port=22" read alike. pos goes back
    // to the separator for the steps below.
    while (pos < line.size()) {
      const std::size_t at = pos;
      const char32_t c = next_char(line, pos);
      if (c == U'=' || is_white_space(c)) {
        pos = at;
        break;
      }
    }
    const std::string keyword = lower_case(line.substr(0, pos));
    // In "Port = 22" pos is 4 after the keyword, 5 after the space and 6 after the "=", and
    // trimming leaves "22". Only one "=" is taken, so a further one belongs to the value.
    while (pos < line.size()) {
      std::size_t at = pos;
      if (!is_white_space(next_char(line, pos))) {
        pos = at;
        break;
      }
    }
    if (pos < line.size() && line[pos] == '=') ++pos;
    const std::string_view value = trim_white_space(line.substr(pos));

    if (keyword == "match") {
      // "Match all" needs nothing known about the connection, so it acts like "Host *".
      if (lower_case(value) == "all") {
        tree.blocks.push_back(ConfigBlock{{"*"}, {}});
        skipping = false;
      } else {
        tree.warnings.push_back(fmt::format(
            "\"Match {}\" was skipped: what it applies to is only known when connecting.", value));
        // Options and Includes are dropped from here until the next Host or "Match all" line.
        skipping = true;
      }
    } else if (keyword == "host") {
      // A Host line without words gives a block with no patterns, which applies to no name.
      tree.blocks.push_back(ConfigBlock{split_config_words(value), {}});
      skipping = false;
    } else if (skipping) {
      continue;
    } else if (keyword == "include") {
      // Relative includes start from this file's own folder. The call leaves a fitting block last
      // for the options that follow.
      handle_include(tree, value, base, depth);
    } else {
      // The value is kept raw, quotes included; first_option_word splits it when asked.
      tree.blocks.back().options.emplace_back(keyword, std::string(value));
    }
  }
  return {};
}

// Quotes group but are not kept, even inside a word: a"b c"d gives the one word "ab cd". A quote
// left open runs to the end of the text.
std::vector<std::string> split_config_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool started = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = next_char(text, pos);
    if (c == U'"') {
      quoted = !quoted;
      // Marks a word even if nothing stands between the quotes, so an empty quoted word is not
      // lost.
      started = true;
    } else if (!quoted && is_white_space(c)) {
      if (started) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before reuse.
      word.clear();
      started = false;
    } else if (c == U'#' && !started && !quoted) {
      // A "#" starts a comment only where a word could begin; "web#1" stays whole.
      break;
    } else {
      word.append(text.substr(at, pos - at));
      started = true;
    }
  }
  if (started) words.push_back(std::move(word));
  return words;
}

fs::path expand_include_path(const std::optional<fs::path>& home, std::string_view word,
                             const std::optional<fs::path>& base) {
  const std::string home_text = home ? home->string() : std::string();
  const std::string expanded = replace_all(word, "%d", home_text);
  // "~" means the home folder only alone or before a slash; otherwise it is an ordinary character
  // of the name.
  if (expanded == "~") return fs::path(home_text);
  if (expanded.size() >= 2 && expanded[0] == '~' && (expanded[1] == '/' || expanded[1] == '\\')) {
    // The slash is cut off too, because joining an absolute path would throw the home folder away.
    return fs::path(home_text) / expanded.substr(2);
  }
  fs::path result(expanded);
  if (base && !result.is_absolute()) return *base / result;
  return result;
}

// Gives one element per character, so that "?" matches a whole "é" and not one of its two UTF-8
// bytes.
std::u32string lowercase_chars(std::string_view text) {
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
  // For "a*c" on "abcc", the star first takes nothing, then "b". The "c" matches too early, with
  // text left over, so the star widens to "bc" and the last "c" ends the match.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != none) {
      // Lets the last star take one more character and tries the rest of the pattern again from
      // there.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  // Trailing stars may match nothing, but any other pattern character left means the text was too
  // short: "ab?" fails on "ab".
  return p == pattern.size();
}

// Names come in block order, as written. A name can come up more than once, since the block around
// an Include is opened again after it.
std::vector<std::string> plain_host_names(const ConfigTree& tree) {
  std::vector<std::string> names;
  for (const auto& block : tree.blocks) {
    for (const auto& pattern : block.patterns) {
      if (pattern.find_first_of("*?!") == std::string::npos) names.push_back(pattern);
    }
  }
  return names;
}

HostOptions resolve_host_options(const ConfigTree& tree, std::string_view name) {
  const auto lowered = lowercase_chars(name);
  HostOptions options;
  for (const auto& block : tree.blocks) {
    if (!block_applies(block, lowered)) continue;
    // try_emplace keeps the value already there, so later blocks only fill gaps. With port 2222
    // under "Host web", then port 22 and a user under "Host *", web gets 2222 and that user.
    for (const auto& [keyword, value] : block.options) options.try_emplace(keyword, value);
  }
  return options;
}

// An option that is absent and one whose value holds no words both give nothing.
std::optional<std::string> first_option_word(const HostOptions& options, std::string_view keyword) {
  auto it = options.find(keyword);
  if (it == options.end()) return std::nullopt;
  auto words = split_config_words(it->second);
  if (words.empty()) return std::nullopt;
  return std::move(words.front());
}

IncludeListing::IncludeListing(const fs::path& folder, std::u32string lowered_pattern) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  while (auto entry = next_matching_entry(it, lowered_pattern)) {
    files_.push_back(folder / entry->filename());
  }
  // Sorted so that the same folder gives the same option values on each run.
  std::sort(files_.begin(), files_.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
}

std::optional<fs::path> IncludeListing::next_include_file() {
  if (next_ >= files_.size()) return std::nullopt;
  return files_[next_++];
}

// Resumes where the last call stopped, because the caller's iterator is moved on. Nothing comes
// back once the folder is used up.
std::optional<fs::path> next_matching_entry(fs::directory_iterator& it,
                                            std::u32string_view lowered_pattern) {
  const fs::directory_iterator end;
  std::error_code ec;
  while (it != end) {
    const fs::path path = it->path();
    it.increment(ec);
    // A failed step ends the listing, but the entry already copied is still checked.
    if (ec) it = end;
    if (!wildcard_match(lowered_pattern, lowercase_chars(path.filename().string()))) continue;
    std::error_code st_ec;
    auto st = fs::status(path, st_ec);  // follows links
    // A link whose target is gone counts as not existing and is passed over.
    if (st_ec || !fs::exists(st) || fs::is_directory(st)) continue;
    return path;
  }
  return std::nullopt;
}

namespace {

// Serves both overloads below; the text returned is the reason for a failure, and nothing means
// success.
template <class Sink>
std::optional<std::string> read_regular_file_into(const fs::path& path, std::size_t limit,
                                                  std::string_view too_large, Sink& out) {
  // Opened without blocking because a FIFO would otherwise hold the call until a writer came; the
  // type is checked only afterwards.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::string(std::strerror(errno));
  // Closes the descriptor on each return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
  // A file of exactly the limit passes. The test for a positive size comes first because the cast
  // would turn a negative one into a huge number.
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) return std::string(too_large);
  // Chosen at compile time by whether the sink has wipe(), so one body serves both string types.
  if constexpr (requires { out.wipe(); }) {
    out.wipe();
  } else {
    out.clear();
  }
  char buf[16384];
  struct Wiper {
    char* data;
    std::size_t size;
    ~Wiper() { secure_zero(data, size); }
  } wiper{buf, sizeof buf};
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal broke in before any data was read, so the read is tried again.
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    if (n == 0) break;
    out.append(std::string_view(buf, static_cast<std::size_t>(n)));
    if (out.size() > limit) return std::string(too_large);  // the file grew while being read
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t limit,
                                             std::string_view too_large, std::string& out) {
  return read_regular_file_into(path, limit, too_large, out);
}

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t limit,
                                             std::string_view too_large, SecretString& out) {
  return read_regular_file_into(path, limit, too_large, out);
}

std::optional<fs::path> user_home_folder() {
  // An empty HOME counts as unset, and the account database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pwd {};
  struct passwd* found = nullptr;
  for (;;) {
    int rc = ::getpwuid_r(::getuid(), &pwd, buf.data(), buf.size(), &found);
    // Grows the buffer only while it is below 1 MiB, so the loop is sure to end.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    break;
  }
  // found stays null when the user has no entry or the lookup failed.
  if (found && found->pw_dir && *found->pw_dir) return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace zevrol
