#pragma once
// Key files made at test time by ssh-keygen, openssl and puttygen, and the
// answers those tools give about them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::test {

inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline SecretString secret_file(const std::filesystem::path& path) { return SecretString(read_file(path)); }

// Runs a tool and fails the test (with its output) when it does not succeed.
inline ProcessResult must_run(const std::vector<std::string>& argv, const ProcessOptions& options = {}) {
  ProcessResult r = run_process(argv, options);
  std::string line;
  for (const auto& a : argv) line += a + " ";
  EXPECT_EQ(r.exit_code, 0) << line << "\n" << r.out << r.err;
  return r;
}

// The SHA256 fingerprint ssh-keygen prints for a public-key file.
inline std::string keygen_fingerprint(const std::filesystem::path& public_file) {
  ProcessResult r = must_run({"ssh-keygen", "-l", "-E", "sha256", "-f", public_file.string()});
  std::istringstream words(r.out);
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  return fingerprint;
}

// ssh-keygen's public line of a private key file (it opens PEM and PKCS#8 too).
inline std::string keygen_public_line(const std::filesystem::path& private_file, const std::string& passphrase = "") {
  ProcessResult r = must_run({"ssh-keygen", "-y", "-P", passphrase, "-f", private_file.string()});
  std::string line = r.out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace zevrol::test
