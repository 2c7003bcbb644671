/*
 * Checks what the window is served and what its page may reach. The asset tests cover path lookup
 * and unpacking, and the policy tests build on both: they take the embedded index page, find its
 * scripts through the same lookup and work out their hashes independently. The remaining tests are
 * tables of accepted and refused links and helper names.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <regex>

#include "app/config/app_config.hpp"
#include "app/config/asset_table.hpp"

namespace zevrol::config {
namespace {

// Builds the quoted form that a content security policy expects for a hash. The 32-byte digest
// becomes 44 base64 characters, so the buffer has ample room for them and the closing zero that
// EVP_EncodeBlock adds; n leaves that zero out.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[128];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

TEST(AssetTable, LooksUpExactlyThenFallsBackToHtmlAndIndex) {
  // One byte, because C++ has no arrays of length zero; the lookups checked here differ by path
  // alone.
  static constexpr unsigned char none[] = {0};
  const Asset table[] = {
      {"/index.html", "text/html", none, 0},
      {"/about.html", "text/html", none, 0},
      {"/docs/index.html", "text/html", none, 0},
      {"/assets/app.js", "text/javascript", none, 0},
  };
  struct Case {
    const char* path;
    const char* found;
  } cases[] = {
      {"/assets/app.js", "/assets/app.js"}, {"/about", "/about.html"},    {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},       {"/hosts/42", "/index.html"}, {"/", "/index.html"},
      {"/assets/App.js", "/index.html"},  // lookups are exact
  };
  for (const auto& c : cases) {
    const Asset* a = find_asset(table, c.path);
    ASSERT_NE(a, nullptr) << c.path;
    EXPECT_EQ(a->path, c.found) << c.path;
  }
  // Dropping the first entry removes "/index.html", the last fallback, so an unknown path finds
  // nothing.
  EXPECT_EQ(find_asset(std::span(table).subspan(1), "/missing"), nullptr);
}

TEST(AssetTable, EveryEmbeddedFileDecompressesToTheBuiltPage) {
  // With an empty table the loop below would pass without checking a single file.
  ASSERT_FALSE(embedded_assets().empty());
  for (const auto& asset : embedded_assets()) {
    const auto bytes = decompress(asset);
    ASSERT_TRUE(bytes) << asset.path;
    // Asset paths start with a slash, so they can be appended to the folder as they are. Binary
    // mode keeps line ends unchanged for the byte comparison.
    std::ifstream in(std::string(ZEVROL_PAGE_DIR) + std::string(asset.path), std::ios::binary);
    const std::string on_disk((std::istreambuf_iterator<char>(in)), {});
    // Compared as a bool so that a mismatch prints the path instead of two whole file bodies.
    EXPECT_TRUE(*bytes == on_disk) << asset.path;
  }
}

TEST(AssetTable, ABodyThatDoesNotMatchItsSizeIsRefused) {
  const Asset& real = *find_asset(embedded_assets(), "/index.html");
  Asset wrong = real;
  wrong.size = real.size + 1;
  EXPECT_FALSE(decompress(wrong));
  // The right size is put back so that the cut body alone causes the second refusal.
  wrong.size = real.size;
  wrong.brotli = real.brotli.first(real.brotli.size() / 2);
  EXPECT_FALSE(decompress(wrong));
}

TEST(AppConfig, IndexIsServedWithTheHashesOfExactlyTheScriptsItLoads) {
  const std::string html = *decompress(*find_asset(embedded_assets(), "/index.html"));
  const std::regex tag(R"(<script\b[^>]*\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
  std::string expected;
  int scripts = 0;
  // The scripts are taken in page order, and the expected text depends on it:
  // index_script_hashes() must list them in the same order, with one space between.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const Asset* script = find_asset(embedded_assets(), (*it)[1].str());
    ASSERT_NE(script, nullptr);
    if (!expected.empty()) expected += ' ';
    // The hash covers the unpacked script, not the compressed bytes held in the table.
    expected += sha256_source(*decompress(*script));
    ++scripts;
  }
  EXPECT_EQ(scripts, 2) << "the theme script and the application script";
  EXPECT_EQ(index_script_hashes(), expected);
  const std::string policy = content_security_policy(index_script_hashes());
  // The directive's name in front and the semicolon behind pin the whole list, so one source more
  // or less would fail.
  EXPECT_NE(policy.find("script-src 'self' " + expected + ";"), std::string::npos) << policy;
  for (const char* directive : {"default-src 'self'", "object-src 'none'", "base-uri 'none'", "form-action 'none'",
                                "style-src 'self' 'unsafe-inline'", "font-src 'self' data:"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST(AppConfig, OnlyADevelopmentBuildReachesTheDevelopmentServer) {
  if (kDevelopmentBuild) GTEST_SKIP() << "a development build (ZEVROL_DEV_SERVER)";
  const std::string shipped = content_security_policy(index_script_hashes());
  // The semicolon straight after 'self' shows that no further address is allowed.
  EXPECT_NE(shipped.find("connect-src 'self';"), std::string::npos) << shipped;
  EXPECT_EQ(shipped.find("1420"), std::string::npos) << shipped;
  // Passing true asks for the development policy explicitly, so a shipped build can check both
  // forms.
  const std::string development = content_security_policy(index_script_hashes(), true);
  EXPECT_NE(development.find("connect-src 'self' ws://localhost:1420;"), std::string::npos) << development;
}

TEST(AppConfig, TheLinkOpenerTakesWebMailAndTelephoneAddressesOnly) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/x", true},
      {"http://example.com", true},
      {"HTTPS://example.com", true},
      {"mailto:someone@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"zevrol://app/index.html", false},
      {"ssh://host", false},
      {"https:", false},
      {"https:///etc/passwd", false},
      {"mailto:", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {"", false},
      {"tel:+1-555-0100", true},
      {"TEL:0100", true},
      {"tel:", false},
      {"tel:+1 555", false},
      {"callto:+15550100", false},
  };
  for (const auto& c : cases) EXPECT_EQ(link_allowed(c.url), c.allowed) << c.url;
}

TEST(AppConfig, OnlyTheGrantedPlatformHelpersAreOpen) {
  for (const char* name : {"clipboard_read", "clipboard_write", "dialog_open", "open_url", "window_theme"}) {
    EXPECT_TRUE(plugin_granted(name)) << name;
  }
  // Names must match in full: "window_state" is refused though "window_theme" is granted, and so
  // is "open_url " with its trailing space.
  for (const char* name : {"window_state", "fs_read_file", "window_set_size", "", "open_url "}) {
    EXPECT_FALSE(plugin_granted(name)) << name;
  }
}

}  // namespace
}  // namespace zevrol::config
