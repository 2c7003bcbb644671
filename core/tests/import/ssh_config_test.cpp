/*
 * Writes small config files into a temporary folder, parses them with read_tree, and checks the
 * resulting blocks, warnings and file count or the options resolved for a host name. Resolving is
 * a separate step over the finished tree, so one parsed file can be queried for many hosts. The
 * word splitter, wildcard matcher and include path expansion are also called directly, without
 * files. One test compares the results with the ssh client found on PATH, and the last one changes
 * HOME for the whole process and puts it back.
 */
#include "import/ssh_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zevrol {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Binary mode keeps "\r" and invalid UTF-8 bytes exactly as given. An existing file is replaced,
// so loops can reuse one path for each case.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct Read {
  Status status;
  ConfigTree tree;
};

// The home folder has to be in the tree before the read starts, because includes are followed
// during the read. Depth starts at 0 for the top file. The tree is returned even when the status
// is an error.
Read read_tree(const fs::path& path, std::optional<fs::path> home = std::nullopt) {
  ConfigTree tree;
  tree.home = std::move(home);
  auto status = read_config_file(tree, path, 0);
  return {std::move(status), std::move(tree)};
}

// Gives an empty string for success, so comparing with an expected message also fails if the read
// wrongly succeeds.
std::string sentence(const Status& s) { return s.ok() ? "" : error_message(s.error()); }

// The result is nullopt both when the key is not set for the host and when its value holds no
// word, such as a lone comment.
std::optional<std::string> option(const ConfigTree& tree, std::string_view host, std::string_view key) {
  return first_option_word(resolve_host_options(tree, host), key);
}

TEST(ConfigLines, KeywordSeparatorsCaseAndLineEnds) {
  TempDir dir;
  for (std::string_view line : {"Host web", "HOST web", "Host=web", "Host = web", "  host\t=  web  ", "Host web\r"}) {
    write_file(dir / "config", std::string(line) + "\n");
    auto r = read_tree(dir / "config");
    ASSERT_TRUE(r.status.ok()) << line;
    // The first block is the implicit "*" one that takes options standing before any Host line. It
    // exists even when it stays empty, so a single Host line gives two blocks.
    ASSERT_EQ(r.tree.blocks.size(), 2u) << line;
    EXPECT_THAT(r.tree.blocks[0].patterns, ElementsAre("*"));
    EXPECT_THAT(r.tree.blocks[1].patterns, ElementsAre("web")) << line;
  }

  // A doubled "=" keeps the second one; a "#" inside a value stays until split.
  write_file(dir / "config", "Port 22 # the usual\r\nUser==x\r\nHostName\xE2\x80\x83name");
  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  ASSERT_EQ(r.tree.blocks.size(), 1u);
  using Opt = std::pair<std::string, std::string>;
  EXPECT_THAT(r.tree.blocks[0].options,
              ElementsAre(Opt{"port", "22 # the usual"}, Opt{"user", "=x"}, Opt{"hostname", "name"}));
  // The stored value is still "22 # the usual"; the comment is dropped only when the value is
  // split into words.
  EXPECT_EQ(option(r.tree, "any", "port"), "22");
}

TEST(ConfigLines, EmptyOrCommentOnlyFileGivesTheImplicitBlockAlone) {
  TempDir dir;
  for (std::string_view text : {"", "# nothing\n\n   # indented comment\n\t\n"}) {
    write_file(dir / "config", text);
    auto r = read_tree(dir / "config");
    ASSERT_TRUE(r.status.ok());
    ASSERT_EQ(r.tree.blocks.size(), 1u);
    EXPECT_THAT(r.tree.blocks[0].patterns, ElementsAre("*"));
    EXPECT_THAT(r.tree.blocks[0].options, IsEmpty());
    EXPECT_THAT(r.tree.warnings, IsEmpty());
    // The implicit block's "*" is a pattern and not a name, so it is not offered as a host.
    EXPECT_THAT(plain_host_names(r.tree), IsEmpty());
  }
}

