/*
 * Joins the two sides of a channel that arrive separately under one id: claim gives the sending
 * side to the command layer, attach gives the response body to the page. Either call makes the
 * entry through make_locked, and its two flags let each side be taken once. The entry leaves the
 * map through drop, when the claimed channel is destroyed or when the page goes away before a
 * claim. The callbacks hold the registry weakly, so they do nothing once it is gone.
 */
#include "webview/channel_registry.hpp"

#include <cctype>

namespace zevrol::webview {

bool valid_channel_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Checks the 8-4-4-4-12 shape only. The cast matters because isxdigit is undefined for a
    // negative char.
    if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

namespace {

// A call channel over one frame stream: what the command layer holds;
// letting go of it ends the page's stream.
class StreamChannel final : public app::CallChannel {
 public:
  StreamChannel(std::shared_ptr<FrameStream> stream, std::function<void()> on_release)
      : stream_(std::move(stream)), on_release_(std::move(on_release)) {}
  ~StreamChannel() override {
    stream_->finish();
    on_release_();
  }
  void send_bytes(std::span<const std::uint8_t> bytes) override { stream_->send(FrameKind::Binary, bytes); }
  void send_json(std::string json_text) override { stream_->send_json(json_text); }

 private:
  std::shared_ptr<FrameStream> stream_;
  std::function<void()> on_release_;
};

}  // namespace

std::shared_ptr<ChannelRegistry> ChannelRegistry::create() {
  // The constructor is private, so make_shared can't reach it; shared ownership is needed for
  // weak_from_this.
  return std::shared_ptr<ChannelRegistry>(new ChannelRegistry());
}

// The caller must hold mutex_ and use the pointer only while holding it. Adding other ids doesn't
// move a map entry, but drop may erase it as soon as the mutex is free.
ChannelRegistry::Entry* ChannelRegistry::make_locked(const std::string& id) {
  auto found = entries_.find(id);
  if (found != entries_.end()) return &found->second;
  std::weak_ptr<ChannelRegistry> weak = weak_from_this();
  auto stream = FrameStream::create([weak, id] {
    // The page went away: a channel nobody claimed has no other owner.
    if (auto self = weak.lock()) self->drop(id, nullptr, true);
  });
  if (!stream) return nullptr;
  return &entries_.emplace(id, Entry{std::move(stream)}).first->second;
}

std::shared_ptr<app::CallChannel> ChannelRegistry::claim(std::string_view id) {
  if (!valid_channel_id(id)) return nullptr;
  const std::string key(id);
  std::lock_guard lock(mutex_);
  Entry* entry = make_locked(key);
  if (entry == nullptr || entry->claimed) return nullptr;
  entry->claimed = true;
  std::weak_ptr<ChannelRegistry> weak = weak_from_this();
  // Used only for comparison, never followed. It ties the release to this very stream, so that
  // letting go of an old channel can't remove a newer entry under the same id.
  const FrameStream* raw = entry->stream.get();
  return std::make_shared<StreamChannel>(entry->stream, [weak, key, raw] {
    if (auto self = weak.lock()) self->drop(key, raw, false);
  });
}

GInputStream* ChannelRegistry::attach(std::string_view id) {
  if (!valid_channel_id(id)) return nullptr;
  std::lock_guard lock(mutex_);
  Entry* entry = make_locked(std::string(id));
  if (entry == nullptr || entry->attached) return nullptr;
  entry->attached = true;
  return entry->stream->take_body();
}

void ChannelRegistry::drop(const std::string& id, const FrameStream* stream, bool only_unclaimed) {
  std::shared_ptr<FrameStream> released;  // destroyed after the lock is let go
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return;
    if (stream != nullptr && found->second.stream.get() != stream) return;
    // A claimed entry stays when the page goes away; its owner removes it on release.
    if (only_unclaimed && found->second.claimed) return;
    released = std::move(found->second.stream);
    entries_.erase(found);
  }
}

std::size_t ChannelRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace zevrol::webview
