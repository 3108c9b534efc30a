#include "registry/json.h"

namespace qv {

namespace {

// Builds the value like the library's own parser, noting keys an open object already holds. Paths are
// written only for a repeated key, so large arrays cost no more than with the plain parse.
class NotingSax {
 public:
  explicit NotingSax(std::vector<std::string>* duplicates) : duplicates_(duplicates) {}
  Json root;

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)); }
  bool string(Json::string_t& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    if (frames_.back().value->contains(k) && duplicates_) duplicates_->push_back(pointer_to(k).to_string());
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    Json* value;
    std::string key;   // its key in the parent object
    size_t index = 0;  // or its place in the parent array
  };

  Json::json_pointer pointer_to(const std::string& k) const {
    Json::json_pointer p;
    for (size_t i = 1; i < frames_.size(); ++i)
      p = frames_[i - 1].value->is_array() ? p / frames_[i].index : p / frames_[i].key;
    return p / k;
  }

  // Where the next value goes.
  Json* slot(Frame* child) {
    if (frames_.empty()) return &root;
    Json* parent = frames_.back().value;
    if (parent->is_array()) {
      if (child) child->index = parent->size();
      parent->push_back(nullptr);
      return &parent->back();
    }
    if (child) child->key = key_;
    // A repeated key keeps its place; its value is replaced.
    return &(*parent)[key_];
  }
  bool place(Json v) {
    *slot(nullptr) = std::move(v);
    return true;
  }
  bool open(Json empty) {
    Frame f;
    f.value = slot(&f);
    *f.value = std::move(empty);
    frames_.push_back(std::move(f));
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  std::string key_;
  std::vector<std::string>* duplicates_;
};

}  // namespace

Json parse_json_noting_duplicates(std::string_view text, std::vector<std::string>* duplicate_keys) {
  std::vector<std::string> found;
  NotingSax sax(&found);
  if (!Json::sax_parse(text, &sax)) return Json(Json::value_t::discarded);
  if (duplicate_keys) *duplicate_keys = std::move(found);
  return std::move(sax.root);
}

}  // namespace qv
