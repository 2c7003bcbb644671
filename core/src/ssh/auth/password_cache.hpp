#pragma once
// Passwords the user typed and the server accepted, in memory only, so that a
// reconnect does not ask again. One per terminal, one per host slot of the
// live-connection registry.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/secret.hpp"

namespace zevrol {

struct Hop;

// "{user}@{address}:{port}": the user name unchanged, the address in full
// Unicode lower case, the port in decimal.
std::string hop_password_key(const Hop& hop);

class PasswordCache {
 public:
  PasswordCache();
  PasswordCache(const PasswordCache&) = delete;
  PasswordCache& operator=(const PasswordCache&) = delete;

  std::optional<SecretString> get(std::string_view key) const;
  // A password already there is replaced and wiped.
  void put(std::string key, SecretString password);
  // The removed password is wiped.
  void remove(std::string_view key);

 private:
  // Keyed with a random key of its own, so that map keys can't be made to collide.
  struct Hash {
    std::array<std::uint8_t, 16> key{};
    std::size_t operator()(std::string_view text) const;
  };
  struct Equal {
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, SecretString, Hash, Equal> map_;
};

// A copy of the password cached for the hop; the entry stays.
std::optional<SecretString> remembered_password(const PasswordCache& cache, const Hop& hop);
// Removes and wipes the hop's entry.
void forget_password(PasswordCache& cache, const Hop& hop);

}  // namespace zevrol
