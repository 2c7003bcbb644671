#pragma once
// A Secret Service that never answers: it owns org.freedesktop.secrets on
// the session bus and drops every call it receives, as a hung daemon would.
// No real keychain can be made to hang on cue.

typedef struct _GDBusConnection GDBusConnection;

namespace zevrol::test {

// Owns the name from the first call to the end of the process: once let go,
// the bus would start the real service in its place for the calls still
// queued.
void keep_secret_service_silent();

class SilentSecretService {
 public:
  // Throws when the name can't be owned (another service has it).
  SilentSecretService();
  ~SilentSecretService();
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;

 private:
  GDBusConnection* connection_ = nullptr;
};

}  // namespace zevrol::test
