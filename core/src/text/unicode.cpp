/*
 * Puts ICU's case mapping, normalization and UTF-8 iteration behind plain string functions. Both
 * case functions run through map_case, which borrows a case map kept per thread and retries once
 * if its buffer is too small. When ICU reports a failure, the caller gets the text back unchanged
 * instead of an error.
 */
#include "text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace zevrol {

namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The map is opened on a thread's first call and closed when that thread ends, so threads share
// nothing and need no lock.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

template <class Fn>
std::string map_case(std::string_view text, Fn fn) {
  if (text.empty()) return {};
  // Mapping can lengthen text, so the first guess is generous: the 2 bytes of "ß" get a buffer of
  // 14.
  std::string out(text.size() * 3 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = fn(root_case_map(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                   static_cast<int32_t>(text.size()), &status);
    // On overflow ICU returns the full length it needs; the second attempt gets that much and one
    // byte for the terminating NUL.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

}  // namespace

std::string upper_case_first(std::string_view text) {
  if (text.empty()) return {};
  int32_t i = 0;
  UChar32 c;
  // Only i is wanted: it stops after the first code point (2 for "ß"), so the rest of the text is
  // never mapped.
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  (void)c;
  auto first = text.substr(0, static_cast<std::size_t>(i));
  return map_case(first, ucasemap_utf8ToUpper) + std::string(text.substr(first.size()));
}

std::string lower_case(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !is_valid_utf8(text)) return std::string(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  return U_FAILURE(status) ? std::string(text) : out;
}

std::string_view trim_white_space(std::string_view text) {
  const auto* s = text.data();
  const auto len = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < len) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, len, c);
    // Ill-formed bytes end the trimming just as a visible character does, so they stay in the
    // result.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = len;
  // Stopping at begin keeps the two scans from crossing; text that is all white space gives an
  // empty view.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, 0, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_valid_utf8(std::string_view text) {
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(text.data(), i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t code_point_count(std::string_view text) {
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  std::size_t n = 0;
  while (i < len) {
    U8_FWD_1(text.data(), i, len);
    ++n;
  }
  return n;
}

}  // namespace zevrol
