/*
 * Starts a log and runs its writer. start_session_log() prepares the folder, the file and the
 * header on the caller's thread, so that their errors reach the caller, and then hands the file to
 * a detached thread. That thread takes chunks from the queue, strips them into a buffer and writes
 * the buffer in larger pieces. The queue is what the two sides share: closing it ends the thread,
 * and a failed write makes the thread refuse further chunks.
 */
#include "ssh/session_log/session_log.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>
#include <cerrno>
#include <thread>

#include "base/log_target.hpp"
#include "ssh/session_log/escape_stripper.hpp"
#include "ssh/session_log/log_naming.hpp"
#include "store/settings.hpp"
#include "store/store_guard.hpp"
#include "text/unicode.hpp"

namespace zevrol {

namespace {

constexpr std::size_t kFileBlock = 8192;
// Also the time limit of each take(), so buffered text reaches the file once the terminal falls
// quiet.
constexpr auto kIdleFlush = std::chrono::seconds(1);

CoreError refused_file(const std::filesystem::path& path, std::string_view why) {
  return io_error(std::make_error_code(std::errc::operation_not_permitted), path.string() + " " + std::string(why));
}

std::string gap_note(std::uint64_t bytes) {
  return "[Zevrol did not record " + std::to_string(bytes) + " bytes here: the log could not keep up]\n";
}

}  // namespace

Result<std::filesystem::path> session_log_dir(const StoreGuard& guard) {
  ZV_TRY_ASSIGN(auto value, get_setting(guard, "sessionLogDir"));
  // Trimming only decides whether the setting counts as empty; the path is used as stored, with
  // its white space.
  if (value && !trim_white_space(*value).empty()) return std::filesystem::path(*value);
  return guard.path().parent_path() / "logs";
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    // Closes its own descriptor before taking the other's. The other is left with -1, so its
    // destructor does not close the descriptor a second time.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void LogFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// write() may accept only part of the bytes, so the loop goes on with the rest, and a signal only
// causes another try. On an error the first part may already be in the file. Empty input succeeds
// without a system call.
Status LogFile::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error_from_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status create_log_folder(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (prefix == prefix.root_path()) continue;
    // An existing entry passes here even if it is a plain file; the stat() below finds out whether
    // the whole path is a folder. Folders that already exist keep their permissions.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return io_error_from_errno(errno);
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return io_error_from_errno(errno);
  if (!S_ISDIR(info.st_mode)) return io_error_from_errno(ENOTDIR);
  return {};
}

Result<LogFile> open_log_file(const std::filesystem::path& path) {
  // O_NONBLOCK so that a FIFO planted under the name cannot hold the open up.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return refused_file(path, "is a symbolic link");
    return io_error_from_errno(errno);
  }
  // Owns the descriptor from here on, so each refusal below closes it. The checks use the
  // descriptor and not the path, so they concern the very file that will be written, even if the
  // name is changed meanwhile.
  LogFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return io_error_from_errno(errno);
  if (!S_ISREG(info.st_mode)) return refused_file(path, "is not a regular file");
  if (info.st_uid != ::geteuid()) return refused_file(path, "belongs to another user");
  if (info.st_nlink != 1) return refused_file(path, "has more than one name");
  // Narrows a file that already existed with wider permissions: 0644 & 077 is 044, so it becomes
  // 0600.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) return io_error_from_errno(errno);
  // Drops O_NONBLOCK, which was wanted for the open alone. F_SETFL replaces the status flags, so
  // O_APPEND has to be named again or it would be lost.
  if (::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) return io_error_from_errno(errno);
  return file;
}

void session_log_writer(std::shared_ptr<SessionLogQueue> queue, LogFile file) {
  EscapeStripper stripper;
  std::string pending;
  bool line_open = false;  // the text written so far does not end with a line feed
  auto write_pending = [&]() -> Status {
    // Must be noted before the buffer is cleared. An empty buffer leaves the answer from the
    // previous write standing.
    if (!pending.empty()) line_open = pending.back() != '\n';
    auto written = file.write_all(pending);
    pending.clear();
    return written;
  };
  for (;;) {
    auto next = queue->take(kIdleFlush);
    if (next.dropped_before > 0) {
      // A gap: whatever sequence was half read is gone with it.
      stripper.reset();
      // The last character is in the buffer or, when that is empty, already in the file. The note
      // thus starts on a line of its own; at the very start no line is open, because the header
      // ends with a line feed.
      const bool open = pending.empty() ? line_open : pending.back() != '\n';
      if (open) pending.push_back('\n');
      pending += gap_note(next.dropped_before);
    }
    Status written;
    switch (next.kind) {
      case SessionLogQueue::Taken::Kind::Chunk:
        stripper.feed(next.chunk, pending);
        // Checked after the whole chunk is stripped, so a single write can be larger than a block.
        if (pending.size() >= kFileBlock) written = write_pending();
        break;
      case SessionLogQueue::Taken::Kind::Idle: written = write_pending(); break;
      case SessionLogQueue::Taken::Kind::Closed:
        (void)write_pending();
        // The thread ends here whether or not the last write succeeded.
        queue->stop_receiving();
        return;
    }
    if (!written.ok()) {
      core_log(CoreLog::SessionLog)->warn("session log: {}", error_message(written.error()));
      // From now on send() discards its chunks, so the terminal carries on and nothing piles up in
      // a queue without a reader.
      queue->stop_receiving();
      return;
    }
  }
}

Result<StartedLog> start_session_log(const std::filesystem::path& folder, std::string_view label, std::time_t start,
                                     std::size_t queue_bytes) {
  ZV_TRY(create_log_folder(folder));
  std::tm local{};
  if (::localtime_r(&start, &local) == nullptr) return io_error_from_errno(EOVERFLOW);
  auto path = folder / log_file_name(label, local);
  ZV_TRY_ASSIGN(auto file, open_log_file(path));
  ZV_TRY(file.write_all(log_header(label, local)));
  auto queue = std::make_shared<SessionLogQueue>(queue_bytes);
  try {
    // The thread gets its own share of the queue and sole ownership of the file. If it cannot be
    // started, both are released with the lambda, and the file stays on disk with just its header.
    std::thread([queue, file = std::move(file)]() mutable {
      pthread_setname_np(pthread_self(), "session-log");
      session_log_writer(std::move(queue), std::move(file));
    }).detach();
  } catch (const std::system_error& e) {
    return io_error(e.code(), e.what());
  }
  // The sender's destructor closes the queue, and this is what ends the detached thread; nobody
  // joins it.
  return StartedLog{std::make_shared<SessionLogWriter>(queue), std::move(path)};
}

}  // namespace zevrol
