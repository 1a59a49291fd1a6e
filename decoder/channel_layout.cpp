#include "decoder/channel_layout.h"

namespace vellaac {

namespace {

// One channel element of a channel configuration and its channels' speakers.
struct ConfigElement {
    int32_t id;
    uint32_t first;
    uint32_t second;  // a pair's second channel
};

// The elements of channel configurations 1 to 7, in stream order.  In
// configuration 7 the second pair is the front pair beside the centre and
// the third the surround pair, as ISO/IEC 14496-3 names them.
constexpr ConfigElement kConfigElements[] = {
    // 1: C
    {ID_SCE, kSpeakerFrontCenter, 0},
    // 2: L R
    {ID_CPE, kSpeakerFrontLeft, kSpeakerFrontRight},
    // 3: C, L R
    {ID_SCE, kSpeakerFrontCenter, 0},
    {ID_CPE, kSpeakerFrontLeft, kSpeakerFrontRight},
    // 4: C, L R, rear C
    {ID_SCE, kSpeakerFrontCenter, 0},
    {ID_CPE, kSpeakerFrontLeft, kSpeakerFrontRight},
    {ID_SCE, kSpeakerBackCenter, 0},
    // 5: C, L R, Ls Rs
    {ID_SCE, kSpeakerFrontCenter, 0},
    {ID_CPE, kSpeakerFrontLeft, kSpeakerFrontRight},
    {ID_CPE, kSpeakerBackLeft, kSpeakerBackRight},
    // 6: C, L R, Ls Rs, LFE
    {ID_SCE, kSpeakerFrontCenter, 0},
    {ID_CPE, kSpeakerFrontLeft, kSpeakerFrontRight},
    {ID_CPE, kSpeakerBackLeft, kSpeakerBackRight},
    {ID_LFE, kSpeakerLowFrequency, 0},
    // 7: C, L R, Lc Rc, Ls Rs, LFE
    {ID_SCE, kSpeakerFrontCenter, 0},
    {ID_CPE, kSpeakerFrontLeft, kSpeakerFrontRight},
    {ID_CPE, kSpeakerFrontLeftOfCenter, kSpeakerFrontRightOfCenter},
    {ID_CPE, kSpeakerBackLeft, kSpeakerBackRight},
    {ID_LFE, kSpeakerLowFrequency, 0},
};

// Where each configuration's elements start in kConfigElements, and how
// many it has.
constexpr int kConfigStart[8] = {0, 0, 1, 2, 4, 7, 10, 14};
constexpr int kConfigCount[8] = {0, 1, 1, 2, 3, 3, 4, 5};

bool channel_element(const FrameElement& e) {
    return e.id == ID_SCE || e.id == ID_CPE || e.id == ID_LFE;
}

// The speakers of configuration cfg for the frame's channels, when the
// frame's channel elements are that configuration's.
bool place_by_configuration(const Frame& frame, int32_t cfg, uint32_t* speaker) {
    const ConfigElement* wanted = kConfigElements + kConfigStart[cfg];
    int j = 0;
    for (int i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (!channel_element(e)) continue;
        if (j == kConfigCount[cfg] || e.id != wanted[j].id) return false;
        speaker[e.channel] = wanted[j].first;
        if (e.id == ID_CPE) speaker[e.channel + 1] = wanted[j].second;
        ++j;
    }
    return j == kConfigCount[cfg];
}

// One element a program config lists, and its channels' speakers.
struct Listed {
    int32_t id;
    int32_t tag;
    uint32_t first;
    uint32_t second;
    bool taken;
};

// The speakers of the elements of one position of a program config (front,
// side, back): those of its first and second pair, and of its first single
// channel; further elements have none.
struct Position {
    uint32_t pair[2][2];
    uint32_t single;
};

// Front elements: the first single channel is the centre, the first pair
// left and right, the second the pair beside the centre.  Side elements:
// the first pair.  Back elements: the first pair, and the first single
// channel the rear centre.
constexpr Position kFront = {{{kSpeakerFrontLeft, kSpeakerFrontRight},
                              {kSpeakerFrontLeftOfCenter, kSpeakerFrontRightOfCenter}},
                             kSpeakerFrontCenter};
constexpr Position kSide = {{{kSpeakerSideLeft, kSpeakerSideRight}, {0, 0}}, 0};
constexpr Position kBack = {{{kSpeakerBackLeft, kSpeakerBackRight}, {0, 0}}, kSpeakerBackCenter};

int list_position(int32_t count, const int32_t* is_cpe, const int32_t* tags,
                  const Position& position, Listed* listed) {
    int singles = 0;
    int pairs = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (is_cpe[i]) {
            const int k = pairs++;
            listed[i] = Listed{ID_CPE, tags[i], k < 2 ? position.pair[k][0] : 0,
                               k < 2 ? position.pair[k][1] : 0, false};
        } else {
            listed[i] = Listed{ID_SCE, tags[i], singles++ == 0 ? position.single : 0, 0, false};
        }
    }
    return count;
}

// The elements a program config lists, with their speakers: front, side and
// back elements, then LFE elements (the first has the LFE speaker).
int list_program(const ProgramConfig& pce, Listed* listed) {
    int n = list_position(pce.num_front_channel_elements, pce.front_element_is_cpe,
                          pce.front_element_tag_select, kFront, listed);
    n += list_position(pce.num_side_channel_elements, pce.side_element_is_cpe,
                       pce.side_element_tag_select, kSide, listed + n);
    n += list_position(pce.num_back_channel_elements, pce.back_element_is_cpe,
                       pce.back_element_tag_select, kBack, listed + n);
    for (int32_t i = 0; i < pce.num_lfe_channel_elements; ++i) {
        listed[n++] = Listed{ID_LFE, pce.lfe_element_tag_select[i],
                             i == 0 ? kSpeakerLowFrequency : 0, 0, false};
    }
    return n;
}

// The speakers a program config gives the frame's channels, when it lists
// every channel element of the frame (each listed element serves one).
bool place_by_program(const Frame& frame, const ProgramConfig& pce, uint32_t* speaker) {
    // 4-bit counts for front, side and back, 2 bits for LFE elements.
    Listed listed[3 * 15 + 3];
    const int n = list_program(pce, listed);
    for (int i = 0; i < frame.element_count; ++i) {
        const FrameElement& e = frame.elements[i];
        if (!channel_element(e)) continue;
        int k = 0;
        while (k < n && (listed[k].taken || listed[k].id != e.id ||
                         listed[k].tag != e.element_instance_tag)) {
            ++k;
        }
        if (k == n) return false;
        listed[k].taken = true;
        speaker[e.channel] = listed[k].first;
        if (e.id == ID_CPE) speaker[e.channel + 1] = listed[k].second;
    }
    return true;
}

}  // namespace

