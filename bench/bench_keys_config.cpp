/*
 * Times the core on large and hostile input, with OpenSSH's own tools timed on some of the same
 * files. The preview half builds configuration texts in memory, writes each to a temporary folder
 * and takes the median of repeated reads. The key half has ssh-keygen, puttygen and openssl make
 * real encrypted keys, raises the derivation settings inside the finished files, and times one
 * decode of each, which has to fail. A tool that fails while the keys are being made throws, which
 * ends that section.
 */
#include "bench_keys_config.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "import/import.hpp"
#include "keys/codec.hpp"
#include "keys/hostile_keys.hpp"
#include "keys/kdf_limits.hpp"
#include "keys/key_files.hpp"
#include "support/local_data.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void must_run(const std::vector<std::string>& argv, const fs::path& cwd) {
  auto r = test::run_process(argv, {{}, {}, cwd});
  if (r.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

// Runs through a shell for the sake of redirection, and returns standard output, which is how the
// openssl keys are collected. The script is plain text, so quoting is up to the caller.
std::string must_shell(const std::string& script, const fs::path& cwd) {
  auto r = test::run_process({"sh", "-c", script}, {{}, {}, cwd});
  if (r.exit_code != 0) throw std::runtime_error("sh -c " + script + " failed: " + r.err);
  return r.out;
}

// ----- configuration preview -----------------------------------------------------

// About 52 bytes a block, so that 20,000 blocks fill the 1 MiB a file may have.
std::string host_blocks(std::size_t count, std::string_view prefix = "h") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    // The index is spread over three octets in base 256, so each block has its own address: 3999
    // is 15 * 256 + 159 and gives 10.0.15.159. The five-digit padding has to match the aliases
    // asked of ssh later, such as h-03999.
    text += fmt::format("Host {}-{:05}\n  HostName 10.{}.{}.{}\n  User dev\n", prefix, i, i / 65536, (i / 256) % 256,
                        i % 256);
  }
  return text;
}

// Names times distinct wildcard patterns: each name is tried against each pattern.
std::string names_and_wildcards(std::size_t names, std::size_t patterns) {
  // The names are n and digits while the patterns want an ending of x and digits, so no pair
  // matches and no comparison is cut short by a hit.
  std::string text = "Host";
  for (std::size_t i = 0; i < names; ++i) text += fmt::format(" n{:05}", i);
  text += "\n  User u\n";
  for (std::size_t i = 0; i < patterns; ++i) text += fmt::format("Host *x{:05}\n  Port 1\n", i);
  return text;
}

// All names share a single Host line. The Host * block after it adds a port to each of them, as
// the first block sets none.
std::string one_line_of_patterns(std::size_t count) {
  std::string text = "Host";
  for (std::size_t i = 0; i < count; ++i) text += fmt::format(" name-{:05}", i);
  return text + "\n  User many\nHost *\n  Port 2222\n";
}

// About 1 MiB that includes itself twice.
std::string self_including(const fs::path& self) {
  // A filler line is 117 bytes and the loop stops at the first size of 1,024,000 or more, so the
  // text ends at most 116 bytes past that and stays below 1 MiB (1,048,576).
  std::string text = "Include " + self.string() + " " + self.string() + "\nHost h\n";
  while (text.size() < 1000 * 1024) text += "  SetEnv FILLER=" + std::string(100, 'x') + "\n";
  return text;
}