TEST(ConfigWords, SplittingQuotesAndComments) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  // Quotes join text without ending a word: ab"c d"e gives "abc de", and f follows as a second
  // word. A "#" starts a comment only at the beginning of a word outside quotes, so "a#b" stays
  // whole. A pair of empty quotes is one empty word, while empty text has no words. An unclosed
  // quote runs to the end of the text.
  const Case cases[] = {
      {"22 # comment", {"22"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"\"", {""}},
      {"a#b \"x # y\"", {"a#b", "x # y"}},
      {"ab\"c d\"e f", {"abc de", "f"}},
      {"\"never closed  x", {"never closed  x"}},
      {"# all comment", {}},
      {"one\xE2\x80\x83two\xC2\xA0three", {"one", "two", "three"}},  // em space, no-break space
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_config_words(c.text), c.words) << c.text;

  // A quoted empty value counts as set and gives "", while a value with only a comment, or with
  // nothing at all, gives nullopt just like a missing key.
  HostOptions options{
      {"identityfile", "\"/keys/my key\" other"}, {"user", "\"\""}, {"port", "# only a comment"}, {"proxyjump", ""}};
  EXPECT_EQ(first_option_word(options, "identityfile"), "/keys/my key");
  EXPECT_EQ(first_option_word(options, "user"), "");
  EXPECT_EQ(first_option_word(options, "port"), std::nullopt);
  EXPECT_EQ(first_option_word(options, "proxyjump"), std::nullopt);
  EXPECT_EQ(first_option_word(options, "hostname"), std::nullopt);
}

TEST(ConfigPatterns, WildcardMatch) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  // A "*" may match nothing, but the literals around it must still be there: "example.com" fails
  // "*.example.com" for want of the first dot. For "*a*b" on "aaab", the first star takes nothing,
  // the second takes "aa", and the final b matches.
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"web", "web", true},
      {"web", "web1", false},
      {"web?", "web1", true},
      {"web?", "web", false},
      {"*.example.com", "a.example.com", true},
      {"*.example.com", "example.com", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*a*b", "aaab", true},
      {"**", "x", true},
      {"d?-*", "db-1", true},
      {"?", "\xC3\xA9", true},  // one character, two bytes
  };
  // Both sides are decoded to one element per character before matching, which is why "?" can
  // match a letter that takes two bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(lowercase_chars(c.pattern), lowercase_chars(c.text)), c.match)
        << c.pattern << " / " << c.text;
  }
  // Many stars against a long near-miss: a backtracking-per-star matcher
  // would never finish this one.
  const std::u32string pattern = lowercase_chars("*a*a*a*a*a*a*a*a*a*a*a*a*b");
  const std::u32string text(5000, U'a');
  // Each "a" in the pattern finds a partner and only the closing "b" has none, so the failure
  // shows up as late as possible. One added "b" turns the same input into a match.
  EXPECT_FALSE(wildcard_match(pattern, text));
  EXPECT_TRUE(wildcard_match(pattern, text + U"b"));

  // Lowercasing goes beyond ASCII: the bytes C3 84 are U+00C4, which becomes U+00E4.
  EXPECT_EQ(lowercase_chars("WeB\xC3\x84"), U"web\u00E4");
}

TEST(ConfigResolve, FirstValueWinsAndPatternRules) {
  TempDir dir;
  // Blocks are consulted in file order and the first value found for a key stays. For web, "User
  // top" precedes "User own" and Port 1 precedes Port 2. "Host Web" applies to web too, since
  // patterns ignore case. A Host line without patterns applies to nobody, so Port 98 is never
  // used.
  write_file(dir / "config",
             "User top\n"
             "Host web\n"
             "  User own\n"
             "  Port 1\n"
             "  Port 2\n"
             "Host * !db\n"
             "  HostName everyone-but-db\n"
             "Host !web\n"
             "  Port 99\n"
             "Host Web\n"
             "  ServerAliveInterval 7\n"
             "Host\n"
             "  Port 98\n");
  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  EXPECT_THAT(r.tree.warnings, IsEmpty());
  EXPECT_EQ(option(r.tree, "web", "user"), "top");
  EXPECT_EQ(option(r.tree, "db", "user"), "top");
  EXPECT_EQ(option(r.tree, "web", "port"), "1");
  EXPECT_EQ(option(r.tree, "WEB", "port"), "1");
  EXPECT_EQ(option(r.tree, "web", "hostname"), "everyone-but-db");
  // "*" matches db, but a matching negated pattern rules out the whole block wherever it stands on
  // the line.
  EXPECT_EQ(option(r.tree, "db", "hostname"), std::nullopt);
  EXPECT_EQ(option(r.tree, "db", "port"), std::nullopt);  // only "!web": applies to nobody
  EXPECT_EQ(option(r.tree, "web", "serveraliveinterval"), "7");
  // Names keep their spelling and order, so two that differ only in case are both listed.
  // Wildcards and negated patterns add nothing, which is why db is absent.
  EXPECT_THAT(plain_host_names(r.tree), ElementsAre("web", "Web"));
}

