// Measures the back end as it stands: the vault's key derivation and sealing,
// host rows in a real database file, reading and making keys, and SSH
// connections, bulk transfer and round trips against real sshd instances on
// 127.0.0.1. Prints one figure per line ("name: value unit") and a summary.
// Every loop is bounded in count and in time; a full run takes about a minute.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench_clock.hpp"
#include "bench_keys_config.hpp"
#include "bench_results.hpp"
#include "bench_runtime.hpp"
#include "bench_ssh.hpp"
#include "bench_terminal.hpp"
#include "core/core.hpp"
#include "keys/codec.hpp"
#include "ssh/auth/password_cache.hpp"
#include "ssh/connection/channel.hpp"
#include "ssh/connection/connection.hpp"
#include "ssh/libssh/sign_in_key.hpp"
#include "ssh/prompter.hpp"
#include "ssh/route/route.hpp"
#include "store/hosts.hpp"
#include "store/store.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sshd_server.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace zevrol::bench {
namespace {

using namespace std::chrono_literals;
using test::KeyPairFiles;
using test::SshdServer;
using test::TempDir;

constexpr double kMiB = 1024.0 * 1024.0;
// Throughput figures divide by this decimal megabyte, so one sealed MiB counts as about 1.049 MB.
constexpr double kMB = 1000.0 * 1000.0;
// A benchmark password only; it guards throw-away files in a temporary folder.
constexpr const char* kBenchPassword = "bench master password";

// Runs a command and throws with both its output streams when it fails, which ends the calling
// section before it times a missing file. argv must name at least the program.
void run_tool(const std::vector<std::string>& argv) {
  const test::ProcessResult result = test::run_process(argv);
  if (!result.ok()) throw std::runtime_error(argv[0] + " failed: " + result.out + result.err);
}

// An error, such as a file that does not exist, counts as size 0 rather than ending the benchmark.
double size_on_disk(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<double>(size);
}

// The same bytes on each run (1, 8, 15 and so on), so that derivation times are compared on equal
// input.
std::vector<std::uint8_t> bench_salt() {
  std::vector<std::uint8_t> salt(kSaltBytes);
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return salt;
}

// ----- vault ------------------------------------------------------------------

void bench_vault(Report& report) {
  const auto salt = bench_salt();
  // Each round returns its own time in milliseconds, and the median is reported, so one slow round
  // does not shift the figure.
  const auto kdf = sample(5, 20s, [&] {
    const auto start = Clock::now();
    auto key = derive_password_key(kBenchPassword, salt, kDefaultKdfParams);
    if (!key.ok()) fail(key.error());
    return elapsed_ms(start);
  });
  // The Argon2id settings in this name are plain text, while the ones measured come from
  // kDefaultKdfParams. If those change, rename the figure here and in the summary list in run.
  report.figure("vault.derive_argon2id_64MiB_t3_p1", median(kdf), "ms");

  // Set-up and unlock, each on a fresh database file.
  std::vector<double> set_up_ms, unlock_ms;
  // One round yields two times, so they go into the vectors above and the value returned to sample
  // is a dummy. dir is declared first and thus destroyed last, after the vault, the guard and the
  // store that use it.
  sample(3, 20s, [&] {
    TempDir dir;
    GuardedStore store(must(open_store(dir / "zevrol.db")));
    StoreGuard guard = store.lock();
    Vault vault(kDefaultKdfParams);
    auto start = Clock::now();
    must(set_up_vault(vault, guard, kBenchPassword));
    set_up_ms.push_back(elapsed_ms(start));
    // Set-up leaves the vault in use; locking it first makes the next call do the work of an
    // unlock. The timer restarts after this, so locking is in neither figure.
    lock_vault(vault);
    start = Clock::now();
    must(unlock_vault(vault, guard, kBenchPassword));
    unlock_ms.push_back(elapsed_ms(start));
    if (!vault.is_unlocked()) throw std::runtime_error("the vault stayed locked");
    return 0.0;
  });
  report.figure("vault.set_up", median(set_up_ms), "ms");
  report.figure("vault.unlock", median(unlock_ms), "ms");

  Vault vault(kDefaultKdfParams);
  // A random data key is put in directly, so that the loops below measure sealing and opening
  // without any password derivation.
  set_data_key(vault, must(random_data_key()));
  const std::string row_id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  struct Size {
    const char* name;
    std::size_t bytes;
    std::size_t max_rounds;
  };
  // The round limits suit the sizes: 200000 rounds of 64 bytes are 12.8 MB, 400 rounds of 1 MiB
  // about 419 MB. Whichever comes first, the count or 700 ms, ends a loop.
  for (const Size size : {Size{"64B", 64, 200000}, Size{"1MiB", 1 << 20, 400}}) {
    std::vector<std::uint8_t> plain(size.bytes, 0x5a);
    SealedValue sealed;
    std::size_t rounds = 0;
    auto start = Clock::now();
    while (rounds < size.max_rounds && Clock::now() - start < 700ms) {
      // The value from the last round is kept, and the second loop opens that one again and again
      // with the same column and row id.
      sealed = must(vault.seal(SecretColumn::HostEnv, row_id, plain));
      ++rounds;
    }
    double ms = elapsed_ms(start);
    // Bytes become MB and milliseconds become seconds: 400 rounds of 1 MiB in 700 ms give 419.4 /
    // 0.7, or about 599 MB/s.
    report.figure(std::string("vault.seal_") + size.name, size.bytes * rounds / kMB / (ms / 1000), "MB/s");
    if (size.bytes == 64) report.figure("vault.seal_64B_each", ms * 1000 / rounds, "µs");

    rounds = 0;
    start = Clock::now();
    while (rounds < size.max_rounds && Clock::now() - start < 700ms) {
      SecretBytes opened = must(vault.open(SecretColumn::HostEnv, row_id, sealed));
      // The size check runs inside the timed loop, but costs next to nothing beside the opening
      // itself.
      if (opened.size() != size.bytes) throw std::runtime_error("a sealed value opened to another size");
      ++rounds;
    }
    ms = elapsed_ms(start);
    report.figure(std::string("vault.open_") + size.name, size.bytes * rounds / kMB / (ms / 1000), "MB/s");
    if (size.bytes == 64) report.figure("vault.open_64B_each", ms * 1000 / rounds, "µs");
  }
}

// ----- store ------------------------------------------------------------------

void bench_store(Report& report) {
  constexpr int kHosts = 1000;
  TempDir dir;
  const auto db_path = dir / "zevrol.db";
  Core core(must(open_store(db_path)), kDefaultKdfParams);
  set_data_key(core.vault(), must(random_data_key()));

  // Held to the end of the function: creating and listing both take this guard, so no figure
  // includes waiting for the store's lock between calls.
  StoreGuard guard = core.lock_store();
  int created = 0;
  auto start = Clock::now();
  // The time limit may stop the loop before kHosts, so later averages and checks use created, the
  // number really made.
  for (int i = 0; i < kHosts && Clock::now() - start < 30s; ++i) {
    HostInput input;
    input.label = fmt::format("host-{:04}", i);
    // Spreads the index over the last three octets, which keeps the addresses distinct: host 999
    // gets 10.0.3.231.
    input.address = fmt::format("10.{}.{}.{}", i / 65536, (i / 256) % 256, i % 256);
    input.username = "deploy";
    // Exactly three tags for each host; the listing check below relies on that number.
    input.tags = {"bench", fmt::format("rack-{}", i % 20), i % 2 == 0 ? "even" : "odd"};
    input.notes = "made by the benchmark";
    must(create_host(guard, core.vault(), std::move(input)));
    ++created;
  }
  const double create_ms = elapsed_ms(start);
  report.figure("store.create_hosts_count", created, "hosts");
  report.figure("store.create_hosts", create_ms, "ms");
  report.figure("store.create_host_each", create_ms * 1000 / created, "µs");

  std::size_t listed = 0;
  // The clock stops before the checks, so only list_hosts is timed. The row count is carried out
  // through listed, since the lambda returns the time.
  const auto lists = sample(5, 10s, [&] {
    const auto t = Clock::now();
    auto hosts = must(list_hosts(guard));
    const double ms = elapsed_ms(t);
    listed = hosts.size();
    if (hosts.empty() || hosts.front().tags.size() != 3)
      throw std::runtime_error("the hosts came back without their tags");
    return ms;
  });
  if (listed != static_cast<std::size_t>(created)) throw std::runtime_error("the list misses hosts");
  report.figure("store.list_hosts", median(lists), "ms");
  report.figure("store.list_host_each", median(lists) * 1000 / listed, "µs");

  // Both sizes are read while core is still alive. A log file that is not there shows as 0 KiB.
  const double main_bytes = size_on_disk(db_path);
  const double wal_bytes = size_on_disk(dir / "zevrol.db-wal");
  report.figure("store.file_size_db", main_bytes / 1024, "KiB");
  report.figure("store.file_size_wal", wal_bytes / 1024, "KiB");
}

// ----- keys -------------------------------------------------------------------

void bench_keys(Report& report) {
  TempDir dir;
  // One passphrase for both encrypted keys: ssh-keygen gets it as an argument, puttygen reads it
  // from pass.txt, and the decoder gets it as a SecretString.
  const std::string pass = "bench key passphrase";
  const auto path = [&](const char* name) { return (dir / name).string(); };
  run_tool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "bench", "-f", path("ed25519")});
  run_tool({"ssh-keygen", "-q", "-t", "rsa", "-b", "4096", "-N", "", "-C", "bench", "-f", path("rsa4096")});
  // "-a 16" fixes the bcrypt rounds, so the figure named bcrypt16 does not depend on the default
  // of the installed ssh-keygen.
  run_tool({"ssh-keygen", "-q", "-t", "ed25519", "-a", "16", "-N", pass, "-C", "bench", "-f", path("ed25519_enc")});
  { std::ofstream(dir / "pass.txt") << pass; }
  run_tool(
      {"puttygen", "-q", "-t", "ed25519", "-C", "bench", "-o", path("plain.ppk"), "--new-passphrase", "/dev/null"});
  // Fixed Argon2id settings: puttygen's own default tunes the passes to its clock.
  run_tool({"puttygen", "-q", "-t", "ed25519", "-C", "bench", "-o", path("enc.ppk"), "--new-passphrase",
            path("pass.txt"), "--ppk-param", "kdf=argon2id,memory=8192,passes=8,parallelism=1"});

  struct Case {
    const char* name;
    const char* file;
    bool encrypted;
  };
  // The names repeat the settings given to the tools above. For enc.ppk, memory=8192 is in KiB,
  // hence 8MiB, and passes=8 is the t8. A change to either place needs the other changed too.
  const std::array<Case, 5> cases{{{"keys.decode_openssh_ed25519", "ed25519", false},
                                   {"keys.decode_openssh_rsa4096", "rsa4096", false},
                                   {"keys.decode_openssh_ed25519_bcrypt16", "ed25519_enc", true},
                                   {"keys.decode_ppk_v3_ed25519", "plain.ppk", false},
                                   {"keys.decode_ppk_v3_ed25519_argon2id_8MiB_t8", "enc.ppk", true}}};
  const SecretString passphrase(pass);
  for (const Case& c : cases) {
    report.section(c.name, [&] {
      // Read once, outside the timed part, so that disk access does not count as decoding.
      const SecretString text(test::read_file(dir / c.file));
      const auto runs = sample(9, 5s, [&] {
        const auto start = Clock::now();
        // Only encrypted keys are decoded with the passphrase; the others get a null pointer. For
        // the encrypted ones the time includes deriving the key from the passphrase.
        PrivateKey key = must(decode_private_key(text, c.encrypted ? &passphrase : nullptr));
        const double ms = elapsed_ms(start);
        if (key.public_blob().empty()) throw std::runtime_error("a key without its public part");
        return ms;
      });
      report.figure(c.name, median(runs), "ms");
    });
  }

  for (const auto& [name, kind] :
       {std::pair{"keys.generate_ed25519", KeyKind::Ed25519}, std::pair{"keys.generate_rsa4096", KeyKind::Rsa4096}}) {
    report.section(name, [&] {
      // Finding RSA primes takes a random number of tries, so single times vary widely; the median
      // of up to three rounds still moves between runs.
      const auto runs = sample(3, 25s, [&] {
        const auto start = Clock::now();
        must(generate_key_pair(kind, "bench"));
        return elapsed_ms(start);
      });
      report.figure(name, median(runs), "ms");
    });
  }
}

