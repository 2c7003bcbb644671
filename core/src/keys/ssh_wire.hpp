#pragma once
// The SSH wire encoding (RFC 4251: uint32, string, mpint) and the text
// encodings that key files wrap it in (base64, hex).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"

namespace zevrol::keys_detail {

using Bytes = std::span<const std::uint8_t>;

// Reads fields from a buffer; every read fails (gives nothing) past its end.
class WireReader {
 public:
  explicit WireReader(Bytes data) : data_(data) {}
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
  void u32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    raw(Bytes(b, 4));
  }
  void string(Bytes bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    raw(bytes);
  }
  void string(std::string_view text) {
    string(Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // An mpint from a non-negative big-endian magnitude.
  void mpint(Bytes magnitude) {
    while (!magnitude.empty() && magnitude[0] == 0) magnitude = magnitude.subspan(1);
    const bool pad = !magnitude.empty() && (magnitude[0] & 0x80) != 0;
    u32(static_cast<std::uint32_t>(magnitude.size() + (pad ? 1 : 0)));
    if (pad) byte(0);
    raw(magnitude);
  }
  void byte(std::uint8_t b) { raw(Bytes(&b, 1)); }
  void raw(Bytes bytes) {
    const std::size_t at = out_.size();
    out_.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out_[at + i] = bytes[i];
  }

 private:
  Buffer& out_;
};

inline Bytes as_bytes(std::string_view text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Standard base64 with padding.
std::string base64_encode(Bytes data);
std::string base64_encode_unpadded(Bytes data);
// Standard base64 with padding, for secret bytes.
SecretString base64_encode_secret(Bytes data);
// Strict standard base64 (padding optional); characters in `ignore` are skipped.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                        const char* ignore = nullptr);
std::optional<SecretBytes> base64_decode_secret(std::string_view text, const char* ignore);
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

bool bytes_equal(Bytes a, Bytes b);

}  // namespace zevrol::keys_detail
