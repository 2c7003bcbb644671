// A real sshd on 127.0.0.1 for the window's end-to-end checks: prints one
// JSON line {"port", "user", "password", "fingerprint", "log"} and serves
// until its standard input closes. An optional argument names a folder that
// becomes the sessions' HOME (handed to the test user), so that what a session
// writes under ~ stays in the check's own folder. ZEVROL_E2E_SSHD_LOG_LEVEL
// sets sshd's LogLevel (DEBUG shows each keep-alive it answers).
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/sshd_server.hpp"

int main(int argc, char** argv) {
  const auto& user = zevrol::test::test_user();
  zevrol::test::SshdOptions options;
  if (argc > 1) {
    const passwd* pw = getpwnam(user.name.c_str());
    if (pw == nullptr || chown(argv[1], pw->pw_uid, pw->pw_gid) != 0) {
      std::cerr << "can't give " << argv[1] << " to " << user.name << "\n";
      return 1;
    }
    options.extra_lines.push_back(std::string("SetEnv HOME=") + argv[1]);
  }
  if (const char* level = std::getenv("ZEVROL_E2E_SSHD_LOG_LEVEL"); level != nullptr && *level != '\0') {
    options.extra_lines.push_back(std::string("LogLevel ") + level);
  }
  zevrol::test::SshdServer server(options);
  nlohmann::json info = {{"port", server.port()},
                         {"user", user.name},
                         {"password", user.password},
                         {"fingerprint", server.host_key_fingerprint()},
                         {"log", (server.folder() / "sshd.log").string()}};
  std::cout << info.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
