// The files an Include pattern takes from one folder.

#include <algorithm>
#include <system_error>

#include "import/ssh_config.hpp"

namespace zevrol {

namespace fs = std::filesystem;

// Lists the whole folder up front; one that can't be opened leaves no files, just like a pattern
// without a match.
IncludeListing::IncludeListing(const fs::path& folder, std::u32string lowered_pattern) {
  std::error_code ec;
  // A bare file name has an empty parent path, which can't be opened, so the current folder stands
  // in.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  while (auto entry = next_matching_entry(it, lowered_pattern)) {
    files_.push_back(folder / entry->filename());
  }
  // Directory order is unspecified, and the order of included files decides which option value
  // wins. Names compare by code unit, so "10-a" comes before "9-b".
  std::sort(files_.begin(), files_.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
}

std::optional<fs::path> IncludeListing::next_include_file() {
  if (next_ >= files_.size()) return std::nullopt;
  return files_[next_++];
}

std::optional<fs::path> next_matching_entry(fs::directory_iterator& it, std::u32string_view lowered_pattern) {
  const fs::directory_iterator end;
  const bool takes_hidden = !lowered_pattern.empty() && lowered_pattern.front() == U'.';
  std::error_code ec;
  while (it != end) {
    const fs::path path = it->path();
    // Moves on before the checks, so a skipped entry can't be visited again.
    it.increment(ec);
    if (ec) it = end;
    const std::string name = path.filename().string();
    if (!takes_hidden && name.starts_with('.')) continue;
    if (!wildcard_match(lowered_pattern, lowercase_chars(name))) continue;
    std::error_code st_ec;
    auto st = fs::status(path, st_ec);  // follows links
    // A link loop counts as a file, so that reading it fails and leaves a warning.
    if (st_ec == std::errc::too_many_symbolic_link_levels) return path;
    if (st_ec || !fs::exists(st) || fs::is_directory(st)) continue;
    return path;
  }
  return std::nullopt;
}

}  // namespace zevrol
