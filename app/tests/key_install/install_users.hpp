#pragma once
// Local accounts of the installer's tests, each with the login shell given
// and a home of its own, so that no other test's ~/.ssh is touched.

#include <filesystem>
#include <string>
#include <vector>

namespace zevrol::test {

// Made once per machine; its ~/.ssh is removed on every call. Gives the home.
std::filesystem::path install_user(const std::string& name, const std::string& shell = "/bin/sh");
// sshd lines that let the account in (the instances let only the test user in).
std::vector<std::string> allow_user(const std::string& name, std::vector<std::string> lines = {});
std::string read_text(const std::filesystem::path& path);

}  // namespace zevrol::test
