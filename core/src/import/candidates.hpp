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

// Reads the configuration tree and looks at each identity file; touches no
// store, so a slow file never holds the store's lock.
Result<ReadCandidates> read_candidates(const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& home);

// What makes a candidate the same host as a stored one: the address with
// ASCII letters in one case, the port and the exact user name.
std::string host_identity(std::string_view address, std::uint16_t port, std::string_view user);

// Sets `exists` on the candidates that match a stored host.
Status mark_stored_candidates(const StoreGuard& guard, std::vector<ReadCandidate>& candidates);

// Reads an identity file as UTF-8 text into `text`; nothing on success, else
// the reason words.
std::optional<std::string> read_key_file(const std::filesystem::path& path, SecretString& text);

// Decimal digits with an optional leading "+", at most `max`; nothing for
// anything else (a sign alone, "-", an empty word, other characters).
std::optional<std::uint64_t> parse_decimal(std::string_view word, std::uint64_t max);
std::optional<std::uint16_t> parse_port(std::string_view word);

}  // namespace import_detail
}  // namespace zevrol
