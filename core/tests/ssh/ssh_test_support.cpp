/*
 * Provides the test doubles and helpers that the SSH tests connect with: a prompter with preset
 * answers, known hosts kept in memory, a loopback peer that behaves badly in a chosen way, and a
 * lab that passes its own parts to connect_route. A test sets the prompter's answers first; each
 * question copies them under the mutex, is recorded, and is then answered outside the lock. Tests
 * read the records back as copies or wait until enough questions have arrived. Setup failures are
 * thrown as exceptions, so they can't be mistaken for a connection result.
 */
#include "ssh_test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/clock.hpp"
#include "ssh/auth/private_key.hpp"

namespace zevrol::test {

// ----- ScriptedPrompter -----

class ScriptedPrompter::Ticket final : public PromptTicket {
 public:
  // The ticket and a delayed reply share one flag, and whichever first turns it from false to true
  // wins. A question is therefore either answered or counted as withdrawn, never both.
  Ticket(ScriptedPrompter& owner, std::shared_ptr<std::atomic<bool>> answered)
      : owner_(owner), answered_(std::move(answered)) {}
  ~Ticket() override {
    // Released before its answer: the question is withdrawn.
    if (!answered_->exchange(true)) owner_.withdrawn_.fetch_add(1);
  }

 private:
  // A plain reference, so the prompter must outlive the tickets it hands out.
  ScriptedPrompter& owner_;
  // Shared because a reply thread may still be sleeping after the ticket is gone and has to find
  // the flag set.
  std::shared_ptr<std::atomic<bool>> answered_;
};

// Waits for the delayed replies, the rest of their sleep included, so none of them runs on after
// the prompter is gone.
ScriptedPrompter::~ScriptedPrompter() {
  for (auto& t : repliers_) t.join();
}

std::unique_ptr<PromptTicket> ScriptedPrompter::ask_host_key(HostKeyQuestion question,
                                                             HostKeyReply reply) {
  // Answer, delay and hook are copied under the lock and used after it is released. The hook may
  // therefore call the setters without a deadlock, but what it sets counts from the next question
  // on.
  std::function<void()> hook;
  Answer answer;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    host_key_questions_.push_back(question);
    hook = hook_;
    answer = answer_;
    delay = delay_;
  }
  asked_.notify_all();
  if (hook) hook();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto ticket = std::make_unique<Ticket>(*this, answered);
  // The reply is never called here; the question ends when the caller releases the ticket, which
  // then counts as a withdrawal.
  if (answer == Answer::Hold) return ticket;
  const bool accept = answer == Answer::Accept;
  auto send = [answered, reply = std::move(reply), accept] {
    if (!answered->exchange(true)) reply(accept);
  };
  // Without a delay the reply runs on the calling thread, before the caller has received its
  // ticket.
  if (delay.count() == 0) {
    send();
  } else {
    // Questions may come from several threads, so the list of reply threads is guarded as well.
    std::lock_guard lock(mutex_);
    repliers_.emplace_back([send, delay] {
      std::this_thread::sleep_for(delay);
      send();
    });
  }
  return ticket;
}

std::unique_ptr<PromptTicket> ScriptedPrompter::ask_secrets(SecretsRequest request,
                                                            SecretsReply reply) {
  std::function<void()> hook;
  std::optional<std::vector<std::string>> texts;
  {
    std::lock_guard lock(mutex_);
    secrets_requests_.push_back(request);
    hook = hook_;
    texts = secrets_;
  }
  asked_.notify_all();
  if (hook) hook();
  // Starts as answered because the reply below is sent before the ticket exists; releasing the
  // ticket then adds nothing to the withdrawn count.
  auto answered = std::make_shared<std::atomic<bool>>(true);
  // No preset answers means an empty reply, while an empty list means an answer with no texts in
  // it. The texts are passed on in order and aren't matched against the number of prompts in the
  // request.
  if (!texts) {
    reply(std::optional<SecretAnswer>());
  } else {
    SecretAnswer answer;
    for (const auto& text : *texts) answer.answers.emplace_back(text);
    reply(std::optional<SecretAnswer>(std::move(answer)));
  }
  return std::make_unique<Ticket>(*this, answered);
}

// Takes effect with the next question; a reply already scheduled keeps its old answer and delay.
void ScriptedPrompter::set_host_key_answer(Answer answer, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
  delay_ = delay;
}

void ScriptedPrompter::set_secrets_answer(std::optional<std::vector<std::string>> answers) {
  std::lock_guard lock(mutex_);
  secrets_ = std::move(answers);
}

