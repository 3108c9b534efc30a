/*
 * Pins down how audio samples become a waveform outline: the accumulator, its JSON form, the path
 * resolver and the file decoder. The first tests feed generated samples straight to
 * `WaveformAccumulator`, where `add` may be called many times before `finish` hands out the
 * result. The `Files` fixture builds a fresh directory tree for each test, so that paths can be
 * resolved and real WAV files decoded end to end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "media/waveform.h"
#include "registry/args.h"

namespace qv::media {
namespace {

namespace fs = std::filesystem;

// A ramp of known windows: window k holds the constant (k + 1) / 100, so maxima and RMS are exact.
std::vector<float> steps(uint32_t window, size_t windows, size_t tail) {
  // `steps(400, 5, 100)` gives 2100 samples: 400 each of 0.01 to 0.05, then 100 of -0.9. The
  // negative tail shows that a maximum is taken over absolute values, since the test expects +0.9.
  std::vector<float> s;
  for (size_t k = 0; k < windows; ++k) s.insert(s.end(), window, static_cast<float>(k + 1) / 100.f);
  s.insert(s.end(), tail, -0.9f);
  return s;
}

TEST(Waveform, WindowsDoNotDependOnHowTheStreamIsCut) {
  const uint32_t rate = 8000;  // 400-sample windows
  auto samples = steps(400, 5, 100);
  // Pieces of 7 and 399 samples straddle the 400-sample window edges, 400 lines up with them, and
  // the whole stream in one call spans all six windows.
  for (size_t piece : {size_t(1), size_t(7), size_t(399), size_t(400), samples.size()}) {
    WaveformAccumulator acc(rate);
    // The minimum shortens the last piece: with 399, five pieces cover 1995 samples and the sixth
    // holds 105.
    for (size_t i = 0; i < samples.size(); i += piece) acc.add(samples.data() + i, std::min(piece, samples.size() - i));
    Waveform w = acc.finish();
    SCOPED_TRACE(piece);
    EXPECT_EQ(w.window, 400u);
    EXPECT_EQ(w.frames, samples.size());
    ASSERT_EQ(w.maxima.size(), 6u);  // five full windows and the short tail
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_FLOAT_EQ(w.maxima[k], (k + 1) / 100.f);
      EXPECT_NEAR(w.rms[k], (k + 1) / 100.0, 1e-6);
    }
    // The tail's RMS is over its own 100 samples, not diluted by the window's length.
    EXPECT_FLOAT_EQ(w.maxima[5], 0.9f);
    // Dividing by the full window of 400 would give sqrt(100 * 0.81 / 400) = 0.45 instead of 0.9.
    EXPECT_NEAR(w.rms[5], 0.9, 1e-6);
  }
}

TEST(Waveform, WindowLengthIsTheRoundedTwentiethOfTheRate) {
  struct Case {
    uint32_t rate, window;
  };
  // 22050 / 20 = 1102.5 goes up to 1103, and 11025 / 20 = 551.25 goes down to 551. A rate of 10
  // gives 0.5, which must become 1, not an empty window. `finish` must also work with no samples
  // added.
  for (Case c : {Case{44100, 2205}, Case{48000, 2400}, Case{22050, 1103}, Case{11025, 551}, Case{10, 1}})
    EXPECT_EQ(WaveformAccumulator(c.rate).finish().window, c.window) << c.rate;
}

TEST(Waveform, InterleavedDataCountsChannelZeroOnly) {
  // Channel 0 is quiet, channel 1 loud: the loud one must not leak into the outline.
  std::vector<float> frames;
  for (int i = 0; i < 800; ++i) frames.insert(frames.end(), {0.1f, i % 2 ? 1.f : -1.f});
  WaveformAccumulator acc(8000);
  // The count is in frames, not floats: 800 frames of two channels are 1600 floats, and make two
  // windows of 400.
  acc.add(frames.data(), 800, 2);
  Waveform w = acc.finish();
  ASSERT_EQ(w.maxima.size(), 2u);
  EXPECT_FLOAT_EQ(w.maxima[0], 0.1f);
  EXPECT_NEAR(w.rms[1], 0.1, 1e-6);
  EXPECT_EQ(w.frames, 800u);
}

TEST(Waveform, JsonRoundsToFiveDecimalsAndNamesTheFields) {
  // 0.000004 is less than half of 0.00001, so it is written as 0.
  Waveform w{44100, 2205, 3000, {0.123456789f, 1.f}, {0.000004f, 0.5f}};
  Json j = to_json(w);
  EXPECT_EQ(j["sampleRate"], 44100);
  EXPECT_EQ(j["windowSamples"], 2205);
  EXPECT_EQ(j["frames"], 3000);
  EXPECT_DOUBLE_EQ(j["maxima"][0].get<double>(), 0.12346);
  EXPECT_DOUBLE_EQ(j["rms"][0].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(j["rms"][1].get<double>(), 0.5);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-wave-XXXXXX";
    // The tests compare resolved paths with `data_` as text, so the root is made canonical first;
    // a symlinked /tmp could otherwise make the two differ.
    root_ = fs::canonical(mkdtemp(tmpl)).string();
    data_ = root_ + "/data";
    fs::create_directories(data_ + "/attachments");
    fs::create_directories(root_ + "/outside");
    std::ofstream(root_ + "/outside/secret.wav") << "x";
    std::ofstream(data_ + "/attachments/a.wav") << "x";
    // A path through this link has no ".." in it and still leaves the data directory, so checking
    // the text of a path is not enough.
    fs::create_symlink(root_ + "/outside", data_ + "/attachments/escape");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A PCM16 WAV of `channels` channels; channel c of frame i is fill(i, c).
  std::string wav(const std::string& name, uint32_t rate, uint16_t channels, uint32_t frames, float (*fill)(uint32_t, uint16_t)) {
    std::string path = data_ + "/attachments/" + name;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    uint32_t bytes = frames * channels * 2;
    f << "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk and
    // 8 for the data header make 36.
    u32(36 + bytes);
    f << "WAVEfmt ";
    u32(16), u16(1), u16(channels), u32(rate), u32(rate * channels * 2), u16(channels * 2), u16(16);
    f << "data";
    u32(bytes);
    for (uint32_t i = 0; i < frames; ++i)
      for (uint16_t c = 0; c < channels; ++c) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(fill(i, c) * 32767))));
    return "attachments/" + name;
  }

  std::optional<std::string> resolve(const std::string& rel) {
    std::string err;
    return resolve_data_file(rel, data_, err);
  }
  std::string root_, data_;
};

TEST_F(Files, PathsStayInsideTheDataDirectory) {
  EXPECT_EQ(resolve("attachments/a.wav"), data_ + "/attachments/a.wav");
  EXPECT_EQ(resolve("attachments/./a.wav"), data_ + "/attachments/a.wav");
  for (const char* refused : {"", "/etc/passwd", "../outside/secret.wav", "attachments/../../outside/secret.wav",
                              "attachments/escape/secret.wav", "attachments", "attachments/missing.wav"})
    EXPECT_FALSE(resolve(refused).has_value()) << refused;
}

TEST_F(Files, DecodesChannelZeroOfAStoredRecording) {
  // 1.5 s at 8 kHz: channel 0 is silent for the first second and at 0.5 after; channel 1 is loud throughout.
  auto rel = wav("tone.wav", 8000, 2, 12000, [](uint32_t i, uint16_t c) -> float {
    if (c == 1) return 0.9f;
    return i < 8000 ? 0.f : (i % 2 ? 0.5f : -0.5f);
  });
  Waveform w = decode_waveform(*resolve(rel));
  EXPECT_EQ(w.sample_rate, 8000u);
  EXPECT_EQ(w.frames, 12000u);
  // 12000 frames / 400 per window = 30, and the silent 8000 frames fill exactly windows 0 to 19.
  ASSERT_EQ(w.maxima.size(), 30u);
  for (size_t k = 0; k < 20; ++k) EXPECT_FLOAT_EQ(w.maxima[k], 0.f) << k;
  for (size_t k = 20; k < 30; ++k) {
    // The tolerance leaves room for the rounding to 16-bit samples. The sign flips on every
    // sample, but neither the maximum nor the RMS depends on it.
    EXPECT_NEAR(w.maxima[k], 0.5, 1e-3) << k;
    EXPECT_NEAR(w.rms[k], 0.5, 1e-3) << k;
  }
}

TEST_F(Files, UndecodableFilesFailWithAReason) {
  std::ofstream(data_ + "/attachments/noise.m4a") << std::string(4096, '\x7f');
  try {
    decode_waveform(data_ + "/attachments/noise.m4a");
    // Reached only if decoding returned normally; an exception of another type leaves the test and
    // fails it too.
    FAIL() << "decoded garbage";
  } catch (const CommandError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("waveform: ")) << e.what();
  }
}

}  // namespace
}  // namespace qv::media
