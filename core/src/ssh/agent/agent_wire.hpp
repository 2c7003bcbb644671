/*
 * Reading walks a cursor over borrowed bytes, while writing appends to a vector the caller owns,
 * so a message is built or parsed field by field in wire order.
 */
#pragma once
// The SSH wire encoding used by the agent protocol: big-endian 32-bit
// integers and length-prefixed strings. The reader never reads past its
// input: every getter reports a short input instead.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevrol::agent_wire {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<std::uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    // Each byte is widened before its shift, since a promoted byte of 0x80 or more shifted by 24
    // would not fit a signed int; 00 00 01 02 gives 258.
    std::uint32_t v = (std::uint32_t{data_[pos_]} << 24) | (std::uint32_t{data_[pos_ + 1]} << 16) |
                      (std::uint32_t{data_[pos_ + 2]} << 8) | std::uint32_t{data_[pos_ + 3]};
    pos_ += 4;
    return v;
  }
  // The span views the reader's input, which must outlive it. If the length exceeds what is left,
  // its four bytes stay consumed, so stop parsing after a failure.
  std::optional<std::span<const std::uint8_t>> string() {
    auto len = u32();
    if (!len || *len > remaining()) return std::nullopt;
    auto s = data_.subspan(pos_, *len);
    pos_ += *len;
    return s;
  }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

inline void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// The bytes must not lie in `out`, whose growth may move them.
inline void put_string(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
inline void put_string(std::vector<std::uint8_t>& out, std::string_view s) {
  put_string(out, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()),
                                                s.size()));
}

// The explicit size keeps zero bytes.
inline std::string to_text(std::span<const std::uint8_t> s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace zevrol::agent_wire