TEST(ConfigMatch, AllIsHostStarAndOtherConditionsSkipTheirBlock) {
  TempDir dir;
  // This file exists, so a followed Include would show up in files_read and not merely as a
  // missing file.
  write_file(dir / "never", "Port 3\n");
  write_file(dir / "config",
             "Match  Host  *.corp \n"
             "  Port 1\n"
             "  Include never\n"
             "Host web\n"
             "  User w\n"
             "Match exec \"true\"\n"
             "  User skipped\n"
             "MATCH All\n"
             "  Port 2\n");
  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  // The warning quotes the line with the gap after the keyword reduced to one space and the
  // trailing space removed, while spacing and case inside the condition are kept.
  EXPECT_THAT(r.tree.warnings,
              ElementsAre("\"Match Host  *.corp\" was skipped: what it applies to is only known when connecting.",
                          "\"Match exec \"true\"\" was skipped: what it applies to is only known when connecting."));
  EXPECT_EQ(option(r.tree, "web", "user"), "w");
  // Port 1 sits in the skipped block, so the value comes from "MATCH All", which acts like "Host
  // *" and is recognised in any case.
  EXPECT_EQ(option(r.tree, "x.corp", "port"), "2");
  EXPECT_EQ(option(r.tree, "x.corp", "user"), std::nullopt);
  EXPECT_EQ(r.tree.files_read, 1u);  // the Include under the skipped Match was not followed
}

TEST(ConfigInclude, SelfIncludeStopsEightLevelsDown) {
  TempDir dir;
  write_file(dir / "config", "Host h\n  Port 1\nInclude config\n");
  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  // The top file is at depth 0 and the copies go down to depth 8, which makes 9 reads. The Include
  // in the deepest copy is refused with the single warning below. A fresh block after an include
  // lets later options return to the Host that contained it.
  EXPECT_EQ(r.tree.files_read, 9u);
  EXPECT_THAT(r.tree.warnings, ElementsAre("\"Include config\" was skipped: too many nested files."));
  // The implicit block, then per copy its Host block, plus one block after each of the 8 includes.
  EXPECT_EQ(r.tree.blocks.size(), 1u + 9u + 8u);
}

TEST(ConfigInclude, MissingPatternsAndUnreadableFiles) {
  TempDir dir;
  // The byte FF cannot occur in UTF-8 text, so this file is rejected as a whole.
  write_file(dir / "bad", "Port \xFF\n");
  write_file(dir / "conf.d/b", "Host b\n");
  write_file(dir / "conf.d/B", "Host B\n");
  write_file(dir / "conf.d/a", "Host a\n");
  write_file(dir / "conf.d/skip.txt", "Host txt\n");
  fs::create_directories(dir / "conf.d/folder");
  fs::create_directories(dir / "onlyfolder");
  // A "*" pattern without matches is passed over silently, while "conf.d/no?" is reported like a
  // plain missing path. A folder is also reported as not existing. "conf.d/?" takes only
  // one-character names, which leaves out skip.txt and folder. None of these problems stops the
  // lines after it.
  write_file(dir / "config",
             "Include nothing-*.conf\n"
             "Include absent ./onlyfolder\n"
             "Include bad\n"
             "Include conf.d/? first.conf\n"
             "Include conf.d/no?\n");
  write_file(dir / "first.conf", "Host first\n");
  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  const auto d = dir.path().string();
  EXPECT_THAT(r.tree.warnings, ElementsAre("The included file " + d + "/absent does not exist.",
                                           "The included file " + d + "/./onlyfolder does not exist.",
                                           "Can't read " + d + "/bad: it is not UTF-8 text. Pick another file.",
                                           "The included file " + d + "/conf.d/no? does not exist."));
  // Byte order: "B" before "a" before "b"; then the second path of the line.
  EXPECT_THAT(plain_host_names(r.tree), ElementsAre("B", "a", "b", "first"));
}

