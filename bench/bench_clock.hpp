#pragma once
// Timing and reporting for the benchmark program: samples taken up to a
// count and a time budget, their median, and the figures printed one per
// line as "name: value unit".

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zevrol::bench {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point since);

// Runs `once` up to `count` times, but stops starting new runs once `budget`
// has passed (at least one run always happens). Each run gives its own
// duration in milliseconds, or a negative value when it failed; a failed run
// ends the sampling.
std::vector<double> sample(std::size_t count, std::chrono::milliseconds budget, const std::function<double()>& once);

// The median of the samples (the mean of the middle two for an even count); 0 when empty.
double median(std::vector<double> values);

// Figures printed as they are measured and kept for the closing summary.
class Report {
 public:
  void figure(std::string name, double value, std::string unit);
  // A figure that could not be measured: named on standard output, the cause on standard error.
  void failed(std::string name, std::string_view why);
  // Runs one section of figures: what it throws is reported as the failure
  // of `name`, and the sections after it still run.
  template <class Body>
  void section(const std::string& name, Body&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      failed(name, e.what());
    }
  }
  // The closing summary: the chosen figures again, the failures and the run time.
  void summary(const std::vector<std::string>& headline_names, double total_ms) const;
  bool any_failed() const { return !failures_.empty(); }

 private:
  struct Figure {
    std::string name;
    double value;
    std::string unit;
  };
  std::vector<Figure> figures_;
  std::vector<std::string> failures_;
};

}  // namespace zevrol::bench
