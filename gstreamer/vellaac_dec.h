// vellaacdec: an AAC decoder element for GStreamer (a GstAudioDecoder) over
// libvellaac.  It takes audio/mpeg of MPEG-2 or MPEG-4 AAC as raw access
// units with their AudioSpecificConfig (codec_data, as MP4, Matroska and FLV
// demuxers give them), as ADTS frames (found in the bytes, or one a buffer
// as aacparse gives them) or as LOAS elements (likewise), and
// gives interleaved 16-bit or float samples at the stream's rate, in the
// stream's channels and their speakers.
#pragma once

#include <gst/gst.h>

namespace vellaac::gst {

// Registers the element as "vellaacdec" in plugin, at rank.
gboolean register_vellaac_dec(GstPlugin* plugin, guint rank);

}  // namespace vellaac::gst
