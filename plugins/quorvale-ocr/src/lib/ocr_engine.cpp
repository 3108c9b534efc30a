/*
 * Turns picture bytes, or their Base64 text, into recognised lines with relative boxes, or into an
 * error text. Both entry points meet in recognize_bytes, which takes the process-wide lock, runs
 * recognize_locked and then returns freed memory to the system. Inside, Leptonica decodes the
 * picture, a fresh Tesseract engine reads it, and each text line passes through clean_line and
 * has_visible_text before it is kept. Those two work on code points, so the UTF-8 decoder above
 * them decides how malformed bytes read.
 */
#include "lib/ocr_engine.h"

#include <leptonica/allheaders.h>
#include <malloc.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>

#include "services/base64.h"

namespace qv::ocr {
namespace {

// Tesseract keeps global state of its own and one recognition already uses every core it may: one at
// a time, in the whole process.
std::mutex recognition_lock;

// Decodes one UTF-8 sequence at `i`; an invalid one reads as U+FFFD over one byte.
char32_t next_code_point(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // The lead byte gives the length: 0xE4 >> 4 is 0xE, so 3 bytes. A stray continuation byte such
  // as 0x80, or 0xF8 and above, gives 0 and is replaced.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Smallest value that needs n bytes, indexed by n. It refuses overlong forms: C0 80 decodes to
  // 0, which is below 0x80. Surrogates and values above U+10FFFF are refused as well.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n;
  return cp;
}

// Expects a valid code point, as next_code_point returns. U+4ECA takes the three-byte branch and
// becomes E4 BB 8A.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Radicals, CJK punctuation, ideographs, compatibility ideographs and full-width forms.
bool is_cjk(char32_t c) {
  // Kana and Hangul lie outside these ranges, so clean_line keeps the spaces between them.
  return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

struct EngineDeleter {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
struct PixDeleter {
  // pixDestroy wants the pointer's address in order to null it; here it nulls the parameter, a
  // local copy.
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

}  // namespace

std::string clean_line(std::string_view raw) {
  std::vector<char32_t> cps;
  for (size_t i = 0; i < raw.size();) cps.push_back(next_code_point(raw, i));
  while (!cps.empty() && (cps.back() == U'\n' || cps.back() == U'\r')) cps.pop_back();
  std::string out;
  for (size_t i = 0; i < cps.size(); ++i) {
    // Looks past the whole run of spaces and drops it only if a CJK character follows too. In "用
    // Quorvale 记 笔" the space before Q stays and the one before 笔 goes.
    if (cps[i] == U' ' && i > 0 && is_cjk(cps[i - 1])) {
      size_t j = i;
      while (j < cps.size() && cps[j] == U' ') ++j;
      if (j < cps.size() && is_cjk(cps[j])) {
        // The loop's ++i then lands on the character after the run.
        i = j - 1;
        continue;
      }
    }
    append_utf8(out, cps[i]);
  }
  return out;
}

bool has_visible_text(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (!is_white(next_code_point(text, i))) return true;
  return false;
}

std::variant<Outcome, std::string> recognize_base64(std::string_view image_base64) {
  std::vector<uint8_t> bytes;
  if (auto why = b64::decode_into(image_base64, bytes)) return std::string(kImageLoad) + "Base64 decode: " + *why;
  return recognize_bytes(bytes);
}

namespace {

// The caller must hold recognition_lock. The picture and the engine are locals, so they are
// released on every return path, before recognize_bytes trims the heap.
std::variant<Outcome, std::string> recognize_locked(const std::vector<uint8_t>& image) {
  // Leptonica reports an unreadable picture on stderr as well; the answer says it already.
  setMsgSeverity(L_SEVERITY_NONE);
  std::unique_ptr<Pix, PixDeleter> pix(image.empty() ? nullptr : pixReadMem(image.data(), image.size()));
  if (!pix) return std::string(kImageLoad) + "Failed to decode image";
  const int width = pixGetWidth(pix.get());
  const int height = pixGetHeight(pix.get());
  if (width <= 0 || height <= 0) return std::string(kImageLoad) + "Failed to decode image";

  std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> api(new tesseract::TessBaseAPI());
  if (api->Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0)
    return std::string(kRecognition) + "the engine could not start with " + kLanguages + " (language data missing?)";
  api->SetPageSegMode(tesseract::PSM_AUTO);
  api->SetImage(pix.get());
  if (api->Recognize(nullptr) != 0) return std::string(kRecognition) + "recognition failed";

  Outcome outcome;
  // Declared after `api` and so destroyed before it: the iterator points into results the engine
  // owns.
  std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
  if (it) {
    do {
      // In a do-while, `continue` jumps to the Next() test, so a skipped line still advances the
      // iterator.
      if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
      // The text is a new[] array that the caller owns, hence the char[] form of unique_ptr.
      std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (!raw) continue;
      std::string text = clean_line(raw.get());
      if (!has_visible_text(text)) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      // Pixels become fractions of the picture: left 100 in a width of 1400 is about 0.071.
      outcome.lines.push_back({std::move(text), static_cast<double>(left) / width, static_cast<double>(top) / height,
                               static_cast<double>(right - left) / width, static_cast<double>(bottom - top) / height});
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  if (outcome.lines.empty()) return std::string(kNoText);
  for (size_t i = 0; i < outcome.lines.size(); ++i) {
    if (i) outcome.text += '\n';
    outcome.text += outcome.lines[i].text;
  }
  return outcome;
}

}  // namespace

std::variant<Outcome, std::string> recognize_bytes(const std::vector<uint8_t>& image) {
  // Held until after the trim, so a second caller waits for the whole of it.
  std::lock_guard hold(recognition_lock);
  auto result = recognize_locked(image);
  // The engine's tens of megabytes are freed by now, but the allocator keeps them for the recognition
  // thread's arena; a user scans now and then, so hand them back to the system.
  malloc_trim(0);
  return result;
}

Json to_json(const Outcome& outcome) {
  Json lines = Json::array();
  for (const Line& l : outcome.lines) {
    Json j = Json::object();
    j["text"] = l.text;
    j["x"] = l.x;
    j["y"] = l.y;
    j["w"] = l.w;
    j["h"] = l.h;
    lines.push_back(std::move(j));
  }
  Json out = Json::object();
  out["text"] = outcome.text;
  out["lines"] = std::move(lines);
  return out;
}

}  // namespace qv::ocr
