#pragma once
// What answers the two moments of one hop's session that need the program:
// the server has presented its host key, and the session has ended.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/cancel_token.hpp"
#include "error/core_error.hpp"
#include "ssh/connection/end_reason.hpp"
#include "ssh/connection/known_hosts_access.hpp"
#include "ssh/prompter.hpp"

namespace zevrol {

class SessionDriver;

// The server ended the session with a disconnect message.
struct DisconnectMessage {
  std::uint32_t code = 0;
  std::string description;
  std::string language;
};
using EndCause = std::variant<DisconnectMessage, HandlerError>;

// No value: accepted (or, for disconnected, a disconnect message taken in).
using HandlerStatus = std::optional<HandlerError>;

class ClientHandler {
 public:
  ClientHandler(std::string address, std::uint16_t port, std::shared_ptr<KnownHostsAccess> known_hosts,
                std::shared_ptr<Prompter> prompter, CancelToken cancel,
                std::shared_ptr<std::atomic<unsigned>> questions_open, EndReasonSender end_reason);
  // Publishes "the server closed it." when nothing was published.
  ~ClientHandler();
  ClientHandler(const ClientHandler&) = delete;
  ClientHandler& operator=(const ClientHandler&) = delete;

  // A matching confirmed key is accepted silently; a new or changed one is
  // put to the user, and an accepted one stored as the only confirmed key of
  // the address and port. Every refusal is an error value.
  HandlerStatus check_server_key(const PresentedHostKey& key, SessionDriver& driver);

  // Publishes the end reason; gives the error back unchanged for an error.
  HandlerStatus disconnected(EndCause cause);

 private:
  std::string address_;
  std::uint16_t port_;
  std::shared_ptr<KnownHostsAccess> known_hosts_;
  std::shared_ptr<Prompter> prompter_;
  CancelToken cancel_;
  std::shared_ptr<std::atomic<unsigned>> questions_open_;
  EndReasonSender end_reason_;
};

}  // namespace zevrol
