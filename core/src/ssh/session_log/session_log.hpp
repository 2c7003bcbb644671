#pragma once
// Session logs: a plain-text copy of what a recording host's shell printed,
// one file per terminal, written by a thread of its own so that the disk
// never holds up the terminal.

#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>

#include "error/result.hpp"
#include "ssh/session_log/log_queue.hpp"

namespace zevrol {

class StoreGuard;

// The setting "sessionLogDir" when it holds anything but white space, else
// "logs" beside the database file.
Result<std::filesystem::path> session_log_dir(const StoreGuard& guard);

// An open log file descriptor; closed on release.
class LogFile {
 public:
  LogFile() = default;
  explicit LogFile(int fd) : fd_(fd) {}
  LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { close(); }

  int fd() const { return fd_; }
  // Writes all of `bytes`; an I/O error otherwise.
  Status write_all(std::string_view bytes) const;
  void close();

 private:
  int fd_ = -1;
};

// Creates `folder` and its missing parents (each 0700).
Status create_log_folder(const std::filesystem::path& folder);
// Opens `path` for appending, creating it 0600. A symbolic link in its place
// is not followed, and anything but a regular file of ours with one name is
// refused, so nothing planted in the folder can redirect the log.
Result<LogFile> open_log_file(const std::filesystem::path& path);

// The writer thread's body: strips the escape sequences of every chunk,
// writes in blocks of 8 KiB, flushes after a second without output, and ends
// when nobody sends any more or a write fails.
void session_log_writer(std::shared_ptr<SessionLogQueue> queue, LogFile file);

struct StartedLog {
  std::shared_ptr<SessionLogWriter> sender;
  std::filesystem::path path;
};
// Creates the folder, opens the file named after the label and the local
// start time, writes the header and starts the "session-log" thread.
Result<StartedLog> start_session_log(const std::filesystem::path& folder, std::string_view label, std::time_t start,
                                     std::size_t queue_bytes = SessionLogQueue::kDefaultCapacity);

}  // namespace zevrol
