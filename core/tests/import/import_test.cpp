/*
 * Tests the import of hosts from an OpenSSH client configuration: the preview of candidates, then
 * the storing of hosts, keys and jump links. A typical test writes a configuration into the
 * fixture's temporary folder, runs preview() or import() on it and reads the outcome back from the
 * store. Keys come from ssh-keygen and puttygen, and stored fingerprints are compared with what
 * ssh-keygen prints. The fixture sets the user name in the environment to "alice", because that
 * name stands in where a block has no User line.
 */
#include "import/import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "store/hosts.hpp"
#include "store/ssh_keys.hpp"
#include "support/files.hpp"
#include "support/local_data.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Makes the folders on the way and replaces what the file held. Binary mode keeps the bytes as
// given, which the test files with invalid UTF-8 and exact sizes need.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A failed ASSERT returns from this function only: the failure is recorded, but the calling test
// goes on without the file it wanted.
void must_run(const std::vector<std::string>& argv) {
  auto r = test::run_process(argv);
  ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.out << r.err;
}

// An Ed25519 key made by ssh-keygen; encrypted when a passphrase is given.
void make_openssh_key(const fs::path& path, const std::string& passphrase = "") {
  // An empty -N means no passphrase, and giving it at all keeps ssh-keygen from asking at the
  // terminal. The public half lands beside the key, under the same name with ".pub".
  must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "", "-f", path.string()});
}

// ssh-keygen -l prints the bit count, the fingerprint and then more words; the second word is the
// one compared with the store. If the command fails, the result is an empty string.
std::string fingerprint_of_public_file(const fs::path& pub) {
  auto r = test::run_process({"ssh-keygen", "-l", "-E", "sha256", "-f", pub.string()});
  std::istringstream words(r.out);
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  return fingerprint;
}

using test::outcome;