void bench_preview(Report& report) {
  test::TempDir dir;
  test::TestCore local;
  struct File {
    std::string name;
    std::string text;
    std::string alias;  // asked of ssh -G
  };
  // A tree at the byte cap: 1 MiB of hosts including three more such files.
  std::string tree_top = "Include";
  // Each part has its own prefix, so its hosts differ from the other parts' and from the h- hosts
  // of the top file: 4 times 19,000 names in all.
  for (int i = 0; i < 3; ++i) {
    const fs::path part = dir / fmt::format("part{}", i);
    test::write_text_file(part, host_blocks(19000, fmt::format("p{}", i)));
    tree_top += " " + part.string();
  }
  tree_top += "\n" + host_blocks(19000);
  // A name serves both as the file name and as the figure's name. The self-including text is
  // therefore given the path of its own entry; if the two differed, its Include lines would point
  // at a file that is not there.
  const std::vector<File> files = {
      {"config.preview_4000_hosts", host_blocks(4000), "h-03999"},
      {"config.preview_20000_hosts", host_blocks(20000), "h-19999"},
      {"config.preview_10000_patterns_one_line", one_line_of_patterns(10000), "name-09999"},
      {"config.preview_self_including_1MiB", self_including(dir / "config.preview_self_including_1MiB"), "h"},
      {"config.preview_4MiB_tree", tree_top, "h-19999"},
      {"config.preview_5000_names_x_5000_wildcards", names_and_wildcards(5000, 5000), "n04999"},
      // Past the wildcard budget: the names beyond it are left out with a warning.
      {"config.preview_30000_names_x_30000_wildcards", names_and_wildcards(30000, 30000), "n29999"},
  };
  double longest = 0;
  for (const auto& file : files) {
    const fs::path path = dir / file.name;
    test::write_text_file(path, file.text);
    std::size_t hosts = 0;
    const auto runs = sample(3, 30s, [&] {
      const auto start = Clock::now();
      auto preview = read_config_hosts(local.core(), path, dir.path());
      const double ms = elapsed_ms(start);
      // A failed read gives -1 in place of a time and leaves hosts alone, so the candidates figure
      // is 0 when no read succeeded.
      if (!preview.ok()) return -1.0;
      hosts = preview->hosts.size();
      return ms;
    });
    const double ms = median(runs);
    longest = std::max(longest, ms);
    report.figure(file.name, ms, "ms");
    // The size of the top file alone: the parts that the tree includes are not counted.
    report.figure(file.name + "_size", static_cast<double>(file.text.size()) / 1024, "KiB");
    report.figure(file.name + "_candidates", static_cast<double>(hosts), "hosts");
    // OpenSSH resolving one name of the same file.
    const auto theirs = sample(3, 30s, [&] {
      const auto start = Clock::now();
      // Timed also when ssh gives up on the file (the self-including one).
      test::run_process({"ssh", "-G", "-F", path.string(), file.alias});
      return elapsed_ms(start);
    });
    report.figure(file.name + "_ssh_G_one_name", median(theirs), "ms");
  }
  report.figure("config.preview_longest", longest, "ms");
}

// ----- hostile key files ---------------------------------------------------------

struct HostileKeyFile {
  std::string name;
  std::string text;
};

