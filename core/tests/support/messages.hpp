#pragma once
// What a test prints or compares of a failure: the user's sentence
// (message_of) or the structural form (outcome); "ok" for a success.

#include <string>

#include "error/result.hpp"

namespace zevrol::test {

inline std::string message_of(const CoreError& error) { return error_message(error); }

template <class R>
requires requires(const R& r) { r.ok(); }
std::string message_of(const R& result) { return result.ok() ? std::string("ok") : error_message(result.error()); }

inline std::string outcome(const CoreError& error) { return debug_string(error); }

template <class R>
requires requires(const R& r) { r.ok(); }
std::string outcome(const R& result) { return result.ok() ? std::string("ok") : debug_string(result.error()); }

}  // namespace zevrol::test
