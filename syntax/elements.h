// The records of one raw_data_block (ISO/IEC 14496-3 4.4.2.1): the
// syntactic elements in the order the stream gives them, the element
// records they point to, and where the parse of a frame puts those records.
#pragma once

#include <cstdint>

#include "syntax/channel_stream.h"

namespace vellaac {

enum ElementId : int32_t {
    ID_SCE = 0,
    ID_CPE = 1,
    ID_CCE = 2,
    ID_LFE = 3,
    ID_DSE = 4,
    ID_PCE = 5,
    ID_FIL = 6,
    ID_END = 7,
};

// The extension_type of a fill element's extension_payload (ISO/IEC
// 14496-3 4.5.2.8.2, table 4.121) that the decoder tells apart.
enum ExtensionType : int32_t {
    EXT_FILL_DATA = 1,
    EXT_SBR_DATA = 13,
    EXT_SBR_DATA_CRC = 14,
};

// The channels of single channel, channel pair and LFE elements a frame may
// hold (ISO/IEC 14496-3: 16 front, side and back elements each,
// four LFE elements, 48 channels in all).
inline constexpr int kMaxChannels = 48;
inline constexpr int kMaxLfeElements = 4;
// Coupling channel elements a frame may hold, the elements one couples to,
// and the gain element lists of those (two for a pair with both channels
// coupled).
inline constexpr int kMaxCouplingElements = 16;
inline constexpr int kMaxCoupledElements = 8;
inline constexpr int kMaxGainLists = 2 * kMaxCoupledElements;
// Elements a frame's list holds, in stream order: every channel and
// coupling element and up to as many data stream, fill and program config
// elements again.  Those beyond are parsed (a program config element still
// takes effect) but not listed.
inline constexpr int kMaxAudioElements = kMaxChannels + kMaxCouplingElements;
inline constexpr int kMaxFrameElements = 2 * kMaxAudioElements;

// A channel_pair_element's own fields; its two channels are channel
// streams of their own.
struct ChannelPairElement {
    int32_t element_instance_tag;
    int32_t common_window;
    StereoMask mask;
    // Where the second channel's individual_channel_stream begins, in bits
    // from the access unit's start.
    int32_t second_channel_bit;
};

// A coupling_channel_element (ISO/IEC 14496-3 4.4.2.1, 4.6.8): a channel
// of its own, added with gains to the channels of the elements it names.
struct CouplingChannelElement {
    int32_t element_instance_tag;
    int32_t ind_sw_cce_flag;       // 1: added to the targets' samples, after the filterbank
    int32_t num_coupled_elements;  // targets less one
    int32_t cc_target_is_cpe[kMaxCoupledElements];
    int32_t cc_target_tag_select[kMaxCoupledElements];
    int32_t cc_l[kMaxCoupledElements];
    int32_t cc_r[kMaxCoupledElements];
    int32_t num_gain_element_lists;
    int32_t cc_domain;  // 0: added to the spectra before TNS, 1: after
    int32_t gain_element_sign;
    int32_t gain_element_scale;
    // List 0 is not transmitted: the first target takes the channel as it
    // is.  From list 1 on: common_gain_element (codebook index less 60) for
    // every band, or per group and band the running sum of the bands'
    // dpcm_gain_element (likewise less 60), which starts at 0.
    int32_t common_gain_element_present[kMaxGainLists];
    int16_t common_gain_element[kMaxGainLists];
    int16_t gain_element[kMaxGainLists][kMaxWindows][kMaxBands];
    ChannelStream channel;
};

// One element of a frame.  Channel elements name the channel streams the
// parse filled (their first channel; a pair's second follows it) and, for a
// pair, its pair record; data stream and fill elements say where their data
// lie, for the payloads read after the parse, and a fill element the
// channel element it follows, to which an SBR payload in it belongs.
struct FrameElement {
    int32_t id;                    // ID_SCE ... ID_FIL
    int32_t element_instance_tag;  // -1 for fill elements, which have none
    int32_t channel;               // SCE, CPE, LFE: first channel stream; -1 otherwise
    int32_t pair;                  // CPE: its pair record; -1 otherwise
    int32_t coupling;              // CCE: its coupling record; -1 otherwise
    int32_t extension_type;        // FIL: its payload's extension_type, -1 without payload
    int32_t data_bytes;            // DSE: data bytes; FIL: payload bytes (count)
    int32_t data_position;         // DSE, FIL: first bit of the data, from the unit's start
    int32_t follows;               // FIL: index of the last SCE, CPE or LFE before it; -1 for none
    // The element's bits, from the unit's start: from the first after its
    // id_syn_ele to the first after it; for a pair, where its second
    // channel's stream begins (as first_bit otherwise).
    int32_t first_bit;
    int32_t end_bit;
    int32_t second_channel_bit;
};

// What one raw_data_block held, as the parse filled it.
struct Frame {
    int32_t element_count;  // elements listed, ID_END not counted
    FrameElement elements[kMaxFrameElements];
    int32_t channel_count;  // channel streams filled, in the order of their elements
    int32_t pair_count;
    int32_t lfe_count;
    int32_t coupling_count;
    int32_t program_configs;  // program config elements parsed, listed or not
};

// Where the parse of a frame puts its records.  The decoder owns the
// storage; a parse that only measures a frame (reuse) puts every element's
// records into the first ones, since nothing reads them afterwards.
struct FrameStorage {
    ChannelStream* channels;
    int32_t channel_capacity;
    ChannelPairElement* pairs;
    int32_t pair_capacity;
    CouplingChannelElement* couplings;
    int32_t coupling_capacity;
    bool reuse;
};

}  // namespace vellaac