void channel_layout(const Frame& frame, int32_t channel_configuration, const ProgramConfig* pce,
                    ChannelLayout* layout) {
    const int32_t count = frame.channel_count;
    uint32_t speaker[kMaxChannels];
    auto clear = [&] {
        for (int32_t c = 0; c < count; ++c) speaker[c] = 0;
    };
    clear();
    const bool configured = channel_configuration >= 1 && channel_configuration <= 7;
    bool placed = configured && place_by_configuration(frame, channel_configuration, speaker);
    if (!placed && pce != nullptr && !configured) {
        clear();
        placed = place_by_program(frame, *pce, speaker);
    }
    for (int32_t cfg = 1; !placed && cfg <= 7; ++cfg) {
        clear();
        placed = place_by_configuration(frame, cfg, speaker);
    }
    if (!placed) clear();

    // The channels with a speaker in the order of their speakers' bits (each
    // speaker serves one channel: a second claim goes without), then the
    // others in stream order.
    layout->count = count;
    layout->mask = 0;
    int32_t assigned = 0;
    for (int32_t c = 0; c < count; ++c) {
        const uint32_t bit = speaker[c];
        if (bit == 0 || (layout->mask & bit) != 0) continue;
        layout->mask |= bit;
        int32_t at = assigned++;
        for (; at > 0 && speaker[layout->source[at - 1]] > bit; --at) {
            layout->source[at] = layout->source[at - 1];
        }
        layout->source[at] = c;
    }
    layout->assigned = assigned;
    int32_t out = assigned;
    for (int32_t c = 0; c < count; ++c) {
        const uint32_t bit = speaker[c];
        bool placed_here = false;
        for (int32_t k = 0; k < assigned && bit != 0 && !placed_here; ++k) {
            placed_here = layout->source[k] == c;
        }
        if (!placed_here) layout->source[out++] = c;
    }
}

void configuration_layout(int32_t channel_configuration, const ProgramConfig* pce,
                          ChannelLayout* layout) {
    Frame frame{};
    auto add = [&](int32_t id, int32_t tag) {
        const int32_t channels = id == ID_CPE ? 2 : 1;
        if (frame.channel_count + channels > kMaxChannels) return;
        frame.elements[frame.element_count++] =
            FrameElement{id, tag, frame.channel_count, -1, -1, -1, 0, 0, -1, 0, 0, 0};
        frame.channel_count += channels;
    };
    if (channel_configuration >= 1 && channel_configuration <= 7) {
        for (int i = 0; i < kConfigCount[channel_configuration]; ++i) {
            add(kConfigElements[kConfigStart[channel_configuration] + i].id, 0);
        }
    } else if (channel_configuration == 0 && pce != nullptr) {
        Listed listed[3 * 15 + 3];
        const int n = list_program(*pce, listed);
        for (int i = 0; i < n; ++i) add(listed[i].id, listed[i].tag);
    }
    channel_layout(frame, channel_configuration, pce, layout);
}

}  // namespace vellaac
