// Progress of the compression (Progress.h). Numbers are put together from
// integers, so the text is the same whatever the host's locale.
#include "package/Progress.h"

#include <chrono>
#include <string>

namespace dariza::pack {

namespace {

constexpr int kBarWidth = 24;
constexpr double kRedrawSeconds = 0.25;

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Two(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

std::string Megabytes(uint64_t bytes) {
  const uint64_t tenths = (bytes + 50000) / 100000;  // of a megabyte
  if (tenths >= 10000) {
    const uint64_t g = (bytes + 50000000) / 100000000;
    return std::to_string(g / 10) + "." + std::to_string(g % 10) + " GB";
  }
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string Duration(double seconds) {
  const uint64_t s = seconds <= 0 ? 0 : uint64_t(seconds + 0.5);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + Two(unsigned(s % 60)) + " s";
  return std::to_string(s / 3600) + " h " + Two(unsigned(s / 60 % 60)) + " min";
}

CompressionProgress::CompressionProgress(std::ostream& out, ProgressStyle style, std::function<double()> seconds)
    : out_(out), style_(style), seconds_(seconds ? std::move(seconds) : SteadySeconds) {}

void CompressionProgress::Start(uint64_t total) {
  total_ = total;
  start_ = seconds_();
  shown_ = -1;
  finished_ = false;
  Update(0);
}

void CompressionProgress::Update(uint64_t done) {
  if (style_ == ProgressStyle::kQuiet || finished_ || total_ == 0) return;
  if (done > total_) done = total_;
  const int percent = int(done * 100 / total_);
  if (style_ == ProgressStyle::kLines) {
    const int tenth = percent / 10;
    if (tenth == shown_) return;
    // One line for every tenth passed, so none is missed when the encoder
    // reports in large steps.
    for (int t = shown_ + 1; t <= tenth; ++t) Line(done, t * 10);
    shown_ = tenth;
    return;
  }
  const double now = seconds_();
  if (percent == shown_ && now - shownAt_ < kRedrawSeconds) return;
  shown_ = percent;
  shownAt_ = now;
  Bar(done, percent, false);
}

void CompressionProgress::Finish() {
  if (style_ == ProgressStyle::kQuiet || finished_ || total_ == 0) return;
  if (style_ == ProgressStyle::kLines) {
    Update(total_);
  } else {
    Bar(total_, 100, true);
  }
  finished_ = true;
}

void CompressionProgress::Line(uint64_t done, int percent) {
  const double elapsed = seconds_() - start_;
  out_ << "compressing: " << percent << " % of " << Megabytes(total_);
  if (percent == 100) {
    out_ << ", done in " << Duration(elapsed);
  } else if (done > 0 && elapsed > 0) {
    const double rate = double(done) / elapsed;
    out_ << ", " << Megabytes(uint64_t(rate)) << "/s, " << Duration(double(total_ - done) / rate) << " left";
  }
  out_ << "\n";
  out_.flush();
}

void CompressionProgress::Bar(uint64_t done, int percent, bool last) {
  const double elapsed = seconds_() - start_;
  const int filled = int(done * kBarWidth / total_);
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kBarWidth - filled), '-');
  std::string pct = std::to_string(percent);
  pct.insert(0, 3 - pct.size(), ' ');
  std::string line = "\rcompressing [" + bar + "] " + pct + " % of " + Megabytes(total_);
  if (last) {
    line += ", done in " + Duration(elapsed);
  } else if (done > 0 && elapsed > 0) {
    const double rate = double(done) / elapsed;
    line += ", " + Megabytes(uint64_t(rate)) + "/s, " + Duration(double(total_ - done) / rate) + " left";
  }
  // Blanks over what a longer line before may have left.
  line += "      ";
  out_ << line;
  if (last) out_ << "\n";
  out_.flush();
}

}  // namespace dariza::pack
