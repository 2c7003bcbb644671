/*
 * Keeps the open questions in a map from id to slot and makes sure each slot's delivery is taken
 * at most once. AppPrompter writes a question as JSON; ask() stores its slot, emits the prompt
 * event and gives the asker a ticket. The slot then ends in one of three ways: answer_prompt
 * delivers the answer, withdraw_all delivers nothing, or the ticket is destroyed first and the
 * page is told that the prompt closed. The map's mutex and a slot's mutex are never held together,
 * and deliveries run with neither held.
 */
#include "prompts/pending_prompts.hpp"

#include <cstdlib>
#include <utility>

#include <spdlog/spdlog.h>

#include "base/json_writer.hpp"
#include "base/uuid.hpp"

namespace zevrol::app {

// One question's answer slot. `open` turns false once the answer is taken
// or the asker has gone, whichever comes first.
struct PendingPrompts::Slot {
  std::mutex mutex;
  bool open = true;
  Delivery deliver;

  // The delivery, once: empty when the slot was closed already.
  Delivery take() {
    // An answer, a withdrawal and the ticket's end can race for the same slot; whoever finds it
    // open under this lock wins, and the others get an empty delivery.
    const std::lock_guard lock(mutex);
    if (!open) return {};
    open = false;
    return std::move(deliver);
  }
};

class PendingPrompts::Ticket final : public PromptTicket {
 public:
  Ticket(std::weak_ptr<PendingPrompts> prompts, std::string id, std::shared_ptr<Slot> slot)
      : prompts_(std::move(prompts)), id_(std::move(id)), slot_(std::move(slot)) {}
  ~Ticket() override {
    {
      // After this block no answer can take the delivery any more, even one that has already
      // fetched the slot from the map. The lock is released before close_prompt takes the map's.
      const std::lock_guard lock(slot_->mutex);
      slot_->open = false;
      slot_->deliver = nullptr;
    }
    // The weak pointer lets a ticket outlive the PendingPrompts; then there is no map entry to
    // remove and nothing to emit.
    if (auto prompts = prompts_.lock()) prompts->close_prompt(id_, slot_);
  }

