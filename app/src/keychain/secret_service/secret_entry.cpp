/*
 * Reads, stores, deletes and probes single entries through libsecret's blocking calls and turns
 * each outcome into a KeychainReply. Lookup, store and clear pass the same schema and the same two
 * attributes, so an entry stored under an account is the one found or cleared later. The GError is
 * checked before a call's own result, because null or false without an error has a meaning of its
 * own. Errors become words by domain first, then by code.
 */
#include "keychain/secret_service/secret_entry.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace zevrol::app {

namespace {

const SecretSchema* zevrol_schema() {
  // With DONT_MATCH_NAME, entries are matched by their attributes and not by the schema's name.
  // The attribute with a null name ends the list. Being static, the schema outlives each call that
  // is given its address.
  static const SecretSchema schema = {kKeychainService,
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// One owner per GError.
struct ErrorHolder {
  GError* error = nullptr;
  // After a call that succeeded error is still null, and g_clear_error then does nothing.
  ~ErrorHolder() { g_clear_error(&error); }
  KeychainReply failed() {
    // Needs an error to be set. For an error that came from the remote side this cuts the
    // "GDBus.Error:" prefix with the D-Bus error name, so the words quote only the message itself.
    g_dbus_error_strip_remote_error(error);
    return KeychainReply::failed(keychain_error_text(error));
  }
};

std::string unreachable(const GError* error) {
  return fmt::format("the keychain is locked or can't be reached ({})", error->message);
}

std::string failed(const GError* error) { return fmt::format("the keychain failed ({})", error->message); }

// Sorts the codes into no service to talk to, no answer in time, not reachable, and entry refused.
// Only the unreachable and default cases quote the message. The codes mean this only in the
// G_DBUS_ERROR domain, so the caller checks the domain first.
std::string dbus_error_text(const GError* error) {
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED: return "this computer has no keychain";
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT: return kKeychainDidNotAnswer;
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_ACCESS_DENIED: return unreachable(error);
    case G_DBUS_ERROR_INVALID_ARGS:
    case G_DBUS_ERROR_INVALID_SIGNATURE:
    case G_DBUS_ERROR_LIMITS_EXCEEDED: return "the keychain refused the entry";
    default: return failed(error);
  }
}

}  // namespace

std::string keychain_error_text(const GError* error) {
  if (error == nullptr) return "the keychain failed (it gave no reason)";
  // Codes are numbered separately in each domain, so the same number can mean different things;
  // the domain has to match before the code is looked at.
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED: return unreachable(error);
      case SECRET_ERROR_NO_SUCH_OBJECT: return "nothing is stored";
      default: return failed(error);
    }
  }
  if (error->domain == G_DBUS_ERROR) return dbus_error_text(error);
  if (error->domain == G_IO_ERROR) {
    // No session bus, a bus that went away, or a prompt that was dismissed.
    if (error->code == G_IO_ERROR_TIMED_OUT) return kKeychainDidNotAnswer;
    return unreachable(error);
  }
  return failed(error);
}

bool looks_like_data_key(std::string_view text) {
  // The size is tested first so that the fixed indexes are in range. 32 bytes are ten groups of 3
  // and a rest of 2: 40 characters, then 3 more and one "=", 44 in all. A second "=" at index 42
  // would mean 31 bytes.
  if (text.size() != 44 || text[43] != '=' || text[42] == '=') return false;
  for (std::size_t i = 0; i < 43; ++i) {
    const char c = text[i];
    const bool base64 =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!base64) return false;
  }
  return true;
}

KeychainReply read_keychain_entry(const char* account) {
  ErrorHolder e;
  // The nonpageable variant returns the text in memory that is kept out of swap; it has to be
  // released with secret_password_free, not g_free. The last nullptr ends the attribute list.
  gchar* found = secret_password_lookup_nonpageable_sync(zevrol_schema(), nullptr, &e.error, "service",
                                                         kKeychainService, "account", account, nullptr);
  if (e.error != nullptr) return e.failed();
  // Null without an error means that no entry exists, which is a success without a text.
  if (found == nullptr) return KeychainReply::done();
  SecretString text{std::string_view(found)};
  secret_password_free(found);  // wipes libsecret's copy
  // An entry with other content is a failure and not "nothing stored", so the caller can tell the
  // two apart.
  if (!looks_like_data_key(text.view())) return KeychainReply::failed("the stored key can't be read");
  return {std::nullopt, std::move(text)};
}

KeychainReply store_keychain_entry(const char* account, SecretString text) {
  ErrorHolder e;
  const gboolean stored =
      secret_password_store_sync(zevrol_schema(), SECRET_COLLECTION_DEFAULT, "Zevrol vault key", text.c_str(), nullptr,
                                 &e.error, "service", kKeychainService, "account", account, nullptr);
  // Wiped before the outcome is looked at, so the failure returns below are covered too.
  text.wipe();
  if (e.error != nullptr) return e.failed();
  // False can come without an error; falling through would report a key as stored that was not.
  if (!stored) return KeychainReply::failed("the keychain is locked or can't be reached (it was not unlocked)");
  return KeychainReply::done();
}

KeychainReply delete_keychain_entry(const char* account) {
  ErrorHolder e;
  // false without an error: there was nothing to delete.
  secret_password_clear_sync(zevrol_schema(), nullptr, &e.error, "service", kKeychainService, "account", account,
                             nullptr);
  if (e.error != nullptr) return e.failed();
  return KeychainReply::done();
}

KeychainReply probe_keychain_entry(const char* account) {
  {
    // This lookup has its own scope and error holder. Only an error counts here: a text that is
    // found is freed unread, and finding none is fine.
    ErrorHolder e;
    gchar* found = secret_password_lookup_nonpageable_sync(zevrol_schema(), nullptr, &e.error, "service",
                                                           kKeychainService, "account", account, nullptr);
    if (found != nullptr) secret_password_free(found);
    if (e.error != nullptr) return e.failed();
  }
  ErrorHolder e;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
  if (e.error != nullptr) return e.failed();
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.error);
  // Released before the error check, so none of the returns below leaves a reference to the
  // service behind.
  g_object_unref(service);
  if (e.error != nullptr) return e.failed();
  // Null without an error means that no collection has the default alias, so a store would have
  // nowhere to go.
  if (collection == nullptr) return KeychainReply::failed("this computer has no keychain");
  g_object_unref(collection);
  return KeychainReply::done();
}

}  // namespace zevrol::app
