#include "keys/codec.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "keys/key_parts.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace zevrol {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

const char kPublicKeyMessage[] =
    "This is a public key. Import the private one: the file of the same name without \".pub\".";
const char kUnknownMessage[] =
    "This is not a private key Zevrol can read. It reads OpenSSH, PEM (RSA, EC, PKCS#8) and PuTTY "
    ".ppk files.";
const char kDamagedMessage[] =
    "This key file is damaged or of a kind Zevrol doesn't support. Check that all of it was "
    "copied, from the BEGIN line to the END line.";

CoreError old_encryption_error(std::string_view cipher) {
  return invalid(
      fmt::format("This key uses an old encryption ({}) Zevrol can't open. Convert a copy with \"ssh-keygen -p "
                  "-f <file>\", which rewrites it in the OpenSSH format, and import that.",
                  cipher));
}

CoreError key_type_error(std::string_view algorithm) {
  return invalid(fmt::format("Keys of type {} can't be used. Generate an Ed25519 key instead.", algorithm));
}

// Calls `fn` with each line of the text split at line feeds until it returns true.
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (fn(text.substr(pos, end - pos))) return;
    pos = end + 1;
  }
}

// The cipher named by the first DEK-Info line, if there is one.
std::optional<std::string> dek_info_cipher(std::string_view text) {
  std::optional<std::string> cipher;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with("DEK-Info:")) return false;
    std::string_view value = line.substr(9);
    value = value.substr(0, value.find(','));
    cipher = std::string(trim_white_space(value));
    return true;
  });
  return cipher;
}

CoreError map_failure(const keys_detail::ReadFailure& failure) {
  switch (failure.kind) {
    case keys_detail::ReadFailure::Kind::Family: return key_type_error(failure.algorithm);
    case keys_detail::ReadFailure::Kind::Decrypt: return errors::WrongPassphrase{};
    case keys_detail::ReadFailure::Kind::Refused: return invalid(failure.sentence);
    case keys_detail::ReadFailure::Kind::Damaged: break;
  }
  return damaged_key_error();
}

bool accepted_family(KeyFamily family) {
  return family == KeyFamily::Rsa || family == KeyFamily::Ecdsa || family == KeyFamily::Ed25519;
}

// Letters and digits of any script, and " @._-+": nothing a shell treats specially.
bool kept_in_comment(UChar32 c) {
  if (c == ' ' || c == '@' || c == '.' || c == '_' || c == '-' || c == '+') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_algorithm_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '@' || c == '_';
}

bool is_base64_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

}  // namespace

std::string_view key_format_name(KeyFormat format) {
  switch (format) {
    case KeyFormat::OpenSsh: return "openSsh";
    case KeyFormat::Pem: return "pem";
    case KeyFormat::Pkcs8: return "pkcs8";
    case KeyFormat::Ppk: return "ppk";
    case KeyFormat::PublicKey: return "publicKey";
    case KeyFormat::Unknown: break;
  }
  return "unknown";
}

std::optional<KeyKind> key_kind_from_name(std::string_view name) {
  if (name == "ed25519") return KeyKind::Ed25519;
  if (name == "rsa4096") return KeyKind::Rsa4096;
  return std::nullopt;
}

CoreError damaged_key_error() { return invalid(kDamagedMessage); }

std::string_view prepare_key_text(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return trim_white_space(text);
}

KeyClassification classify_key_text(std::string_view raw) {
  const std::string_view text = prepare_key_text(raw);
  auto contains = [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; };

  if (text.size() >= 20 && text.starts_with("PuTTY-User-Key-File-")) {
    bool encrypted = false;
    for_each_line(text, [&](std::string_view line) {
      if (!line.starts_with("Encryption:")) return false;
      encrypted = trim_white_space(line.substr(11)) != "none";
      return true;
    });
    return {KeyFormat::Ppk, encrypted};
  }
  if (contains("-----BEGIN OPENSSH PRIVATE KEY-----")) {
    auto info = keys_detail::inspect_openssh_private_key(text);
    return {KeyFormat::OpenSsh, info && info->cipher != "none"};
  }
  if (contains("-----BEGIN ENCRYPTED PRIVATE KEY-----")) return {KeyFormat::Pkcs8, true};
  if (contains("-----BEGIN PRIVATE KEY-----")) return {KeyFormat::Pkcs8, false};
  if (contains("PRIVATE KEY-----")) return {KeyFormat::Pem, contains("ENCRYPTED")};
  if (text.starts_with("ssh-") || text.starts_with("ecdsa-")) return {KeyFormat::PublicKey, false};
  if (contains("---- BEGIN SSH2 PUBLIC KEY ----")) return {KeyFormat::PublicKey, false};
  if (contains("-----BEGIN PUBLIC KEY-----")) return {KeyFormat::PublicKey, false};
  return {KeyFormat::Unknown, false};
}