TEST(ConfigInclude, IncludeInsideABlockAndRelativePaths) {
  TempDir dir;
  // Relative includes start from the folder of the file that names them, here top/, so
  // "../sub/web.conf" leads to sub/. Both "%d" and a leading "~" stand for the home folder handed
  // to read_tree.
  write_file(dir / "top/config",
             "Host web\n"
             "  Include ../sub/web.conf\n"
             "  User after-include\n"
             "Host other\n"
             "  Include %d/home.conf ~/home2.conf\n");
  write_file(dir / "sub/web.conf",
             "Port 2200\n"
             "Include nested.conf\n"
             "Host db\n"
             "  Port 5432\n");
  write_file(dir / "sub/nested.conf", "ServerAliveInterval 9\n");
  write_file(dir / "home/home.conf", "User from-home\n");
  write_file(dir / "home/home2.conf", "Port 2\n");
  auto r = read_tree(dir / "top/config", dir / "home");
  ASSERT_TRUE(r.status.ok());
  EXPECT_THAT(r.tree.warnings, IsEmpty());
  // Port 2200 stands before any Host line in the included file, so it belongs to the block holding
  // the Include.
  EXPECT_EQ(option(r.tree, "web", "port"), "2200");
  EXPECT_EQ(option(r.tree, "web", "serveraliveinterval"), "9");  // relative to sub/, not top/
  // The included file ends inside "Host db", yet the next line of the outer file belongs to web
  // again.
  EXPECT_EQ(option(r.tree, "web", "user"), "after-include");
  // The db block came in through web's Include: it applies only where web
  // applies, so never to db (as ssh reads it), and db is not offered.
  EXPECT_EQ(option(r.tree, "db", "port"), std::nullopt);
  EXPECT_EQ(option(r.tree, "db", "user"), std::nullopt);
  const auto names = plain_host_names(r.tree);
  EXPECT_EQ(std::count(names.begin(), names.end(), "db"), 0);
  EXPECT_EQ(option(r.tree, "other", "user"), "from-home");
  EXPECT_EQ(option(r.tree, "other", "port"), "2");
}

TEST(ConfigInclude, PathExpansion) {
  const std::optional<fs::path> home = fs::path("/home/u");
  const std::optional<fs::path> base = fs::path("/etc/ssh");
  const std::optional<fs::path> none;
  EXPECT_EQ(expand_include_path(home, "~", base), "/home/u");
  EXPECT_EQ(expand_include_path(home, "~/.ssh/k", base), "/home/u/.ssh/k");
  // "%d" is replaced wherever it occurs, not only at the start.
  EXPECT_EQ(expand_include_path(home, "%d/k%d", none), "/home/u/k/home/u");
  EXPECT_EQ(expand_include_path(home, "rel/x", base), "/etc/ssh/rel/x");
  EXPECT_EQ(expand_include_path(home, "rel/x", none), "rel/x");
  EXPECT_EQ(expand_include_path(home, "/abs/x", base), "/abs/x");
  // Only "~" alone or before a slash means home; "~user" is taken as an ordinary relative name and
  // joined to the base.
  EXPECT_EQ(expand_include_path(home, "~user/x", base), "/etc/ssh/~user/x");
  // With no home known, "~/k" shrinks to "k" and is not joined to the base although one is given,
  // and "%d" becomes empty, leaving "/k".
  EXPECT_EQ(expand_include_path(none, "~/k", base), "k");
  EXPECT_EQ(expand_include_path(none, "%d/k", none), "/k");
}

