#pragma once
// Real peers for the password tests: a local account with a real password,
// an OpenSSH sshd on 127.0.0.1 with its own folder, host key and port, key
// files made by ssh-keygen, and a prompter that answers from a script.

#include <libssh/libssh.h>
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ssh/auth/sign_in_stand_in.hpp"

namespace zevrol::test {

// The account the sshd tests sign in as, and its password. Made with
// useradd and chpasswd when missing.
struct PasswordUser {
  std::string name;
  std::string password;
};
const PasswordUser& password_test_user();

// Runs a program (no shell); `input` goes to its standard input. Gives its
// exit status, or -1 when it could not run.
int run_program(const std::vector<std::string>& argv, const std::string& input = {});

// An Ed25519 key pair made by ssh-keygen without passphrase: `path` and `path`.pub.
std::filesystem::path make_key(const std::filesystem::path& path);

// `sshd -D -f CONFIG -E LOG` on 127.0.0.1 and a free high port. The extra
// configuration lines come first (sshd keeps a keyword's first value);
// after them: password sign-in on, keyboard-interactive off, no PAM.
class SshdProcess {
 public:
  SshdProcess(const std::filesystem::path& folder, const std::vector<std::string>& extra_config = {});
  ~SshdProcess();
  SshdProcess(const SshdProcess&) = delete;
  SshdProcess& operator=(const SshdProcess&) = delete;

  std::uint16_t port() const { return port_; }
  void authorize(const std::filesystem::path& public_key) const;
  std::string log() const;

 private:
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A libssh session to the sshd, handshake done (host key not checked: test
// only), the "none" request refused, then switched to non-blocking mode.
class TestSession {
 public:
  explicit TestSession(std::uint16_t port);
  ~TestSession();
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;

  ssh_session get() const { return session_; }
  bool ok() const { return ok_; }
  // The methods of the "none" refusal.
  const std::vector<std::string>& methods() const { return methods_; }

 private:
  ssh_session session_ = nullptr;
  bool ok_ = false;
  std::vector<std::string> methods_;
};

// Answers each question with the next scripted reply and keeps every request.
class ScriptedPrompter final : public Prompter {
 public:
  struct Reply {
    enum class Kind { Answer, Dismiss, Fail, Hold } kind = Kind::Answer;
    std::vector<std::string> texts;
    bool save = false;
  };
  static Reply answer(std::vector<std::string> texts, bool save = false) {
    return Reply{Reply::Kind::Answer, std::move(texts), save};
  }
  static Reply dismiss() { return Reply{Reply::Kind::Dismiss, {}, false}; }
  static Reply fail() { return Reply{Reply::Kind::Fail, {}, false}; }
  // Leaves the question open; `on_hold` runs (on the asking thread) once it is.
  static Reply hold() { return Reply{Reply::Kind::Hold, {}, false}; }

  explicit ScriptedPrompter(std::vector<Reply> script) : script_(script.begin(), script.end()) {}

  std::unique_ptr<PromptTicket> ask_secrets(SecretsRequest request, SecretsReply reply) override;

  std::vector<SecretsRequest> requests() const;
  // Questions withdrawn while open.
  int withdrawn() const;
  // The reply callback of the held question, kept to answer it late.
  SecretsReply held_reply;
  std::function<void()> on_hold;

 private:
  mutable std::mutex mutex_;
  std::deque<Reply> script_;
  std::vector<SecretsRequest> requests_;
  std::shared_ptr<std::atomic<int>> withdrawn_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace zevrol::test
