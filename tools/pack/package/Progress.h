// How far the compression is, for the person or the log that watches a
// build: on a terminal one line redrawn in place (a bar, the percentage,
// the rate and the time left); otherwise one line at every 10 % (0 % and
// 100 % included), which a CI log keeps; or nothing (--quiet).
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace dariza::pack {

enum class ProgressStyle { kQuiet, kLines, kBar };

class CompressionProgress {
 public:
  // `seconds` is the clock (seconds since any fixed moment); the default
  // is the steady clock.
  CompressionProgress(std::ostream& out, ProgressStyle style, std::function<double()> seconds = nullptr);
  void Start(uint64_t total);
  void Update(uint64_t done);
  void Finish();

 private:
  void Line(uint64_t done, int percent);
  void Bar(uint64_t done, int percent, bool last);
  std::ostream& out_;
  ProgressStyle style_;
  std::function<double()> seconds_;
  uint64_t total_ = 0;
  double start_ = 0;
  int shown_ = -1;        // the last percentage (bar) or tenth (lines) shown
  double shownAt_ = -1;   // when the bar was last drawn
  bool finished_ = false;
};

// "12.3 MB" (10^6 bytes, one decimal, no locale); "1.2 GB" from 1,000 MB on.
std::string Megabytes(uint64_t bytes);
// "45 s", "3 min 05 s", "1 h 02 min".
std::string Duration(double seconds);

}  // namespace dariza::pack
