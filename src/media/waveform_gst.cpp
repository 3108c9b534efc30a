// Decoding for the waveform: filesrc ! decodebin ! audioconvert ! appsink (32-bit float). The
// appsink holds a few buffers at most and the decoder waits for it, so memory stays flat however
// long the recording is; each buffer is folded into the windows and dropped at once.
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <memory>
#include <mutex>

#include "media/waveform.h"
#include "registry/args.h"

namespace qv::media {

namespace {

struct Unref {
  void operator()(GstElement* e) const { gst_object_unref(e); }
};

struct Decode {
  GstElement* pipeline = nullptr;
  GstElement* convert = nullptr;
  std::unique_ptr<WaveformAccumulator> acc;
  std::string error;  // set on the streaming thread, read after it stopped
};

void ensure_gst() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
      failure = err ? err->message : "GStreamer cannot start";
      g_clear_error(&err);
    }
  });
  if (!failure.empty()) throw CommandError("waveform: " + failure);
}

GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
  auto* d = static_cast<Decode*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  GstAudioInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buf = gst_sample_get_buffer(sample);
  GstFlowReturn ret = GST_FLOW_OK;
  if (!caps || !buf || !gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_F32LE) {
    d->error = "unexpected decoded format";
    ret = GST_FLOW_ERROR;
  } else {
    if (!d->acc) d->acc = std::make_unique<WaveformAccumulator>(GST_AUDIO_INFO_RATE(&info));
    GstMapInfo map;
    if (gst_buffer_map(buf, &map, GST_MAP_READ)) {
      const int channels = std::max(1, GST_AUDIO_INFO_CHANNELS(&info));
      const size_t frames = map.size / (sizeof(float) * channels);
      const auto* samples = reinterpret_cast<const float*>(map.data);
      // Planar buffers hold channel 0 first; interleaved ones every channels-th sample.
      bool planar = GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_NON_INTERLEAVED;
      d->acc->add(samples, frames, planar ? 1 : channels);
      gst_buffer_unmap(buf, &map);
    }
  }
  gst_sample_unref(sample);
  return ret;
}

void on_pad_added(GstElement*, GstPad* pad, gpointer data) {
  auto* d = static_cast<Decode*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const char* kind = caps && gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
  bool audio = g_str_has_prefix(kind, "audio/");
  if (caps) gst_caps_unref(caps);
  GstPad* sink = nullptr;
  if (audio) {
    sink = gst_element_get_static_pad(d->convert, "sink");
    if (gst_pad_is_linked(sink)) {  // only the first audio stream counts
      gst_object_unref(sink);
      sink = nullptr;
    }
  }
  if (!sink) {
    // Other streams (a video's picture, a second audio track) run into a sink that drops them,
    // so that an unlinked pad does not stop the pipeline.
    GstElement* drop = gst_element_factory_make("fakesink", nullptr);
    g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(d->pipeline), drop);
    gst_element_sync_state_with_parent(drop);
    sink = gst_element_get_static_pad(drop, "sink");
  }
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

}  // namespace

Waveform decode_waveform(const std::string& path) {
  ensure_gst();
  Decode d;
  std::unique_ptr<GstElement, Unref> pipeline(gst_pipeline_new("waveform"));
  GstElement* src = gst_element_factory_make("filesrc", nullptr);
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!pipeline || !src || !decode || !convert || !sink) {
    for (GstElement* e : {src, decode, convert, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    throw CommandError("waveform: the GStreamer decoding elements are missing");
  }
  d.pipeline = pipeline.get();
  d.convert = convert;
  g_object_set(src, "location", path.c_str(), nullptr);
  // Float samples in whatever layout the decoder gives, so a planar decoder needs no copy.
  GstCaps* want = gst_caps_from_string("audio/x-raw,format=F32LE");
  g_object_set(sink, "caps", want, "sync", FALSE, "max-buffers", 4u, "drop", FALSE, nullptr);
  gst_caps_unref(want);
  gst_bin_add_many(GST_BIN(pipeline.get()), src, decode, convert, sink, nullptr);
  if (!gst_element_link(src, decode) || !gst_element_link(convert, sink))
    throw CommandError("waveform: the decoding pipeline cannot be built");
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = on_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &d, nullptr);
  g_signal_connect(decode, "pad-added", G_CALLBACK(on_pad_added), &d);

  std::string error;
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) error = "the file cannot be opened";
  if (error.empty()) {
    GstBus* bus = gst_element_get_bus(pipeline.get());
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError* err = nullptr;
      gst_message_parse_error(msg, &err, nullptr);
      error = err ? err->message : "decoding failed";
      g_clear_error(&err);
    }
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
  }
  // Stopping joins the streaming threads; only then are `d`'s fields ours again.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  if (error.empty() && !d.error.empty()) error = d.error;
  if (error.empty() && !d.acc) error = "the file holds no audio";
  if (!error.empty()) throw CommandError("waveform: " + error);
  return d.acc->finish();
}

}  // namespace qv::media
