#include "ssh/auth/password_cache.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "base/random.hpp"
#include "base/unicode.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

std::string hop_password_key(const Hop& hop) {
  return fmt::format("{}@{}:{}", hop.username, lower_case(hop.address), hop.port);
}

std::size_t PasswordCache::Hash::operator()(std::string_view text) const {
  std::uint8_t out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                   key.data());
  std::size_t h = 0;
  for (std::size_t i = 0; i < sizeof h; ++i) h = (h << 8) | out[i];
  return h;
}

PasswordCache::PasswordCache()
    : map_(8, Hash{}, Equal{}) {
  static_assert(crypto_shorthash_KEYBYTES == 16);
  Hash hash;
  // A failing random source leaves the key zero: the map still works, only
  // its keys are predictable.
  (void)fill_random(hash.key);
  map_ = std::unordered_map<std::string, SecretString, Hash, Equal>(8, hash, Equal{});
}

std::optional<SecretString> PasswordCache::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(std::string(key));
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void PasswordCache::put(std::string key, SecretString password) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = map_.try_emplace(std::move(key));
  it->second = std::move(password);  // the old value is wiped by the assignment
}

void PasswordCache::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(std::string(key));
  if (it == map_.end()) return;
  it->second.wipe();
  map_.erase(it);
}

std::optional<SecretString> remembered_password(const PasswordCache& cache, const Hop& hop) {
  return cache.get(hop_password_key(hop));
}

void forget_password(PasswordCache& cache, const Hop& hop) { cache.remove(hop_password_key(hop)); }

}  // namespace zevrol
