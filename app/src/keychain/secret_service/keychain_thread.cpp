#include "keychain/secret_service/keychain_thread.hpp"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace zevrol::app {

namespace {

struct ReplySlot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<KeychainReply> reply;
};

}  // namespace

KeychainReply run_keychain_job(std::function<KeychainReply()> job, std::chrono::milliseconds limit) {
  auto slot = std::make_shared<ReplySlot>();
  try {
    std::thread([slot, job = std::move(job)] {
      pthread_setname_np(pthread_self(), "keychain");
      KeychainReply reply = job();
      std::lock_guard lock(slot->mutex);
      slot->reply = std::move(reply);
      slot->arrived.notify_all();
      // When the caller has gone, the slot (and a text in it) is released,
      // and wiped, with the last reference: this thread's.
    }).detach();
  } catch (const std::system_error& e) {
    return KeychainReply::failed(fmt::format("can't start the keychain check ({})", e.what()));
  }

  std::unique_lock lock(slot->mutex);
  const auto ready = [&] { return slot->reply.has_value(); };
  const auto now = std::chrono::steady_clock::now();
  if (limit >
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now)) {
    slot->arrived.wait(lock, ready);  // a deadline past the clock's range: no limit
  } else if (!slot->arrived.wait_until(lock, now + limit, ready)) {
    return KeychainReply::failed(kKeychainDidNotAnswer);
  }
  KeychainReply reply = std::move(*slot->reply);
  slot->reply.reset();
  return reply;
}

}  // namespace zevrol::app