// Sets or clears an environment variable for one test and puts it back after.
class EnvVarGuard {
 public:
  explicit EnvVarGuard(const char* name) : name_(name) {
    // The value is copied at once, because a later setenv may overwrite the memory that getenv
    // points to.
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  // A variable that was not set before is removed again rather than left empty; the two are not
  // the same to the code under test.
  ~EnvVarGuard() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // No value removes the variable, while an empty string leaves it set but empty. The user name
  // test relies on the difference.
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, not copied, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  // Empty when the variable was not set at the start.
  std::optional<std::string> saved_;
};

// Takes the store's guard per call only: the import takes it itself.
class Import : public ::testing::Test {
 protected:
  // The guards are members, so they have saved the old values before this body changes them.
  Import() {
    user_.set("alice");
    username_.set(std::nullopt);
    fs::create_directories(home_ / ".ssh");
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // One fixed name for the configuration: a second call in the same test replaces the text of the
  // first.
  fs::path config(std::string_view text) {
    write_file(dir_ / "config", text);
    return dir_ / "config";
  }
  // The home folder is passed in, so "~" in a configuration leads into the temporary folder and
  // not to the home of whoever runs the tests.
  Result<ImportPreview> preview(std::string_view text) { return read_config_hosts(core(), config(text), home_); }
  // Passphrases are keyed by the full path of the identity file, not by alias. On failure the test
  // is marked failed and goes on with an empty summary, so that later checks still run.
  ImportSummary import(std::string_view text, std::vector<std::string> aliases,
                       std::map<std::string, SecretString, std::less<>> passphrases = {}) {
    ImportChoice choice;
    choice.aliases = std::move(aliases);
    choice.passphrases = std::move(passphrases);
    auto summary = import_config_hosts(core(), config(text), choice, home_);
    EXPECT_TRUE(summary.ok()) << outcome(summary);
    return summary.ok() ? std::move(summary).value() : ImportSummary{};
  }
  // Stores a host directly, as a state for the import to find. It signs in through the agent, so
  // it needs no password or key, and the guard is released on return, before a test calls the
  // import.
  Host create(const std::string& label, const std::string& address, const std::string& user, std::uint16_t port = 22) {
    HostInput input;
    input.label = label;
    input.address = address;
    input.username = user;
    input.port = port;
    input.auth_method = AuthMethod::Agent;
    StoreGuard guard = local_.lock_store();
    auto host = create_host(guard, vault(), std::move(input));
    EXPECT_TRUE(host.ok()) << outcome(host);
    return host.ok() ? *host : Host{};
  }
  std::vector<Host> hosts() {
    // The guard is a temporary that lives until the end of this statement, so the list is read
    // under the lock and the lock is free again right after.
    auto all = list_hosts(local_.lock_store());
    EXPECT_TRUE(all.ok()) << outcome(all);
    return all.ok() ? *all : std::vector<Host>{};
  }
  // Gives the first host with exactly this label, compared byte by byte. If there is none, the
  // test fails but goes on with a default host.
  Host host(const std::string& label) {
    for (auto& h : hosts()) {
      if (h.label == label) return h;
    }
    ADD_FAILURE() << "no host " << label;
    return {};
  }
  std::vector<SshKey> keys() {
    auto all = list_ssh_keys(local_.lock_store());
    EXPECT_TRUE(all.ok()) << outcome(all);
    return all.ok() ? *all : std::vector<SshKey>{};
  }

  Core& core() { return local_.core(); }
  Vault& vault() { return local_.vault(); }

  // The order of these members matters: dir_ takes its value from local_, and home_ is built from
  // dir_. Members are destroyed in reverse, so the environment is put back before the core goes
  // away.
  test::TestCore local_;
  const fs::path& dir_ = local_.dir();
  fs::path home_ = dir_ / "home";
  EnvVarGuard user_{"USER"};
  EnvVarGuard username_{"USERNAME"};
};

std::string json_of(const ImportCandidate& c) {
  std::string out;
  serialize_import_candidate(c, out);
  return out;
}

// For web, "%h" in HostName stands for the alias, a leading plus is allowed in numbers, and "%n"
// in the key's path gives id_web. The later "Host web big" block adds nothing to web, whose values
// are already set. For db, NONE and None mean no value in either spelling, and an interval of 0 is
// kept as 0 rather than null.
TEST_F(Import, PreviewBuildsOneCandidatePerPlainName) {
  create("w", "WEB.example.COM", "deploy", 2222);  // same host: address case ignored
  create("d", "db", "Alice");                      // user name case matters

  auto p = preview(
      "Host web\n"
      "  HostName %h.example.com\n"
      "  Port +2222\n"
      "  User deploy\n"
      "  IdentityFile ~/.ssh/id_%n\n"
      "  ProxyJump gate,ssh://admin@[fe80::1]:2200\n"
      "  ServerAliveInterval +15\n"
      "Host db\n"
      "  Port 0\n"
      "  IdentityFile NONE\n"
      "  ProxyJump None\n"
      "  ServerAliveInterval 0\n"
      "Host web big\n"
      "  Port 70000\n"
      "  IdentityFile %d/keys/%r@%h-%p\n"
      "  ServerAliveInterval 4294967296\n"
      "Host word *.internal !x\n"
      "  Port twenty\n"
      "  ServerAliveInterval soon\n"
      "Match host x\n"
      "  User y\n");
  ASSERT_TRUE(p.ok()) << outcome(p);
  const std::string home = home_.string();
  std::vector<std::string> json;
  for (const auto& c : p->hosts) json.push_back(json_of(c));
  // Ports 0, 70000 and "twenty" each fall back to 22 with a warning. The intervals 4294967296,
  // which is one more than 32 bits hold, and "soon" become null without one. In big's key path %d,
  // %r and %h are replaced and "%p" is left as written. Doubled braces are fmt's way to write a
  // single one.
  EXPECT_THAT(json, ElementsAre(fmt::format("{{\"alias\":\"web\",\"address\":\"web.example.com\",\"port\":2222,"
                                            "\"username\":\"deploy\",\"identityFile\":\"{}/.ssh/id_web\","
                                            "\"identityState\":\"missing\",\"proxyJump\":\"gate,ssh://"
                                            "admin@[fe80::1]:2200\",\"keepaliveSecs\":15,\"exists\":true}}",
                                            home),
                                "{\"alias\":\"db\",\"address\":\"db\",\"port\":22,\"username\":\"alice\","
                                "\"identityFile\":null,\"identityState\":null,\"proxyJump\":null,"
                                "\"keepaliveSecs\":0,\"exists\":false}",
                                fmt::format("{{\"alias\":\"big\",\"address\":\"big\",\"port\":22,"
                                            "\"username\":\"alice\",\"identityFile\":\"{}/keys/alice@big-%p\","
                                            "\"identityState\":\"missing\",\"proxyJump\":null,"
                                            "\"keepaliveSecs\":null,\"exists\":false}}",
                                            home),
                                "{\"alias\":\"word\",\"address\":\"word\",\"port\":22,\"username\":\"alice\","
                                "\"identityFile\":null,\"identityState\":null,\"proxyJump\":null,"
                                "\"keepaliveSecs\":null,\"exists\":false}"));
  // The warning from reading the file comes first, then those of the hosts in the order of the
  // list.
  EXPECT_THAT(p->warnings,
              ElementsAre("\"Match host x\" was skipped: what it applies to is only known when connecting.",
                          "db: its port is not a number; 22 is used.", "big: its port is not a number; 22 is used.",
                          "word: its port is not a number; 22 is used."));

  std::string whole;
  serialize_import_preview(ImportPreview{"/c", {}, {"w"}}, whole);
  EXPECT_EQ(whole, "{\"path\":\"/c\",\"hosts\":[],\"warnings\":[\"w\"]}");
}

TEST_F(Import, PreviewOfWildcardsOnlyWarnsOnce) {
  // None of these words is a plain name: "*", "*.lan" and "?" are patterns, and "!a" is a negated
  // one.
  auto p = preview("Host *\n  User x\nHost *.lan !a ?\n");
  ASSERT_TRUE(p.ok()) << outcome(p);
  EXPECT_THAT(p->hosts, IsEmpty());
  EXPECT_THAT(p->warnings, ElementsAre("No hosts were found: the file has no \"Host\" line with a plain name."));

  // A configuration that can't be read is an error, whereas a missing identity file is just a
  // state shown on its candidate.
  auto missing = read_config_hosts(core(), path("nope"), home_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_message(missing.error()),
            fmt::format("Can't read {}: No such file or directory. Pick another file.", path("nope").string()));
}

TEST_F(Import, UserNameFromTheEnvironment) {
  struct Case {
    std::optional<std::string> user, username;
    std::string want;
  };
  // USER is asked first. If it is set but empty, the answer is "root" at once and USERNAME is not
  // tried; if it is unset or not valid UTF-8, USERNAME is next, and an empty or unset USERNAME
  // gives "root" again.
  for (const Case& c : std::vector<Case>{{"bob", "carol", "bob"},
                                         {"", "carol", "root"},
                                         {std::nullopt, "carol", "carol"},
                                         {"\xff", "carol", "carol"},
                                         {std::nullopt, "", "root"},
                                         {std::nullopt, std::nullopt, "root"}}) {
    user_.set(c.user);
    username_.set(c.username);
    auto p = preview("Host web\n");
    ASSERT_TRUE(p.ok() && p->hosts.size() == 1) << outcome(p);
    EXPECT_EQ(p->hosts[0].username, c.want) << c.user.value_or("(unset)") << " " << c.username.value_or("(unset)");
  }
}

TEST_F(Import, DefaultPathAndPreviewUseTheHomeFolder) {
  EnvVarGuard home{"HOME"};
  home.set(home_.string());
  EXPECT_EQ(default_ssh_config_path(), home_ / ".ssh" / "config");

  write_file(home_ / ".ssh" / "config", "Host web\n  IdentityFile ~/.ssh/id_%n\n");
  // This entry point is given no home folder, so the "~" in the key's path has to come from the
  // HOME set above.
  auto p = preview_ssh_config(core(), *default_ssh_config_path());
  ASSERT_TRUE(p.ok() && p->hosts.size() == 1) << outcome(p);
  EXPECT_EQ(p->hosts[0].identity_file, (home_ / ".ssh" / "id_web").string());
}

// Identity files of every kind, keyed by alias; the expected preview state.
struct IdentityCase {
  // The rows stand in the same order as the files they describe, and the two lists are compared by
  // position.
  std::string alias;
  std::string state;
};

TEST_F(Import, PreviewReadsIdentityStatesWithoutHanging) {
  make_openssh_key(path("ready"));
  make_openssh_key(path("encrypted"), "secret");
  // puttygen takes the new passphrase from a file, so it does not ask for one at the terminal.
  write_file(path("phrase"), "secret\n");
  must_run(
      {"puttygen", "-q", "-t", "ed25519", "-o", path("ppk").string(), "--new-passphrase", path("phrase").string()});
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test. /dev/zero is the other trap: it can be read without end.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  write_file(path("huge"), std::string(300 * 1024, 'A'));
  write_file(path("latin1"), "caf\xe9\n");
  fs::create_directories(path("folder"));
  std::string padded = test::read_file(path("ready"));
  // Filling the file up to exactly the limit keeps it a valid key that must still be read. One
  // more newline puts it over, and only the size can then be the reason that it is refused.
  padded.resize(kMaxIdentityFileBytes, '\n');  // white space around a key is allowed
  write_file(path("at-limit"), padded);
  padded.push_back('\n');
  write_file(path("over-limit"), padded);

  const std::vector<std::pair<std::string, fs::path>> files{
      {"ready", path("ready")},      {"encrypted", path("encrypted")}, {"ppk", path("ppk")},
      {"public", path("ready.pub")}, {"missing", path("none-here")},   {"fifo", path("fifo")},
      {"zero", "/dev/zero"},         {"huge", path("huge")},           {"latin1", path("latin1")},
      {"folder", path("folder")},    {"at-limit", path("at-limit")},   {"over-limit", path("over-limit")},
  };
  std::string text;
  for (const auto& [alias, file] : files) text += fmt::format("Host {}\n  IdentityFile \"{}\"\n", alias, file.string());
  const std::vector<IdentityCase> want{
      {"ready", "ready"},       {"encrypted", "encrypted"}, {"ppk", "encrypted"},   {"public", "unreadable"},
      {"missing", "missing"},   {"fifo", "unreadable"},     {"zero", "unreadable"}, {"huge", "unreadable"},
      {"latin1", "unreadable"}, {"folder", "unreadable"},   {"at-limit", "ready"},  {"over-limit", "unreadable"},
  };

  auto p = preview(text);
  ASSERT_TRUE(p.ok()) << outcome(p);
  ASSERT_EQ(p->hosts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p->hosts[i].alias, want[i].alias);
    EXPECT_EQ(p->hosts[i].identity_file, files[i].second.string()) << want[i].alias;
    // Stops the test here, since the next line dereferences the state.
    ASSERT_TRUE(p->hosts[i].identity_state) << want[i].alias;
    EXPECT_EQ(identity_state_name(*p->hosts[i].identity_state), want[i].state) << want[i].alias;
  }
}

// Three hosts have a protected key: putty with the right passphrase, locked with none and wrong
// with a wrong one. A key that can't be opened does not stop the import: its host is stored with
// the agent as sign-in, and a note says why.
TEST_F(Import, StoresKeysWithTheirPassphrasesAndNotesTheRest) {
  write_file(path("phrase"), "correct horse\n");
  must_run(
      {"puttygen", "-q", "-t", "ed25519", "-o", path("k.ppk").string(), "--new-passphrase", path("phrase").string()});
  // The public half in OpenSSH form, which fingerprint_of_public_file can give to ssh-keygen.
  must_run({"puttygen", path("k.ppk").string(), "--old-passphrase", path("phrase").string(), "-O", "public-openssh",
            "-o", path("k.pub").string()});
  make_openssh_key(path("enc"), "secret");
  make_openssh_key(path("enc2"), "secret");

  const std::string text = fmt::format(
      "Host putty\n  IdentityFile {}\n  ServerAliveInterval 5000\n"
      "Host locked\n  IdentityFile {}\n"
      "Host wrong\n  IdentityFile {}\n"
      "Host plain\n  ServerAliveInterval 0\n",
      path("k.ppk").string(), path("enc").string(), path("enc2").string());
  // locked has no entry here, which leads to the note asking for a passphrase; the wrong entry for
  // enc2 leads to the other note.
  std::map<std::string, SecretString, std::less<>> phrases;
  phrases.emplace(path("k.ppk").string(), SecretString("correct horse"));
  phrases.emplace(path("enc2").string(), SecretString("not it"));
  auto summary = import(text, {"putty", "locked", "wrong", "plain"}, std::move(phrases));

  std::string json;
  serialize_import_summary(summary, json);
  EXPECT_EQ(json, fmt::format("{{\"hosts\":4,\"keys\":1,\"notes\":["
                              "\"locked: its key {} was not imported, so it uses the SSH agent. This key is "
                              "protected by a passphrase. Enter it to import the key.\","
                              "\"wrong: its key {} was not imported, so it uses the SSH agent. That passphrase "
                              "does not open this key.\"],\"jumpHosts\":[]}}",
                              path("enc").string(), path("enc2").string()));

  auto stored = keys();
  ASSERT_EQ(stored.size(), 1u);
  // A stored key is named after its file, without the folder.
  EXPECT_EQ(stored[0].name, "k.ppk");
  EXPECT_EQ(stored[0].fingerprint, fingerprint_of_public_file(path("k.pub")));
  EXPECT_THAT(stored[0].used_by, ElementsAre("putty"));

  const Host putty = host("putty");
  EXPECT_EQ(putty.auth_method, AuthMethod::Key);
  EXPECT_EQ(putty.key_id, stored[0].id);
  // The 5000 seconds of the file are cut to 3600, the most that is stored.
  EXPECT_EQ(putty.keepalive_secs, 3600u);
  EXPECT_EQ(putty.username, "alice");
  for (const char* label : {"locked", "wrong"}) {
    EXPECT_EQ(host(label).auth_method, AuthMethod::Agent) << label;
    EXPECT_EQ(host(label).key_id, std::nullopt) << label;
    // These blocks have no ServerAliveInterval, which gives 30; the 0 that plain asks for below is
    // kept as 0.
    EXPECT_EQ(host(label).keepalive_secs, 30u) << label;
  }
  EXPECT_EQ(host("plain").keepalive_secs, 0u);
}

TEST_F(Import, OneIdentityFileIsStoredOnce) {
  make_openssh_key(path("id_shared"));
  const std::string text = fmt::format("Host one two\n  IdentityFile {}\n", path("id_shared").string());
  auto first = import(text, {"one", "two"});
  EXPECT_EQ(first.hosts, 2u);
  // Both hosts name the same file, so the second one is linked to the key stored for the first.
  EXPECT_EQ(first.keys, 1u);
  EXPECT_THAT(first.notes, IsEmpty());

  // Importing again finds the key by its fingerprint and counts none.
  auto again = import(text, {"one"});
  EXPECT_EQ(again.hosts, 1u);
  EXPECT_EQ(again.keys, 0u);

  auto stored = keys();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "id_shared");
  EXPECT_EQ(stored[0].fingerprint, fingerprint_of_public_file(path("id_shared.pub")));
  for (const Host& h : hosts()) EXPECT_EQ(h.key_id, stored[0].id) << h.label;
  // Choosing "one" a second time makes another host, so there are two from the first import and
  // one from the second. Unlike keys, chosen aliases are not matched with the hosts already
  // stored.
  EXPECT_EQ(hosts().size(), 3u);
}

