/*
 * Converts bytes to base64 text and back, for ordinary and for secret values. Both encoders and
 * decoders share one template each, which writes into whatever container the caller passes, so
 * secret data goes straight into a SecretBytes buffer. Decoding is strict: apart from the
 * characters the rules skip, text with a wrong digit, wrong padding or stray bits is refused as a
 * whole.
 */
#include "base/base64.hpp"

#include <array>

namespace zevrol {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte as a base64 digit; -1 for every other byte.
constexpr std::array<std::int8_t, 256> kDigits = [] {
  std::array<std::int8_t, 256> digits{};
  digits.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    digits[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return digits;
}();

// Sink needs only push_back(char). Three bytes become four digits; a rest of one or two bytes
// becomes two or three, so the single byte "A" gives "QQ==", or "QQ" unpadded.
template <class Sink>
void encode_into(std::span<const std::uint8_t> data, bool padded, Sink& out) {
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 0x3F]);
  }
  const std::size_t left = data.size() - i;
  if (left == 0) return;
  std::uint32_t v = std::uint32_t{data[i]} << 16;
  if (left == 2) v |= std::uint32_t{data[i + 1]} << 8;
  out.push_back(kAlphabet[(v >> 18) & 0x3F]);
  out.push_back(kAlphabet[(v >> 12) & 0x3F]);
  if (left == 2) out.push_back(kAlphabet[(v >> 6) & 0x3F]);
  if (padded) {
    out.push_back('=');
    if (left == 1) out.push_back('=');
  }
}

// Decodes into `out` (resized to the decoded length); false on any fault.
template <class Out>
bool decode_into(std::string_view text, const Base64Rules& rules, Out& out) {
  // Room for every whole group plus a tail, so the indexed writes below stay in bounds; the last
  // resize cuts it to size.
  out.resize(text.size() / 4 * 3 + 3);
  std::size_t digits = 0;   // base64 digits read
  std::size_t padding = 0;  // "=" read
  std::size_t written = 0;
  std::uint32_t bits = 0;
  for (const char c : text) {
    // Tested first, so skipped characters may stand anywhere, even between or after the padding.
    if (rules.skip.find(c) != std::string_view::npos) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::int8_t digit = kDigits[static_cast<unsigned char>(c)];
    if (digit < 0 || padding > 0) return false;  // a stranger, or data after the padding
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    if (++digits % 4 == 0) {
      out[written++] = static_cast<std::uint8_t>(bits >> 16);
      out[written++] = static_cast<std::uint8_t>(bits >> 8);
      out[written++] = static_cast<std::uint8_t>(bits);
      bits = 0;
    }
  }
  const std::size_t tail = digits % 4;
  // One digit holds six bits, too few for a byte.
  if (tail == 1) return false;
  if (padding > 0) {
    // Padding, once present, must fill the group exactly under either rule: "QQ=" fails, and so
    // does "=" after a full group.
    if (tail == 0 || padding != 4 - tail) return false;
  } else if (tail != 0 && rules.padding == Base64Padding::Required) {
    return false;
  }
  if (tail == 2) {
    // Two digits carry 12 bits, of which 8 are used. "QQ" decodes to "A"; "QR" would give the same
    // byte, but its low bits are not zero, so it is refused.
    if ((bits & 0x0F) != 0) return false;  // stray bits
    out[written++] = static_cast<std::uint8_t>(bits >> 4);
  } else if (tail == 3) {
    if ((bits & 0x03) != 0) return false;
    out[written++] = static_cast<std::uint8_t>(bits >> 10);
    out[written++] = static_cast<std::uint8_t>(bits >> 2);
  }
  out.resize(written);
  return true;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  encode_into(data, true, out);
  return out;
}

std::string base64_encode_unpadded(std::span<const std::uint8_t> data) {
  std::string out;
  // Reserves for the padded length, at most two characters too many.
  out.reserve((data.size() + 2) / 3 * 4);
  encode_into(data, false, out);
  return out;
}

SecretString base64_encode_secret(std::span<const std::uint8_t> data) {
  // Sized first, so that no copy of the text is left behind by a reallocation.
  SecretBytes buffer((data.size() + 2) / 3 * 4);
  struct Cursor {
    SecretBytes& bytes;
    std::size_t at = 0;
    // Has no bounds check: the buffer's size is exactly the padded length, so encode_into must be
    // called with padding on.
    void push_back(char c) { bytes.data()[at++] = static_cast<std::uint8_t>(c); }
  } cursor{buffer};
  encode_into(data, true, cursor);
  return SecretString(buffer.as_text());
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Rules rules) {
  std::vector<std::uint8_t> out;
  if (!decode_into(text, rules, out)) return std::nullopt;
  return out;
}

std::optional<SecretBytes> base64_decode_secret(std::string_view text, Base64Rules rules) {
  SecretBytes out;
  if (!decode_into(text, rules, out)) return std::nullopt;
  return out;
}

}  // namespace zevrol
