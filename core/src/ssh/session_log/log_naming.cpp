/*
 * Builds a log's file name and first line from a host label and a local start time. The file name
 * takes the label through reduce_log_label(), while the header carries it unchanged.
 */
#include "ssh/session_log/log_naming.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace zevrol {

namespace {

// Counts code points and not bytes, so a kept label can take up to 240 bytes.
constexpr int kLabelChars = 60;

bool kept_in_name(UChar32 c) {
  if (c == '.' || c == '_' || c == '-') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// strftime returns 0 when the text does not fit, which gives an empty string here; n does not
// count the terminator.
std::string format_time(const std::tm& time, const char* format) {
  std::array<char, 64> buffer{};
  const std::size_t n = std::strftime(buffer.data(), buffer.size(), format, &time);
  return std::string(buffer.data(), n);
}

}  // namespace

std::string reduce_log_label(std::string_view label) {
  std::string out;
  const auto* s = label.data();
  const auto len = static_cast<int32_t>(label.size());
  int32_t i = 0;
  for (int count = 0; i < len && count < kLabelChars; ++count) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past one code point, or past an ill-formed sequence with c negative, so broken UTF-8
    // turns into dashes. A label "db/é 1" becomes "db-é-1", with the bytes of kept characters
    // copied as they are.
    U8_NEXT(s, i, len, c);
    if (c >= 0 && kept_in_name(c)) {
      out.append(s + start, static_cast<std::size_t>(i - start));
    } else {
      out.push_back('-');
    }
  }
  return out;
}

// The time is written without colons or spaces, unlike in the header. An empty label gives a name
// that starts with the underscore.
std::string log_file_name(std::string_view label, const std::tm& local_start) {
  return reduce_log_label(label) + "_" + format_time(local_start, "%Y-%m-%d_%H-%M-%S") + ".log";
}

std::string log_header(std::string_view label, const std::tm& local_start) {
  std::string header = "# ";
  header.append(label);
  header += " \u00B7 " + format_time(local_start, "%Y-%m-%d %H:%M:%S") + " \u00B7 recorded by Zevrol\n";
  return header;
}

}  // namespace zevrol
