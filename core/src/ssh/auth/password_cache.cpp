/*
 * Keeps passwords in one hash map behind a mutex. Each operation holds the lock for its whole
 * body, so a lookup and the change that follows it are one step for other threads. The free
 * functions at the end build the key themselves, so they find only what was stored under
 * hop_password_key.
 */
#include "ssh/auth/password_cache.hpp"

#include <fmt/format.h>

#include "ssh/route/route.hpp"
#include "text/unicode.hpp"

namespace zevrol {

std::string hop_password_key(const Hop& hop) {
  return fmt::format("{}@{}:{}", hop.username, lower_case(hop.address), hop.port);
}

PasswordCache::PasswordCache() : map_(8, KeyedStringHash::random()) {}

std::optional<SecretString> PasswordCache::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return SecretString(it->second.view());
}

void PasswordCache::put(std::string key, SecretString password) {
  std::lock_guard lock(mutex_);
  // emplace alone would keep the old password when the key exists, hence the lookup first.
  auto it = map_.find(key);
  if (it != map_.end()) {
    it->second = std::move(password);  // the assignment wipes the old value
    return;
  }
  map_.emplace(std::move(key), std::move(password));
}

void PasswordCache::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) return;
  it->second.wipe();
  map_.erase(it);
}

std::optional<SecretString> remembered_password(const PasswordCache& cache, const Hop& hop) {
  return cache.get(hop_password_key(hop));
}

void forget_password(PasswordCache& cache, const Hop& hop) { cache.remove(hop_password_key(hop)); }

}  // namespace zevrol
