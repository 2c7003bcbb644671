/*
 * Chooses the algorithms and timers for one hop's session and writes them into libssh.
 * build_client_config starts from the fixed lists and reorders only the host-key names, using the
 * key types confirmed for the hop's address and port. apply_client_config then joins each list
 * with commas and sets one option after another; the first refusal ends it with an error and
 * leaves the earlier options set. The keep-alive fields are not passed to libssh here, so the user
 * of the config has to act on them.
 */
#include "ssh/connection/client_config.hpp"

#include <libssh/libssh.h>

#include <algorithm>

#include <fmt/format.h>

#include "ssh/connection/core_access.hpp"
#include "ssh/route/route.hpp"

namespace zevrol {

namespace {

// Order is preference: SSH takes the first method of the client's list that the server offers too.
// The last four names are extension markers, not methods.
const std::vector<std::string> kKex = {"mlkem768x25519-sha256",
                                       "curve25519-sha256",
                                       "curve25519-sha256@libssh.org",
                                       "diffie-hellman-group-exchange-sha256",
                                       "diffie-hellman-group18-sha512",
                                       "diffie-hellman-group17-sha512",
                                       "diffie-hellman-group16-sha512",
                                       "diffie-hellman-group15-sha512",
                                       "diffie-hellman-group14-sha256",
                                       "ext-info-c",
                                       "ext-info-s",
                                       "kex-strict-c-v00@openssh.com",
                                       "kex-strict-s-v00@openssh.com"};
// The last three names are signature algorithms for the same RSA key, with the SHA-1 form at the
// very end.
const std::vector<std::string> kHostKeys = {
    "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "rsa-sha2-512", "rsa-sha2-256",
    "ssh-rsa"};
const std::vector<std::string> kCiphers = {"chacha20-poly1305@openssh.com", "aes256-gcm@openssh.com", "aes256-ctr",
                                           "aes192-ctr", "aes128-ctr"};
// These count only with the CTR ciphers, since the first two ciphers authenticate their packets
// themselves.
const std::vector<std::string> kMacs = {"hmac-sha2-512-etm@openssh.com", "hmac-sha2-256-etm@openssh.com",
                                        "hmac-sha2-512", "hmac-sha2-256"};
// "none" comes first, so data is compressed only with a server that does not offer "none".
const std::vector<std::string> kCompression = {"none", "zlib", "zlib@openssh.com"};

bool is_rsa_algorithm(const std::string& name) {
  return name == "rsa-sha2-512" || name == "rsa-sha2-256" || name == "ssh-rsa";
}

// libssh keeps the names of a list that it knows and drops the rest (it
// announces the extension markers itself).
std::string joined(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ",")); }

// `value` is untyped and must point to what the option expects: a C string for names and lists, a
// bool or an integer of the right width for the others.
Status set_option(ssh_session session, enum ssh_options_e option, const void* value, const char* what) {
  if (ssh_options_set(session, option, value) != SSH_OK) {
    return errors::Ssh{fmt::format("the {} setting was refused: {}", what, ssh_get_error(session))};
  }
  return {};
}

}  // namespace

const std::vector<std::string>& default_host_key_algorithms() { return kHostKeys; }

// Asking for a confirmed type first makes the server present a key that can be matched, instead of
// another of its keys that would raise a question. With only "ssh-rsa" confirmed, the result is
// rsa-sha2-512, rsa-sha2-256, ssh-rsa, then ssh-ed25519 and the three ecdsa names. Both groups
// keep their default order, and a type missing from the defaults is ignored.
std::vector<std::string> host_key_order(const std::vector<std::string>& confirmed_types) {
  if (confirmed_types.empty()) return kHostKeys;
  const bool rsa_known = std::find(confirmed_types.begin(), confirmed_types.end(), "ssh-rsa") != confirmed_types.end();
  std::vector<std::string> known;
  std::vector<std::string> rest;
  for (const auto& name : kHostKeys) {
    const bool is_known = std::find(confirmed_types.begin(), confirmed_types.end(), name) != confirmed_types.end() ||
                          (rsa_known && is_rsa_algorithm(name));
    (is_known ? known : rest).push_back(name);
  }
  known.insert(known.end(), rest.begin(), rest.end());
  return known;
}

Result<ClientConfig> build_client_config(KnownHostsAccess& known_hosts, const Hop& hop) {
  ClientConfig config;
  // With 0 the field stays empty, which means no keep-alives.
  if (hop.keepalive_secs > 0) config.keepalive_secs = hop.keepalive_secs;
  config.kex = kKex;
  config.ciphers = kCiphers;
  config.macs = kMacs;
  config.compression = kCompression;
  ZV_TRY_ASSIGN(auto types, known_hosts.key_types(hop.address, hop.port));
  config.host_keys = host_key_order(types);
  return config;
}

Result<ClientConfig> build_client_config(Core& core, const Hop& hop) {
  // An aliasing pointer with no owner: it never deletes the core, and nothing may keep it beyond
  // this call.
  std::shared_ptr<Core> unowned(std::shared_ptr<Core>(), &core);
  return build_client_config(*core_known_hosts(unowned), hop);
}

Status apply_client_config(ssh_session session, const ClientConfig& config) {
  const bool no = false;
  ZV_TRY(set_option(session, SSH_OPTIONS_PROCESS_CONFIG, &no, "configuration file"));
  ZV_TRY(set_option(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null", "known hosts"));
  ZV_TRY(set_option(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null", "global known hosts"));
  const std::string kex = joined(config.kex);
  ZV_TRY(set_option(session, SSH_OPTIONS_KEY_EXCHANGE, kex.c_str(), "key exchange"));
  const std::string host_keys = joined(config.host_keys);
  ZV_TRY(set_option(session, SSH_OPTIONS_HOSTKEYS, host_keys.c_str(), "host key"));
  const std::string ciphers = joined(config.ciphers);
  ZV_TRY(set_option(session, SSH_OPTIONS_CIPHERS_C_S, ciphers.c_str(), "cipher"));
  ZV_TRY(set_option(session, SSH_OPTIONS_CIPHERS_S_C, ciphers.c_str(), "cipher"));
  const std::string macs = joined(config.macs);
  ZV_TRY(set_option(session, SSH_OPTIONS_HMAC_C_S, macs.c_str(), "MAC"));
  ZV_TRY(set_option(session, SSH_OPTIONS_HMAC_S_C, macs.c_str(), "MAC"));
  const std::string compression = joined(config.compression);
  ZV_TRY(set_option(session, SSH_OPTIONS_COMPRESSION_C_S, compression.c_str(), "compression"));
  ZV_TRY(set_option(session, SSH_OPTIONS_COMPRESSION_S_C, compression.c_str(), "compression"));
  // libssh reads this through the pointer as 64 bits and the time below as 32, so the locals must
  // keep these exact widths. The default of 1073741824 is 1 GiB.
  const std::uint64_t rekey_bytes = config.rekey_bytes;
  ZV_TRY(set_option(session, SSH_OPTIONS_REKEY_DATA, &rekey_bytes, "re-key data"));
  const std::uint32_t rekey_secs = config.rekey_secs;
  ZV_TRY(set_option(session, SSH_OPTIONS_REKEY_TIME, &rekey_secs, "re-key time"));
  return {};
}

}  // namespace zevrol
