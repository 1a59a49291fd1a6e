#include "gstreamer/vellaac_dec.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>

#include <algorithm>

#include "vellaac/vellaac.h"

namespace vellaac::gst {

namespace {

// What one input buffer holds (the caps' stream-format).
enum class Input {
    kRaw,   // one bare access unit; the decoder is made from codec_data
    kAdts,  // ADTS bytes, cut into frames by parse()
    kLoas,  // LOAS bytes, cut into elements by parse()
};

// The most access units one input holds: an ADTS frame's raw data blocks,
// a LOAS element's payloads.
constexpr size_t kMostAdtsBlocks = 4;
constexpr size_t kMostLoasPayloads = 64;

struct VellaacDec {
    GstAudioDecoder parent;
    vellaac_decoder* decoder;
    Input input;
    // The output format last set: the decoder's rate, channels and speakers,
    // the sample format negotiated.
    gboolean format_set;
    guint32 rate;
    guint32 channels;
    guint32 mask;
    gboolean float_output;
    // Where one input decodes to before it is copied into an output buffer
    // of its size: room for the most one input of the decoder's channels
    // gives, allocated when a decoder is made.
    void* pcm;
    size_t pcm_values;
};

struct VellaacDecClass {
    GstAudioDecoderClass parent;
};

constexpr const char* kSinkCaps =
    "audio/mpeg, mpegversion = (int) { 2, 4 }, stream-format = (string) { raw, adts, loas }";
constexpr const char* kSrcCaps =
    "audio/x-raw, format = (string) { " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(
        F32) " }, layout = (string) interleaved, rate = (int) [ 8000, 96000 ], "
             "channels = (int) [ 1, 48 ]";

// The speaker of each bit of the WAVE_FORMAT_EXTENSIBLE mask that
// vellaac_decoder_channel_mask gives, bit 0 first.  Its order is
// GStreamer's own channel order, so the library's output needs no
// reordering.
constexpr GstAudioChannelPosition kMaskPositions[] = {
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
    GST_AUDIO_CHANNEL_POSITION_LFE1,
    GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
    GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    GST_AUDIO_CHANNEL_POSITION_REAR_CENTER,
    GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
    GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
};
// GStreamer's limit (and its channel mask's width); the library gives 48 at
// most.
constexpr size_t kMaxOutputChannels = 64;

VellaacDec* self(GstAudioDecoder* dec) {
    return reinterpret_cast<VellaacDec*>(dec);
}

// The channel positions of channels output channels with the speakers of
// mask, in the library's order.  Where some channel has no speaker (a
// program config's layout), every one is unpositioned, as GStreamer wants.
void positions_of(guint32 channels, guint32 mask, GstAudioChannelPosition* positions) {
    if (channels == 1) {
        positions[0] = GST_AUDIO_CHANNEL_POSITION_MONO;
        return;
    }
    guint32 placed = 0;
    for (size_t bit = 0; bit < G_N_ELEMENTS(kMaskPositions) && placed < channels; ++bit) {
        if ((mask & (1u << bit)) != 0) positions[placed++] = kMaskPositions[bit];
    }
    if (placed == channels) return;
    for (guint32 c = 0; c < channels; ++c) positions[c] = GST_AUDIO_CHANNEL_POSITION_NONE;
}

void release_decoder(VellaacDec* d) {
    vellaac_decoder_destroy(d->decoder);
    d->decoder = nullptr;
    g_free(d->pcm);
    d->pcm = nullptr;
    d->pcm_values = 0;
    d->format_set = FALSE;
}

// The GstAudioInfo of the decoder's output in format (of no more channels
// than GStreamer takes: update_output_format refuses more).
void output_info(vellaac_decoder* decoder, GstAudioFormat format, GstAudioInfo* info) {
    const guint32 channels =
        std::min<guint32>(vellaac_decoder_channels(decoder), kMaxOutputChannels);
    GstAudioChannelPosition positions[kMaxOutputChannels];
    positions_of(channels, vellaac_decoder_channel_mask(decoder), positions);
    gst_audio_info_set_format(info, format, static_cast<gint>(vellaac_decoder_sample_rate(decoder)),
                              static_cast<gint>(channels), positions);
}

// Chooses the sample format of a new decoder's output: 16-bit unless
// downstream takes float only.  The choice stands for the decoder's life,
// so that no unit is decoded in one format and given in another.
void choose_sample_format(VellaacDec* d) {
    d->float_output = FALSE;
    GstCaps* allowed = gst_pad_get_allowed_caps(GST_AUDIO_DECODER_SRC_PAD(&d->parent));
    if (allowed == nullptr) return;
    GstAudioInfo s16;
    GstAudioInfo f32;
    output_info(d->decoder, GST_AUDIO_FORMAT_S16, &s16);
    output_info(d->decoder, GST_AUDIO_FORMAT_F32, &f32);
    GstCaps* s16_caps = gst_audio_info_to_caps(&s16);
    GstCaps* f32_caps = gst_audio_info_to_caps(&f32);
    d->float_output =
        !gst_caps_can_intersect(allowed, s16_caps) && gst_caps_can_intersect(allowed, f32_caps);
    gst_caps_unref(s16_caps);
    gst_caps_unref(f32_caps);
    gst_caps_unref(allowed);
}

// Makes decoder d's, with room to decode into, and chooses its output's
// sample format.
void take_decoder(VellaacDec* d, vellaac_decoder* decoder) {
    vellaac_decoder_destroy(d->decoder);
    d->decoder = decoder;
    choose_sample_format(d);
    const size_t units = d->input == Input::kLoas ? kMostLoasPayloads : kMostAdtsBlocks;
    const size_t values = units * VELLAAC_FRAME_SAMPLES * vellaac_decoder_channels(decoder);
    if (values > d->pcm_values) {
        g_free(d->pcm);
        d->pcm = g_malloc(values * sizeof(float));
        d->pcm_values = values;
    }
}

// Sets the output format from the decoder (its rate, channels and speakers,
// which a frame's program config may change) where it changed.
gboolean update_output_format(VellaacDec* d) {
    const guint32 rate = vellaac_decoder_sample_rate(d->decoder);
    const guint32 channels = vellaac_decoder_channels(d->decoder);
    const guint32 mask = vellaac_decoder_channel_mask(d->decoder);
    if (d->format_set && rate == d->rate && channels == d->channels && mask == d->mask) {
        return TRUE;
    }
    if (channels < 1 || channels > kMaxOutputChannels) return FALSE;
    GstAudioInfo info;
    output_info(d->decoder, d->float_output ? GST_AUDIO_FORMAT_F32 : GST_AUDIO_FORMAT_S16, &info);
    if (!gst_audio_decoder_set_output_format(&d->parent, &info)) return FALSE;
    d->format_set = TRUE;
    d->rate = rate;
    d->channels = channels;
    d->mask = mask;
    return TRUE;
}

// A decoder made from the input itself: an ADTS frame's header, a LOAS
// element's StreamMuxConfig.
int create_from_input(VellaacDec* d, const guint8* data, gsize size) {
    vellaac_decoder* made = nullptr;
    const int result = d->input == Input::kLoas ? vellaac_decoder_create_loas(data, size, &made)
                                                : vellaac_decoder_create_adts(data, size, &made);
    if (result == VELLAAC_OK) take_decoder(d, made);
    return result;
}

int decode_into_pcm(VellaacDec* d, const guint8* data, gsize size) {
    return d->float_output ? vellaac_decode_float(d->decoder, data, size,
                                                  static_cast<float*>(d->pcm), d->pcm_values)
                           : vellaac_decode(d->decoder, data, size, static_cast<int16_t*>(d->pcm),
                                            d->pcm_values);
}

// Decodes one input into d->pcm: the samples per channel, or a vellaac_error.
// A stream that carries its configuration makes its decoder from its first
// input, and a new one where the stream changes (a broadcast that goes from
// stereo to 5.1).
int decode_input(VellaacDec* d, const guint8* data, gsize size) {
    if (d->decoder == nullptr) {
        const int made = create_from_input(d, data, size);
        if (made != VELLAAC_OK) return made;
    }
    int decoded = decode_into_pcm(d, data, size);
    if (decoded == VELLAAC_ERROR_STREAM_CHANGED && d->input != Input::kRaw &&
        create_from_input(d, data, size) == VELLAAC_OK) {
        decoded = decode_into_pcm(d, data, size);
    }
    return decoded;
}

gboolean vellaac_dec_start(GstAudioDecoder* dec) {
    VellaacDec* d = self(dec);
    d->decoder = nullptr;
    d->pcm = nullptr;
    d->pcm_values = 0;
    d->format_set = FALSE;
    d->float_output = FALSE;
    return TRUE;
}

gboolean vellaac_dec_stop(GstAudioDecoder* dec) {
    release_decoder(self(dec));
    return TRUE;
}

gboolean vellaac_dec_set_format(GstAudioDecoder* dec, GstCaps* caps) {
    VellaacDec* d = self(dec);
    release_decoder(d);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* format = gst_structure_get_string(s, "stream-format");
    if (g_strcmp0(format, "adts") == 0 || g_strcmp0(format, "loas") == 0) {
        // The stream carries its configuration: the decoder is made from
        // the first frame or element.
        d->input = g_strcmp0(format, "adts") == 0 ? Input::kAdts : Input::kLoas;
        return TRUE;
    }
    d->input = Input::kRaw;
    const GValue* value = gst_structure_get_value(s, "codec_data");
    if (value == nullptr || !GST_VALUE_HOLDS_BUFFER(value)) {
        GST_ELEMENT_ERROR(dec, STREAM, FORMAT,
                          ("raw AAC without codec_data (the stream's AudioSpecificConfig)"),
                          ("caps %" GST_PTR_FORMAT, caps));
        return FALSE;
    }
    GstMapInfo map;
    GstBuffer* config = gst_value_get_buffer(value);
    if (!gst_buffer_map(config, &map, GST_MAP_READ)) return FALSE;
    vellaac_decoder* made = nullptr;
    const int result = vellaac_decoder_create_config(map.data, map.size, &made);
    gst_buffer_unmap(config, &map);
    if (result == VELLAAC_ERROR_UNSUPPORTED) {
        GST_ELEMENT_ERROR(dec, STREAM, CODEC_NOT_FOUND,
                          ("this AAC stream cannot be decoded: %s", vellaac_strerror(result)),
                          ("caps %" GST_PTR_FORMAT, caps));
        return FALSE;
    }
    if (result != VELLAAC_OK) {
        GST_ELEMENT_ERROR(dec, STREAM, FORMAT,
                          ("the AAC stream's AudioSpecificConfig: %s", vellaac_strerror(result)),
                          ("caps %" GST_PTR_FORMAT, caps));
        return FALSE;
    }
    take_decoder(d, made);
    return update_output_format(d);
}

// Cuts ADTS and LOAS bytes into whole frames and elements as
// vellaac_adts_next and vellaac_loas_next find them, damaged bytes between
// them skipped (a buffer of aacparse's is one already); a raw access unit is
// one buffer.
GstFlowReturn vellaac_dec_parse(GstAudioDecoder* dec, GstAdapter* adapter, gint* offset,
                                gint* length) {
    const gsize available = gst_adapter_available(adapter);
    const Input input = self(dec)->input;
    *offset = 0;
    *length = 0;
    if (available == 0) return GST_FLOW_EOS;
    if (input == Input::kRaw) {
        *length = static_cast<gint>(available);
        return GST_FLOW_OK;
    }
    const auto* data = static_cast<const guint8*>(gst_adapter_map(adapter, available));
    size_t skip = 0;
    size_t frame = 0;
    const int found = input == Input::kAdts ? vellaac_adts_next(data, available, &skip, &frame)
                                            : vellaac_loas_next(data, available, &skip, &frame);
    gst_adapter_unmap(adapter);
    // The bytes skipped hold no frame, even once more follow.
    *offset = static_cast<gint>(skip);
    if (found != VELLAAC_OK) return GST_FLOW_EOS;
    *length = static_cast<gint>(frame);
    return GST_FLOW_OK;
}

GstFlowReturn vellaac_dec_handle_frame(GstAudioDecoder* dec, GstBuffer* buffer) {
    // Nothing is held back to drain.
    if (buffer == nullptr) return GST_FLOW_OK;
    VellaacDec* d = self(dec);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(dec, RESOURCE, READ, (nullptr), ("cannot map an input buffer"));
        return GST_FLOW_ERROR;
    }
    int decoded = decode_input(d, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    // A unit of which the library concealed a damaged block is, for
    // GStreamer, a frame that did not decode: a warning, counted towards
    // max-errors, and its time left out.
    if (decoded >= 0 && vellaac_decoder_last_result(d->decoder) == VELLAAC_CONCEALED) {
        decoded = VELLAAC_ERROR_INVALID_DATA;
    }

    if (decoded < 0) {
        // A LOAS stream joined between its configurations: nothing to
        // decode the elements with until one comes.
        if (d->decoder == nullptr && d->input == Input::kLoas &&
            decoded == VELLAAC_ERROR_INVALID_CONFIG) {
            return gst_audio_decoder_finish_frame(dec, nullptr, 1);
        }
        if (d->decoder == nullptr && decoded == VELLAAC_ERROR_UNSUPPORTED) {
            GST_ELEMENT_ERROR(dec, STREAM, CODEC_NOT_FOUND,
                              ("this AAC stream cannot be decoded: %s", vellaac_strerror(decoded)),
                              (nullptr));
            return GST_FLOW_NOT_NEGOTIATED;
        }
        GstFlowReturn ret = GST_FLOW_OK;
        GST_AUDIO_DECODER_ERROR(dec, 1, STREAM, DECODE, ("AAC frame not decoded"),
                                ("%s", vellaac_strerror(decoded)), ret);
        if (ret != GST_FLOW_OK) return ret;
        return gst_audio_decoder_finish_frame(dec, nullptr, 1);
    }
    if (!update_output_format(d)) return GST_FLOW_NOT_NEGOTIATED;
    if (decoded == 0) return gst_audio_decoder_finish_frame(dec, nullptr, 1);
    const gsize bytes = static_cast<gsize>(decoded) * d->channels *
                        (d->float_output ? sizeof(float) : sizeof(int16_t));
    GstBuffer* out = gst_audio_decoder_allocate_output_buffer(dec, bytes);
    if (out == nullptr) return GST_FLOW_ERROR;
    gst_buffer_fill(out, 0, d->pcm, bytes);
    return gst_audio_decoder_finish_frame(dec, out, 1);
}

// A flushing seek, or a discontinuity: nothing of the frames before (their
// overlap, window shape or noise state) may reach the first frame after.
void vellaac_dec_flush(GstAudioDecoder* dec, gboolean /*hard*/) {
    VellaacDec* d = self(dec);
    if (d->decoder != nullptr) vellaac_decoder_reset(d->decoder);
}

void add_pad_template(GstElementClass* element, const char* name, GstPadDirection direction,
                      const char* caps_string) {
    GstCaps* caps = gst_caps_from_string(caps_string);
    gst_element_class_add_pad_template(element,
                                       gst_pad_template_new(name, direction, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
}

void vellaac_dec_class_init(gpointer klass, gpointer /*data*/) {
    auto* element = GST_ELEMENT_CLASS(klass);
    add_pad_template(element, "sink", GST_PAD_SINK, kSinkCaps);
    add_pad_template(element, "src", GST_PAD_SRC, kSrcCaps);
    gst_element_class_set_static_metadata(
        element, "Vell AAC decoder", "Codec/Decoder/Audio",
        "Decodes AAC-LC (ISO/IEC 14496-3; HE-AAC as its AAC-LC core) with libvellaac",
        "Vell AAC Decoder Embedded");
    auto* base = GST_AUDIO_DECODER_CLASS(klass);
    base->start = vellaac_dec_start;
    base->stop = vellaac_dec_stop;
    base->set_format = vellaac_dec_set_format;
    base->parse = vellaac_dec_parse;
    base->handle_frame = vellaac_dec_handle_frame;
    base->flush = vellaac_dec_flush;
}

void vellaac_dec_init(GTypeInstance* instance, gpointer /*klass*/) {
    auto* dec = reinterpret_cast<GstAudioDecoder*>(instance);
    gst_audio_decoder_set_needs_format(dec, TRUE);
    gst_audio_decoder_set_drainable(dec, TRUE);
    gst_audio_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
}

GType vellaac_dec_type() {
    constexpr const char* kTypeName = "GstVellaacDec";
    const GType known = g_type_from_name(kTypeName);
    if (known != 0) return known;
    return g_type_register_static_simple(GST_TYPE_AUDIO_DECODER, kTypeName, sizeof(VellaacDecClass),
                                         vellaac_dec_class_init, sizeof(VellaacDec),
                                         vellaac_dec_init, static_cast<GTypeFlags>(0));
}

}  // namespace

gboolean register_vellaac_dec(GstPlugin* plugin, guint rank) {
    return gst_element_register(plugin, "vellaacdec", rank, vellaac_dec_type());
}

}  // namespace vellaac::gst
