/*
 * Folds a stream of samples into per-window peak and RMS values, turns the result into JSON, and
 * checks page-given file paths. Samples go through repeated add calls, which carry a partly filled
 * window from one call to the next; finish then closes the last window and hands the result over.
 * Path checking is separate and keeps no state, so it can run before any decoding starts.
 */
#include "media/waveform.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "services/fs_scope.h"

namespace qv::media {

WaveformAccumulator::WaveformAccumulator(uint32_t sample_rate) {
  out_.sample_rate = sample_rate;
  // 44100 Hz gives 2205 samples and 22050 Hz gives 1103 (1102.5 rounded up). Rates below 10 would
  // round to 0, and add would then take nothing per pass and never end; hence the minimum of 1.
  out_.window = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sample_rate / 20.0)));
}

namespace {
// |s|, with anything not finite read as silence; a select, not a branch.
inline float magnitude(float s) { return std::isfinite(s) ? std::fabs(s) : 0.f; }
}  // namespace

void WaveformAccumulator::add(const float* samples, size_t count, size_t stride) {
  if (stride == 0) stride = 1;
  const uint32_t window = out_.window;
  size_t i = 0;
  while (i < count) {
    // The rest of the current window, or of the buffer: one tight loop without a window check per sample.
    const size_t take = std::min<size_t>(count - i, window - in_window_);
    const float* p = samples + i * stride;
    // Four running maxima and sums break the chain of dependent operations (an hour is 170 million samples).
    float m0 = max_, m1 = 0, m2 = 0, m3 = 0;
    // The sums start at zero because sum_sq_ is added back below, while m0 starts from the carried
    // max_.
    double q0 = 0, q1 = 0, q2 = 0, q3 = 0;
    size_t k = 0;
    for (; k + 4 <= take; k += 4) {
      const float a = magnitude(p[k * stride]), b = magnitude(p[(k + 1) * stride]);
      const float c = magnitude(p[(k + 2) * stride]), d = magnitude(p[(k + 3) * stride]);
      m0 = std::max(m0, a);
      m1 = std::max(m1, b);
      m2 = std::max(m2, c);
      m3 = std::max(m3, d);
      q0 += static_cast<double>(a) * a;
      q1 += static_cast<double>(b) * b;
      q2 += static_cast<double>(c) * c;
      q3 += static_cast<double>(d) * d;
    }
    for (; k < take; ++k) {
      const float a = magnitude(p[k * stride]);
      m0 = std::max(m0, a);
      q0 += static_cast<double>(a) * a;
    }
    max_ = std::max(std::max(m0, m1), std::max(m2, m3));
    sum_sq_ += (q0 + q1) + (q2 + q3);
    in_window_ += static_cast<uint32_t>(take);
    i += take;
    // With a window of 2205 and buffers of 1024, the third buffer gives 157 samples to close the
    // window and its other 867 open the next.
    if (in_window_ == window) {
      out_.maxima.push_back(max_);
      out_.rms.push_back(static_cast<float>(std::sqrt(sum_sq_ / window)));
      max_ = 0;
      sum_sq_ = 0;
      in_window_ = 0;
    }
  }
  out_.frames += count;
}

// Call it once, after the last add: the vectors are moved out.
Waveform WaveformAccumulator::finish() {
  if (in_window_ > 0) {
    out_.maxima.push_back(max_);
    out_.rms.push_back(static_cast<float>(std::sqrt(sum_sq_ / in_window_)));
    max_ = 0;
    sum_sq_ = 0;
    in_window_ = 0;
  }
  return std::move(out_);
}

namespace {
Json rounded(const std::vector<float>& values) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(values.size());
  // Rounding is done in double, so 0.123456 becomes 0.12346 without the stray digits of a widened
  // float.
  for (float v : values) out.push_back(std::round(static_cast<double>(v) * 1e5) / 1e5);
  return out;
}
}  // namespace

Json to_json(const Waveform& w) {
  return Json{{"sampleRate", w.sample_rate},
              {"windowSamples", w.window},
              {"frames", w.frames},
              {"maxima", rounded(w.maxima)},
              {"rms", rounded(w.rms)}};
}

std::optional<std::string> resolve_data_file(std::string_view relative, const std::string& data_dir, std::string& error) {
  if (relative.empty() || relative.front() == '/') {
    error = "path must be relative to the data directory";
    return std::nullopt;
  }
  char buf[PATH_MAX];
  if (data_dir.empty() || !::realpath(data_dir.c_str(), buf)) {
    error = "the data directory is unavailable";
    return std::nullopt;
  }
  // The root is resolved as well, so that a data directory reached through a link still compares
  // as the parent of resolved paths.
  std::string root = buf;
  auto canon = fsscope::canonicalise(root + "/" + std::string(relative), error);
  if (!canon) return std::nullopt;
  // A path such as "." resolves to the root itself and is refused too.
  if (*canon == root || !fsscope::is_within(*canon, root)) {
    error = "path leaves the data directory";
    return std::nullopt;
  }
  struct stat st;
  // Directories, pipes and devices are refused along with missing files.
  if (::stat(canon->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "no such file";
    return std::nullopt;
  }
  return canon;
}

}  // namespace qv::media
