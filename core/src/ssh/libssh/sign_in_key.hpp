#pragma once
// A private key opened for signing in, in the form the SSH library signs with.

#include <filesystem>
#include <memory>
#include <string>

#include "base/secret.hpp"
#include "error/result.hpp"

struct ssh_key_struct;

namespace zevrol {

class SignInKey {
 public:
  // OpenSSH or PEM private-key text without a passphrase.
  static Result<std::shared_ptr<const SignInKey>> from_text(const SecretString& text);
  static Result<std::shared_ptr<const SignInKey>> from_file(const std::filesystem::path& path);

  ~SignInKey();
  SignInKey(const SignInKey&) = delete;
  SignInKey& operator=(const SignInKey&) = delete;

  ssh_key_struct* get() const { return key_; }
  // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::string algorithm() const;

 private:
  explicit SignInKey(ssh_key_struct* key) : key_(key) {}
  ssh_key_struct* key_;
};

}  // namespace zevrol