// Counts, per watched file, the times it was opened for reading and closed.
class FileReads {
 public:
  // Non-blocking, so that a read can't hang after poll, and closed on exec, so that programs
  // started by the tests don't inherit it.
  FileReads() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~FileReads() { ::close(fd_); }
  // Opens are watched too: the kernel folds a repeated event into one, and
  // open, close, open, close repeats none.
  void watch(const fs::path& path) {
    // Only events after this call are reported, so a file has to be watched before the reader
    // starts. Events carry the number returned here and not the path, hence the map.
    names_[::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE)] = path;
  }
  // Waits until every file was read at least `times` (or the deadline passed).
  bool wait_for(const std::map<fs::path, int>& times, std::chrono::seconds limit) {
    // The deadline is fixed once and each round waits only for what is left, so a stream of events
    // can't stretch the limit. Counts stay in reads_ between rounds and between calls.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      bool all = true;
      for (const auto& [path, want] : times) all = all && reads_[path] >= want;
      if (all) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll leads back to the top, where the counts are checked once
      // more and then the time.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      // Events are read in place through a cast pointer, so the buffer needs the alignment of
      // inotify_event. One read can deliver several of them.
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // A failed read gives -1, and the loop then does nothing.
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_CLOSE_NOWRITE) != 0) ++reads_[names_[event->wd]];
        // A record is the fixed header followed by len bytes of name, so the next one starts after
        // both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  std::map<int, fs::path> names_;
  std::map<fs::path, int> reads_;
};

