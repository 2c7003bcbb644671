/*
 * Reads fields in sequence from a view and hands out views into the same bytes, so the input must
 * outlive the results. text() and mpint() build on string(), which reads a length with u32() and
 * the contents with raw().
 */
#include "base/ssh_wire.hpp"

namespace zevrol {

std::optional<std::uint8_t> WireReader::u8() {
  if (remaining() < 1) return std::nullopt;
  return data_[pos_++];
}

std::optional<std::uint32_t> WireReader::u32() {
  if (remaining() < 4) return std::nullopt;
  const std::uint32_t v = read_be32(data_.data() + pos_);
  pos_ += 4;
  return v;
}

std::optional<Bytes> WireReader::raw(std::size_t n) {
  if (remaining() < n) return std::nullopt;
  Bytes out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::optional<Bytes> WireReader::string() {
  const std::size_t start = pos_;
  auto n = u32();
  if (!n) return std::nullopt;
  auto out = raw(*n);
  // u32() has already moved by 4, so a length of 5 with 3 bytes left goes back to before the
  // length.
  if (!out) pos_ = start;
  return out;
}

std::optional<std::string_view> WireReader::text() {
  auto s = string();
  if (!s) return std::nullopt;
  return text_of(*s);
}

std::optional<Bytes> WireReader::mpint() {
  auto s = string();
  if (!s) return std::nullopt;
  Bytes m = *s;
  // The top bit is the sign: 80 is refused, while 00 80 is 128 and gives 80.
  if (!m.empty() && (m[0] & 0x80) != 0) return std::nullopt;
  while (!m.empty() && m[0] == 0) m = m.subspan(1);
  return m;
}

}  // namespace zevrol
