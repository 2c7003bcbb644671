// The reading rules where an earlier reader went wrong, each set beside what
// OpenSSH's own client makes of the same file (ssh -G).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "import/config_files.hpp"
#include "support/temp_dir.hpp"

namespace zevrol {
namespace {

namespace fs = std::filesystem;
using test::openssh_resolved;
using test::read_config_tree;
using test::TempDir;
using test::write_config;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The plain names in order, each once (as the import takes them).
std::vector<std::string> distinct_names(const ConfigTree& tree) {
  std::vector<std::string> out;
  for (auto& name : plain_host_names(tree)) {
    // The search runs over the names kept so far, so the first appearance decides the order.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

// For each alias: hostname, port and user as we resolve them ("" for unset),
// checked against ssh -G, which shows its defaults where we leave a keyword unset.
struct Row {
  std::string alias;
  std::string hostname, port, user;
};

void expect_agrees_with_openssh(const ConfigTree& tree, const fs::path& config, const std::vector<Row>& rows,
                                const fs::path* openssh_config = nullptr) {
  TempDir empty_dir;
  write_config(empty_dir / "empty", "");
  // Asked of ssh itself with an empty file, because the default user depends on the account that
  // runs the tests. at() throws if ssh gives no answer.
  const std::string default_user = openssh_resolved(empty_dir / "empty", "x").at("user");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.alias);
    const auto ours = resolve_host_options(tree, row.alias);
    // A caller passes a second file when ssh can't read the first one; both must then mean the
    // same.
    const auto theirs = openssh_resolved(openssh_config ? *openssh_config : config, row.alias);
    ASSERT_FALSE(theirs.empty()) << "ssh -G refused the file";
    const std::pair<std::string, std::string> expected[] = {
        {"hostname", row.hostname}, {"port", row.port}, {"user", row.user}};
    // What ssh -G prints for an unset keyword: the alias itself as hostname, port 22 and the
    // current user. Our side has to give nothing for the same keyword.
    const std::string defaults[] = {row.alias, "22", default_user};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& [keyword, value] = expected[i];
      EXPECT_EQ(first_option_word(ours, keyword).value_or(""), value) << keyword;
      EXPECT_EQ(theirs.at(keyword), value.empty() ? defaults[i] : value) << keyword;
    }
  }
}

TEST(ConfigRules, IncludeInsideABlockAppliesOnlyWhereThatBlockApplies) {
  TempDir dir;
  const std::string d = dir.path().string();
  // For web, the lines before the first Host here apply, then Host * and Match all; Host db and
  // Host deep do not. The first value of a keyword wins, so web gets port 2222 and the later "Port
  // 99" of the including block changes nothing.
  write_config(dir / "inc",
               "User pre-host\n"
               "Host db\n"
               "  Port 5432\n"
               "  HostName db-from-include\n"
               "Host *\n"
               "  HostName star-from-include\n"
               "Match all\n"
               "  Port 2222\n"
               "Host deep\n"
               "  Include " +
                   d + "/deeper\n");
  // Reached for deep only, and after Match all has already set port 2222, so 7777 loses there too.
  write_config(dir / "deeper", "Host *\n  Port 7777\n");
  // An included block needs both its own pattern and the block around the Include to match. db
  // therefore gets neither port 5432 from inc, which stands under "web deep", nor the user from
  // inc2, which stands under "other"; inc3 under Host * does reach it.
  write_config(dir / "config",
               "Host web deep\n"
               "  Include " +
                   d +
                   "/inc\n"
                   "  Port 99\n"
                   "Host other\n"
                   "  Include " +
                   d +
                   "/inc2\n"
                   "Host *\n"
                   "  Include " +
                   d + "/inc3\n");
  write_config(dir / "inc2", "Host db\n  User from-other\n");
  write_config(dir / "inc3", "Host db\n  User from-star\n");
  auto r = read_config_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  EXPECT_THAT(r.tree.warnings, IsEmpty());
  expect_agrees_with_openssh(r.tree, dir / "config",
                             {{"web", "star-from-include", "2222", "pre-host"},
                              {"deep", "star-from-include", "2222", "pre-host"},
                              {"db", "", "", "from-star"},
                              {"other", "", "", ""}});
  // db is offered for the Host * Include only; web's and other's never apply to it.
  EXPECT_THAT(distinct_names(r.tree), ElementsAre("web", "deep", "other", "db"));
}

TEST(ConfigRules, LeadingByteOrderMarkIsSkipped) {
  TempDir dir;
  const std::string body = "Host web\n  Port 5\nHost *\n  Port 6\n";
  write_config(dir / "config", "\xEF\xBB\xBF" + body);
  write_config(dir / "plain", body);  // ssh itself refuses the mark
  write_config(dir / "inner", "\xEF\xBB\xBFUser inner\n");
  write_config(dir / "with-include", "Include " + dir.path().string() + "/inner\n");
  auto r = read_config_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  // The first block holds the options before any Host line. It is empty only if "Host web" was
  // recognised as a Host line despite the mark in front of it.
  EXPECT_THAT(r.tree.blocks[0].options, IsEmpty());
  const fs::path plain = dir / "plain";
  expect_agrees_with_openssh(r.tree, dir / "config", {{"web", "", "5", ""}, {"other", "", "6", ""}}, &plain);
  // The mark is skipped in an included file as well: its first line still reads as the keyword
  // User.
  auto inc = read_config_tree(dir / "with-include");
  ASSERT_TRUE(inc.status.ok());
  EXPECT_EQ(first_option_word(resolve_host_options(inc.tree, "x"), "user"), "inner");
}

TEST(ConfigRules, IncludePatternsSkipHiddenFilesUnlessThePatternIsHidden) {
  TempDir dir;
  const std::string d = dir.path().string();
  // The two files give h different ports, so the port tells which one was read: "*" finds real
  // alone and gives 2, while ".*" finds the hidden one and gives 1.
  write_config(dir / "conf.d/.config.swp", "Host h\n  Port 1\n");
  write_config(dir / "conf.d/real", "Host h\n  Port 2\n");
  write_config(dir / "star", "Include " + d + "/conf.d/*\n");
  write_config(dir / "dot", "Include " + d + "/conf.d/.*\n");
  write_config(dir / "question", "Include " + d + "/conf.d/?eal " + d + "/conf.d/?config.swp\n");
  const std::pair<const char*, const char*> cases[] = {{"star", "2"}, {"dot", "1"}, {"question", "2"}};
  for (const auto& [file, port] : cases) {
    auto r = read_config_tree(dir / file);
    ASSERT_TRUE(r.status.ok());
    expect_agrees_with_openssh(r.tree, dir / file, {{"h", "", port, ""}});
  }
}

TEST(ConfigRules, MatchLinesDropTheirTrailingComment) {
  TempDir dir;
  // If the comment were kept, "all" would be followed by further words. The warning for the second
  // Match quotes the line without its comment, and its User line is not applied to any host.
  write_config(dir / "config",
               "Match all # everyone\n"
               "  Port 8\n"
               "Match host x.corp # only the corp host\n"
               "  User corp\n");
  auto r = read_config_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  EXPECT_THAT(r.tree.warnings,
              ElementsAre("\"Match host x.corp\" was skipped: what it applies to is only known when connecting."));
  expect_agrees_with_openssh(r.tree, dir / "config", {{"web", "", "8", ""}});
}

TEST(ConfigRules, RepeatedWarningsAreCountedOnce) {
  TempDir dir;
  // Each of the three files includes all three, itself among them, so the reading multiplies by
  // three at each level, and the same two complaints come up again and again.
  for (const char* name : {"config", "a", "b"}) write_config(dir / name, "Include *\nInclude missing\n");
  auto r = read_config_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  // Every sentence once; the nested-file refusal met at each copy at depth 8.
  std::set<std::string> distinct(r.tree.warnings.begin(), r.tree.warnings.end());
  EXPECT_EQ(distinct.size(), r.tree.warnings.size());
  EXPECT_LE(r.tree.warnings.size(), 12u);
  // Only the start and the end of the sentence are compared, which leaves the number of repeats
  // open.
  const auto nested = std::find_if(r.tree.warnings.begin(), r.tree.warnings.end(), [](const std::string& w) {
    return w.starts_with("\"Include *\" was skipped: too many nested files. (") && w.ends_with(" times)");
  });
  EXPECT_NE(nested, r.tree.warnings.end());
  // A relative Include is looked up in the folder of the configuration that is read here, so the
  // message names the full path.
  const std::string missing = "The included file " + dir.path().string() + "/missing does not exist. (";
  EXPECT_EQ(std::count_if(r.tree.warnings.begin(), r.tree.warnings.end(),
                          [&](const std::string& w) { return w.starts_with(missing) && w.ends_with(" times)"); }),
            1);
}

TEST(ConfigRules, SymbolicLinkLoopIsReportedAsOne) {
  TempDir dir;
  const std::string d = dir.path().string();
  ASSERT_EQ(::symlink("loop2", (dir / "conf.d/loop1").c_str()), -1);  // folder not there yet
  fs::create_directories(dir / "conf.d");
  ASSERT_EQ(::symlink("loop2", (dir / "conf.d/loop1").c_str()), 0);
  // The targets are relative names, so each link leads to the other one inside conf.d.
  ASSERT_EQ(::symlink("loop1", (dir / "conf.d/loop2").c_str()), 0);
  const std::string loop = "Too many levels of symbolic links";
  // The same loop once by its name and once through a pattern. The pattern matches both links, and
  // loop1 has to be the first one reported.
  for (const std::string& word : {d + "/conf.d/loop1", d + "/conf.d/loop*"}) {
    write_config(dir / "config", "Include " + word + "\n");
    auto r = read_config_tree(dir / "config");
    ASSERT_TRUE(r.status.ok());
    ASSERT_FALSE(r.tree.warnings.empty()) << word;
    EXPECT_EQ(r.tree.warnings[0], "Can't read " + d + "/conf.d/loop1: " + loop + ". Pick another file.") << word;
  }
}

TEST(ConfigRules, TotalBytesReadForOneTreeAreCapped) {
  TempDir dir;
  // A file of 900 KiB that includes itself twice: without a cap for the
  // tree it is read 256 times.
  std::string text = "Include config config\nHost h\n";
  // Each line has 117 bytes, so the file ends just above 921,600 bytes.
  const std::string line = "  SetEnv FILLER=" + std::string(100, 'x') + "\n";
  while (text.size() < 900 * 1024) text += line;
  write_config(dir / "config", text);
  auto r = read_config_tree(dir / "config");
  ASSERT_TRUE(r.status.ok());
  EXPECT_LE(r.tree.bytes_read, kMaxConfigTreeBytes);
  // Four readings come to about 3.7 million bytes, under the limit of 4,194,304; a fifth would
  // bring them to 4.6 million and is refused before it counts.
  EXPECT_EQ(r.tree.files_read, 4u);
  EXPECT_THAT(r.tree.warnings,
              ElementsAre("\"Include config\" and the includes after it were skipped: at most 4096 KiB of files "
                          "are read."));
}

}  // namespace
}  // namespace zevrol
