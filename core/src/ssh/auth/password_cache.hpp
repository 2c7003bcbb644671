#pragma once
// Passwords that the user typed and the server accepted, kept in memory only
// so that a reconnect does not ask again. One cache per terminal and one per
// host slot of the live-connection registry; nothing is written to disk.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/keyed_hash.hpp"
#include "base/secret.hpp"

namespace zevrol {

struct Hop;

// "{user}@{address}:{port}": the user name unchanged, the address in full
// Unicode lower case, the port in decimal. The same address in another case
// shares the entry; another user or port does not.
std::string hop_password_key(const Hop& hop);

class PasswordCache {
 public:
  PasswordCache();
  PasswordCache(const PasswordCache&) = delete;
  PasswordCache& operator=(const PasswordCache&) = delete;

  // A copy of the value; the entry stays.
  std::optional<SecretString> get(std::string_view key) const;
  // Takes the password over; a value already there is wiped.
  void put(std::string key, SecretString password);
  // The removed value is wiped.
  void remove(std::string_view key);

 private:
  // Both transparent: lookups by view make no string.
  using Map = std::unordered_map<std::string, SecretString, KeyedStringHash, std::equal_to<>>;

  // Held for one lookup, removal or insertion, never across a wait.
  mutable std::mutex mutex_;
  Map map_;
};

// A copy of the password cached for the hop, or none; the entry stays.
std::optional<SecretString> remembered_password(const PasswordCache& cache, const Hop& hop);
// Removes the hop's entry, if any, and wipes its password.
void forget_password(PasswordCache& cache, const Hop& hop);

}  // namespace zevrol