void ScriptedPrompter::on_question(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<HostKeyQuestion> ScriptedPrompter::host_key_questions() const {
  std::lock_guard lock(mutex_);
  return host_key_questions_;
}

std::vector<SecretsRequest> ScriptedPrompter::secrets_requests() const {
  std::lock_guard lock(mutex_);
  return secrets_requests_;
}

// Counts both kinds of question together and has no timeout, so it blocks for good if too few
// arrive. A counted question may still be unanswered, since the waiters are woken before the hook
// and the reply run.
void ScriptedPrompter::wait_for_questions(std::size_t count) const {
  std::unique_lock lock(mutex_);
  asked_.wait(lock, [&] { return host_key_questions_.size() + secrets_requests_.size() >= count; });
}

// ----- MemoryKnownHosts -----

Result<std::vector<KnownHost>> MemoryKnownHosts::list() {
  std::lock_guard lock(mutex_);
  return rows_;
}

// Replaces every row for the same address and port, whatever its key type: saving a second type
// for a host leaves only that one. The same address on another port keeps its own row.
Status MemoryKnownHosts::save(std::string_view address, std::uint16_t port,
                              const PresentedHostKey& key) {
  std::lock_guard lock(mutex_);
  const std::string form = known_host_address_form(address);
  std::erase_if(rows_, [&](const KnownHost& row) { return row.address == form && row.port == port; });
  rows_.push_back(KnownHost{form, port, key.key_type, key.fingerprint, now_millis()});
  std::sort(rows_.begin(), rows_.end(), [](const KnownHost& a, const KnownHost& b) {
    return std::tie(a.address, a.port, a.key_type) < std::tie(b.address, b.port, b.key_type);
  });
  return {};
}

Result<std::vector<std::string>> MemoryKnownHosts::key_types(std::string_view address,
                                                             std::uint16_t port) {
  std::lock_guard lock(mutex_);
  // The lookup uses the same address form as save, or a host saved under one spelling wouldn't be
  // found under another.
  const std::string form = known_host_address_form(address);
  std::vector<std::string> types;
  for (const auto& row : rows_) {
    if (row.address == form && row.port == port) types.push_back(row.key_type);
  }
  return types;
}

// ----- FakePeer -----

namespace {

// Binds to port 0, which makes the system choose a free port, and reads the choice back with
// getsockname. The socket already listens on return, so clients can connect before anyone accepts.
int listen_on_loopback(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

void send_text(int fd, const char* text) {
  // Without MSG_NOSIGNAL, writing to a client that has hung up would raise SIGPIPE and end the
  // test program.
  [[maybe_unused]] auto n = ::send(fd, text, std::strlen(text), MSG_NOSIGNAL);
}

}  // namespace

FakePeer::FakePeer(Kind kind) : kind_(kind) {
  // Done before the thread starts, so the port is known as soon as the constructor returns.
  listener_ = listen_on_loopback(&port_);
  thread_ = std::thread([this] {
    std::vector<int> held;
    while (!stop_.load()) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit brings the loop back to the stop flag even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      switch (kind_) {
        case Kind::Silent:
          // The descriptors stay open until the loop ends, so the client sees a live connection
          // instead of an end of data.
          held.push_back(client);  // accepts and never says a word
          break;
        case Kind::Http:
          send_text(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          ::close(client);
          break;
        case Kind::BannerThenReset: {
          // The 50 ms pause that follows gives the client time to read the banner, because a reset
          // can discard data not yet read.
          send_text(client, "SSH-2.0-FakePeer_1.0\r\n");
          ::usleep(50000);
          linger hard{1, 0};  // closing now sends a reset
          ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          ::close(client);
          break;
        }
      }
    }
    for (int fd : held) ::close(fd);
  });
}

FakePeer::~FakePeer() {
  stop_.store(true);
  // The thread polls the listener, so it must have ended before the descriptor is closed and its
  // number can be reused.
  thread_.join();
  ::close(listener_);
}

// Takes a free port from the system and closes it again, so a connection is refused as long as no
// other process takes that port in the meantime.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  const int fd = listen_on_loopback(&port);
  ::close(fd);
  return port;
}

// ----- routes and the lab -----

Hop key_hop(const std::string& label, std::uint16_t port, const KeyPairFiles& key,
            std::uint32_t keepalive_secs, std::optional<std::string> host_id) {
  Hop hop;
  hop.label = label;
  hop.address = "127.0.0.1";
  hop.port = port;
  hop.username = test_user().name;
  hop.host_id = std::move(host_id);
  hop.keepalive_secs = keepalive_secs;
  auto loaded = SignInKey::from_file(key.private_path);
  if (!loaded.ok()) throw std::runtime_error("the test key does not load");
  hop.credentials = credentials::Key{key.private_path.filename().string(), *loaded};
  return hop;
}

// The key files are written into dir, so dir has to be declared before user_key, as members are
// initialised in the order of their declaration.
SshLab::SshLab() : user_key(make_key_pair(dir.path(), "user-key")) {}

SshdOptions SshLab::server_options(std::vector<std::string> extra_lines) const {
  SshdOptions options;
  options.extra_lines = std::move(extra_lines);
  // The lab's user key is the only one listed, so a sign-in with any other key finds no entry
  // here.
  options.authorized_keys = {user_key.public_line};
  return options;
}

Result<std::shared_ptr<Connection>> SshLab::connect(Route route, CancelToken cancel,
                                                    ConnectLimits limits) {
  return connect_route(known_hosts, std::move(route), prompter, passwords, std::move(cancel), limits);
}

std::string message_of(const CoreError& error) { return error_message(error); }

}  // namespace zevrol::test