// Another user of the store holds its lock meanwhile: the configuration and
// the identity files are read (and the key decoded) all the same, so a slow
// file never stalls every terminal and command behind the lock.
TEST_F(Import, ReadsTheFilesBeforeTakingTheStoresLock) {
  make_openssh_key(path("id_locked"), "pass");
  const fs::path file = config(fmt::format("Host held\n  IdentityFile {}\n", path("id_locked").string()));

  // Both start as failures, so a thread that never fills them in can't pass for success.
  Result<ImportPreview> preview = invalid("not run");
  Result<ImportSummary> summary = invalid("not run");
  ImportChoice choice;
  choice.aliases = {"held"};
  choice.passphrases.emplace(path("id_locked").string(), SecretString("pass"));
  // The preview runs first and then the import, each with a new FileReads, so the counts of one
  // round don't help the other.
  for (const bool import_too : {false, true}) {
    FileReads reads;
    reads.watch(file);
    reads.watch(path("id_locked"));
    // Declared outside the block below, because it is joined only after the guard in that block is
    // gone.
    std::thread other;
    {
      // Held while the other thread works. The reads have to show up during this time; if the
      // import asked for the lock first, the wait below would run into its limit and fail.
      StoreGuard held = local_.lock_store();
      other = std::thread([&] {
        if (import_too) {
          summary = import_config_hosts(core(), file, choice, home_);
        } else {
          preview = read_config_hosts(core(), file, home_);
        }
      });
      // The import looks at the key for its state, then reads it to decode it.
      EXPECT_TRUE(reads.wait_for({{file, 1}, {path("id_locked"), import_too ? 2 : 1}}, std::chrono::seconds(20)))
          << (import_too ? "import" : "preview");
    }
    // The lock has been released by now. Joining while it was held would never end, as the import
    // needs it to store the host. After the join the results can be read without a race.
    other.join();
  }
  ASSERT_TRUE(preview.ok() && preview->hosts.size() == 1) << outcome(preview);
  EXPECT_EQ(preview->hosts[0].identity_state, IdentityState::Encrypted);
  ASSERT_TRUE(summary.ok()) << outcome(summary);
  EXPECT_EQ(std::tie(summary->hosts, summary->keys), std::make_tuple(1u, 1u));
  EXPECT_THAT(summary->notes, IsEmpty());
}

