/*
 * Prepares local accounts that a test sshd accepts, and reads back files from their homes.
 * Creating the account and setting its shell and password happen under one file lock, since test
 * processes running side by side change the same system files.
 */
#include "install_users.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.hpp"

namespace zevrol::test {

namespace fs = std::filesystem;

fs::path install_user(const std::string& name, const std::string& shell) {
  int lock = open("/tmp/zevrol-test-user.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  flock(lock, LOCK_EX);
  // Only a missing account is created; the usermod below gives an existing one the shell asked for
  // this time.
  if (getpwnam(name.c_str()) == nullptr) run_process({"/usr/sbin/useradd", "-m", "-s", shell, name});
  run_process({"/usr/sbin/usermod", "-s", shell, name});
  // sshd turns away an account without a password (a locked one).
  ProcessOptions password;
  password.input = name + ":Zevrol-install-pw-4711\n";
  run_process({"/usr/sbin/chpasswd"}, password);
  flock(lock, LOCK_UN);
  close(lock);
  const passwd* pw = getpwnam(name.c_str());
  if (pw == nullptr) throw std::runtime_error("no user " + name);
  fs::path home = pw->pw_dir;
  fs::remove_all(home / ".ssh");
  return home;
}

// Goes ahead of the caller's lines, so that a Match block among them can't take it in.
std::vector<std::string> allow_user(const std::string& name, std::vector<std::string> lines) {
  lines.insert(lines.begin(), "AllowUsers " + name);
  return lines;
}

// A file that can't be opened reads as empty text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zevrol::test
