/*
 * Collects timings, reduces them to a median and reports the figures. Report prints each result as
 * it comes and also keeps it, so summary has to be called after the figures it should repeat.
 */
#include "bench_clock.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace zevrol::bench {

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

std::vector<double> sample(std::size_t count, std::chrono::milliseconds budget, const std::function<double()>& once) {
  std::vector<double> out;
  const auto start = Clock::now();
  // The budget is checked between runs and cuts none short: with 100 ms and runs of 60 ms, the
  // second starts at 60 and the loop ends at 120 with two samples.
  while (out.size() < count && (out.empty() || Clock::now() - start < budget)) {
    const double ms = once();
    if (ms < 0) break;
    out.push_back(ms);
  }
  return out;
}

// Sorts its own copy, so the caller's order stays. For 4, 1, 3, 2 mid is 2 and the result is (2 +
// 3) / 2 = 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

namespace {
std::string format_value(double value) {
  // Keeps about three digits: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
  if (value >= 100) return fmt::format("{:.0f}", value);
  if (value >= 10) return fmt::format("{:.1f}", value);
  return fmt::format("{:.2f}", value);
}
}  // namespace

void Report::figure(std::string name, double value, std::string unit) {
  std::fputs(fmt::format("{}: {} {}\n", name, format_value(value), unit).c_str(), stdout);
  std::fflush(stdout);
  // The strings are moved only after printing, which still needs them.
  figures_.push_back({std::move(name), value, std::move(unit)});
}

void Report::failed(std::string name, std::string_view why) {
  std::fputs(fmt::format("{}: failed\n", name).c_str(), stdout);
  std::fputs(fmt::format("{}: {}\n", name, why).c_str(), stderr);
  std::fflush(stdout);
  failures_.push_back(std::move(name));
}

void Report::summary(const std::vector<std::string>& headline_names, double total_ms) const {
  std::string text = "\nsummary:\n";
  for (const auto& wanted : headline_names) {
    for (const auto& f : figures_) {
      if (f.name == wanted) text += fmt::format("  {}: {} {}\n", f.name, format_value(f.value), f.unit);
    }
  }
  text += fmt::format("  figures: {}, failed: {}\n", figures_.size(), failures_.size());
  for (const auto& name : failures_) text += fmt::format("  failed: {}\n", name);
  text += fmt::format("  run time: {:.1f} s\n", total_ms / 1000);
  std::fputs(text.c_str(), stdout);
}

}  // namespace zevrol::bench