TEST_F(Import, LinksJumpChains) {
  make_openssh_key(path("id_new"));
  // Stored before the import, so viastored must be linked to this host through its label; the file
  // has no block of that name.
  const Host stored_gate = create("stored-gate", "gate.example.com", "ops");
  auto summary = import(fmt::format("Host app\n  ProxyJump \"a, b\"\n"
                                    "Host a\nHost b\n"
                                    "Host viastored\n  ProxyJump stored-gate\n"
                                    "Host vianew\n  User carol\n  IdentityFile {}\n"
                                    "  ProxyJump ssh://admin@[fe80::1]:2222,bastion\n"
                                    "Host self\n  ProxyJump self\n"
                                    "Host bad\n  ProxyJump newgate,,gate:0\n"
                                    "Host bastion\n  Port 2200\n  HostName bastion.example.com\n",
                                    path("id_new").string()),
                        {"app", "a", "b", "viastored", "vianew", "self", "bad"});
  EXPECT_EQ(summary.hosts, 10u);  // seven aliases, two jump hosts of vianew, newgate
  EXPECT_EQ(summary.keys, 1u);
  // A jump host that can't be set costs the host only that link: self and bad are still stored,
  // each with a note.
  EXPECT_THAT(summary.notes,
              ElementsAre("self: its jump host \"self\" was not set. This jump host leads back to the host "
                          "itself. Pick another one.",
                          "bad: its jump host \"newgate,,gate:0\" was not set. It is neither a name from "
                          "this file nor user@host:port."));

  // "a, b": app -> b -> a, a the first hop.
  EXPECT_EQ(host("app").jump_host_id, host("b").id);
  // The last name in the list is the one nearest to the host, so each entry is linked to the one
  // before it, and the first has no jump host.
  EXPECT_EQ(host("b").jump_host_id, host("a").id);
  EXPECT_EQ(host("a").jump_host_id, std::nullopt);
  EXPECT_EQ(host("viastored").jump_host_id, stored_gate.id);
  EXPECT_EQ(host("self").jump_host_id, std::nullopt);
  EXPECT_EQ(host("bad").jump_host_id, std::nullopt);

  // New jump hosts: from the user@host:port form, or a name of the file not
  // chosen (where its own options lead, as ssh would go). Neither signs in
  // with the alias's key: the block has no identity file of its own, the
  // form has none at all, so both use the agent.
  const Host vianew = host("vianew");
  const Host bastion = host("bastion");
  const Host v6 = host("ssh://admin@[fe80::1]:2222");
  // The same rule with newly made hosts: vianew goes through bastion, and bastion through the IPv6
  // host.
  EXPECT_EQ(vianew.jump_host_id, bastion.id);
  EXPECT_EQ(bastion.jump_host_id, v6.id);
  EXPECT_EQ(v6.jump_host_id, std::nullopt);
  // Address and port come from bastion's own block. The block has no User line, so the name is the
  // default "alice" and not carol, the user of the host that jumps through it.
  EXPECT_EQ(std::tie(bastion.address, bastion.port, bastion.username),
            std::make_tuple("bastion.example.com", 2200, "alice"));
  EXPECT_EQ(std::tie(v6.address, v6.port, v6.username), std::make_tuple("fe80::1", 2222, "admin"));
  EXPECT_EQ(vianew.auth_method, AuthMethod::Key);
  for (const Host& h : {bastion, v6}) {
    EXPECT_EQ(h.auth_method, AuthMethod::Agent) << h.label;
    EXPECT_EQ(h.key_id, std::nullopt) << h.label;
  }
  for (const Host& h : {vianew, bastion, v6}) EXPECT_EQ(h.keepalive_secs, 30u) << h.label;
  // Lists the hosts made only because a chain named them. newgate is among them and stays stored,
  // although the chain it stood in was refused.
  EXPECT_THAT(summary.jump_hosts, ElementsAre("ssh://admin@[fe80::1]:2222", "bastion", "newgate"));
  const Host newgate = host("newgate");
  // The file has no block for newgate, so the name itself serves as the address.
  EXPECT_EQ(std::tie(newgate.address, newgate.username), std::make_tuple("newgate", "alice"));
}

