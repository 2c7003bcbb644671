#pragma once
// The SSH wire encoding (RFC 4251: byte, uint32, string, mpint), used by the
// key formats and the agent protocol alike. The reader never reads past its
// input: every read past the end gives nothing and moves nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace zevrol {

class WireReader {
 public:
  explicit WireReader(Bytes data) : data_(data) {}
  std::optional<std::uint8_t> u8();
  std::optional<std::uint32_t> u32();
  std::optional<Bytes> string();
  std::optional<std::string_view> text();
  std::optional<Bytes> raw(std::size_t n);
  // An mpint: its magnitude without leading zeros; nothing when negative.
  std::optional<Bytes> mpint();
  std::size_t remaining() const { return data_.size() - pos_; }
  Bytes rest() const { return data_.subspan(pos_); }
  std::size_t position() const { return pos_; }

 private:
  Bytes data_;
  std::size_t pos_ = 0;
};

// Appends fields to a byte buffer of type Buffer (std::vector or SecretBytes).
template <class Buffer>
class WireWriter {
 public:
  explicit WireWriter(Buffer& out) : out_(out) {}
  void byte(std::uint8_t b) { raw(Bytes(&b, 1)); }
  void u32(std::uint32_t v) {
    std::uint8_t b[4];
    write_be32(b, v);
    raw(Bytes(b, 4));
  }
  void string(Bytes bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    raw(bytes);
  }
  void string(std::string_view text) { string(bytes_of(text)); }
  // An mpint from a non-negative big-endian magnitude.
  void mpint(Bytes magnitude) {
    while (!magnitude.empty() && magnitude[0] == 0) magnitude = magnitude.subspan(1);
    const bool pad = !magnitude.empty() && (magnitude[0] & 0x80) != 0;
    u32(static_cast<std::uint32_t>(magnitude.size() + (pad ? 1 : 0)));
    if (pad) byte(0);
    raw(magnitude);
  }
  void raw(Bytes bytes) {
    const std::size_t at = out_.size();
    out_.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out_[at + i] = bytes[i];
  }

 private:
  Buffer& out_;
};

}  // namespace zevrol
