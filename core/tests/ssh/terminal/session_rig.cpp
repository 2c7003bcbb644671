/*
 * Opens terminals through the real session code for tests and lets them type into the shell. The
 * constructor stores the lab's key and builds the manager; open then registers a terminal for a
 * stored host, and type feeds the handle it returned.
 */
#include "ssh/terminal/session_rig.hpp"

#include <stdexcept>

#include "ssh/terminal/session.hpp"
#include "store/host_env_text.hpp"
#include "store/sealed_columns.hpp"
#include "store/statement.hpp"

namespace zevrol::test {

SessionRig::SessionRig() : key_id(store_key(user_key, "user key")) {
  manager = std::make_unique<SshManager>(core, run_time, run_session);
}

// The manager goes first, while the core and the run time it was built on still exist.
SessionRig::~SessionRig() { manager.reset(); }

HostInput SessionRig::host_input(const std::string& label, std::uint16_t port) const {
  return key_host_input(label, port, key_id);
}

void SessionRig::store_raw_env(const std::string& host_id, const std::vector<EnvVar>& vars) {
  SecretString text = host_env_text(vars);
  // The column and the host id go into the seal, so both must match the row written below.
  auto sealed = core->vault().seal(SecretColumn::HostEnv, host_id,
                                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!sealed.ok()) throw std::runtime_error(error_message(sealed.error()));
  auto store = core->lock_store();
  auto stmt = Statement::prepare(store, "UPDATE hosts SET env_enc = ?2 WHERE id = ?1");
  // Values are bound by number, not by their place in the SQL: host_id is ?1 and the sealed text
  // ?2.
  if (!stmt.ok() || !stmt->bind_all(host_id, *sealed).ok() || !stmt->run().ok()) {
    throw std::runtime_error("the variables could not be stored");
  }
}

SessionRig::Opened SessionRig::open(const std::string& id, const std::string& host_id,
                                    std::optional<std::string> first_command, TerminalSize size) {
  auto sink = std::make_shared<SinkRecord>();
  manager->open_terminal(id, StoredTarget{host_id}, size, std::move(first_command),
                         std::make_shared<RecordingSink>(sink), std::make_shared<AcceptingPrompter>());
  auto handle = manager->find_terminal(id);
  if (!handle.ok()) throw std::runtime_error("the terminal is not registered");
  return {sink, *handle};
}

// Sends the bytes exactly as given; a command needs its own "\r" to be run.
bool SessionRig::type(const Opened& terminal, const std::string& text) {
  return write_input(*terminal.handle, InputBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zevrol::test