TEST_F(Import, AJumpHostAlreadyStoredIsLinkedAndANewOneTakesItsOwnBlock) {
  make_openssh_key(path("id_alpha"));
  make_openssh_key(path("id_beta"));
  make_openssh_key(path("id_delta"));
  const std::string text = fmt::format(
      "Host alpha\n  HostName alpha.example.com\n  User ops\n  IdentityFile {}\n"
      "Host beta\n  HostName beta.example.com\n  IdentityFile {}\n  ProxyJump alpha\n"
      "Host gamma\n  ProxyJump delta\n"
      "Host eps\n  ProxyJump delta\n"
      "Host delta\n  HostName delta.example.com\n  Port 2201\n  User dee\n  IdentityFile {}\n"
      "  ServerAliveInterval 7\n"
      "Host viaform\n  ProxyJump ops@ALPHA.example.com\n",
      path("id_alpha").string(), path("id_beta").string(), path("id_delta").string());
  // alpha is stored already under a label of the person's own.
  const Host stored_alpha = create("Alpha server", "alpha.example.com", "ops");
  auto shown = preview(text);
  ASSERT_TRUE(shown.ok()) << outcome(shown);
  // Found by address, user and port, although its label differs from the alias in the file.
  EXPECT_TRUE(shown->hosts.at(0).exists);

  // alpha is left unticked; beta, gamma and eps are imported.
  auto summary = import(text, {"beta", "gamma", "eps", "viaform"});
  // gamma and eps both jump through delta; the second of them finds the host made for the first.
  EXPECT_EQ(summary.hosts, 5u);  // four aliases and delta, once
  EXPECT_EQ(summary.keys, 2u);   // beta's and delta's
  EXPECT_THAT(summary.notes, testing::IsEmpty());
  EXPECT_THAT(summary.jump_hosts, ElementsAre("delta"));
  std::string json;
  serialize_import_summary(summary, json);
  EXPECT_EQ(json, "{\"hosts\":5,\"keys\":2,\"notes\":[],\"jumpHosts\":[\"delta\"]}");

  // The stored alpha is linked, not made again with beta's key; so is the
  // same host named by a user@host form.
  for (const Host& h : hosts()) EXPECT_NE(h.label, "alpha");
  EXPECT_EQ(host("beta").jump_host_id, stored_alpha.id);
  EXPECT_EQ(host("viaform").jump_host_id, stored_alpha.id);
  // Being linked changes nothing on the stored host: it does not take over the key that the file
  // names for alpha.
  EXPECT_EQ(host("Alpha server").auth_method, AuthMethod::Agent);

  // delta is made once, from its own block, with its own key.
  const Host delta = host("delta");
  EXPECT_EQ(host("gamma").jump_host_id, delta.id);
  EXPECT_EQ(host("eps").jump_host_id, delta.id);
  EXPECT_EQ(std::tie(delta.address, delta.port, delta.username, delta.keepalive_secs),
            std::make_tuple("delta.example.com", 2201, "dee", 7u));
  // The loop below dereferences key_id, so the test has to end here if delta was stored without a
  // key.
  ASSERT_EQ(delta.auth_method, AuthMethod::Key);
  for (const SshKey& key : keys()) {
    if (key.id == *delta.key_id) {
      EXPECT_EQ(key.fingerprint, fingerprint_of_public_file(path("id_delta.pub")));
    }
  }
  EXPECT_NE(delta.key_id, host("beta").key_id);
}

