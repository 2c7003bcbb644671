#include "store/store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/unicode.hpp"

namespace zevrol {

namespace {

// These two names end the default path; changing either makes the program look elsewhere and start
// with an empty database.
constexpr const char* kAppId = "org.zevrol.Zevrol";
constexpr const char* kDbFileName = "zevrol.db";

// The included text becomes the initializer itself, so that file must hold a C++ string
// expression, not bare SQL.
constexpr std::string_view kSchemaV1 =
#include "store/schema_v1.sql.inc"
    ;

// Such names are not plain disk paths, so open_store creates nothing for them: "file:/tmp/a.db"
// would otherwise produce a folder named "file:".
bool is_uri_or_memory(const std::filesystem::path& path) {
  const std::string& s = path.native();
  return s.rfind("file:", 0) == 0 || s == ":memory:";
}

// Creates every missing folder of `dir` with mode 0700: the database holds the
// sealed secrets and the vault row, so nobody else needs to list it.
Status create_private_folders(const std::filesystem::path& dir) {
  // Grows by one component per round: for /a/b the calls are for "/", "/a" and "/a/b". Folders
  // that already exist keep their mode.
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return io_error_from_errno(errno);
  }
  // EEXIST is also reported when the name belongs to a regular file, so the final path is checked.
  // stat follows links, so a link to a folder passes.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return io_error_from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return io_error_from_errno(ENOTDIR);
  return {};
}

// A new database file is created readable by its owner only; SQLite gives
// its -wal and -shm files the same mode.
Status create_private_file(const std::filesystem::path& path) {
  // O_EXCL makes the existence test and the creation one step. An existing file is not opened and
  // keeps its mode and content; a new one stays empty, which SQLite accepts as a new database.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return io_error_from_errno(errno);
}

// Brings the schema from the stored user_version to the newest known one in a single transaction,
// so a failure leaves the old version in place. That holds only while no script ends the
// transaction itself.
Status run_migrations(sqlite3* db) {
  const auto& migrations = schema_migrations();
  // The count doubles as the newest version number, so the list must run 1, 2, 3 and so on, in
  // order and without gaps.
  const auto latest = static_cast<std::int64_t>(migrations.size());
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &stmt, nullptr) != SQLITE_OK) {
    return errors::Migration{fmt::format("reading the schema version failed: {}", sqlite3_errmsg(db))};
  }
  std::int64_t current = 0;
  // A new database reports 0, so every migration runs on it.
  if (sqlite3_step(stmt) == SQLITE_ROW) current = sqlite3_column_int64(stmt, 0);
  // Finalized before the checks below, as each of them can return.
  sqlite3_finalize(stmt);
  if (current < 0) return errors::Migration{fmt::format("the schema version {} is not valid", current)};
  if (current == latest) return {};
  // An older program can't know what a newer schema means, so it refuses to open it.
  if (current > latest) {
    return errors::Migration{fmt::format(
        "the database has schema version {}, newer than this Zevrol knows ({}); use a newer Zevrol",
        current, latest)};
  }
  // The message arrives already formatted, because ROLLBACK would replace the text of
  // sqlite3_errmsg. Some errors make SQLite roll back by itself, hence the autocommit test.
  auto fail = [&](std::string what) -> Status {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return errors::Migration{std::move(what)};
  };
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(fmt::format("starting the upgrade failed: {}", sqlite3_errmsg(db)));
  }
  for (const auto& m : migrations) {
    // With current at 1 and versions 1 to 3 in the list, only 2 and 3 would run.
    if (m.version <= current) continue;
    char* err = nullptr;
    // sqlite3_exec needs a zero-terminated text, which a string_view does not promise.
    std::string script(m.script);
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // Copies the message before it is freed; sqlite3_free accepts null.
      std::string what = fmt::format("migration {} failed: {}", m.version, err ? err : "unknown");
      sqlite3_free(err);
      return fail(std::move(what));
    }
    spdlog::info("database schema upgraded to version {}", m.version);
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

// For fixed SQL without values: nothing can be bound, and rows are dropped.
Status exec_raw(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db);
  return {};
}

}  // namespace

Store::Store(Store&& other) noexcept : path_(std::move(other.path_)), db_(other.db_) {
  other.db_ = nullptr;
}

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
  // sqlite3_close_v2 tolerates statements that are still alive: the connection is then released
  // when the last one is finalized.
  if (db_) sqlite3_close_v2(db_);
}

CoreError sqlite_error(sqlite3* db) {
  return errors::Sqlite{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

CoreError sqlite_error(int code, std::string message) {
  return errors::Sqlite{code, std::move(message)};
}

Result<std::filesystem::path> database_path() {
  // An empty variable counts as unset. The value is used as it stands, so it may also be relative
  // or a "file:" name.
  if (const char* env = std::getenv("ZEVROL_DB"); env && *env) return std::filesystem::path(env);
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG rules demand, and HOME decides instead:
  // /home/u gives /home/u/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return io_error(std::make_error_code(std::errc::no_such_file_or_directory),
                    "this system has no user data folder");
  }
  return base / kAppId / kDbFileName;
}