TEST(ConfigRead, TopFileFailures) {
  TempDir dir;
  const auto d = dir.path().string();
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that did not
  // check the file type could hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  write_file(dir / "latin1", "User J\xF6rg\n");
  {
    // The inner scope closes the stream, so all bytes are on disk before the file is read.
    std::ofstream big(dir / "big", std::ios::binary);
    big << std::string(kMaxConfigFileBytes + 1, '#');
  }
  // The limit is inclusive: exactly this many bytes are accepted and one more is refused. Filling
  // the file with "#" makes it a single comment line, so only its size matters.
  write_file(dir / "exactly", std::string(kMaxConfigFileBytes, '#'));
  struct Case {
    fs::path path;
    std::string sentence;
  };
  const Case cases[] = {
      {dir / "missing", "Can't read " + d + "/missing: No such file or directory. Pick another file."},
      {dir.path(), "Can't read " + d + ": Is a directory. Pick another file."},
      {dir / "fifo", "Can't read " + d + "/fifo: it is not a regular file. Pick another file."},
      {"/dev/zero", "Can't read /dev/zero: it is not a regular file. Pick another file."},
      {dir / "latin1", "Can't read " + d + "/latin1: it is not UTF-8 text. Pick another file."},
      {dir / "big", "Can't read " + d + "/big: it is larger than 1024 KiB. Pick another file."},
  };
  // For the top file these problems are errors that end the read; the same problems in an included
  // file only add a warning.
  for (const auto& c : cases) {
    auto r = read_tree(c.path);
    ASSERT_FALSE(r.status.ok()) << c.path;
    EXPECT_EQ(error_code(r.status.error()), "invalid");
    EXPECT_EQ(sentence(r.status), c.sentence);
  }
  EXPECT_TRUE(read_tree(dir / "exactly").status.ok());
}

TEST(ConfigRead, SpecialIncludedFilesBecomeWarnings) {
  TempDir dir;
  const auto d = dir.path().string();
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Both paths are on one line, so this also shows that a failure on the first does not keep the
  // second from being tried, nor the Host line below from being read.
  write_file(dir / "config", "Include fifo /dev/zero\nHost web\n");
  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  EXPECT_THAT(r.tree.warnings, ElementsAre("Can't read " + d + "/fifo: it is not a regular file. Pick another file.",
                                           "Can't read /dev/zero: it is not a regular file. Pick another file."));
  EXPECT_THAT(plain_host_names(r.tree), ElementsAre("web"));
}

TEST(ConfigRead, IncludeStarOfItsOwnFolderStopsAtTheFileCap) {
  TempDir dir;
  // Each of the four files includes all four, itself among them. The depth limit alone would still
  // allow 4^8 = 65536 reads at the deepest level, so a cap on the total is needed too.
  for (const char* name : {"config", "a", "b", "c"}) write_file(dir / name, "Include *\n");
  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.tree.files_read, kMaxConfigFilesRead);
  // Many includes are still pending when the cap is reached, but the warning must appear once and
  // not for each of them.
  EXPECT_EQ(std::count(r.tree.warnings.begin(), r.tree.warnings.end(),
                       "\"Include *\" and the includes after it were skipped: at most 256 files are read."),
            1);
}

// What OpenSSH's own client resolves for the same file (ssh -G), for the
// options the import reads and wherever both readers give a host the same.
std::map<std::string, std::string> openssh_options(const fs::path& config, const std::string& alias) {
  // With -G, ssh prints the resolved options as "key value" lines and exits without connecting; -F
  // makes it read this file in place of the user's own config.
  auto run = test::run_process({"ssh", "-G", "-F", config.string(), alias});
  // EXPECT is used because ASSERT macros need a function returning void. If ssh could not be
  // started, exit_code is -1 and this check fails.
  EXPECT_EQ(run.exit_code, 0) << alias;
  std::map<std::string, std::string> options;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    // Cutting at the first space keeps values that contain spaces, such as a key path. ssh can
    // print several identityfile lines, and try_emplace ignores all but the first, which matches
    // our first-value rule.
    options.try_emplace(line.substr(0, space), line.substr(space + 1));  // first identityfile
  }
  return options;
}