// The two spellings look alike but differ in bytes: "e" with a combining accent takes three bytes,
// the composed letter two. A plain comparison would not find the alias or the jump host.
TEST_F(Import, AliasesAreComparedInNormalFormC) {
  // "Café" decomposed in the file (as macOS writes it), composed from the page.
  const std::string decomposed = "Cafe\u0301";
  const std::string composed = "Caf\u00e9";
  const std::string text = "Host " + decomposed +
                           "\n  HostName cafe.example.com\n"
                           "Host inner\n  ProxyJump " +
                           composed + "\n";
  auto shown = preview(text);
  ASSERT_TRUE(shown.ok()) << outcome(shown);
  // The preview keeps the spelling of the file; the normal form serves for comparing only.
  EXPECT_EQ(shown->hosts.at(0).alias, decomposed);

  auto summary = import(text, {composed, "inner"});
  EXPECT_EQ(summary.hosts, 2u);
  EXPECT_THAT(summary.notes, testing::IsEmpty());
  // The host was chosen and named as a jump host in composed form, yet it is stored under the
  // decomposed label, and both lead to this one host.
  EXPECT_EQ(host("inner").jump_host_id, host(decomposed).id);
}

TEST_F(Import, ParsesProxyJumpEntries) {
  using Ref = std::optional<ProxyJumpRef>;
  // The user ends at the last "@", so "a@b@gate:+2200" gives user "a@b" and port 2200 once the
  // outer spaces are cut. An empty user before "@" counts as none. "fe80::1" without brackets has
  // several colons and is taken whole as the address, with port 22. A port that is given must lie
  // between 1 and 65535, and white space inside an entry refuses it, Unicode spaces included.
  const std::vector<std::pair<std::string, Ref>> cases{
      {"ssh://admin@[fe80::1]:2222", ProxyJumpRef{"admin", "fe80::1", 2222}},
      {"fe80::1", ProxyJumpRef{std::nullopt, "fe80::1", 22}},
      {"  a@b@gate:+2200 ", ProxyJumpRef{"a@b", "gate", 2200}},
      {"@gate", ProxyJumpRef{std::nullopt, "gate", 22}},
      {"[fe80::1]x", ProxyJumpRef{std::nullopt, "fe80::1", 22}},
      {"SSH://gate", std::nullopt},  // the prefix is lower case only, so "/" stays in the host
      {"gate:0", std::nullopt},
      {"gate:", std::nullopt},
      {"gate:65536", std::nullopt},
      {"gate:-1", std::nullopt},
      {"[fe80::1", std::nullopt},
      {"[fe80::1]:", std::nullopt},
      {"[]", std::nullopt},
      {"user@", std::nullopt},
      {"", std::nullopt},
      {"ga te", std::nullopt},
      {"ga\xE2\x80\x83te", std::nullopt},  // EM SPACE
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_proxy_jump(text), want) << text;
}

TEST_F(Import, IdentityFilesThatAreNoKeyFilesAreRefusedPromptly) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  write_file(path("huge"), std::string(300 * 1024, 'A'));
  write_file(path("text"), "hello\n");
  make_openssh_key(path("k"));
  // The second string is a pattern in which "{}" stands for the file's path. The last two have no
  // "{}", and fmt ignores an argument that is not used.
  const std::vector<std::pair<fs::path, std::string>> cases{
      {path("fifo"), "Can't read {}: it is not a regular file."},
      {"/dev/zero", "Can't read {}: it is not a regular file."},
      {path("huge"), "Can't read {}: it is too large to be a key file."},
      {path("absent"), "Can't read {}: No such file or directory."},
      {path("text"),
       "This is not a private key Zevrol can read. It reads OpenSSH, PEM (RSA, EC, PKCS#8) "
       "and PuTTY .ppk files."},
      {path("k.pub"),
       "This is a public key. Import the private one: the file of the same name without "
       "\".pub\"."},
  };
  std::string text;
  std::vector<std::string> aliases;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    aliases.push_back(fmt::format("h{}", i));
    text += fmt::format("Host h{}\n  IdentityFile {}\n", i, cases[i].first.string());
  }
  auto summary = import(text, aliases);
  // No key could be taken from these files, and still each alias becomes a host.
  EXPECT_EQ(summary.hosts, cases.size());
  EXPECT_EQ(summary.keys, 0u);
  ASSERT_EQ(summary.notes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string file = cases[i].first.string();
    // The inner pattern is known only at run time, so it needs fmt::runtime to get past the check
    // of format strings at compile time.
    EXPECT_EQ(summary.notes[i], fmt::format("h{}: its key {} was not imported, so it uses the SSH agent. {}", i, file,
                                            fmt::format(fmt::runtime(cases[i].second), file)));
  }
}

