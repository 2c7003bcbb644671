// A real sshd on 127.0.0.1 for the window's end-to-end checks: prints one
// JSON line {"port", "user", "password", "fingerprint"} and serves until its
// standard input closes.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/sshd_server.hpp"

int main() {
  const auto& user = zevrol::test::test_user();
  zevrol::test::SshdServer server;
  nlohmann::json info = {{"port", server.port()},
                         {"user", user.name},
                         {"password", user.password},
                         {"fingerprint", server.host_key_fingerprint()}};
  std::cout << info.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
