#pragma once
// The entries Zevrol keeps in the Secret Service (GNOME Keyring, KWallet,
// KeePassXC, ...) through libsecret: attributes service = the application
// id and account, in the default collection. Each call blocks until the
// service answers: run them on a keychain thread (keychain_thread.hpp).
//
// There is never a fallback to a file or to plain text: a data key kept in
// the clear would defeat the vault.

#include <string>
#include <string_view>

#include "keychain/secret_service/keychain_thread.hpp"

typedef struct _GError GError;

namespace zevrol::app {

inline constexpr const char* kKeychainService = "org.zevrol.Zevrol";
inline constexpr const char* kDataKeyAccount = "vault-data-key";
inline constexpr const char* kProbeAccount = "zevrol-keychain-probe";

// The account's text (nothing when no entry exists), or the failure words.
// A text that is not a data key's 44 characters of base64 is "the stored
// key can't be read".
KeychainReply read_keychain_entry(const char* account);
// Creates or replaces the entry; the text is wiped before this returns.
KeychainReply store_keychain_entry(const char* account, SecretString text);
// No entry counts as deleted.
KeychainReply delete_keychain_entry(const char* account);
// Whether the service answers and has a default collection to store into:
// on a bus without one a read answers "nothing stored" while every store
// fails, so a read alone would vouch for a keychain that keeps nothing.
KeychainReply probe_keychain_entry(const char* account);

// The words for a failure that libsecret or D-Bus reported.
std::string keychain_error_text(const GError* error);
// Whether text has the form of an exported data key (32 bytes as standard
// base64: 43 characters and one "=").
bool looks_like_data_key(std::string_view text);

}  // namespace zevrol::app
