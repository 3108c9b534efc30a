#pragma once
// Text recognition of one picture with Tesseract (simplified Chinese, then English; LSTM engine,
// automatic page segmentation, the full-size picture). The picture is decoded from memory: no file is
// written anywhere. Calls are serialised by one process-wide lock, and none runs on the main thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "registry/json.h"

namespace qv::ocr {

// One recognised line; the box is a fraction of the picture's size, from its top-left corner.
struct Line {
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;
};

// A successful recognition always holds at least one line with visible text.
struct Outcome {
  std::string text;  // the lines' texts joined with "\n"
  std::vector<Line> lines;
};

inline constexpr const char* kLanguages = "chi_sim+eng";
inline constexpr const char* kNoText = "No text found in image";
inline constexpr const char* kImageLoad = "Failed to load image: ";
inline constexpr const char* kRecognition = "Text recognition failed: ";

// The outcome, or the error text the page receives.
std::variant<Outcome, std::string> recognize_base64(std::string_view image_base64);
std::variant<Outcome, std::string> recognize_bytes(const std::vector<uint8_t>& image);

// {text, lines: [{text, x, y, w, h}]}, keys in that order.
Json to_json(const Outcome& outcome);

// What a line reads as once Tesseract's own additions are gone: the trailing line break, and the
// spaces it puts between two CJK characters. Bytes that are not UTF-8 become U+FFFD.
std::string clean_line(std::string_view raw);
// Whether `text` holds anything but Unicode white space (U+3000 included).
bool has_visible_text(std::string_view text);

}  // namespace qv::ocr
