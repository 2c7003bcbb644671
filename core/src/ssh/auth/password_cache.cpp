#include "ssh/auth/password_cache.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <cstring>

#include "base/random.hpp"
#include "text/unicode.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

static_assert(crypto_shorthash_KEYBYTES == 16);

std::string hop_password_key(const Hop& hop) {
  return fmt::format("{}@{}:{}", hop.username, lower_case(hop.address), hop.port);
}

std::size_t PasswordCache::Hash::operator()(std::string_view text) const {
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                   key.data());
  std::size_t h = 0;
  static_assert(sizeof h <= sizeof out);
  std::memcpy(&h, out, sizeof h);
  return h;
}

PasswordCache::Map PasswordCache::new_map() {
  Hash hash;
  // Without random numbers the key stays zero: the map still works, only
  // its hashes can be foreseen.
  (void)fill_random(hash.key);
  return Map(8, hash, Equal{});
}

PasswordCache::PasswordCache() : map_(new_map()) {}

std::optional<SecretString> PasswordCache::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return SecretString(it->second.view());
}

void PasswordCache::put(std::string key, SecretString password) {
  std::lock_guard lock(mutex_);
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
