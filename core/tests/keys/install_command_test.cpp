// The command that installs a public key, run by a real sh in a temporary
// home folder, its output read lossily.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "keys/codec.hpp"
#include "keys/key_files.hpp"
#include "text/utf8.hpp"

namespace zevrol {
namespace {

using test::TempDir;

// Each test gets a temporary home and a freshly made Ed25519 key, of which only the base64 part is
// kept. The tests build a key line from it, turn the line into a shell command with
// authorized_keys_command, and run that through install() with HOME set to the temporary folder.
// They then compare the word the command printed, the exact bytes of authorized_keys and the file
// modes. The last test runs nothing: it checks that a bad line gives an error in place of a
// command.
class InstallCommand : public ::testing::Test {
 public:
  TempDir home;
  std::string base64;  // of a real Ed25519 key

  void SetUp() override {
    // The empty -N value means no passphrase, so ssh-keygen does not stop to ask for one.
    test::must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "x", "-f", (home / "k").string()});
    std::istringstream words(test::read_file(home / "k.pub"));
    std::string algorithm;
    // A .pub file holds "algorithm base64 comment"; the third word, the "x" given above, is left
    // unread.
    words >> algorithm >> base64;
    std::filesystem::remove(home / "k");
    std::filesystem::remove(home / "k.pub");
  }

  std::filesystem::path authorized_keys() const { return home.path() / ".ssh" / "authorized_keys"; }

  // Runs the command as the server's shell would; gives its trimmed output.
  std::string install(const std::string& line) {
    auto command = authorized_keys_command(line);
    EXPECT_TRUE(command.ok());
    // ASSERT_ macros need a void function, so a failure is recorded and an empty text returned,
    // which equals neither "added" nor "present".
    if (!command.ok()) return {};
    auto r = test::run_shell(*command, {{}, {{"HOME", home.path().string()}}, home.path()});
    EXPECT_EQ(r.err, "");
    // For "added\n" the last other character is at 4, so 5 are kept. Output of line feeds alone
    // gives npos, and npos + 1 wraps to 0, an empty text.
    return std::string(lossy_text(r.out).substr(0, r.out.find_last_not_of('\n') + 1));
  }
};

mode_t mode_of(const std::filesystem::path& p) {
  // Zeroed first, so a failed stat gives mode 0, which matches no expected mode.
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file type bits, so a folder compares as plain 0700.
  return st.st_mode & 0777;
}

TEST_F(InstallCommand, AddsOnceThenReportsPresent) {
  const std::string line = "ssh-ed25519 " + base64 + " me@laptop";
  // The blanks and line feed around the line must not reach the file, which is compared with the
  // bare line below.
  EXPECT_EQ(install("  " + line + "\n"), "added");
  EXPECT_EQ(install(line), "present");
  EXPECT_EQ(test::read_file(authorized_keys()), line + "\n");
  EXPECT_EQ(mode_of(home.path() / ".ssh"), 0700u);
  EXPECT_EQ(mode_of(authorized_keys()), 0600u);
}

TEST_F(InstallCommand, StartsOnANewLineAfterAFileWithoutFinalLineFeed) {
  std::filesystem::create_directory(home.path() / ".ssh");
  // Without a line feed put in between, the new key would be glued to "other" and become part of
  // that line's comment.
  test::write_text_file(authorized_keys(), "ssh-rsa AAAAB3NzaC1yc2E= other");
  EXPECT_EQ(install("ssh-ed25519 " + base64), "added");
  EXPECT_EQ(test::read_file(authorized_keys()), "ssh-rsa AAAAB3NzaC1yc2E= other\nssh-ed25519 " + base64 + "\n");
}

TEST_F(InstallCommand, CommentedOutCopyDoesNotCountAsPresent) {
  std::filesystem::create_directory(home.path() / ".ssh");
  // Both copies hold the full key text, one with # in the first column and one after blanks, so
  // finding the text alone is not enough.
  test::write_text_file(authorized_keys(), "# ssh-ed25519 " + base64 + " disabled\n  #ssh-ed25519 " + base64 + "\n");
  EXPECT_EQ(install("ssh-ed25519 " + base64 + " again"), "added");
  EXPECT_EQ(install("ssh-ed25519 " + base64 + " again"), "present");
}

TEST_F(InstallCommand, CommentKeepsOnlyHarmlessCharacters) {
  struct Case {
    std::string comment;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"a'b\"c$(touch PWNED);d`touch PWNED`|e&f<g>h\\i\n#j", "abctouch PWNEDdtouch PWNEDefghij"},
      {"'; touch PWNED; echo '", " touch PWNED echo"},  // blanks inside are kept
      {"ключ 東京 ١٢ user_1@host-2.example+x", "ключ 東京 ١٢ user_1@host-2.example+x"},
      {"", ""},
      {"$$$", ""},
      {"ok\xff\xfe trailing", "ok"},  // only the part that is valid UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // A file left by the case before would break the comparison of the whole content below.
    std::filesystem::remove_all(home.path() / ".ssh");
    // No trailing blank when nothing of the comment is kept.
    const std::string expected = "ssh-ed25519 " + base64 + (c.kept.empty() ? "" : " " + c.kept);
    auto command = authorized_keys_command("ssh-ed25519 " + base64 + " " + c.comment);
    ASSERT_TRUE(command.ok());
    // Inside single quotes sh expands nothing, so the text stays plain data as long as no quote is
    // kept in it.
    EXPECT_THAT(*command, ::testing::HasSubstr("echo '" + expected + "' >>"));
    EXPECT_EQ(install("ssh-ed25519 " + base64 + " " + c.comment), "added");
    EXPECT_EQ(test::read_file(authorized_keys()), expected + "\n");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "PWNED"));
  }
}

TEST_F(InstallCommand, RefusesLinesThatAreNotPublicKeys) {
  const std::string damaged =
      "This key file is damaged or of a kind Zevrol doesn't support. Check that all of it was "
      "copied, from the BEGIN line to the END line.";
  for (const std::string& line : std::vector<std::string>{
           "", "ssh-ed25519", "ssh-ed25519 not*base64",
           "ssh-rsa " + base64,  // the blob says ssh-ed25519
           "ssh-ed25519 " + base64 + "';rm -rf x;'" /* glued to the base64 */, "ssh-ed25519;id " + base64}) {
    SCOPED_TRACE(line);
    auto command = authorized_keys_command(line);
    ASSERT_FALSE(command.ok());
    EXPECT_EQ(error_message(command.error()), damaged);
  }
}

}  // namespace
}  // namespace zevrol
