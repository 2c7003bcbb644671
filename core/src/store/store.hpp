#pragma once
// The program's one SQLite database: where it lies and opening it at the
// current schema. A Store can do nothing by itself: every operation goes
// through the StoreGuard of its GuardedStore (store/store_guard.hpp).

#include <filesystem>
#include <string_view>
#include <vector>

#include "error/result.hpp"

struct sqlite3;

namespace zevrol {

// The path as given to open_store and the one connection to that file.
class Store {
 public:
  Store(Store&& other) noexcept;
  Store& operator=(Store&& other) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Exactly as given to open_store.
  const std::filesystem::path& path() const { return path_; }

 private:
  friend class StoreGuard;
  friend Result<Store> open_store(const std::filesystem::path& path);
  Store(std::filesystem::path path, sqlite3* db) : path_(std::move(path)), db_(db) {}

  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

// $ZEVROL_DB when set and not empty, else $XDG_DATA_HOME (or ~/.local/share)
// /org.zevrol.Zevrol/zevrol.db.
Result<std::filesystem::path> database_path();
Result<Store> open_store(const std::filesystem::path& path);

struct Migration {
  int version;
  std::string_view script;
};
const std::vector<Migration>& schema_migrations();

}  // namespace zevrol
