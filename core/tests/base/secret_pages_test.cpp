// Secret buffers live in pages that no core dump holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/secret.hpp"
#include "vault/vault.hpp"

namespace zevrol {
namespace {

// Whether the mapping that holds `address` is marked "dd" (MADV_DONTDUMP)
// in /proc/self/smaps.
bool left_out_of_dumps(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return (line + " ").find(" dd ") != std::string::npos;
  }
  ADD_FAILURE() << "no mapping holds " << address;
  return false;
}

TEST(SecretPages, EveryKindOfSecretBufferIsLeftOutOfDumps) {
  SecretString short_text("hunter22");  // short enough for the inline buffer
  SecretString copied(short_text);
  SecretString grown;
  grown.push_back('x');
  SecretBytes bytes(100);
  DataKey key;
  struct Case {
    const char* name;
    const void* where;
  };
  for (const Case& c : {Case{"short text", short_text.data()}, Case{"copied text", copied.data()},
                        Case{"grown text", grown.data()}, Case{"bytes", bytes.data()}, Case{"key", key.data()}}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(left_out_of_dumps(c.where));
  }
  EXPECT_EQ(copied.view(), "hunter22");
}

// Small secrets reuse pages given back: the next one must find no trace of
// the last and the same protection.
TEST(SecretPages, APageGivenBackComesAgainZeroedAndLeftOutOfDumps) {
  auto* first = static_cast<std::uint8_t*>(allocate_secret(16));
  std::memcpy(first, "a typed password", 16);
  release_secret(first, 16);
  auto* second = static_cast<std::uint8_t*>(allocate_secret(16));
  EXPECT_EQ(second, first);  // taken from the kept pages, not mapped anew
  EXPECT_TRUE(std::all_of(second, second + 16, [](std::uint8_t byte) { return byte == 0; }));
  EXPECT_TRUE(left_out_of_dumps(second));
  release_secret(second, 16);
}

}  // namespace
}  // namespace zevrol
