/*
 * Pins the code and the sentence that each CoreError turns into, and how Result and Status carry a
 * value or an error. One table has a row for each variant; smaller tests cover capital letters,
 * ownership of the label and the debug form. The functions half and quarter chain two fallible
 * steps. The death tests at the end take the side that a result does not hold and expect the
 * process to end with a message.
 */
#include <gtest/gtest.h>

#include <set>

#include "error/core_error.hpp"
#include "error/result.hpp"

namespace zevrol {
namespace {

using namespace errors;

// A row's place in the table is also checked as the variant's index, so a new error needs its row
// at the same place as its declaration.
struct Row {
  CoreError error;
  std::string_view code;
  std::string sentence;
};

TEST(CoreError, EveryVariantHasItsCodeAndSentence) {
  const std::vector<Row> rows = {
      {NotFound{"host", "web-01"}, "not_found",
       "Host \"web-01\" not found. It may have been deleted; reload the list."},
      {Invalid{"Give the host an address."}, "invalid", "Give the host an address."},
      {Sqlite{1, "no such table: x"}, "storage", "Database error: no such table: x"},
      {Migration{"version 2 is newer"}, "storage", "Database upgrade failed: version 2 is newer"},
      {Io{std::make_error_code(std::errc::permission_denied), "Permission denied"}, "storage",
       "File error: Permission denied"},
      {Locked{}, "locked", "Zevrol is locked. Unlock it with your master password first."},
      {WrongPassword{}, "wrong_password",
       "That master password is not right. Check Caps Lock and the keyboard layout, then try "
       "again."},
      {Corrupt{"the host's password"}, "corrupt",
       "A stored secret can't be decrypted (the host's password). Enter it again to replace it."},
      {NeedsPassphrase{}, "needs_passphrase", "This key is protected by a passphrase. Enter it to import the key."},
      {WrongPassphrase{}, "wrong_passphrase", "That passphrase does not open this key."},
      {Unreachable{"web-01", "nothing listens on that port"}, "unreachable",
       "Can't reach web-01: nothing listens on that port"},
      {Timeout{"web-01", 15}, "timeout",
       "web-01 did not answer within 15 seconds. Check the address, the port and any firewall."},
      {AuthFailed{"web-01", "root", "Check the password."}, "auth_failed",
       "web-01 refused the sign-in for \"root\". Check the password."},
      {HostKeyUnknown{"web-01"}, "host_key_unknown",
       "The host key of web-01 has not been confirmed yet. Open a terminal to this host and check "
       "its fingerprint."},
      {HostKeyChanged{"web-01"}, "host_key_changed",
       "The host key of web-01 has CHANGED. Someone may be intercepting the connection, or the "
       "server was reinstalled. Open a terminal to this host to compare the fingerprints."},
      {HostKeyRejected{"web-01"}, "host_key_rejected",
       "The host key of web-01 was not accepted, so the connection was closed."},
      {Cancelled{}, "cancelled", "Cancelled."},
      {Disconnected{"web-01", "the server closed it."}, "disconnected",
       "The connection to web-01 was lost: the server closed it."},
      {Agent{"no identities."}, "agent", "SSH agent: no identities."},
      {Ssh{"kex failed"}, "ssh", "SSH error: kex failed"},
      {Sftp{"sftp text"}, "sftp", "sftp text"},
      {Remote{"remote text"}, "remote", "remote text"},
  };
  // Catches a row added or dropped by mistake; this number and the count of codes below change
  // together with the table.
  ASSERT_EQ(rows.size(), 22u);
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].error.index(), i) << "rows follow declaration order";
    EXPECT_EQ(error_code(rows[i].error), rows[i].code);
    EXPECT_EQ(error_message(rows[i].error), rows[i].sentence);
    codes.insert(error_code(rows[i].error));
  }
  // Two fewer codes than rows, because Sqlite, Migration and Io share "storage".
  EXPECT_EQ(codes.size(), 20u);
}

TEST(CoreError, NotFoundUpperCasesOnlyTheFirstCharacterWithFullMapping) {
  EXPECT_EQ(error_message(NotFound{"terminal", "t1"}),
            "Terminal \"t1\" not found. It may have been deleted; reload the list.");
  EXPECT_EQ(error_message(NotFound{"key", "k"}).substr(0, 8), "Key \"k\" ");
  // The sharp s becomes two letters, "SS", so the result can't be made by changing one character
  // in place. The literal is split because "a" and "b" are hex digits and would otherwise be read
  // as part of the \x9F escape.
  EXPECT_EQ(error_message(NotFound{"\xC3\x9F"
                                   "ab",
                                   "q"})
                .substr(0, 5),
            "SSab ");
  // An empty kind has no first character to raise; the sentence then starts with the space that
  // follows the kind.
  EXPECT_EQ(error_message(NotFound{"", "q"}).substr(0, 4), " \"q\"");
  // Six bytes: the raised letter takes two, "t" one, the second accented letter two and the space
  // one. C3 A9 becomes C3 89 at the front and stays as it is later on.
  EXPECT_EQ(error_message(NotFound{"\xC3\xA9t\xC3\xA9", "q"}).substr(0, 6), "\xC3\x89t\xC3\xA9 ");
}

TEST(CoreError, DisconnectedErrorCopiesTheLabel) {
  // The label dies when the lambda returns, before the message is built, so an error that only
  // pointed at it would read freed memory here.
  CoreError e = [] {
    std::string label = "db-1";
    return disconnected_error(label, "it was cut off.");
  }();
  EXPECT_EQ(error_message(e), "The connection to db-1 was lost: it was cut off.");
}

TEST(CoreError, DebugFormNamesVariantAndFields) {
  EXPECT_EQ(debug_string(NotFound{"host", "x"}), "NotFound { kind: \"host\", query: \"x\" }");
  EXPECT_EQ(debug_string(Invalid{"a"}), "Invalid(\"a\")");
  // A HandlerError that wraps one of our errors shows it inside "Ours(...)"; a variant without
  // fields is just its name.
  EXPECT_EQ(debug_string(HandlerError(CoreError(Cancelled{}))), "Ours(Cancelled)");
}

Result<int> half(int x) {
  if (x % 2) return invalid("odd");
  return x / 2;
}
// quarter(8) goes 8, 4, 2. quarter(6) gets 3 from the first step and fails in the second, since 3
// is odd.
Result<int> quarter(int x) {
  ZV_TRY_ASSIGN(int h, half(x));
  return half(h);
}

TEST(Result, PropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_message(r.error()), "odd");
}

}  // namespace
}  // namespace zevrol

namespace zevrol {
namespace {

// Also in release builds: a misuse must not go on with a wrong value.
TEST(ResultDeathTest, TakingTheSideAResultDoesNotHoldEndsTheProcess) {
  // In this style the child process runs the test binary anew up to the death statement instead of
  // going on from a plain fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<int> failed = invalid("no");
  EXPECT_DEATH((void)failed.value(), "the value of a failed Result was taken");
  const Result<int> held = 1;
  EXPECT_DEATH((void)held.error(), "the error of a successful Result was taken");
  // A Status made without an error counts as success, so it has no error to give.
  const Status fine;
  EXPECT_DEATH((void)fine.error(), "the error of a successful Status was taken");
  const Status refused = invalid("no");
  EXPECT_DEATH(refused.value(), "the value of a failed Status was taken");
}

}  // namespace
}  // namespace zevrol
