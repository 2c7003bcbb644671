// An OpenSSH client configuration file: read into a tree, every plain name
// resolved, the options the import reads split into words, ProxyJump
// entries parsed. The input is written to a file of its own folder, which
// is also the home folder, so relative Includes stay there.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "import/import.hpp"
#include "import/ssh_config.hpp"

using namespace zevrol;
namespace fs = std::filesystem;

namespace {

// Made on first use, removed when the fuzzer exits.
struct WorkFolder {
  fs::path path = fs::temp_directory_path() / ("zevrol-fuzz-config-" + std::to_string(::getpid()));
  WorkFolder() { fs::create_directories(path); }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& work_folder() {
  static const WorkFolder folder;
  return folder.path;
}

// The plain reading of the rules, block by block, pattern by pattern: what
// the indexed resolver must agree with.
HostOptions reference_options(const ConfigTree& tree, std::string_view name) {
  const std::u32string lowered = lowercase_chars(name);
  std::vector<bool> applies(tree.blocks.size(), false);
  HostOptions options;
  for (std::size_t b = 0; b < tree.blocks.size(); ++b) {
    const ConfigBlock& block = tree.blocks[b];
    if (block.guard != kNoBlock && !applies[block.guard]) continue;
    bool matched = false;
    bool rejected = false;
    for (const auto& pattern : block.patterns) {
      const std::u32string p = lowercase_chars(pattern);
      if (!p.empty() && p.front() == U'!') {
        if (wildcard_match(std::u32string_view(p).substr(1), lowered)) rejected = true;
      } else if (wildcard_match(p, lowered)) {
        matched = true;
      }
    }
    applies[b] = matched && !rejected;
    if (!applies[b]) continue;
    for (const auto& [keyword, value] : block.options) options.try_emplace(keyword, value);
  }
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = work_folder() / "config";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ConfigTree tree;
  tree.home = work_folder();
  if (!read_config_file(tree, file, 0).ok()) return 0;
  HostResolver resolver(tree);
  std::size_t names = 0;
  for (const auto& name : plain_host_names(tree)) {
    if (++names > 64) break;
    const ResolvedHost host = resolver.resolve(name);
    if (host.options != reference_options(tree, name)) std::abort();
    for (const char* keyword : {"hostname", "port", "user", "identityfile", "proxyjump", "serveraliveinterval"}) {
      (void)first_option_word(host.options, keyword);
    }
    if (auto jump = host.options.find("proxyjump"); jump != host.options.end()) {
      for (const auto& word : split_config_words(jump->second)) (void)parse_proxy_jump(word);
    }
  }
  return 0;
}
