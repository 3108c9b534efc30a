#pragma once
// The loudness outline of a recording for the audio players: channel 0 cut into windows of
// round(rate / 20) samples (50 ms), of which only the largest absolute sample and the root mean
// square are kept. Memory grows with the window count, never with the decoded samples, so an
// hour of audio costs about half a megabyte instead of the 690 MB of a full float decode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/json.h"

namespace qv::media {

struct Waveform {
  uint32_t sample_rate = 0;
  uint32_t window = 0;   // samples per window
  uint64_t frames = 0;   // samples of channel 0 seen
  std::vector<float> maxima;
  std::vector<float> rms;  // the last window may be shorter; its RMS is over what it holds
};

// Fed channel 0 in pieces of any length; the windows do not depend on how the stream was cut.
class WaveformAccumulator {
 public:
  explicit WaveformAccumulator(uint32_t sample_rate);
  // `stride` is the distance between consecutive channel-0 samples (the channel count of
  // interleaved data, 1 for planar data).
  void add(const float* samples, size_t count, size_t stride = 1);
  Waveform finish();

 private:
  Waveform out_;
  float max_ = 0;
  double sum_sq_ = 0;
  uint32_t in_window_ = 0;
};

// {sampleRate, windowSamples, frames, maxima, rms}: values rounded to five decimals, which the
// drawing cannot tell apart and which keeps an hour's answer near a megabyte of JSON.
Json to_json(const Waveform& w);

// A page-given path of a stored file: relative to the data directory and inside it after links
// are resolved. nullopt with `error` otherwise.
std::optional<std::string> resolve_data_file(std::string_view relative, const std::string& data_dir, std::string& error);

// Decodes the file with GStreamer (blocking; run on a worker). Throws CommandError on failure.
Waveform decode_waveform(const std::string& path);

}  // namespace qv::media