TEST(ConfigResolve, AgreesWithOpenSsh) {
  TempDir dir;
  const auto d = dir.path().string();
  write_file(dir / "conf.d/10-db.conf",
             "Host db-*\n"
             "  HostName db.internal\n"
             "  Port=5022\n");
  write_file(dir / "conf.d/20-db.conf",
             "Host db-*\n"
             "  Port 6022\n"
             "  User dbadmin\n");
  write_file(dir / "web-extra",
             "Port 2200 # set by the included file\n"
             "Host unrelated\n"
             "  Port 1\n");
  // The Match condition names a host that is not in the table, so ssh does not apply that block
  // either and both readers can agree. The Include under the first "Host *" precedes "Match all",
  // so values from conf.d win over the fallbacks.
  write_file(dir / "config",
             "ServerAliveInterval 45\n"
             "Host web\n"
             "  Include " +
                 d +
                 "/web-extra\n"
                 "  User \"webuser\"\n"
                 "  IdentityFile \"" +
                 d +
                 "/keys/web key\"\n"
                 "Match host never-such-host\n"
                 "  User never\n"
                 "  Port 3\n"
                 "Host *.prod !bastion.prod\n"
                 "  ProxyJump bastion.prod,jump2\n"
                 "  IdentityFile ~/.ssh/prod\n"
                 "Host bastion.prod\n"
                 "  HostName = 10.0.0.1\n"
                 "  User ops\n"
                 "Host *\n"
                 "  Include " +
                 d +
                 "/conf.d/*.conf\n"
                 "Match all\n"
                 "  User fallback\n"
                 "  Port 2022\n"
                 "Host *\n"
                 "  IdentityFile /keys/default\n");

  struct Expected {
    std::string alias;
    // hostname, port, user, identityfile, proxyjump, serveraliveinterval; "" = not set
    std::string values[6];
  };
  const std::string keys[6] = {"hostname", "port", "user", "identityfile", "proxyjump", "serveraliveinterval"};
  // For db-1, 10-db.conf is read before 20-db.conf, so port 5022 beats 6022, but the user comes
  // from the second file because the first sets none. bastion.prod is excluded from the "*.prod"
  // block, so it has no jump and falls through to the default key.
  const Expected table[] = {
      {"web", {"", "2200", "webuser", d + "/keys/web key", "", "45"}},
      {"api.prod", {"", "2022", "fallback", "~/.ssh/prod", "bastion.prod,jump2", "45"}},
      {"bastion.prod", {"10.0.0.1", "2022", "ops", "/keys/default", "", "45"}},
      {"db-1", {"db.internal", "5022", "dbadmin", "/keys/default", "", "45"}},
      {"other", {"", "2022", "fallback", "/keys/default", "", "45"}},
  };

  auto r = read_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  EXPECT_THAT(
      r.tree.warnings,
      ElementsAre("\"Match host never-such-host\" was skipped: what it applies to is only known when connecting."));
  for (const auto& row : table) {
    const auto ours = resolve_host_options(r.tree, row.alias);
    const auto theirs = openssh_options(dir / "config", row.alias);
    for (int i = 0; i < 6; ++i) {
      const auto word = first_option_word(ours, keys[i]);
      // The table is checked first, so a mistake shared by both readers would still show up.
      EXPECT_EQ(word.value_or(""), row.values[i]) << row.alias << " " << keys[i];
      if (!word) continue;  // unset: OpenSSH fills in its own default there
      auto it = theirs.find(keys[i]);
      ASSERT_NE(it, theirs.end()) << row.alias << " " << keys[i];
      EXPECT_EQ(it->second, *word) << row.alias << " " << keys[i];
    }
  }
  // Where we leave hostname and proxyjump unset, OpenSSH uses the alias and no jump.
  EXPECT_EQ(openssh_options(dir / "config", "web").at("hostname"), "web");
  EXPECT_EQ(openssh_options(dir / "config", "web").count("proxyjump"), 0u);
}

TEST(ConfigHome, HomeFolderFromEnvironmentThenPasswordDatabase) {
  const char* saved = std::getenv("HOME");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
  // pointer is only tested for null.
  const std::string saved_text = saved ? saved : "";
  ::setenv("HOME", "/some/where", 1);
  EXPECT_EQ(user_home_folder(), fs::path("/some/where"));
  ::setenv("HOME", "", 1);
  // HOME is now set but empty, which must count as missing and lead to the password database entry
  // of the current user.
  const struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(user_home_folder(), fs::path(pw->pw_dir));
  // A variable that was not set has to be removed again, since an empty one would not be the same
  // state.
  if (saved)
    ::setenv("HOME", saved_text.c_str(), 1);
  else
    ::unsetenv("HOME");
}

}  // namespace
}  // namespace zevrol
