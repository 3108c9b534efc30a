// audio_waveform: the outline of a stored recording, decoded natively so that the page never
// holds the whole decoded file.
#include "media/media_commands.h"

#include "media/waveform.h"
#include "registry/registry.h"

namespace qv {

void register_media_commands(Registry& reg, std::function<std::string()> data_dir) {
  reg.task("audio_waveform", [data_dir](Call& c) {
    auto raw = c.args.text("path");
    std::string error;
    auto path = media::resolve_data_file(raw, data_dir ? data_dir() : std::string(), error);
    if (!path) throw CommandError("forbidden path: " + raw + " (" + error + ")");
    return media::to_json(media::decode_waveform(*path));
  });
}

}  // namespace qv