// Each key is made at settings its tool handles quickly, and only the stored setting is then
// raised, so nothing here pays for a derivation at the cap.
std::vector<HostileKeyFile> capped_key_files(const fs::path& dir, const std::string& pass) {
  std::vector<HostileKeyFile> out;
  must_run({"ssh-keygen", "-q", "-t", "ed25519", "-N", pass, "-C", "", "-f", (dir / "k").string()}, dir);
  const std::string openssh = test::read_file(dir / "k");
  // aes256-ctr: 48 bytes of key and IV, two bcrypt blocks a round, the most any cipher needs.
  out.push_back(
      {"openssh_bcrypt_rounds_at_cap",
       *test::rewrite_openssh_key(openssh, {"", "", static_cast<std::uint32_t>(keys_detail::kMaxBcryptRounds)})});

  // puttygen takes the new passphrase from a file, so that file has to exist first.
  test::write_text_file(dir / "pass.txt", pass);
  must_run({"puttygen", "-q", "-t", "ed25519", "-o", (dir / "k.ppk").string(), "--new-passphrase",
            (dir / "pass.txt").string(), "--ppk-param", "memory=8192,passes=2"},
           dir);
  const std::string ppk = test::read_file(dir / "k.ppk");
  const auto memory_cap = keys_detail::kMaxArgon2MemoryKib;
  // Memory times passes has a cap of its own, so full memory leaves only the quotient for passes:
  // a product cap of 4,000 with a memory cap of 1,000 would allow 4.
  const auto passes_at_memory_cap = keys_detail::kMaxArgon2MemoryPassesKib / memory_cap;
  out.push_back({"ppk_argon2_memory_at_cap",
                 *test::rewrite_ppk_header(*test::rewrite_ppk_header(ppk, "Argon2-Memory", std::to_string(memory_cap)),
                                           "Argon2-Passes", std::to_string(passes_at_memory_cap))});
  // The same product cap from the other side: the most passes, with the memory that still fits. A
  // remainder is dropped, which keeps the product within the cap.
  const std::uint64_t small_memory = keys_detail::kMaxArgon2MemoryPassesKib / keys_detail::kMaxArgon2Passes;
  out.push_back(
      {"ppk_argon2_passes_at_cap",
       *test::rewrite_ppk_header(*test::rewrite_ppk_header(ppk, "Argon2-Memory", std::to_string(small_memory)),
                                 "Argon2-Passes", std::to_string(keys_detail::kMaxArgon2Passes))});

  must_shell("openssl genpkey -algorithm ed25519 -out plain.pem 2>/dev/null", dir);
  // The passphrase holds a space and goes through sh, so the quotes keep it one word. A single
  // quote inside it would break the script.
  const std::string p = "pass:'" + pass + "'";
  // The iteration count is chosen for its length: 65536 and the cap both take three bytes in DER,
  // so the patch leaves the enclosing lengths valid. A count of 2048 takes two and could not be
  // swapped this way.
  const std::string pbkdf2 =
      must_shell("openssl pkcs8 -topk8 -in plain.pem -v2 aes-256-cbc -iter 65536 -passout " + p, dir);
  // 65536 (02 03 01 00 00) becomes the cap, 1,000,000 (02 03 0F 42 40).
  out.push_back({"pkcs8_pbkdf2_iterations_at_cap", *test::patch_pem_der(pbkdf2, std::string("\x02\x03\x01\x00\x00", 5),
                                                                        std::string("\x02\x03\x0F\x42\x40", 5))});
  // The command names no scrypt settings, so the pattern relies on openssl's defaults. Only its
  // last byte changes, from 1 to hex 10, the 16 lanes of the entry's name, and the length stays
  // the same.
  const std::string scrypt = must_shell("openssl pkcs8 -topk8 -in plain.pem -scrypt -passout " + p, dir);
  out.push_back({"pkcs8_scrypt_16_lanes",
                 *test::patch_pem_der(scrypt, std::string("\x02\x02\x40\x00\x02\x01\x08\x02\x01\x01", 10),
                                      std::string("\x02\x02\x40\x00\x02\x01\x08\x02\x01\x10", 10))});
  return out;
}

void bench_hostile_keys(Report& report) {
  test::TempDir dir;
  const std::string pass = "bench passphrase";
  double longest = 0;
  for (const auto& file : capped_key_files(dir.path(), pass)) {
    const SecretString text(file.text);
    const SecretString passphrase(pass);
    const auto start = Clock::now();
    // The settings differ from the ones the file was made with, so the
    // derivation runs in full and the check after it fails.
    auto key = decode_private_key(text, passphrase);
    const double ms = elapsed_ms(start);
    // A key that opens was derived with its original settings, so its time would not be the one
    // wanted.
    if (key.ok()) throw std::runtime_error(file.name + " opened");
    longest = std::max(longest, ms);
    report.figure("keys.hostile_" + file.name, ms, "ms");
    // The name's prefix selects the comparison: an entry renamed without it loses its ssh-keygen
    // figure.
    if (file.name.starts_with("openssh_")) {
      // ssh-keygen deriving from the same file, the same rounds.
      const fs::path path = dir / file.name;
      test::write_text_file(path, file.text);
      // ssh-keygen refuses a private key that others can read, and would stop before deriving
      // anything.
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      const auto theirs = Clock::now();
      test::run_process({"ssh-keygen", "-y", "-P", pass, "-f", path.string()});
      report.figure("keys.hostile_" + file.name + "_ssh_keygen", elapsed_ms(theirs), "ms");
    }
  }
  report.figure("keys.hostile_decode_longest", longest, "ms");
}

}  // namespace

// Two sections, so that an exception in the first still lets the second run.
void bench_keys_config(Report& report) {
  report.section("config.preview", [&] { bench_preview(report); });
  report.section("keys.hostile", [&] { bench_hostile_keys(report); });
}

}  // namespace zevrol::bench
