// Reading one configuration file into the tree, and following its Include
// lines into the same tree.

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "import/config_text.hpp"
#include "import/ssh_config.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace fs = std::filesystem;
using config_text::is_white_space;
using config_text::next_char;

namespace {

// Turns configuration files into one flat list of blocks in `tree`, each with its patterns, its
// options and the index of the block that guards it. read_config_file_in goes through a file line
// by line and hands Include lines to handle_include, which calls it again for each file it takes.
// Order matters throughout, since a later lookup lets the first value of a keyword win. The files
// and bytes read are counted in the tree, so those limits hold across nested files. Trouble with
// an included file becomes a warning, while trouble with the top file is returned.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string cant_read(const fs::path& path, std::string_view why) {
  return fmt::format("Can't read {}: {}. Pick another file.", path.string(), why);
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The flag does two jobs: it keeps this warning to one per tree, and over_a_cap and handle_include
// read it to take no further include at any depth.
void note_read_cap(ConfigTree& tree, std::string_view word, std::string_view cap) {
  if (tree.read_cap_warned) return;
  tree.read_cap_warned = true;
  add_config_warning(
      tree, fmt::format("\"Include {}\" and the includes after it were skipped: at most {} are read.", word, cap));
}

std::string files_cap() { return fmt::format("{} files", kMaxConfigFilesRead); }
std::string bytes_cap() { return fmt::format("{} KiB of files", kMaxConfigTreeBytes / 1024); }

// What one Include word names: the matching files of a pattern, or the one
// file. A path that can't be examined for another reason than its absence
// (a symbolic-link loop, no access) is taken, so that reading it says why.
std::vector<fs::path> include_targets(const fs::path& expanded) {
  std::vector<fs::path> files;
  const std::string name = expanded.filename().string();
  if (has_wildcard(name)) {
    IncludeListing listing(expanded.parent_path(), lowercase_chars(name));
    while (auto file = listing.next_include_file()) files.push_back(std::move(*file));
    return files;
  }
  std::error_code ec;
  auto st = fs::status(expanded, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) files.push_back(expanded);
  } else if (fs::exists(st) && !fs::is_directory(st)) {
    files.push_back(expanded);
  }
  return files;
}

bool over_a_cap(ConfigTree& tree, const fs::path& file, std::string_view word) {
  if (tree.read_cap_warned) return true;
  if (tree.files_read >= kMaxConfigFilesRead) {
    note_read_cap(tree, word, files_cap());
    return true;
  }
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // The first test also keeps the subtraction from wrapping. A file that exactly fills what is
  // left is accepted, and one whose size can't be had is let through so that reading it gives the
  // reason.
  if (tree.bytes_read >= kMaxConfigTreeBytes || (!ec && size > kMaxConfigTreeBytes - tree.bytes_read)) {
    note_read_cap(tree, word, bytes_cap());
    return true;
  }
  return false;
}

void handle_include(ConfigTree& tree, std::string_view value, const fs::path& base, unsigned depth) {
  for (const auto& word : split_config_words(value)) {
    if (depth >= kMaxIncludeDepth) {
      add_config_warning(tree, fmt::format("\"Include {}\" was skipped: too many nested files.", word));
      continue;
    }
    if (tree.read_cap_warned) continue;
    const fs::path expanded = expand_include_path(tree.home, word, base);
    const std::vector<fs::path> files = include_targets(expanded);
    // A pattern with "*" may match nothing without a warning.
    if (files.empty() && word.find('*') == std::string::npos) {
      add_config_warning(tree, fmt::format("The included file {} does not exist.", expanded.string()));
    }
    for (const auto& file : files) {
      if (over_a_cap(tree, file, word)) break;
      // The block holding the Include line: what the file brings in applies
      // only where it applies, and the lines after the Include belong to it again.
      const std::size_t holder = tree.blocks.size() - 1;
      // The copy is made before reading, because the nested call appends to `tree.blocks`. If
      // block 1 is "Host a" and its included file has "Host b", b becomes block 2 with guard 1 and
      // this copy becomes block 3, so options after the Include rank behind those it brought in.
      ConfigBlock after{tree.blocks[holder].patterns, {}, tree.blocks[holder].guard};
      if (auto status = read_config_file_in(tree, file, depth + 1, holder); !status) {
        add_config_warning(tree, error_message(status.error()));
      }
      tree.blocks.push_back(std::move(after));
    }
  }
}

