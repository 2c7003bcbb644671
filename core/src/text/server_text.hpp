#pragma once
// Texts that come from a server (prompts, instructions, disconnect messages)
// made safe to show beside the program's own.

#include <string>
#include <string_view>

namespace zevrol {

// The text with what could make it pass for the program's own removed:
// control characters (C0 but the line feed, DEL, C1) and the bidirectional
// embeddings, overrides and isolates. Invalid UTF-8 becomes U+FFFD.
std::string clean_server_text(std::string_view text);

}  // namespace zevrol
