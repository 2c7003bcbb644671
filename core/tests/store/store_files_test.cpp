// Opening a database file that another process holds, and the modes and
// links of the file and its folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "store/store.hpp"
#include "support/messages.hpp"
#include "support/temp_dir.hpp"

namespace zevrol {
namespace {

using test::message_of;
using test::TempDir;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Another connection (as another process would) that holds the file's
// exclusive lock until it is closed.
struct LockHolder {
  explicit LockHolder(const std::filesystem::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                           "INSERT INTO app_settings (key, value) VALUES ('held', 'x');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
  }
  void release() {
    sqlite3_close(db);
    db = nullptr;
  }
  ~LockHolder() {
    if (db) sqlite3_close(db);
  }
  sqlite3* db = nullptr;
};

TEST(OpenStoreLocked, WaitsForALockHeldAtStartInsteadOfFailingAtOnce) {
  TempDir dir;
  const auto path = dir / "zevrol.db";
  ASSERT_TRUE(open_store(path).ok());  // an existing file in WAL mode

  LockHolder holder(path);
  // The holder lets go while the open waits; the open's own wait (5 s) is
  // far longer than this thread needs to start.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.release();
  });
  auto store = open_store(path);
  release.join();
  EXPECT_TRUE(store.ok()) << message_of(store);
}

TEST(OpenStoreFiles, DanglingLinkIsRefusedAndNothingIsCreated) {
  TempDir dir;
  const auto target = dir / "elsewhere" / "zevrol.db";
  const auto link = dir / "zevrol.db";
  std::filesystem::create_symlink(target, link);

  auto store = open_store(link);
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(message_of(store),
            "File error: the database " + link.string() + " is a symbolic link to a file that does not exist");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(OpenStoreFiles, LinkToAnExistingFileOpensIt) {
  TempDir dir;
  const auto target = dir / "real.db";
  ASSERT_TRUE(open_store(target).ok());
  const auto link = dir / "zevrol.db";
  std::filesystem::create_symlink(target, link);
  auto store = open_store(link);
  EXPECT_TRUE(store.ok()) << message_of(store);
}

TEST(OpenStoreFiles, FilesOthersCanReadAreTightenedAndTheAppFolderToo) {
  TempDir dir;
  const auto folder = dir / "org.zevrol.Zevrol";
  const auto path = folder / "zevrol.db";
  ASSERT_TRUE(open_store(path).ok());
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path.native() + suffix;
    if (!std::filesystem::exists(file)) std::ofstream(file).put('\0');
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  // A folder ZEVROL_DB names is the user's own business.
  const auto chosen = dir / "mine";
  std::filesystem::create_directory(chosen);
  ASSERT_EQ(::chmod(chosen.c_str(), 0755), 0);

  auto store = open_store(path);
  ASSERT_TRUE(store.ok()) << message_of(store);
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(mode_of(path.native() + suffix), 0600u);
  }
  auto elsewhere = open_store(chosen / "zevrol.db");
  ASSERT_TRUE(elsewhere.ok()) << message_of(elsewhere);
  EXPECT_EQ(mode_of(chosen), 0755u);
  EXPECT_EQ(mode_of(chosen / "zevrol.db"), 0600u);
}

}  // namespace
}  // namespace zevrol