 private:
  std::weak_ptr<PendingPrompts> prompts_;
  std::string id_;
  std::shared_ptr<Slot> slot_;
};

PendingPrompts::PendingPrompts(std::shared_ptr<EventEmitter> emitter) : emitter_(std::move(emitter)) {}

std::unique_ptr<PromptTicket> PendingPrompts::ask(const std::optional<std::string>& terminal_id, std::string_view kind,
                                                  std::string question_json, Delivery deliver) {
  auto id = new_uuid_v4();
  if (!id.ok()) {
    // Without random numbers no id can be made: the asking task can't go on.
    spdlog::critical("no prompt id: {}", error_message(id.error()));
    std::abort();
  }
  auto slot = std::make_shared<Slot>();
  slot->deliver = std::move(deliver);
  std::shared_ptr<Slot> replaced;
  {
    const std::lock_guard lock(mutex_);
    auto [it, inserted] = pending_.try_emplace(*id, slot);
    // Should an id come up twice, the new question takes over the entry and the older asker is
    // told that no answer will come.
    if (!inserted) replaced = std::exchange(it->second, slot);
  }
  if (replaced) {
    if (Delivery old = replaced->take()) old(std::nullopt);
  }
  // weak_from_this works only when a shared_ptr owns this object; without one the ticket could
  // never remove its entry.
  auto ticket = std::make_unique<Ticket>(weak_from_this(), *id, slot);
  // Sent last, so that an answer arriving at once already finds its slot in the map.
  emit(kPromptEvent, prompt_json(*id, terminal_id, kind, question_json));
  return ticket;
}

bool PendingPrompts::answer_prompt(std::string_view id, Answer answer) {
  std::shared_ptr<Slot> slot;
  {
    const std::lock_guard lock(mutex_);
    if (auto it = pending_.find(std::string(id)); it != pending_.end()) {
      slot = std::move(it->second);
      pending_.erase(it);
    }
  }
  // Taken and called outside the map's lock: a delivery that asks a new question would otherwise
  // lock the same mutex twice.
  Delivery deliver = slot ? slot->take() : Delivery{};
  // Covers an unknown id, a second answer and an asker who has just gone. No one will receive the
  // texts, so they are wiped here.
  if (!deliver) {
    wipe_answer(answer);
    return false;
  }
  deliver(std::move(answer));
  return true;
}

void PendingPrompts::withdraw_all() {
  std::unordered_map<std::string, std::shared_ptr<Slot>> taken;
  {
    const std::lock_guard lock(mutex_);
    // Swapping empties the map in one step; a question asked while the deliveries run goes into
    // the fresh map and stays open. Tickets of withdrawn prompts later find no entry, so no closed
    // event follows.
    taken.swap(pending_);
  }
  for (auto& [id, slot] : taken) {
    if (Delivery deliver = slot->take()) deliver(std::nullopt);
  }
}

std::size_t PendingPrompts::pending_count() const {
  const std::lock_guard lock(mutex_);
  return pending_.size();
}

void PendingPrompts::close_prompt(const std::string& id, const std::shared_ptr<Slot>& slot) {
  {
    const std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    // Comparing the slot as well as the id keeps an old ticket from removing a newer question
    // stored under the same id.
    if (it == pending_.end() || it->second != slot) return;  // answered (or replaced)
    pending_.erase(it);
  }
  std::string payload;
  JsonObjectWriter object(payload);
  object.string_field("id", id);
  object.close();
  emit(kPromptClosedEvent, std::move(payload));
}

void PendingPrompts::emit(std::string_view event, std::string payload) const {
  if (emitter_) emitter_->emit(event, std::move(payload));
}

AppPrompter::AppPrompter(std::optional<std::string> terminal_id, std::shared_ptr<PendingPrompts> prompts)
    : terminal_id_(std::move(terminal_id)), prompts_(std::move(prompts)) {}

std::unique_ptr<PromptTicket> AppPrompter::ask_host_key(HostKeyQuestion question, HostKeyReply reply) {
  return prompts_->ask(terminal_id_, "hostKey", host_key_question_json(question),
                       [reply = std::move(reply)](std::optional<Answer> answer) {
                         bool accepted = false;
                         if (answer) {
                           // An answer of the wrong kind counts as a refusal, just like no answer
                           // at all.
                           if (auto* key = std::get_if<HostKeyAnswer>(&*answer)) accepted = key->accept;
                           wipe_answer(*answer);
                         }
                         reply(accepted);
                       });
}

std::unique_ptr<PromptTicket> AppPrompter::ask_secrets(SecretsRequest request, SecretsReply reply) {
  return prompts_->ask(terminal_id_, "secrets", secrets_request_json(request),
                       [reply = std::move(reply)](std::optional<Answer> answer) {
                         std::optional<SecretAnswer> given;
                         if (answer) {
                           if (auto* secrets = std::get_if<SecretsAnswer>(&*answer)) {
                             // Moved out before the wipe, which would otherwise zero the texts on
                             // their way to the asker.
                             given = std::move(secrets->answer);
                           }
                           wipe_answer(*answer);
                         }
                         reply(std::move(given));
                       });
}

std::string host_key_question_json(const HostKeyQuestion& question) {
  std::string out;
  JsonObjectWriter object(out);
  object.string_field("address", question.address);
  object.string_field("fingerprint", question.fingerprint);
  object.string_field("keyType", question.key_type);
  object.key("known");
  // The array's brackets and commas are written by hand into the same string the object writer
  // uses, so each item has to be closed before the next comma. No known hosts gives "known":[].
  out.push_back('[');
  bool first = true;
  for (const KnownHost& known : question.known) {
    if (!first) out.push_back(',');
    first = false;
    JsonObjectWriter item(out);
    item.int_field("addedAt", known.added_at);
    item.string_field("address", known.address);
    item.string_field("fingerprint", known.fingerprint);
    item.string_field("keyType", known.key_type);
    item.uint_field("port", known.port);
    item.close();
  }
  out.push_back(']');
  object.uint_field("port", question.port);
  object.close();
  return out;
}

std::string secrets_request_json(const SecretsRequest& request) {
  std::string out;
  JsonObjectWriter object(out);
  object.bool_field("canSave", request.can_save);
  object.key("fields");
  out.push_back('[');
  bool first = true;
  for (const SecretField& field : request.fields) {
    if (!first) out.push_back(',');
    first = false;
    JsonObjectWriter item(out);
    item.bool_field("echo", field.echo);
    item.string_field("label", field.label);
    item.close();
  }
  out.push_back(']');
  object.string_field("host", request.host);
  object.string_field("instructions", request.instructions);
  object.bool_field("retry", request.retry);
  object.string_field("username", request.username);
  object.close();
  return out;
}

std::string prompt_json(std::string_view id, const std::optional<std::string>& terminal_id, std::string_view kind,
                        std::string_view question_json) {
  std::string out;
  JsonObjectWriter object(out);
  object.string_field("id", id);
  object.string_field("kind", kind);
  object.key("question");
  // Appended as it is, without quoting or escaping, so question_json must be one complete JSON
  // value, as the two functions above produce.
  out.append(question_json);
  object.optional_string_field("terminalId", terminal_id);
  object.close();
  return out;
}

}  // namespace zevrol::app