Result<PrivateKey> decode_private_key(const SecretString& raw, const SecretString* passphrase) {
  const std::string_view text = prepare_key_text(raw.view());
  const KeyClassification kind = classify_key_text(text);
  if (kind.format == KeyFormat::PublicKey) return invalid(kPublicKeyMessage);
  if (kind.format == KeyFormat::Unknown) return invalid(kUnknownMessage);
  const SecretString* pass = passphrase && !passphrase->empty() ? passphrase : nullptr;
  if (kind.encrypted && !pass) return errors::NeedsPassphrase{};

  keys_detail::ReadOutcome outcome;
  if (kind.format == KeyFormat::OpenSsh) {
    outcome = keys_detail::read_openssh(text, kind.encrypted ? pass : nullptr);
    if (!outcome.key) return map_failure(outcome.failure);
  } else {
    // The decoders get line feeds only.
    SecretString copy;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      copy.push_back(text[i]);
    }
    // Traditional PEM encryption other than AES-128-CBC is refused whatever the passphrase.
    if (kind.format == KeyFormat::Pem && kind.encrypted) {
      auto cipher = dek_info_cipher(copy.view());
      if (cipher && *cipher != "AES-128-CBC") return old_encryption_error(*cipher);
    }
    outcome = kind.format == KeyFormat::Ppk ? keys_detail::read_ppk(copy.view(), pass)
                                            : keys_detail::read_pem_or_pkcs8(copy.view(), pass);
    if (!outcome.key) {
      if (outcome.failure.kind == keys_detail::ReadFailure::Kind::Family ||
          outcome.failure.kind == keys_detail::ReadFailure::Kind::Refused)
        return map_failure(outcome.failure);
      if (!kind.encrypted) return damaged_key_error();
      auto cipher = dek_info_cipher(copy.view());
      if (!cipher || *cipher == "AES-128-CBC") return errors::WrongPassphrase{};
      return old_encryption_error(*cipher);
    }
  }
  if (!accepted_family(outcome.key->family())) return key_type_error(outcome.key->algorithm());
  return std::move(*outcome.key);
}

Result<PrivateKey> generate_key_pair(KeyKind kind, std::string_view comment) {
  std::string trimmed(trim_white_space(comment));
  auto key = kind == KeyKind::Rsa4096 ? keys_detail::generate_rsa4096(std::move(trimmed))
                                      : keys_detail::generate_ed25519(std::move(trimmed));
  if (!key) return invalid("The key could not be generated. Try again.");
  return std::move(*key);
}

Result<std::string> authorized_keys_command(std::string_view line) {
  ZV_TRY_ASSIGN(PublicKey key, parse_public_key_line(line));
  // The command is built from the parsed key, never from the words as given,
  // so only checked characters reach the shell.
  const std::string algorithm = key.algorithm;
  const std::string encoded = base64_encode(key.blob);
  for (char c : algorithm)
    if (!is_algorithm_char(c)) return damaged_key_error();
  for (char c : encoded)
    if (!is_base64_char(c)) return damaged_key_error();

  const std::string_view comment = valid_utf8_prefix(key.comment);
  std::string kept;
  const auto len = static_cast<int32_t>(comment.size());
  for (int32_t i = 0; i < len;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(comment.data(), i, len, c);
    if (c >= 0 && kept_in_comment(c))
      kept.append(comment.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  const std::string key_line = std::string(trim_white_space(algorithm + " " + encoded + " " + kept));

  // Commented-out lines do not count as present: a disabled copy of the key
  // must not stop it from being added.
  return fmt::format(
      "umask 077; d=\"$HOME/.ssh\"; f=\"$d/authorized_keys\"; mkdir -p \"$d\" && touch \"$f\" && "
      "if grep -v '^[[:space:]]*#' \"$f\" | grep -qF '{}'; then echo present; else if [ -s \"$f\" ] "
      "&& [ -n \"$(tail -c 1 \"$f\")\" ]; then echo >> \"$f\"; fi; echo '{}' >> \"$f\" && echo "
      "added; fi",
      encoded, key_line);
}

}  // namespace zevrol
