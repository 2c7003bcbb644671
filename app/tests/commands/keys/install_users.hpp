#pragma once
// Local accounts of the installer's tests, each with the login shell given.
// Test programs of several builds may run at once on one machine, so no test
// writes into an account's own home: each server gives the session a HOME
// of the test's own (SetEnv), where the authorized_keys script works.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/sshd_server.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::test {

// Made once per machine, with the shell given; gives the name back, so that
// a member initialiser can make the account before the home that needs it.
std::string install_user(const std::string& name, const std::string& shell = "/bin/sh");

// A home folder for `user` inside a folder of this test.
class TestHome {
 public:
  explicit TestHome(const std::string& user);
  const std::filesystem::path& path() const { return home_; }
  // sshd lines that let the account in (the instances let only the shared
  // test user in) and give its sessions this HOME.
  std::vector<std::string> server_lines(std::vector<std::string> lines = {}) const;

 private:
  std::string user_;
  TempDir dir_;
  std::filesystem::path home_;
};

// How many times the server let a key sign in so far (from its log).
std::size_t publickey_sign_ins(const SshdServer& server);

}  // namespace zevrol::test
