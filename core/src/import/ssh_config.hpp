#pragma once
// Reading an OpenSSH client configuration file (with the files it includes)
// into ordered blocks of host patterns and options, and answering which
// options apply to a host name. Nothing here writes anything.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"

namespace zevrol {

// Includes are followed this many levels below the top file.
inline constexpr unsigned kMaxIncludeDepth = 8;
// A configuration file larger than this is refused unread.
inline constexpr std::size_t kMaxConfigFileBytes = 1024 * 1024;
// At most this many files (the top file included) are read for one tree, so
// that an Include pattern matching its own folder can't fan out without end.
inline constexpr std::size_t kMaxConfigFilesRead = 256;

struct ConfigBlock {
  std::vector<std::string> patterns;
  // Keyword lower-cased, value the trimmed rest of the line, unsplit.
  std::vector<std::pair<std::string, std::string>> options;
};

struct ConfigTree {
  std::vector<ConfigBlock> blocks;
  std::vector<std::string> warnings;
  std::optional<std::filesystem::path> home;
  // Files opened so far for this tree, and whether the cap was reported.
  std::size_t files_read = 0;
  bool read_cap_warned = false;
};

// The options of one host name: keyword (lower-cased) to its first value.
using HostOptions = std::map<std::string, std::string, std::less<>>;

// Reads one file into `tree`; depth 0 is the top file. Fails only when this
// file itself can't be read; what the file says only adds warnings.
Status read_config_file(ConfigTree& tree, const std::filesystem::path& path, unsigned depth);

std::vector<std::string> split_config_words(std::string_view text);

std::filesystem::path expand_include_path(const std::optional<std::filesystem::path>& home,
                                          std::string_view word,
                                          const std::optional<std::filesystem::path>& base);

std::u32string lowercase_chars(std::string_view text);

// Whole-text match with "*" (any run) and "?" (one character).
bool wildcard_match(std::u32string_view pattern, std::u32string_view text);

// Every pattern without "*", "?" or "!", in block and pattern order; repeats stay.
std::vector<std::string> plain_host_names(const ConfigTree& tree);

HostOptions resolve_host_options(const ConfigTree& tree, std::string_view name);

std::optional<std::string> first_option_word(const HostOptions& options, std::string_view keyword);

// The entries of one folder that an Include pattern takes: files (links
// followed, not folders) whose names match, in byte order of their names.
class IncludeListing {
 public:
  IncludeListing(const std::filesystem::path& folder, std::u32string lowered_pattern);
  std::optional<std::filesystem::path> next_include_file();

 private:
  std::vector<std::filesystem::path> files_;
  std::size_t next_ = 0;
};

// Advances `it` to the next entry that is a file whose lower-cased name
// matches `lowered_pattern`, and returns its path (nothing at the end).
std::optional<std::filesystem::path> next_matching_entry(std::filesystem::directory_iterator& it,
                                                         std::u32string_view lowered_pattern);

// Reads a whole regular file of at most `limit` bytes into `out`. Opened
// without blocking and checked before reading, so that a FIFO or a device
// can't hang the reader or feed it without end. Nothing on success, else the
// reason words without a final full stop: the system's own, "it is not a
// regular file", or `too_large` for a file over the limit.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                             std::string_view too_large, std::string& out);
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                             std::string_view too_large, SecretString& out);

// The user's home folder: $HOME when set and not empty, else the password
// database's entry of the current user; nothing when neither gives one.
std::optional<std::filesystem::path> user_home_folder();

}  // namespace zevrol
