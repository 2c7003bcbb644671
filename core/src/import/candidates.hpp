#pragma once
// The candidates of a configuration file: one per plain host name, built
// from the options that apply to it. Shared by the preview and the import.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "error/result.hpp"
#include "import/import.hpp"

namespace zevrol {

class StoreGuard;

namespace import_detail {

// A candidate with the identity file's path as the file system has it: the
// text form may have lost characters that can't be shown.
struct ReadCandidate {
  ImportCandidate shown;
  std::optional<std::filesystem::path> identity_path;
};

struct ReadCandidates {
  std::vector<ReadCandidate> candidates;
  std::vector<std::string> warnings;
};

Result<ReadCandidates> read_candidates(const StoreGuard& guard, const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& home);

// Reads an identity file as UTF-8 text into `text`; nothing on success, else
// the reason words.
std::optional<std::string> read_key_file(const std::filesystem::path& path, SecretString& text);

// Decimal digits with an optional leading "+", at most `max`; nothing for
// anything else (a sign alone, "-", an empty word, other characters).
std::optional<std::uint64_t> parse_decimal(std::string_view word, std::uint64_t max);
std::optional<std::uint16_t> parse_port(std::string_view word);

}  // namespace import_detail
}  // namespace zevrol