const std::vector<Migration>& schema_migrations() {
  // Built on the first call and kept until the program ends, so the reference stays valid. A
  // change to an existing script never reaches databases already at its version; schema changes
  // need a new entry at the end.
  static const std::vector<Migration> migrations = {{1, kSchemaV1}};
  return migrations;
}

Result<Store> open_store(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (!is_uri_or_memory(path)) {
    // A bare file name such as "a.db" has no parent and needs no folder.
    auto parent = path.parent_path();
    if (!parent.empty()) ZV_TRY(create_private_folders(parent));
  }
  // c_str() ends at the first zero byte, so a name containing one would open a different file;
  // SQLite expects file names in UTF-8.
  if (name.find('\0') != std::string::npos || !is_valid_utf8(name)) {
    return sqlite_error(SQLITE_CANTOPEN, "the database path is not valid text");
  }
  // Must come before SQLite opens the path, since SQLite would create the file with its own, wider
  // default mode.
  if (!is_uri_or_memory(path)) ZV_TRY(create_private_file(path));

  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own lock on the connection, so callers must keep two threads from
  // using it at once.
  int rc = sqlite3_open_v2(name.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that carries the error, so it is read before
    // closing. Without a handle only the result code is left to describe.
    CoreError e = db ? sqlite_error(db) : sqlite_error(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return e;
  }
  Store store(path, db);  // closes the connection on every failure below

  {
    ZV_TRY_ASSIGN(auto stmt, Statement::prepare(store, "PRAGMA journal_mode = WAL"));
    ZV_TRY_ASSIGN(bool has_row, stmt.step());
    std::string mode;
    if (has_row) {
      ZV_TRY_ASSIGN(mode, stmt.text(0));
    }
    std::string lowered = mode;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only a warning, since the database also works in other modes; an in-memory one answers
    // "memory".
    if (lowered != "wal") spdlog::warn("SQLite refused WAL mode (mode={})", mode);
  }
  // Waits up to 5 seconds for a lock held by another connection before reporting SQLITE_BUSY. Set
  // ahead of the migration so that it applies there too.
  if (sqlite3_busy_timeout(db, 5000) != SQLITE_OK) return sqlite_error(db);
  // This setting belongs to the connection and is ignored inside a transaction, so it is made on
  // each open, before the migration.
  ZV_TRY(exec_raw(db, "PRAGMA foreign_keys = 1"));
  // In WAL mode this skips the sync at each commit: a power loss can undo the latest commits but
  // does not corrupt the file.
  ZV_TRY(exec_raw(db, "PRAGMA synchronous = NORMAL"));
  // Overwrites deleted content with zeros, so removed rows do not linger in the file's free space.
  ZV_TRY(exec_raw(db, "PRAGMA secure_delete = 1"));
  ZV_TRY(run_migrations(db));
  return store;
}

// --- Statement ---------------------------------------------------------------

Result<Statement> Statement::prepare(const Store& store, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(store.db(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return sqlite_error(store.db());
  }
  return Statement(store.db(), stmt);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalizing null does nothing, so a moved-from statement can be assigned to again.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::bind(int index, std::string_view text) {
  // SQLite refuses to bind while a run is under way, so a statement that has been stepped needs
  // reset() first.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    return sqlite_error(db_);
  }
  return {};
}

Status Statement::bind(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob must still be a BLOB, not NULL: give SQLite a valid pointer.
  static const std::uint8_t empty = 0;
  const void* data = bytes.empty() ? &empty : bytes.data();
  if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  return {};
}

Status Statement::bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

// Stop at the first false: stepping a finished statement again starts it over from its first row.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

Status Statement::run() {
  for (;;) {
    ZV_TRY_ASSIGN(bool has_row, step());
    if (!has_row) return {};
  }
}

Status Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return {};
}

std::int64_t Statement::changes() const { return sqlite3_changes64(db_); }

// The code is supplied here because SQLite has seen no failure; its own read would have converted
// the value.
CoreError Statement::column_error(int col, std::string_view want) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return sqlite_error(SQLITE_MISMATCH,
                      fmt::format("column {} holds a value of the wrong type (expected {})",
                                  name ? name : "?", want));
}

Result<std::string> Statement::text(int col) const {
  // The type must be asked for before the value, as a conversion by SQLite leaves it undefined
  // afterwards.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return column_error(col, "text");
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>();
  ZV_TRY_ASSIGN(auto s, text(col));
  return std::optional<std::string>(std::move(s));
}

Result<std::vector<std::uint8_t>> Statement::blob(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB) return column_error(col, "bytes");
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  // SQLite owns the bytes at p and keeps them only until the next step, reset or finalize, so they
  // are copied out.
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  return std::vector<std::uint8_t>(p, p + n);
}

