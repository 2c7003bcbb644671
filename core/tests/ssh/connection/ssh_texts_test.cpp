// What needs no server: sentences from libssh's error texts, the
// end reasons of a session, host-key order.

#include <gtest/gtest.h>

#include <cerrno>

#include "keys/key.hpp"
#include "ssh/connection/client_config.hpp"
#include "ssh/connection/client_handler.hpp"
#include "ssh/connection/connect_error.hpp"
#include "ssh/connection/server_banner.hpp"
#include "ssh/libssh/ssh_errors.hpp"
#include "ssh/route/route.hpp"
#include "store/known_hosts.hpp"
#include "support/ssh_lab.hpp"

namespace zevrol::test {
namespace {

// Feeds literal inputs to the code that words SSH failures, orders host keys and judges a peer's
// first bytes, so no test here opens a connection. Errno codes, libssh message strings and typed
// failures go through the mapping functions and must come out as exact sentences. End reasons take
// a longer path: a ClientHandler is told of a disconnect, and the sentence is read from the
// receiver paired with its sender. The host-key test also saves a key in a local store and builds
// a client config from it. The helper here wraps an errno value in the generic category.
std::error_code os(int e) { return {e, std::generic_category()}; }

TEST(SshTexts, NetworkFailureWords) {
  // The words carry no full stop because callers set them inside longer sentences. Four causes
  // share "it was cut off": a reset, an abort, a broken pipe and an unexpected end of file. EACCES
  // stands for codes without wording of their own and keeps the system's text.
  const std::vector<std::pair<std::error_code, std::string>> cases = {
      {os(ECONNREFUSED), "nothing listens on that port"},
      {os(ECONNRESET), "it was cut off"},
      {os(ECONNABORTED), "it was cut off"},
      {os(EPIPE), "it was cut off"},
      {unexpected_eof_error(), "it was cut off"},
      {os(EHOSTUNREACH), "there is no route to it"},
      {os(ENETUNREACH), "there is no route to it"},
      {os(ETIMEDOUT), "it did not answer in time"},
      {os(EACCES), "Permission denied"},
  };
  for (const auto& [code, words] : cases) EXPECT_EQ(describe_io_error(code), words) << code.value();
}

TEST(SshTexts, LibraryErrorsBecomeSentences) {
  // No call below passes sys_errno, so it stays 0 and each sentence has to be worked out from the
  // message text alone.
  auto mapped = [](std::string text, int sys_errno = 0) {
    return error_message(map_ssh_error("app", SshLibraryError{2, std::move(text), sys_errno}));
  };
  // Only the server's bracketed list reaches the sentence, since it shows what the host would have
  // to change; the client's list is left out.
  EXPECT_EQ(mapped("kex error : no match for method server host key algo: server [ssh-dss], "
                   "client [ssh-ed25519,rsa-sha2-512]"),
            "SSH error: app only offers Key algorithms Zevrol does not support (ssh-dss). Its SSH "
            "server is too old; update it.");
  // The method name is reduced to its kind: "encryption client->server" becomes "Cipher", without
  // the direction. The server's list is rejoined with a space after each comma.
  EXPECT_EQ(mapped("kex error : no match for method encryption client->server: server "
                   "[aes128-cbc,3des-cbc], client [aes256-ctr]"),
            "SSH error: app only offers Cipher algorithms Zevrol does not support (aes128-cbc, "
            "3des-cbc). Its SSH server is too old; update it.");
  // Extension markers in a list are no algorithms to name.
  EXPECT_EQ(mapped("kex error : no match for method kex algos: server [diffie-hellman-group1-sha1,"
                   "ext-info-s,kex-strict-s-v00@openssh.com], client [curve25519-sha256,ext-info-c,"
                   "kex-strict-c-v00@openssh.com]"),
            "SSH error: app only offers Kex algorithms Zevrol does not support "
            "(diffie-hellman-group1-sha1). Its SSH server is too old; update it.");
  // Bytes after the identification that are no SSH packets.
  for (const char* framing :
       {"read_packet(): Packet len too high(4294967295 ffff)", "Invalid packet length 3, required 16",
        "Invalid padding: 200 (8 left)", "Packet too short to read padding"}) {
    EXPECT_EQ(mapped(framing), "SSH error: what answers at app is not an SSH server. Check the port.") << framing;
  }
  // The number in parentheses selects the reason, 1 for AdministrativelyProhibited and 2 for
  // ConnectFailed. The channel number and the trailing words are dropped, so "Connection refused"
  // in the next case is not read as a network error.
  EXPECT_EQ(mapped("Channel opening failure: channel 45 error (1) open failed"),
            "SSH error: app refused to open a channel (AdministrativelyProhibited).");
  EXPECT_EQ(mapped("Channel opening failure: channel 45 error (2) Connection refused"),
            "SSH error: app refused to open a channel (ConnectFailed).");
  EXPECT_EQ(mapped("Channel request pty-req failed"), "SSH error: app refused the request.");
  // The peer's own word, "bye", is not repeated here, while the end reason of a session does quote
  // such a message.
  EXPECT_EQ(mapped("Received SSH_MSG_DISCONNECT: 11:bye"), "The connection to app was lost: the server closed it.");
  EXPECT_EQ(mapped("Socket error: disconnected"), "The connection to app was lost: the server closed it.");
  // The text after "Socket error:" decides the wording: this one reads like ECONNRESET although no
  // errno came with it.
  EXPECT_EQ(mapped("Socket error: Connection reset by peer"), "The connection to app was lost: it was cut off.");
  EXPECT_EQ(error_message(map_ssh_error("app", ssh_failure(SshFailure::KeepaliveTimeout))),
            "The connection to app was lost: the server stopped answering. The network may be down.");
  // Unrecognised text is passed on unchanged behind the host's label, so no detail is lost.
  EXPECT_EQ(mapped("Something odd"), "SSH error: app: Something odd");

  // While connecting, a lost connection counts as an unreachable host.
  Hop hop;
  // Label and address differ on purpose, so the sentences below show which of the two they use.
  hop.label = "db";
  hop.address = "DB.example.";
  // The same library text gave "The connection to app was lost" above; the connecting path keeps
  // the cause and changes only the frame around it.
  EXPECT_EQ(error_message(
                map_connect_error(hop, HandlerError(SshLibraryError{2, "Socket error: Connection reset by peer", 0}))),
            "Can't reach db: it was cut off.");
  // A typed core error passes through instead of being reworded as an unreachable host. The name
  // shown is the address carried by the error, in its original spelling.
  EXPECT_EQ(error_message(map_connect_error(hop, HandlerError(CoreError(errors::HostKeyRejected{hop.address})))),
            "The host key of DB.example. was not accepted, so the connection was closed.");
  // Cancellation has to keep its type, since a caller could not tell it from a failure by a
  // sentence.
  EXPECT_TRUE(map_connect_error(hop, HandlerError(CoreError(errors::Cancelled{}))).is<errors::Cancelled>());
}

TEST(SshTexts, EndReasonsOfASession) {
  // Plays one disconnect and returns the published reason. The inner block destroys the handler,
  // and with it the sender, before the receiver is read, so a reason replaced during destruction
  // would show up here.
  auto ended = [](EndCause cause) {
    auto [sender, receiver] = make_end_reason_watch();
    {
      ClientHandler handler("h", 22, nullptr, std::make_shared<ScriptedPrompter>(), CancelToken(),
                            std::make_shared<std::atomic<unsigned>>(0), std::move(sender));
      handler.disconnected(std::move(cause));
    }
    // "(none)" matches no expected sentence, so a reason that was never published fails the
    // comparison.
    EXPECT_TRUE(receiver->closed());
    return receiver->value().value_or("(none)");
  };
  // Surrounding spaces and tabs are trimmed before the message is quoted.
  EXPECT_EQ(ended(DisconnectMessage{11, "  going down\t", ""}), "the server said \"going down\".");
  // The no-break space counts as blank too, so nothing is left to quote and the plain sentence is
  // used.
  EXPECT_EQ(ended(DisconnectMessage{11, " \u00a0 ", ""}), "the server closed it.");
  // The server's words can't pass for the program's own.
  EXPECT_EQ(ended(DisconnectMessage{2, "\x1b[2Jbye\u202e\u2066 now\r\nreally\x07", ""}),
            "the server said \"[2Jbye now really\".");
  // All four characters are dropped, ESC and DEL as control characters and the other two as
  // text-direction marks. The empty remainder falls back to the plain sentence, not to a pair of
  // empty quotes.
  EXPECT_EQ(ended(DisconnectMessage{2, "\x1b\u202a\u2067\x7f", ""}), "the server closed it.");
  EXPECT_EQ(ended(HandlerError(ssh_failure(SshFailure::KeepaliveTimeout))),
            "the server stopped answering. The network may be down.");
  EXPECT_EQ(ended(HandlerError(io_failure(os(ECONNRESET)))), "it was cut off.");
  EXPECT_EQ(ended(HandlerError(SshLibraryError{2, "Socket error: disconnected", 0})), "the server closed it.");
  // A cancellation that reaches the handler as an error has no wording of its own and reads like
  // an ordinary close.
  EXPECT_EQ(ended(HandlerError(CoreError(errors::Cancelled{}))), "the server closed it.");

  // A handler released without an end: "the server closed it.".
  auto [sender, receiver] = make_end_reason_watch();
  { ClientHandler handler("h", 22, nullptr, nullptr, CancelToken(), nullptr, std::move(sender)); }
  EXPECT_EQ(receiver->value(), "the server closed it.");
}

TEST(SshTexts, ConfirmedKeyTypesComeFirstInTheHostKeyOrder) {
  using List = std::vector<std::string>;
  EXPECT_EQ(host_key_order({}), default_host_key_algorithms());
  // This type already leads the default order, so moving it to the front changes nothing.
  EXPECT_EQ(host_key_order({"ssh-ed25519"}), default_host_key_algorithms());
  // Only the confirmed type moves; the others keep their relative order, with nistp256 still ahead
  // of nistp521.
  EXPECT_EQ(host_key_order({"ecdsa-sha2-nistp384"}),
            (List{"ecdsa-sha2-nistp384", "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp521", "rsa-sha2-512",
                  "rsa-sha2-256", "ssh-rsa"}));
  // An RSA key can sign under three algorithm names, so confirming "ssh-rsa" moves all three
  // forward as a group, the SHA-2 ones first.
  EXPECT_EQ(host_key_order({"ssh-rsa"}), (List{"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa", "ssh-ed25519",
                                               "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521"}));

  TestCore local;
  auto core = local.shared();
  const KeyPairFiles rsa = make_key_pair(local.dir(), "rsa-host", "rsa");
  auto public_key = parse_public_key_line(rsa.public_line);
  ASSERT_TRUE(public_key.ok());
  {
    // The block releases the store lock before build_client_config is called on the same core.
    StoreGuard guard = core->lock_store();
    ASSERT_TRUE(save_known_host_key(guard, "example.com", 2222, *public_key).ok());
  }
  Hop hop;
  // The key was saved under "example.com". Finding it from this spelling needs the spaces, the
  // capitals and the final dot to be ignored.
  hop.address = " Example.COM. ";
  hop.port = 2222;
  // Zero means no keep-alive: the config must leave the value unset, not hold an interval of zero
  // seconds.
  hop.keepalive_secs = 0;
  auto config = build_client_config(*core, hop);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->host_keys.front(), "rsa-sha2-512");
  EXPECT_FALSE(config->keepalive_secs.has_value());
  hop.port = 22;  // another port is another entry
  hop.keepalive_secs = 30;
  EXPECT_EQ(build_client_config(*core, hop)->host_keys, default_host_key_algorithms());
  EXPECT_EQ(build_client_config(*core, hop)->keepalive_secs, 30u);
}

TEST(SshTexts, ACancelledParentCancelsItsChildren) {
  CancelToken parent;
  CancelToken child = parent.child();
  int called = 0;
  CancelRegistration registration = child.on_cancel([&] { ++called; });
  // Adding 100 instead of 1 makes a wrong call easy to spot: if reset() failed to remove this
  // callback, the count would be 101.
  CancelRegistration dropped = child.on_cancel([&] { called += 100; });
  dropped.reset();
  parent.cancel();
  // The second cancel must do nothing; a callback run again would make the count 2.
  parent.cancel();
  EXPECT_TRUE(child.cancelled());
  EXPECT_EQ(called, 1);
  // Registering on a cancelled token runs at once.
  CancelRegistration late = child.on_cancel([&] { ++called; });
  EXPECT_EQ(called, 2);
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

TEST(SshTexts, WhatAPeerSendsBeforeItsIdentificationSaysWhetherItIsAnSshServer) {
  using G = PeerGreeting;
  // Pending means the bytes could still become an identification or a finished line: "SS" may grow
  // into "SSH-", and "Welcome\r" may get its "\n". After one whole text line the verdict is
  // TextFirst until something decides it. A line may hold 255 characters before its CRLF, while
  // 256 without an end are refused. Strings with a zero byte pass their length, because a plain
  // literal would stop at that byte.
  const std::vector<std::pair<std::string, G>> cases = {
      {"", G::Pending},
      {"SS", G::Pending},
      {"SSH-2.0-OpenSSH_9.2", G::Identification},
      {"SSH-2.0-OpenSSH_9.2\r\n", G::Identification},
      // Lines of text may come first; the identification may follow them.
      {"Welcome\r\n", G::TextFirst},
      {"Welcome\r\n\tto here\r\nSSH-2.0-x\r\n", G::Identification},
      {"Welcome\r\nSS", G::TextFirst},
      {"Welcome\r", G::Pending},
      // Other protocols and binary bytes show it at once.
      {"HTTP/1.1 400 Bad Request\r\n", G::NotSsh},
      {"HTTP/", G::NotSsh},
      {"Welcome\r\nHTTP/1.0 200 OK\r\n", G::NotSsh},
      {std::string("\x16\x03\x01\x00", 4), G::NotSsh},
      {std::string("ok\0\r\n", 5), G::NotSsh},
      {"a\rb\r\n", G::NotSsh},
      {std::string(256, 'x'), G::NotSsh},
      {std::string(255, 'x') + "\r\n", G::TextFirst},
      // As many lines as OpenSSH's client takes, and no more.
      {repeated("note\r\n", 1024), G::TextFirst},
      {repeated("note\r\n", 1024) + "SSH-2.0-x\r\n", G::Identification},
      {repeated("\r\n", 1025), G::NotSsh},
  };
  for (const auto& [bytes, verdict] : cases) {
    EXPECT_EQ(judge_peer_greeting(bytes), verdict) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace zevrol::test
