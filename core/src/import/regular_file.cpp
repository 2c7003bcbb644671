// Reading a whole regular file without blocking, and the user's home folder.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/secret.hpp"
#include "base/unique_fd.hpp"
#include "import/ssh_config.hpp"

namespace zevrol {

namespace fs = std::filesystem;

namespace {

// Returns the reason for a failure and nothing on success. A refusal before the read leaves out
// untouched; a failure during it can leave part of the file there.
template <class Sink>
std::optional<std::string> read_regular_file_into(const fs::path& path, std::size_t limit, std::string_view too_large,
                                                  Sink& out) {
  // No file's name holds a NUL; open would read the one named before it.
  if (path.native().find('\0') != std::string::npos) return std::string(std::strerror(ENOENT));
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const UniqueFd owned(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!owned) return std::string(std::strerror(errno));
  const int fd = owned.get();
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd, &st) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
  // Some special files report size 0 yet have content, so the loop below checks the limit again.
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) return std::string(too_large);
  if constexpr (requires { out.wipe(); }) {
    out.wipe();
  } else {
    out.clear();
  }
  char buf[16384];
  // The destructor runs on each way out, so no key bytes stay behind on the stack.
  struct Wiper {
    char* data;
    std::size_t size;
    ~Wiper() { secure_zero(data, size); }
  } wiper{buf, sizeof buf};
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    if (n == 0) break;
    out.append(std::string_view(buf, static_cast<std::size_t>(n)));
    // Checked after the append, so out can pass the limit by at most one buffer.
    if (out.size() > limit) return std::string(too_large);  // the file grew while being read
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t limit, std::string_view too_large,
                                             std::string& out) {
  return read_regular_file_into(path, limit, too_large, out);
}

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t limit, std::string_view too_large,
                                             SecretString& out) {
  return read_regular_file_into(path, limit, too_large, out);
}

std::optional<fs::path> user_home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; 16384 is then the first size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pwd {};
  struct passwd* found = nullptr;
  for (;;) {
    int rc = ::getpwuid_r(::getuid(), &pwd, buf.data(), buf.size(), &found);
    // ERANGE means the buffer was too small. Doubling from 16384 reaches the 1 MiB bound after six
    // rounds, and then the lookup gives up.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    break;
  }
  // pw_dir points into buf, so the path must copy it before buf goes.
  if (found && found->pw_dir && *found->pw_dir) return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace zevrol
