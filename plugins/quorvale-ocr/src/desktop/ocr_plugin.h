#pragma once
// "plugin:quorvale-ocr|recognize_text" {imageBase64}: the recognition of src/lib, on the worker pool.
namespace qv {
class Registry;
namespace ocr {
void register_plugin(Registry& reg);
}
}  // namespace qv