Result<std::optional<std::vector<std::uint8_t>>> Statement::optional_blob(int col) const {
  using Opt = std::optional<std::vector<std::uint8_t>>;
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return Opt();
  ZV_TRY_ASSIGN(auto b, blob(col));
  return Opt(std::move(b));
}

Result<std::int64_t> Statement::integer(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return column_error(col, "integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::int64_t>();
  ZV_TRY_ASSIGN(auto v, integer(col));
  return std::optional<std::int64_t>(v);
}

Result<std::uint32_t> Statement::u32(int col) const {
  ZV_TRY_ASSIGN(auto v, integer(col));
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return column_error(col, "0 to 4294967295");
  return static_cast<std::uint32_t>(v);
}

Result<std::uint16_t> Statement::u16(int col) const {
  ZV_TRY_ASSIGN(auto v, integer(col));
  // Both ends matter: -1 would narrow to 65535 and 65536 to 0.
  if (v < 0 || v > std::numeric_limits<std::uint16_t>::max()) return column_error(col, "0 to 65535");
  return static_cast<std::uint16_t>(v);
}

Result<bool> Statement::flag(int col) const {
  ZV_TRY_ASSIGN(auto v, integer(col));
  // NULL does not count as false; integer() has already rejected it.
  return v != 0;
}

// --- Shared row steppers -----------------------------------------------------

Result<std::string> next_text_row(const Statement& stmt) { return stmt.text(0); }

Result<std::pair<std::string, std::vector<std::uint8_t>>> next_sealed_value_row(
    const Statement& stmt) {
  ZV_TRY_ASSIGN(auto id, stmt.text(0));
  ZV_TRY_ASSIGN(auto bytes, stmt.blob(1));
  return std::pair{std::move(id), std::move(bytes)};
}

Result<std::pair<std::string, std::string>> next_setting_row(const Statement& stmt) {
  ZV_TRY_ASSIGN(auto key, stmt.text(0));
  ZV_TRY_ASSIGN(auto value, stmt.text(1));
  return std::pair{std::move(key), std::move(value)};
}

// --- Transactions ------------------------------------------------------------

Status exec(const Store& store, std::string_view sql) {
  // Unlike exec_raw, this compiles one statement, so text after the first one is not run.
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(store, sql));
  return stmt.run();
}

// IMMEDIATE takes the write lock at the start. A plain BEGIN could read first and then fail when
// it turns to writing.
Status begin_immediate(const Store& store) { return exec_raw(store.db(), "BEGIN IMMEDIATE"); }

// A COMMIT that fails as busy leaves the transaction open, so the caller must follow it with
// rollback_if_open.
Status commit(const Store& store) { return exec_raw(store.db(), "COMMIT"); }

void rollback_if_open(const Store& store) {
  // Autocommit is off only inside a transaction. The result of ROLLBACK is ignored so that the
  // caller's first error stands.
  if (!sqlite3_get_autocommit(store.db())) {
    sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// --- Settings ----------------------------------------------------------------

Result<std::map<std::string, std::string>> all_settings(const Store& store) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(store, "SELECT key, value FROM app_settings"));
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template types.
  ZV_TRY_ASSIGN(auto rows, (collect_rows<std::pair<std::string, std::string>>(stmt, next_setting_row)));
  std::map<std::string, std::string> out;  // std::string orders by unsigned bytes
  for (auto& [k, v] : rows) out.emplace(std::move(k), std::move(v));
  return out;
}

Result<std::optional<std::string>> get_setting(const Store& store, std::string_view key) {
  ZV_TRY_ASSIGN(auto stmt, Statement::prepare(store, "SELECT value FROM app_settings WHERE key = ?1"));
  ZV_TRY(stmt.bind(1, key));
  ZV_TRY_ASSIGN(bool has_row, stmt.step());
  // A missing key gives an empty optional, which differs from a stored empty string.
  if (!has_row) return std::optional<std::string>();
  ZV_TRY_ASSIGN(auto value, stmt.text(0));
  return std::optional<std::string>(std::move(value));
}

Status set_setting(const Store& store, std::string_view key, std::string_view value) {
  // The statement lives inside the lambda, so it is finalized before COMMIT is sent.
  return with_write_transaction(store, [&]() -> Status {
    ZV_TRY_ASSIGN(auto stmt, Statement::prepare(store,
                                                "INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
                                                "ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
    ZV_TRY(stmt.bind_all(key, value));
    return stmt.run();
  });
}

Result<bool> get_bool_setting(const Store& store, std::string_view key, bool default_value) {
  ZV_TRY_ASSIGN(auto value, get_setting(store, key));
  // An empty optional equals neither text, so a missing key gets the default, as do values like
  // "TRUE" or "1". A failed read is returned as an error, not as the default.
  if (value == "true") return true;
  if (value == "false") return false;
  return default_value;
}

}  // namespace zevrol
