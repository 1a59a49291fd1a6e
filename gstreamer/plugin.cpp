// The plugin libgstvellaac.so: the vellaacdec element.
#include <gst/gst.h>

#include "gstreamer/vellaac_dec.h"

namespace {

// Below the decoders a desktop already has (faad is "secondary", libav's
// "primary"), so that playbin and decodebin never pick this one of their
// own accord: a user raises it with GStreamer's own
// GST_PLUGIN_FEATURE_RANK=vellaacdec:primary, a program with
// gst_plugin_feature_set_rank().
gboolean plugin_init(GstPlugin* plugin) {
    return vellaac::gst::register_vellaac_dec(plugin, GST_RANK_MARGINAL);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vellaac,
                  "AAC decoding with libvellaac (Vell AAC Decoder Embedded)", plugin_init,
                  VELLAAC_GST_VERSION, "MIT/X11", "Vell AAC Decoder Embedded", VELLAAC_GST_ORIGIN)
