#pragma once
// The local data of one test: a fresh database file at schema v1 in a
// temporary folder, inside a Core whose vault holds a random data key (no key
// derivation). StoreTest holds the store's guard for the whole test and adds
// raw row helpers for states that the store's own operations refuse to make.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/core.hpp"
#include "error/core_error.hpp"
#include "support/messages.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::test {

// Cheap enough for every test that sets up or unlocks a vault.
inline constexpr KdfParams kFastKdf{1024, 1, 1};

class TestCore {
 public:
  // `unlocked`: the vault gets a random data key; otherwise it stays locked.
  explicit TestCore(bool unlocked = true, KdfParams params = kFastKdf);
  TestCore(const TestCore&) = delete;
  TestCore& operator=(const TestCore&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  Core& core() { return *core_; }
  const std::shared_ptr<Core>& shared() const { return core_; }
  Vault& vault() { return core_->vault(); }
  StoreGuard lock_store() { return core_->lock_store(); }

 private:
  TempDir dir_;
  std::shared_ptr<Core> core_;
};

// Raw SQL, run whatever the store's own checks would say.
void run_sql(StoreGuard& guard, const std::string& sql);
// The first column of the first row of `query`, as an integer.
std::int64_t query_integer(StoreGuard& guard, const std::string& query);
// A bare hosts row labelled by its id, with an optional jump host.
void insert_host_row(StoreGuard& guard, const std::string& id, const std::optional<std::string>& jump = {});

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : guard_(local_.lock_store()) {}

  StoreGuard& guard() { return guard_; }
  Vault& vault() { return local_.vault(); }
  const std::filesystem::path& dir() const { return local_.dir(); }

  void sql(const std::string& text) { run_sql(guard_, text); }
  std::int64_t count(const std::string& query) { return query_integer(guard_, query); }
  void insert_host_row(const std::string& id, const std::optional<std::string>& jump = {}) {
    test::insert_host_row(guard_, id, jump);
  }

 private:
  TestCore local_;
  StoreGuard guard_;
};

}  // namespace zevrol::test
