/*
 * Finds an embedded page file by trying its path in several spellings, and unpacks its Brotli body
 * into a new string. Lookups return pointers into the caller's table, so they last as long as its
 * storage does.
 */
#include "asset_table.hpp"

#include <brotli/decode.h>

#include <string>

namespace zevrol::config {

namespace {
const Asset* exact(std::span<const Asset> table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}
}  // namespace

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
  if (const Asset* a = exact(table, path)) return a;
  const std::string p(path);
  if (const Asset* a = exact(table, p + ".html")) return a;
  // Dropping the slash turns "/docs/" into "/docs/index.html", and "/" into "/index.html".
  const std::string dir = p.ends_with('/') ? p.substr(0, p.size() - 1) : p;
  if (const Asset* a = exact(table, dir + "/index.html")) return a;
  // An unknown path gets the main page, so null means that the table has no "/index.html".
  return exact(table, "/index.html");
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Holds the buffer's room going in and the bytes written coming out, so a stream shorter than
  // the recorded size is caught too.
  size_t decoded = out.size();
  // An empty file still has a (tiny) stream; the size check covers both.
  if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zevrol::config
