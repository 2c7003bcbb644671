/*
 * Decides whether a hop's host key is accepted and sees to it that the session's end gets a
 * reason. A key that matches the store passes at once; otherwise the question goes through the
 * session driver, and a yes is stored before the key counts as accepted. disconnected publishes
 * why the session ended, and the destructor supplies a default if no reason is there yet.
 */
#include "ssh/connection/client_handler.hpp"

#include "ssh/auth/sign_in_context.hpp"
#include "ssh/connection/host_key.hpp"
#include "ssh/libssh/ssh_errors.hpp"

namespace zevrol {

ClientHandler::ClientHandler(std::string address, std::uint16_t port, std::shared_ptr<KnownHostsAccess> known_hosts,
                             std::shared_ptr<Prompter> prompter, CancelToken cancel,
                             std::shared_ptr<std::atomic<unsigned>> questions_open, EndReasonSender end_reason)
    : address_(std::move(address)),
      port_(port),
      known_hosts_(std::move(known_hosts)),
      prompter_(std::move(prompter)),
      cancel_(std::move(cancel)),
      questions_open_(std::move(questions_open)),
      end_reason_(std::move(end_reason)) {}

ClientHandler::~ClientHandler() {
  end_reason_.publish_if([](const EndReason& reason) { return !reason; }, std::string(kClosedReason));
}

HandlerStatus ClientHandler::check_server_key(const PresentedHostKey& key, SessionDriver& driver) {
  auto lookup = lookup_known_host(*known_hosts_, address_, port_, key);
  // A store that can't be read refuses the key; it is not treated as an unknown host.
  if (!lookup.ok()) return HandlerError(std::move(lookup).error());
  if (std::holds_alternative<known_host_lookup::Match>(*lookup)) return std::nullopt;

  HostKeyQuestion question;
  question.address = address_;
  question.port = port_;
  question.key_type = key.key_type;
  question.fingerprint = key.fingerprint;
  if (auto* changed = std::get_if<known_host_lookup::Changed>(&*lookup)) {
    question.known = std::move(changed->known);
  }

  // The attempt's StepLimit shares this counter, so it goes down again before the answer is
  // examined, whatever the answer is.
  questions_open_->fetch_add(1);
  Result<bool> accepted = driver.ask_host_key(std::move(question), cancel_);
  questions_open_->fetch_sub(1);

  if (!accepted.ok()) return HandlerError(std::move(accepted).error());
  if (!*accepted) return HandlerError(CoreError(errors::HostKeyRejected{address_}));
  // If the key can't be saved, it is refused despite the user's yes.
  if (Status saved = known_hosts_->save(address_, port_, key); !saved.ok()) {
    return HandlerError(std::move(saved).error());
  }
  return std::nullopt;
}

HandlerStatus ClientHandler::disconnected(EndCause cause) {
  if (auto* message = std::get_if<DisconnectMessage>(&cause)) {
    end_reason_.publish(disconnect_message_reason(message->description));
    return std::nullopt;
  }
  auto& error = std::get<HandlerError>(cause);
  // The reason is taken from the error before the error is moved out.
  end_reason_.publish(end_reason_of(error));
  return std::move(error);
}

}  // namespace zevrol