// Section names on the command line run only those sections.
int run(const std::vector<std::string>& only) {
  // Keeps spdlog messages below warnings out of the printed figures and the timed code.
  spdlog::set_level(spdlog::level::warn);
  const auto start = Clock::now();
  Report report;
  const auto part = [&](const std::string& name, auto&& body) {
    // No names means that each part runs. A name that matches no part is passed over silently.
    if (only.empty() || std::find(only.begin(), only.end(), name) != only.end()) report.section(name, body);
  };
  part("vault", [&] { bench_vault(report); });
  part("store", [&] { bench_store(report); });
  part("keys", [&] { bench_keys(report); });
  part("keys_config", [&] { bench_keys_config(report); });
  part("runtime", [&] { bench_runtime(report); });
  part("ssh", [&] { bench_ssh(report); });
  part("terminal", [&] { bench_terminal(report); });
  // The names of this file's figures must match the strings given to report.figure letter for
  // letter, so a renamed figure has to be renamed here as well. The last argument is the time of
  // the whole run.
  report.summary({"vault.derive_argon2id_64MiB_t3_p1",
                  "vault.unlock",
                  "store.create_host_each",
                  "store.list_hosts",
                  "keys.decode_openssh_ed25519_bcrypt16",
                  "keys.generate_rsa4096",
                  "config.preview_longest",
                  "keys.hostile_decode_longest",
                  "runtime.wake_round_trip",
                  "ssh.connect_direct",
                  "ssh.connect_direct_ratio",
                  "ssh.connect_8_jumps",
                  "ssh.output_chacha20_direct_ratio",
                  "ssh.output_chacha20_3_jumps_ratio",
                  "ssh.input_chacha20_direct_ratio",
                  "ssh.input_chacha20_3_jumps_ratio",
                  "ssh.output_aes256gcm_direct_ratio",
                  "ssh.input_aes256gcm_direct_ratio",
                  "ssh.echo_round_trip",
                  "ssh.idle_cpu_200",
                  "ssh.idle_cpu_200_openssh",
                  "terminal.output_ratio",
                  "terminal.output_lines_cpu_ratio",
                  "terminal.echo_median",
                  "terminal.echo_median_openssh",
                  "terminal.idle_rss_each",
                  "terminal.idle_threads_each"},
                 elapsed_ms(start));
  // A failed section becomes exit status 1, so a calling script can notice it without reading the
  // figures.
  return report.any_failed() ? 1 : 0;
}

}  // namespace
}  // namespace zevrol::bench

int main(int argc, char** argv) {
  try {
    // argv + 1 leaves out the program's name; the rest are section names.
    return zevrol::bench::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    // Catches what no section has dealt with, and gives the same exit status as a failed section.
    std::fprintf(stderr, "zevrol_bench: %s\n", e.what());
    return 1;
  }
}
