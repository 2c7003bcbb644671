/*
 * Prepares real system accounts and home folders for tests that sign in to an sshd, and counts key
 * sign-ins from its log. Making accounts and giving folders away needs root. An account has to
 * exist before a TestHome is built for it.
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

std::string install_user(const std::string& name, const std::string& shell) {
  int lock = open("/tmp/zevrol-test-user.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  // Holds off other test processes, so two of them never change the account files at once.
  flock(lock, LOCK_EX);
  if (getpwnam(name.c_str()) == nullptr) run_process({"/usr/sbin/useradd", "-m", "-s", shell, name});
  const passwd* pw = getpwnam(name.c_str());
  // An account left by an earlier run may have another shell.
  if (pw != nullptr && shell != pw->pw_shell) run_process({"/usr/sbin/usermod", "-s", shell, name});
  // sshd turns away an account without a password (a locked one).
  ProcessOptions password;
  password.input = name + ":Zevrol-install-pw-4711\n";
  run_process({"/usr/sbin/chpasswd"}, password);
  flock(lock, LOCK_UN);
  close(lock);
  if (getpwnam(name.c_str()) == nullptr) throw std::runtime_error("no user " + name);
  return name;
}

TestHome::TestHome(const std::string& user) : user_(user), home_(dir_ / "home") {
  // The account may pass through this folder to reach its home, but not list it.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directory(home_);
  // A folder of its own lets the account write there.
  const passwd* pw = getpwnam(user.c_str());
  if (pw == nullptr || chown(home_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
    throw std::runtime_error("can't give " + home_.string() + " to " + user);
}

std::vector<std::string> TestHome::server_lines(std::vector<std::string> lines) const {
  lines.insert(lines.begin(), {"AllowUsers " + user_, "SetEnv HOME=" + home_.string()});
  return lines;
}

std::size_t publickey_sign_ins(const SshdServer& server) {
  const std::string log = server.log();
  std::size_t count = 0;
  // Resumes one character past each match, so none is counted twice.
  for (auto at = log.find("Accepted publickey"); at != std::string::npos; at = log.find("Accepted publickey", at + 1))
    ++count;
  return count;
}

}  // namespace zevrol::test
