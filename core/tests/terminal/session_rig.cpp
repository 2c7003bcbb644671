/*
 * Stores a key and hosts, opens terminals to them through the session manager, and records what
 * each terminal sends so that a test can wait for it. The sink's methods share one mutex and one
 * condition variable: a send appends and notifies, and a wait checks everything recorded so far,
 * so events that came before the wait count too. A host must be stored before a terminal is opened
 * by its id.
 */
#include "terminal/session_rig.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "keys/codec.hpp"
#include "ssh/terminal/session.hpp"
#include "store/hosts.hpp"
#include "store/host_env_text.hpp"
#include "store/ssh_keys.hpp"
#include "store/sealed_columns.hpp"
#include "store/statement.hpp"
#include "support/files.hpp"

namespace zevrol::test {

// The handle is copied under the lock and used after it is released, so the acknowledgement never
// runs with mutex_ held and the handle lives on even if ack_with replaces it meanwhile. The bytes
// are copied into the output, not moved, so their size is still right for the acknowledgement.
void SessionSink::send_output(std::string bytes) {
  std::shared_ptr<TerminalHandle> acking;
  {
    std::lock_guard lock(mutex_);
    output_ += bytes;
    acking = acking_;
  }
  changed_.notify_all();
  if (acking) ack_output(*acking, bytes.size());
}

void SessionSink::send_status(const TerminalStatus& status) {
  {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
  }
  changed_.notify_all();
}

std::optional<std::size_t> SessionSink::wait_output(const std::string& text, std::size_t from,
                                                      std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::size_t at = std::string::npos;
  // The search covers the joined output, so text split over two chunks is found. With "abc$ "
  // recorded, "$ " is found at 3 and the result is 5, which can serve as the next `from`.
  changed_.wait_for(lock, limit, [&] {
    at = output_.size() > from ? output_.find(text, from) : std::string::npos;
    return at != std::string::npos;
  });
  if (at == std::string::npos) return std::nullopt;
  return at + text.size();
}

std::vector<TerminalStatus> SessionSink::wait_statuses(std::size_t count,
                                                         std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The deadline is not reported: when it passes, the list that comes back is shorter than
  // `count`, and the caller has to check its size.
  changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
  return statuses_;
}

std::optional<TerminalStatus> SessionSink::wait_state(const std::string& state, std::size_t from,
                                                        std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<TerminalStatus> found;
  changed_.wait_for(lock, limit, [&] {
    for (std::size_t i = from; i < statuses_.size(); ++i) {
      if (state_of(statuses_[i]) == state) {
        found = statuses_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

bool SessionSink::wait_until(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must not call this sink's own methods; it gets the whole
  // output each time, not the newest chunk.
  return changed_.wait_for(lock, limit, [&] { return done(output_); });
}

std::string SessionSink::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::size_t SessionSink::output_size() const {
  std::lock_guard lock(mutex_);
  return output_.size();
}

std::vector<std::string> SessionSink::states() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& status : statuses_) names.push_back(state_of(status));
  return names;
}

// Applies to chunks that arrive from now on; output recorded earlier is not acknowledged. A null
// handle turns acknowledging off.
void SessionSink::ack_with(std::shared_ptr<TerminalHandle> handle) {
  std::lock_guard lock(mutex_);
  acking_ = std::move(handle);
}

std::string state_of(const TerminalStatus& status) { return terminal_state_name(status); }

SessionRig::SessionRig()
    : key(make_key_pair(dir.path(), "user-key")), core(local.shared()) {
  auto decoded = decode_private_key(SecretString(read_file(key.private_path)), nullptr);
  if (!decoded.ok()) throw std::runtime_error(error_message(decoded.error()));
  {
    auto store = core->lock_store();
    auto stored = add_ssh_key(store, core->vault(), "user key", std::move(decoded).value());
    if (!stored.ok()) throw std::runtime_error(error_message(stored.error()));
    key_id = stored->id;
  }
  manager = std::make_unique<SshManager>(core, run_time, run_session);
}

// The manager goes first, while the core and the run time it was given still exist; the explicit
// reset keeps that order even if the members are rearranged.
SessionRig::~SessionRig() { manager.reset(); }

SshdOptions SessionRig::server_options(std::vector<std::string> extra_lines) const {
  SshdOptions options;
  options.extra_lines = std::move(extra_lines);
  options.authorized_keys = {key.public_line};
  return options;
}

HostInput SessionRig::host_input(const std::string& label, std::uint16_t port) const {
  HostInput input;
  input.label = label;
  input.address = "127.0.0.1";
  input.port = port;
  input.username = test_user().name;
  input.auth_method = AuthMethod::Key;
  input.key_id = key_id;
  return input;
}

std::string SessionRig::store_host(HostInput input) {
  auto store = core->lock_store();
  auto host = create_host(store, core->vault(), std::move(input));
  if (!host.ok()) throw std::runtime_error(error_message(host.error()));
  return host->id;
}

void SessionRig::store_raw_env(const std::string& host_id, const std::vector<EnvVar>& vars) {
  SecretString text = host_env_text(vars);
  auto sealed = core->vault().seal(SecretColumn::HostEnv, host_id,
                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!sealed.ok()) throw std::runtime_error(error_message(sealed.error()));
  auto store = core->lock_store();
  auto stmt = Statement::prepare(store, "UPDATE hosts SET env_enc = ?2 WHERE id = ?1");
  if (!stmt.ok() || !stmt->bind_all(host_id, *sealed).ok() || !stmt->run().ok()) {
    throw std::runtime_error("the variables could not be stored");
  }
}

SessionRig::Opened SessionRig::open(const std::string& id, const std::string& host_id,
                                      std::optional<std::string> first_command, TerminalSize size) {
  auto sink = std::make_shared<SessionSink>();
  manager->open_terminal(id, StoredTarget{host_id}, size, std::move(first_command), sink,
                         std::make_shared<AcceptingPrompter>());
  // open_terminal returns nothing here, so the lookup is what shows that the terminal was
  // registered. Whether it connected is seen in the sink's statuses.
  auto handle = manager->find_terminal(id);
  if (!handle.ok()) throw std::runtime_error("the terminal is not registered");
  return {sink, *handle};
}

// The bytes go out with their length and nothing is added, so a command needs its own line end in
// `text`.
bool SessionRig::type(const Opened& terminal, const std::string& text) {
  return write_input(*terminal.handle,
                     InputBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zevrol::test
