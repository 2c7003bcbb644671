// Every key format the codec reads: classification, decoding with and
// without a passphrase, and the public-key readers. A key that decodes must
// survive the round trip through the stored form.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/codec.hpp"
#include "keys/key.hpp"
#include "text/utf8.hpp"

using namespace zevrol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)classify_key_text(text);
  const SecretString key_text(text);
  const SecretString passphrase("fuzzing");  // the seeds' passphrase
  for (const SecretString* pass : {static_cast<const SecretString*>(nullptr), &passphrase}) {
    auto key = decode_private_key(key_text, pass);
    if (!key.ok()) continue;
    auto stored = encode_openssh_private_key(*key);
    if (!stored.ok()) continue;
    auto again = read_openssh_private_key(stored->view());
    if (!again.ok() || again->public_blob() != key->public_blob()) std::abort();
  }
  if (auto line = parse_public_key_line(text); line.ok()) {
    (void)key_fingerprint(*line);
    (void)key_bits(*line);
    (void)authorized_keys_command(text);
  }
  (void)lossy_text(text);
  return 0;
}
