/*
 * Takes length-prefixed fields out of a byte buffer and converts between bytes and base64 or hex
 * text through libsodium. The reader's methods build on each other: mpint() and text() go through
 * string(), which goes through u32() and raw(), where the bounds checks sit. What they return are
 * views into the caller's buffer, so that buffer must outlive them. Both base64 decoders share
 * decode_into() and differ only in the container they fill.
 */
#include "keys/ssh_wire.hpp"

#include <sodium.h>

#include <cstring>

namespace zevrol::keys_detail {

std::optional<std::uint32_t> WireReader::u32() {
  if (remaining() < 4) return std::nullopt;
  const std::uint8_t* p = data_.data() + pos_;
  pos_ += 4;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::optional<Bytes> WireReader::raw(std::size_t n) {
  if (remaining() < n) return std::nullopt;
  Bytes out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::optional<Bytes> WireReader::string() {
  // A length of 10 with 3 bytes left fails in raw() after u32() has moved on by 4, so the position
  // is put back to the start of the field.
  const std::size_t start = pos_;
  auto n = u32();
  if (!n) return std::nullopt;
  auto out = raw(*n);
  if (!out) pos_ = start;
  return out;
}

std::optional<std::string_view> WireReader::text() {
  auto s = string();
  if (!s) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(s->data()), s->size());
}

std::optional<Bytes> WireReader::mpint() {
  auto s = string();
  if (!s) return std::nullopt;
  Bytes m = *s;
  // A set top bit marks a negative number. A positive one carries a zero byte in front, so 00 80
  // passes and comes out as 80.
  if (!m.empty() && (m[0] & 0x80) != 0) return std::nullopt;
  while (!m.empty() && m[0] == 0) m = m.subspan(1);
  return m;
}

namespace {

// Tries the padded form, then the unpadded one, and accepts a result only if the whole text was
// consumed. On failure out is left empty.
template <class Out>
bool decode_into(std::string_view text, const char* ignore, Out& out) {
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    // Enough for either form: 6 unpadded characters hold 4 bytes and get 6. Set again on each try.
    out.resize(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &len, &end,
                          variant) == 0 &&
        end == text.data() + text.size()) {
      out.resize(len);
      return true;
    }
  }
  out.resize(0);
  return false;
}

}  // namespace

std::string base64_encode(Bytes data) {
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL: 3 bytes need a buffer of 5 and leave 4 characters.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string base64_encode_unpadded(Bytes data) {
  std::string out(
      sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

SecretString base64_encode_secret(Bytes data) {
  SecretBytes out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(reinterpret_cast<char*>(out.data()), out.size(), data.data(), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return SecretString(std::string_view(reinterpret_cast<const char*>(out.data()), out.size() - 1));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, const char* ignore) {
  std::vector<std::uint8_t> out;
  if (!decode_into(text, ignore, out)) return std::nullopt;
  return out;
}

std::optional<SecretBytes> base64_decode_secret(std::string_view text, const char* ignore) {
  SecretBytes out;
  if (!decode_into(text, ignore, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  // The extra byte keeps the buffer non-empty for empty text, which decodes to no bytes.
  std::vector<std::uint8_t> out(text.size() / 2 + 1);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end) != 0 ||
      end != text.data() + text.size() || text.size() % 2 != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// sodium_memcmp takes the same time wherever the bytes differ, which matters for MACs; only a
// length mismatch returns early.
bool bytes_equal(Bytes a, Bytes b) {
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace zevrol::keys_detail