TEST_F(Import, EndsOnALockedVaultOrAnUnknownAlias) {
  test::TestCore locked(/*unlocked=*/false);
  // The file does not exist, so the answer Locked also shows that the vault is checked before the
  // configuration is read.
  auto refused = import_config_hosts(locked.core(), path("never-read"), ImportChoice{}, home_);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is<errors::Locked>()) << outcome(refused);

  // Choosing nothing is no error; it ends with an empty summary.
  auto nothing = import("Host a\n", {});
  EXPECT_EQ(std::tie(nothing.hosts, nothing.keys), std::make_tuple(0u, 0u));
  EXPECT_THAT(nothing.notes, IsEmpty());

  ImportChoice choice;
  choice.aliases = {"a", "nope", "b"};
  // The aliases are taken in order: a is stored, "nope" is not in the file and ends the import
  // with an error, and b is not reached.
  auto ended = import_config_hosts(core(), config("Host a b\n"), choice, home_);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(outcome(ended), "NotFound { kind: \"host\", query: \"nope\" }");
  auto left = hosts();
  ASSERT_EQ(left.size(), 1u);  // the host made before the failure stays
  EXPECT_EQ(left[0].label, "a");
}

}  // namespace
}  // namespace zevrol

namespace zevrol {
namespace {

TEST_F(Import, FirstOfProxyCommandAndProxyJumpWinsAsInSsh) {
  // For a the command stands first, so its jump host is dropped with a warning. For b the jump
  // host stands first and the later command is ignored without one. For c even "ProxyCommand none"
  // counts as the first of the two, so j3 from the later block is not used, while d, which matches
  // that block alone, gets it.
  const std::string text =
      "Host a\n"
      "  ProxyCommand nc %h %p\n"
      "  ProxyJump j1\n"
      "Host b\n"
      "  ProxyJump j2\n"
      "  ProxyCommand nc %h %p\n"
      "Host c\n"
      "  ProxyCommand none\n"
      "Host c d\n"
      "  ProxyJump j3\n";
  auto p = preview(text);
  ASSERT_TRUE(p.ok()) << outcome(p);
  const std::pair<std::string, std::optional<std::string>> want[] = {
      {"a", std::nullopt}, {"b", "j2"}, {"c", std::nullopt}, {"d", "j3"}};
  ASSERT_EQ(p->hosts.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(p->hosts[i].alias, want[i].first);
    EXPECT_EQ(p->hosts[i].proxy_jump, want[i].second);
    // ssh reads the same file that preview() has just written. It prints a proxyjump line only
    // where a jump host applies, so for a and c the search must find no such line at all.
    auto run = test::run_process({"ssh", "-G", "-F", path("config").string(), want[i].first});
    EXPECT_EQ(run.out.find("\nproxyjump " + want[i].second.value_or("")) != std::string::npos,
              want[i].second.has_value());
  }
  EXPECT_THAT(p->warnings,
              ElementsAre("a: its ProxyJump j1 is not used: a ProxyCommand line comes first, and ssh uses the "
                          "first of the two.",
                          "c: its ProxyJump j3 is not used: a ProxyCommand line comes first, and ssh uses the "
                          "first of the two."));
}

}  // namespace
}  // namespace zevrol

namespace zevrol {
namespace {

TEST_F(Import, ManyNamesAgainstManyWildcardsStopAtTheBudget) {
  // 6,000 names each tried against 6,000 distinct wildcard patterns: more
  // than one preview weighs, so the names past the budget are left out.
  std::string text = "Host";
  // The names contain no "x", so none of the patterns below matches one. Each pair still has to be
  // compared to know that, which makes 36 million in full.
  for (int i = 0; i < 6000; ++i) text += fmt::format(" n{:04}", i);
  text += "\n";
  for (int i = 0; i < 6000; ++i) text += fmt::format("Host *x{:04}\n  Port 1\n", i);
  auto p = preview(text);
  ASSERT_TRUE(p.ok()) << outcome(p);
  const std::size_t listed = p->hosts.size();
  // The bounds leave the exact cut open: more than 4,000 names have to be listed, and some have to
  // be left out. The warning must then give the very number that was listed.
  EXPECT_GT(listed, 4000u);
  EXPECT_LT(listed, 6000u);
  EXPECT_THAT(p->warnings,
              ElementsAre(fmt::format("Only the first {} host names are listed: the file has more host names and "
                                      "wildcard patterns than one preview can weigh against each other.",
                                      listed)));
}

}  // namespace
}  // namespace zevrol
