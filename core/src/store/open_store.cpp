#include "store/store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/log_target.hpp"
#include "base/unique_fd.hpp"
#include "store/statement.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

constexpr const char* kAppId = "org.zevrol.Zevrol";
constexpr const char* kDbFileName = "zevrol.db";

constexpr std::string_view kSchemaV1 =
#include "store/schema_v1.sql.inc"
    ;

bool is_uri_or_memory(const std::filesystem::path& path) {
  const std::string& s = path.native();
  return s.rfind("file:", 0) == 0 || s == ":memory:";
}

// Creates every missing folder of `dir` with mode 0700: the database holds the
// sealed secrets and the vault row, so nobody else needs to list it.
Status create_private_folders(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return io_error_from_errno(errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return io_error_from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return io_error_from_errno(ENOTDIR);
  return {};
}

CoreError refused_database(const std::filesystem::path& path, std::string_view why) {
  return io_error(std::make_error_code(std::errc::operation_not_permitted),
                  fmt::format("the database {} {}", path.string(), why));
}

// An existing file of ours that others may read is made the owner's alone;
// one of another user's is left as it is (its owner decides).
Status tighten_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return errno == ENOENT ? Status{} : io_error_from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error_from_errno(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  if (::fchmod(fd.get(), st.st_mode & 0700) != 0) return io_error_from_errno(errno);
  spdlog::warn("{} was readable by others; it is now the owner's alone", path.string());
  return {};
}

// A new database file is created readable by its owner only; SQLite gives
// its -wal and -shm files the same mode. An existing one (and its -wal and
// -shm) is tightened. A symbolic link that leads nowhere is refused: the
// file SQLite would create behind it would get the default mode.
Status create_private_file(const std::filesystem::path& path) {
  if (UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))) return {};
  if (errno != EEXIST) return io_error_from_errno(errno);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return refused_database(path, "is a symbolic link to a file that does not exist");
    return io_error_from_errno(errno);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) ZV_TRY(tighten_file(path.native() + suffix));
  return {};
}

// The app's own folder is made the owner's alone when others could list it;
// a folder named by ZEVROL_DB belongs to whoever chose it and is left alone.
Status tighten_own_folder(const std::filesystem::path& folder) {
  if (folder.filename() != kAppId) return {};
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return io_error_from_errno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  if (::chmod(folder.c_str(), 0700) != 0) return io_error_from_errno(errno);
  return {};
}

Status run_migrations(sqlite3* db) {
  const auto& migrations = schema_migrations();
  const auto latest = static_cast<std::int64_t>(migrations.size());
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &stmt, nullptr) != SQLITE_OK) {
    return errors::Migration{fmt::format("reading the schema version failed: {}", sqlite3_errmsg(db))};
  }
  std::int64_t current = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW) current = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  if (current < 0) return errors::Migration{fmt::format("the schema version {} is not valid", current)};
  if (current == latest) return {};
  if (current > latest) {
    return errors::Migration{fmt::format(
        "the database has schema version {}, newer than this Zevrol knows ({}); use a newer Zevrol", current, latest)};
  }
  auto fail = [&](std::string what) -> Status {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return errors::Migration{std::move(what)};
  };
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(fmt::format("starting the upgrade failed: {}", sqlite3_errmsg(db)));
  }
  for (const auto& m : migrations) {
    if (m.version <= current) continue;
    char* err = nullptr;
    std::string script(m.script);
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string what = fmt::format("migration {} failed: {}", m.version, err ? err : "unknown");
      sqlite3_free(err);
      return fail(std::move(what));
    }
    core_log(CoreLog::Store)->info("database schema upgraded to version {}", m.version);
  }
  std::string set_version = fmt::format("PRAGMA user_version = {};", latest);
  if (sqlite3_exec(db, set_version.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(fmt::format("setting the schema version failed: {}", sqlite3_errmsg(db)));
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(fmt::format("committing the upgrade failed: {}", sqlite3_errmsg(db)));
  }
  return {};
}

Status exec_raw(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db);
  return {};
}

// WAL lets readers of other processes go on while this one writes; SQLite
// may refuse it (":memory:"), which is only worth a warning.
Status ask_for_wal(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &stmt, nullptr) != SQLITE_OK) {
    return sqlite_error(db);
  }
  const int rc = sqlite3_step(stmt);
  std::string mode;
  if (rc == SQLITE_ROW) {
    if (const auto* text = sqlite3_column_text(stmt, 0)) mode = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite_error(db);
  if (!ascii_equal_ignoring_case(mode, "wal"))
    core_log(CoreLog::Store)->warn("SQLite refused WAL mode (mode={})", mode);
  return {};
}

}  // namespace

Store::Store(Store&& other) noexcept : path_(std::move(other.path_)), db_(other.db_) { other.db_ = nullptr; }

Store& Store::operator=(Store&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    path_ = std::move(other.path_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Store::~Store() {
  if (db_) sqlite3_close_v2(db_);
}

Result<std::filesystem::path> database_path() {
  if (const char* env = std::getenv("ZEVROL_DB"); env && *env) return std::filesystem::path(env);
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return io_error(std::make_error_code(std::errc::no_such_file_or_directory), "this system has no user data folder");
  }
  return base / kAppId / kDbFileName;
}

const std::vector<Migration>& schema_migrations() {
  static const std::vector<Migration> migrations = {{1, kSchemaV1}};
  return migrations;
}

Result<Store> open_store(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (!is_uri_or_memory(path)) {
    auto parent = path.parent_path();
    if (!parent.empty()) {
      ZV_TRY(create_private_folders(parent));
      ZV_TRY(tighten_own_folder(parent));
    }
  }
  if (name.find('\0') != std::string::npos || !is_valid_utf8(name)) {
    return sqlite_error(SQLITE_CANTOPEN, "the database path is not valid text");
  }
  if (!is_uri_or_memory(path)) ZV_TRY(create_private_file(path));

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    CoreError e = db ? sqlite_error(db) : sqlite_error(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return e;
  }
  Store store(path, db);  // closes the connection on every failure below

  // The busy timeout comes first: switching to WAL needs the file's lock,
  // which another process may hold for a moment.
  if (sqlite3_busy_timeout(db, 5000) != SQLITE_OK) return sqlite_error(db);
  ZV_TRY(ask_for_wal(db));
  ZV_TRY(exec_raw(db, "PRAGMA foreign_keys = 1"));
  ZV_TRY(exec_raw(db, "PRAGMA synchronous = NORMAL"));
  ZV_TRY(exec_raw(db, "PRAGMA secure_delete = 1"));
  ZV_TRY(run_migrations(db));
  return store;
}

}  // namespace zevrol
