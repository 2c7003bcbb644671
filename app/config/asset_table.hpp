#pragma once
// The page's files, embedded at build time (Brotli-compressed) and looked up
// by their absolute path in the page.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zevrol::config {

struct Asset {
  std::string_view path;       // "/index.html", "/assets/index-AbC123.js", ...
  std::string_view mime_type;  // the Content-Type it is served with
  std::span<const unsigned char> brotli;
  std::size_t size = 0;  // the uncompressed size
};

// Generated from the page's build folder.
std::span<const Asset> embedded_assets();
// The policy sources ("'sha256-...'", space-separated) of the scripts that
// /index.html loads, computed from the embedded bytes.
std::string_view index_script_hashes();

// Exact key first, then the path with ".html" appended, then with
// "/index.html" appended, last "/index.html" itself.
const Asset* find_asset(std::span<const Asset> table, std::string_view path);

// The asset's bytes; nothing when the stored body does not decompress to the
// recorded size.
std::optional<std::string> decompress(const Asset& asset);

}  // namespace zevrol::config
