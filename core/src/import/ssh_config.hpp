#pragma once
// Reading an OpenSSH client configuration file (with the files it includes)
// into ordered blocks of host patterns and options, and answering which
// options apply to a host name. Nothing here writes anything.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
// At most this many bytes are read for one tree, all files together: a
// large file that includes itself would otherwise be read 256 times.
inline constexpr std::size_t kMaxConfigTreeBytes = 4 * 1024 * 1024;

inline constexpr std::size_t kNoBlock = std::numeric_limits<std::size_t>::max();

struct ConfigBlock {
  std::vector<std::string> patterns;
  // Keyword lower-cased, value the trimmed rest of the line, unsplit.
  std::vector<std::pair<std::string, std::string>> options;
  // The block that held the Include line this block came in through: this
  // block applies only where that one applies too (kNoBlock: top level).
  std::size_t guard = kNoBlock;
};

struct ConfigTree {
  std::vector<ConfigBlock> blocks;
  // Each distinct sentence once, in the order first met; one met more than
  // once ends with its count, as in "... (3 times)".
  std::vector<std::string> warnings;
  std::optional<std::filesystem::path> home;
  // Files opened and bytes read so far for this tree, and whether a cap was
  // reported (reading stops at the first cap met).
  std::size_t files_read = 0;
  std::size_t bytes_read = 0;
  bool read_cap_warned = false;
  // How often each warning was met, by its index in `warnings`, while reading.
  std::unordered_map<std::string, std::size_t> warning_index;
  std::vector<std::size_t> warning_counts;
};

// The options of one host name: keyword (lower-cased) to its first value.
using HostOptions = std::map<std::string, std::string, std::less<>>;

// Reads one file into `tree`; depth 0 is the top file. Fails only when this
// file itself can't be read; what the file says only adds warnings.
Status read_config_file(ConfigTree& tree, const std::filesystem::path& path, unsigned depth);
// The same for an included file: the blocks it opens apply only where the
// block at index `guard` (the one holding the Include line) applies.
Status read_config_file_in(ConfigTree& tree, const std::filesystem::path& path, unsigned depth, std::size_t guard);

// Adds a warning, or counts it once more when the same sentence was met before.
void add_config_warning(ConfigTree& tree, std::string sentence);

std::vector<std::string> split_config_words(std::string_view text);

// The value up to the "#" that starts a comment (a "#" at the start of a
// word, outside quotes, as `split_config_words` reads it), trimmed.
std::string_view strip_config_comment(std::string_view value);

std::filesystem::path expand_include_path(const std::optional<std::filesystem::path>& home, std::string_view word,
                                          const std::optional<std::filesystem::path>& base);

std::u32string lowercase_chars(std::string_view text);

// Whole-text match with "*" (any run) and "?" (one character).
bool wildcard_match(std::u32string_view pattern, std::u32string_view text);

// Every pattern without "*", "?" or "!", in block and pattern order; repeats
// stay. A name written in a block that came in through an Include is left
// out when the block of that Include does not apply to it.
std::vector<std::string> plain_host_names(const ConfigTree& tree);
class HostResolver;
// The same through a resolver of the tree; guarded names stop once the
// resolver is over its budget.
std::vector<std::string> plain_host_names(const ConfigTree& tree, HostResolver& resolver);

// Wildcard patterns tried against host names for one preview, at most: each
// name costs every distinct wildcard pattern of the tree, so a file of many
// names and many patterns would take minutes (30 million take about 0.5 s).
inline constexpr std::uint64_t kMaxWildcardMatches = 30'000'000;

HostOptions resolve_host_options(const ConfigTree& tree, std::string_view name);

struct ResolvedHost {
  HostOptions options;
  // A ProxyCommand line came before any ProxyJump line: ssh then uses the
  // command and ignores ProxyJump.
  bool proxy_command_first = false;
};

// Answers for many names over one tree: every pattern is lower-cased once,
// plain patterns are found by hash, so a name costs the blocks that can
// apply to it (its own and the wildcard ones), not every block of the tree.
// The tree must outlive the resolver and stay unchanged.
class HostResolver {
 public:
  explicit HostResolver(const ConfigTree& tree);
  ResolvedHost resolve(std::string_view name);
  // Whether the block at `index` applies to the name, its guards included.
  bool block_applies(std::size_t index, std::string_view name);
  // More than kMaxWildcardMatches wildcard patterns were tried so far.
  bool over_budget() const { return wildcard_matches_done_ > kMaxWildcardMatches; }

 private:
  struct Block {
    std::vector<std::size_t> positive_wild;  // wildcard ids
    std::vector<std::size_t> negative_wild;
    bool has_positive = false;
  };
  // Marks which blocks apply to `lowered`; `applied_[i] == generation_` after.
  void evaluate(const std::u32string& lowered);
  bool wildcard_matches(std::size_t id, const std::u32string& lowered);

  const ConfigTree& tree_;
  std::vector<Block> blocks_;
  std::vector<std::u32string> wildcards_;
  std::unordered_map<std::u32string, std::vector<std::size_t>> plain_positive_;
  std::unordered_map<std::u32string, std::vector<std::size_t>> plain_negative_;
  std::vector<std::size_t> wild_blocks_;  // blocks with a positive wildcard pattern, in order
  // Per-name marks, valid where equal to generation_: no clearing per name.
  std::vector<std::uint32_t> applied_, plain_hit_, rejected_;
  std::vector<std::size_t> applied_list_;
  std::vector<std::uint32_t> memo_stamp_;
  std::vector<bool> memo_value_;
  std::uint32_t generation_ = 0;
  std::uint64_t wildcard_matches_done_ = 0;
  std::u32string evaluated_;
  bool has_evaluated_ = false;
};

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
// Names starting with "." are taken only when the pattern starts with "."
// (editor swap and backup files would otherwise sort first and win); a
// symbolic-link loop is taken, so that reading it reports the loop.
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