// The keyword of a trimmed line and the value after it.
std::pair<std::string, std::string_view> split_line(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t at = pos;
    const char32_t c = next_char(line, pos);
    if (c == U'=' || is_white_space(c)) {
      pos = at;
      break;
    }
  }
  std::string keyword = lower_case(line.substr(0, pos));
  while (pos < line.size()) {
    std::size_t at = pos;
    if (!is_white_space(next_char(line, pos))) {
      pos = at;
      break;
    }
  }
  // At most one "=" is consumed: "Port = 22" gives "port" and "22", while "Port==22" leaves "=22".
  if (pos < line.size() && line[pos] == '=') ++pos;
  return {std::move(keyword), trim_white_space(line.substr(pos))};
}

// Counts of repeated warnings go into their sentences once the top file is read.
void finish_warnings(ConfigTree& tree) {
  for (std::size_t i = 0; i < tree.warnings.size(); ++i) {
    if (tree.warning_counts[i] > 1) tree.warnings[i] += fmt::format(" ({} times)", tree.warning_counts[i]);
  }
  // The index holds sentences without their counts, so no warning may be added after this: it
  // would not line up with the emptied counts.
  tree.warning_index.clear();
  tree.warning_counts.clear();
}

}  // namespace

// A repeated sentence only raises its count; `warnings` and `warning_counts` grow together, so one
// index serves both.
void add_config_warning(ConfigTree& tree, std::string sentence) {
  auto [it, added] = tree.warning_index.try_emplace(sentence, tree.warnings.size());
  if (added) {
    tree.warnings.push_back(std::move(sentence));
    tree.warning_counts.push_back(1);
  } else {
    ++tree.warning_counts[it->second];
  }
}

Status read_config_file_in(ConfigTree& tree, const fs::path& path, unsigned depth, std::size_t guard) {
  // Counted before the read, so a file that fails still uses up one of the allowed files.
  ++tree.files_read;
  // The inner min keeps the subtraction from wrapping below zero. With less left than one file may
  // hold, the tree's limit is the tighter one and `too_large` names that instead.
  const std::size_t budget = kMaxConfigTreeBytes - std::min(tree.bytes_read, kMaxConfigTreeBytes);
  std::string text;
  const std::string too_large =
      budget < kMaxConfigFileBytes ? fmt::format("the files read before it already hold {} KiB", tree.bytes_read / 1024)
                                   : fmt::format("it is larger than {} KiB", kMaxConfigFileBytes / 1024);
  if (auto why = read_regular_file(path, std::min(budget, kMaxConfigFileBytes), too_large, text)) {
    return invalid(cant_read(path, *why));
  }
  tree.bytes_read += text.size();
  if (!is_valid_utf8(text)) return invalid(cant_read(path, "it is not UTF-8 text"));
  // Editors on some systems start a UTF-8 file with a byte-order mark; left
  // in, it would hide the first keyword.
  std::string_view rest(text);
  if (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());

  const fs::path base = path.parent_path();
  // Options before any Host line apply to every host. An included file finds the list filled, so
  // its leading options join the block that holds the Include.
  if (tree.blocks.empty()) tree.blocks.push_back(ConfigBlock{{"*"}, {}, kNoBlock});

  bool skipping = false;  // inside a Match block that can't be honoured
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (eol != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    const auto [keyword, value] = split_line(line);

    if (keyword == "match") {
      const std::string_view condition = strip_config_comment(value);
      if (lower_case(condition) == "all") {
        tree.blocks.push_back(ConfigBlock{{"*"}, {}, guard});
        skipping = false;
      } else {
        add_config_warning(tree, fmt::format("\"Match {}\" was skipped: what it applies to is only known when "
                                             "connecting.",
                                             condition));
        skipping = true;
      }
    } else if (keyword == "host") {
      tree.blocks.push_back(ConfigBlock{split_config_words(value), {}, guard});
      skipping = false;
    } else if (skipping) {
      // Include lines end up here too, so a skipped Match block brings in no files.
      continue;
    } else if (keyword == "include") {
      handle_include(tree, value, base, depth);
    } else {
      // The value is copied because `text` ends with this call. Quotes and comments stay in it
      // until its words are split.
      tree.blocks.back().options.emplace_back(keyword, std::string(value));
    }
  }
  return {};
}

Status read_config_file(ConfigTree& tree, const fs::path& path, unsigned depth) {
  Status status = read_config_file_in(tree, path, depth, kNoBlock);
  if (depth == 0) finish_warnings(tree);
  return status;
}

}  // namespace zevrol
