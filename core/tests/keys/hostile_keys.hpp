#pragma once
// Key files made by the real tools, then changed in one field: another
// cipher or KDF name, a derivation cost no tool would write. Used by the
// tests, the fuzzing seeds and the benchmark.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.hpp"
#include "base/ssh_wire.hpp"

namespace zevrol::test {

struct OpenSshRewrite {
  std::string cipher;  // empty: keep
  std::string kdf;     // empty: keep
  std::optional<std::uint32_t> rounds;
};

namespace hostile_detail {

inline std::string wrap_lines(std::string_view encoded, std::size_t width) {
  std::string out;
  for (std::size_t at = 0; at < encoded.size(); at += width) {
    out.append(encoded.substr(at, width));
    out.push_back('\n');
  }
  return out;
}

// The base64 body of a PEM-style block and its begin and end lines.
struct Armour {
  std::string begin, end;
  std::vector<std::uint8_t> body;
};

inline std::optional<Armour> unarmour(std::string_view text) {
  const auto first_eol = text.find('\n');
  const auto end_at = text.find("-----END");
  if (first_eol == std::string_view::npos || end_at == std::string_view::npos || end_at < first_eol)
    return std::nullopt;
  auto body = base64_decode(text.substr(first_eol + 1, end_at - first_eol - 1), {Base64Padding::Optional, " \t\r\n"});
  if (!body) return std::nullopt;
  return Armour{std::string(text.substr(0, first_eol)), std::string(text.substr(end_at)), std::move(*body)};
}

inline std::string armour(const Armour& a, std::size_t width) {
  return a.begin + "\n" + wrap_lines(base64_encode(a.body), width) + a.end;
}

}  // namespace hostile_detail

// An OpenSSH private key with its cipher, KDF name or bcrypt rounds changed.
inline std::optional<std::string> rewrite_openssh_key(std::string_view text, const OpenSshRewrite& change) {
  auto a = hostile_detail::unarmour(text);
  if (!a) return std::nullopt;
  WireReader r(a->body);
  auto magic = r.raw(15);
  auto cipher = r.text();
  auto kdf = r.text();
  auto options = r.string();
  if (!magic || !cipher || !kdf || !options) return std::nullopt;
  std::vector<std::uint8_t> out(magic->begin(), magic->end());
  WireWriter w(out);
  w.string(change.cipher.empty() ? *cipher : std::string_view(change.cipher));
  w.string(change.kdf.empty() ? *kdf : std::string_view(change.kdf));
  if (change.rounds) {
    WireReader o(*options);
    auto salt = o.string();
    if (!salt) return std::nullopt;
    std::vector<std::uint8_t> opts;
    WireWriter ow(opts);
    ow.string(*salt);
    ow.u32(*change.rounds);
    w.string(Bytes(opts));
  } else {
    w.string(*options);
  }
  w.raw(r.rest());
  a->body = std::move(out);
  return hostile_detail::armour(*a, 70);
}

// A PuTTY key file with the value of one header line replaced.
inline std::optional<std::string> rewrite_ppk_header(std::string_view text, std::string_view name,
                                                     std::string_view value) {
  const std::string key = "\n" + std::string(name) + ": ";
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + key.size();
  const auto eol = text.find('\n', start);
  if (eol == std::string_view::npos) return std::nullopt;
  std::string out(text);
  const std::size_t cr = eol > start && text[eol - 1] == '\r' ? 1 : 0;
  out.replace(start, eol - cr - start, value);
  return out;
}

// A PEM text with the first occurrence of `from` in its DER body replaced by
// `to` (of the same length, so that no length field changes).
inline std::optional<std::string> patch_pem_der(std::string_view text, std::string_view from, std::string_view to) {
  auto a = hostile_detail::unarmour(text);
  if (!a || from.size() != to.size()) return std::nullopt;
  const std::string body(a->body.begin(), a->body.end());
  const auto at = body.find(from);
  if (at == std::string::npos) return std::nullopt;
  for (std::size_t i = 0; i < to.size(); ++i) a->body[at + i] = static_cast<std::uint8_t>(to[i]);
  return hostile_detail::armour(*a, 64);
}

}  // namespace zevrol::test
