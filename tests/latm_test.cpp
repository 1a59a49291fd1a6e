// The LATM element parser on its own: one AudioMuxElement at a time against
// the configuration in force, each row an element built here with what it
// must yield (the status, the payloads, whether its configuration is taken),
// then the AudioSyncStream form and the search for the next configuration.
#include "decoder/latm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/container_builders.h"

namespace vellaac::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes payload(size_t n, uint8_t seed) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + 7 * i);
    return p;
}

LatmMuxFields lc(int sf_index, int channels) {
    LatmMuxFields m;
    m.asc = {
        {2, 5}, {static_cast<uint32_t>(sf_index), 4}, {static_cast<uint32_t>(channels), 4}, {0, 3}};
    return m;
}

// The state after an element with mux's configuration.
LatmState state_of(const LatmMuxFields& mux) {
    LatmState state;
    const Bytes e = latm_element(&mux, {payload(10, 1)});
    LatmElement element;
    EXPECT_EQ(latm_parse_element(e.data(), e.size(), true, &state, &element), LatmStatus::kOk);
    return state;
}

const LatmMuxFields kStereo44 = lc(4, 2);
const LatmMuxFields kMono48 = lc(3, 1);
const LatmMuxFields kReservedRate = lc(13, 2);

// An element with kStereo44's StreamMuxConfig as edit leaves it, or with
// useSameStreamMux where edit is null, then payloads and over bytes more
// than its lengths account for.
Bytes element_of(const std::function<void(LatmMuxFields&)>& edit,
                 const std::vector<Bytes>& payloads, size_t over = 0) {
    LatmMuxFields mux = kStereo44;
    if (edit) edit(mux);
    Bytes e = latm_element(edit ? &mux : nullptr, payloads);
    e.insert(e.end(), over, 0);
    return e;
}

const Bytes kUnit = payload(40, 3);
const Bytes kUnit2 = payload(300, 9);  // its length needs a second byte

// What the element leaves in the state: nothing new, its configuration, or
// nothing new though its payloads are taken past a damaged configuration.
enum class Taken { kNothing, kConfig, kPastDamage };

struct ElementCase {
    const char* name;
    std::function<Bytes()> element;
    bool state_before;  // kStereo44's configuration in force, else none
    LatmStatus status;
    std::vector<Bytes> payloads = {};  // on kOk
    Taken taken = Taken::kNothing;
};

void PrintTo(const ElementCase& c, std::ostream* os) {
    *os << c.name;
}

const auto kAsIs = [](LatmMuxFields&) {};

const ElementCase kElementCases[] = {
    {"first_configuration",
     [] { return element_of(kAsIs, {kUnit}); },
     false,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
    {"same_configuration",
     [] { return element_of(nullptr, {kUnit2}); },
     true,
     LatmStatus::kOk,
     {kUnit2}},
    {"same_configuration_before_any", [] { return element_of(nullptr, {kUnit}); }, false,
     LatmStatus::kNoConfiguration},
    {"three_sub_frames",
     [] {
         return element_of([](LatmMuxFields& m) { m.sub_frames = 2; }, {kUnit, {}, kUnit2});
     },
     false,
     LatmStatus::kOk,
     {kUnit, {}, kUnit2},
     Taken::kConfig},
    {"version_1_with_other_data",
     [] {
         return element_of(
             [](LatmMuxFields& m) {
                 m.version = 1;
                 m.other_data_bits = 300;
             },
             {kUnit});
     },
     false,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
    {"version_0_other_data_with_escape_and_crc",
     [] {
         return element_of(
             [](LatmMuxFields& m) {
                 m.other_data_bits = 700;
                 m.crc = true;
             },
             {kUnit});
     },
     false,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
    {"version_1_fill_bits_after_the_config",
     [] {
         return element_of(
             [](LatmMuxFields& m) {
                 m.version = 1;
                 m.asc_len = 29;
             },
             {kUnit});
     },
     false,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
    // ascLen 8 of a 16-bit configuration: read whole, the lengths meet the
    // element's end; with a byte more they do not.
    {"version_1_ascLen_short",
     [] {
         return element_of(
             [](LatmMuxFields& m) {
                 m.version = 1;
                 m.asc_len = 8;
             },
             {kUnit});
     },
     false,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
    {"version_1_ascLen_short_and_a_byte_over",
     [] {
         return element_of(
             [](LatmMuxFields& m) {
                 m.version = 1;
                 m.asc_len = 8;
             },
             {kUnit}, 1);
     },
     false, LatmStatus::kAscLength},
    {"version_1_ascLen_beyond_the_element",
     [] {
         Bytes e = element_of(
             [](LatmMuxFields& m) {
                 m.version = 1;
                 m.asc_len = 4000;
             },
             {});
         e.resize(20);
         return e;
     },
     false, LatmStatus::kTooShort},
    {"audioMuxVersionA_1",
     [] {
         return element_of(
             [](LatmMuxFields& m) {
                 m.version = 1;
                 m.version_a = 1;
             },
             {kUnit});
     },
     false, LatmStatus::kMuxVersionA},
    {"two_programs", [] { return element_of([](LatmMuxFields& m) { m.programs = 2; }, {kUnit}); },
     false, LatmStatus::kSeveralStreams},
    {"separate_time_framing",
     [] { return element_of([](LatmMuxFields& m) { m.same_time_framing = 0; }, {kUnit}); }, false,
     LatmStatus::kSeparateFraming},
    {"frame_length_type_1",
     [] { return element_of([](LatmMuxFields& m) { m.frame_length_type = 1; }, {kUnit}); }, false,
     LatmStatus::kFrameLengthType},
    {"reserved_rate", [] { return latm_element(&kReservedRate, {kUnit}); }, false,
     LatmStatus::kBadConfig},
    {"config_cut_short",
     [] {
         return Bytes{0x20, 0x00};
     },
     true, LatmStatus::kTooShort},
    // The same refusals in a repetition of the configuration in force, as
    // long as it: the damage is read past, the payload is whole.
    {"damaged_repeat",
     [] { return element_of([](LatmMuxFields& m) { m.programs = 5; }, {kUnit}); },
     true,
     LatmStatus::kOk,
     {kUnit},
     Taken::kPastDamage},
    {"damaged_repeat_reserved_rate",
     [] { return latm_element(&kReservedRate, {kUnit2}); },
     true,
     LatmStatus::kOk,
     {kUnit2},
     Taken::kPastDamage},
    // Sub-frames claimed that the element does not hold.
    {"damaged_repeat_sub_frames",
     [] { return element_of([](LatmMuxFields& m) { m.sub_frames = 3; }, {kUnit}); },
     true,
     LatmStatus::kOk,
     {kUnit},
     Taken::kPastDamage},
    // A refused configuration of another length: nothing to read past.
    {"refused_config_of_another_length",
     [] {
         return element_of(
             [](LatmMuxFields& m) {
                 m.version = 1;
                 m.frame_length_type = 3;
             },
             {kUnit});
     },
     true, LatmStatus::kFrameLengthType},
    {"payload_beyond_the_element",
     [] {
         Bytes e = element_of(nullptr, {kUnit});
         e.resize(e.size() - 2);
         return e;
     },
     true, LatmStatus::kTooShort},
    {"empty", [] { return Bytes{}; }, true, LatmStatus::kEmpty},
    {"too_long", [] { return element_of(nullptr, {Bytes(8200, 1)}); }, true, LatmStatus::kTooLong},
    // A change of configuration must account for the element exactly; the
    // configuration in force repeated, or the first, need not.
    {"change_with_a_byte_over",
     [] {
         Bytes e = latm_element(&kMono48, {kUnit});
         e.push_back(0);
         return e;
     },
     true, LatmStatus::kInexact},
    {"change_exact",
     [] { return latm_element(&kMono48, {kUnit}); },
     true,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
    {"repeat_with_a_byte_over",
     [] { return element_of(kAsIs, {kUnit}, 1); },
     true,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
    {"first_with_a_byte_over",
     [] { return element_of(kAsIs, {kUnit}, 1); },
     false,
     LatmStatus::kOk,
     {kUnit},
     Taken::kConfig},
};

class LatmElementTest : public ::testing::TestWithParam<ElementCase> {};

TEST_P(LatmElementTest, YieldsItsPayloadsOrLeavesTheStateAsItWas) {
    const ElementCase& c = GetParam();
    LatmState state = c.state_before ? state_of(kStereo44) : LatmState{};
    const LatmState before = state;
    const Bytes e = c.element();
    LatmElement element;
    ASSERT_EQ(latm_parse_element(e.data(), e.size(), false, &state, &element), c.status)
        << latm_status_text(element.status);
    EXPECT_EQ(element.status, c.status);
    EXPECT_EQ(element.config_damaged, c.taken == Taken::kPastDamage);
    ASSERT_EQ(element.payload_count, static_cast<int>(c.payloads.size()));
    for (size_t i = 0; i < c.payloads.size(); ++i) {
        ASSERT_EQ(element.payloads[i].bytes, c.payloads[i].size()) << i;
        ASSERT_LE(element.payloads[i].bit + 8 * element.payloads[i].bytes, 8 * e.size()) << i;
        Bytes copy(c.payloads[i].size());
        latm_copy_payload(e.data(), element.payloads[i], copy.data());
        EXPECT_EQ(copy, c.payloads[i]) << i;
    }
    if (c.taken == Taken::kConfig) {
        EXPECT_TRUE(state.has_config);
        EXPECT_TRUE(state.mux == element.mux);
        EXPECT_EQ(element.changed, !before.has_config || !(before.mux == element.mux));
    } else {
        EXPECT_EQ(state.has_config, before.has_config);
        EXPECT_TRUE(state.mux == before.mux);
        EXPECT_FALSE(element.changed);
    }
}

// Exactness asked for: an element that nothing vouches for must account for
// its bytes, whatever it carries.
TEST(LatmElement, ExactnessWhereAskedFor) {
    for (const Bytes& e : {element_of(nullptr, {kUnit}, 1), element_of(kAsIs, {kUnit}, 1)}) {
        LatmState state = state_of(kStereo44);
        LatmElement element;
        EXPECT_EQ(latm_parse_element(e.data(), e.size(), true, &state, &element),
                  LatmStatus::kInexact);
        EXPECT_EQ(element.payload_count, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, LatmElementTest, ::testing::ValuesIn(kElementCases),
                         [](const ::testing::TestParamInfo<ElementCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LatmElement, ConfigurationFieldsAsRead) {
    // HE-AAC by backward-compatible signalling inside ascLen: the extension
    // is looked for only where ascLen bounds the configuration.
    LatmMuxFields m = kStereo44;
    m.asc.insert(m.asc.end(), {{0x2b7, 11}, {5, 5}, {1, 1}, {3, 4}});
    for (int version : {0, 1}) {
        m.version = version;
        const Bytes e = latm_element(&m, {kUnit}, 0);
        LatmState state;
        LatmElement element;
        const LatmStatus status = latm_parse_element(e.data(), e.size(), false, &state, &element);
        if (version == 0) {
            // Without a length the signalling is taken for the fields after
            // the configuration, which then do not parse.
            EXPECT_NE(status, LatmStatus::kOk);
            continue;
        }
        ASSERT_EQ(status, LatmStatus::kOk) << latm_status_text(status);
        EXPECT_TRUE(state.mux.config.sbr);
        EXPECT_EQ(state.mux.config.extension_sampling_frequency, 48000u);
        EXPECT_EQ(state.mux.config.sampling_frequency, 44100u);
    }
    LatmMuxFields two = kStereo44;
    two.programs = 3;
    two.layers = 2;
    two.frame_length_type = 5;
    const Bytes e = latm_element(&two, {kUnit});
    LatmState state;
    LatmElement element;
    latm_parse_element(e.data(), e.size(), false, &state, &element);
    EXPECT_EQ(element.programs, 3);
    EXPECT_EQ(element.layers, 2);
}

TEST(LatmElement, SyncElementsCountPayloadsFromTheHeader) {
    LatmState state;
    LatmElement element;
    Bytes e = loas_element(latm_element(&kStereo44, {kUnit2}));
    ASSERT_EQ(latm_parse_sync_element(e.data(), e.size(), &state, &element), LatmStatus::kOk);
    Bytes copy(kUnit2.size());
    latm_copy_payload(e.data(), element.payloads[0], copy.data());
    EXPECT_EQ(copy, kUnit2);

    e.push_back(0);
    EXPECT_EQ(latm_parse_sync_element(e.data(), e.size(), &state, &element), LatmStatus::kInexact);
    e.resize(e.size() - 2);
    EXPECT_EQ(latm_parse_sync_element(e.data(), e.size(), &state, &element), LatmStatus::kTooShort);
    EXPECT_EQ(element.payload_count, 0);
    e[0] = 0x57;
    EXPECT_EQ(latm_parse_sync_element(e.data(), e.size(), &state, &element), LatmStatus::kNoSync);
    EXPECT_EQ(latm_parse_sync_element(e.data(), 2, &state, &element), LatmStatus::kNoSync);
}

TEST(LatmFindConfig, TheNextWholeConfigurationAheadOrNone) {
    const Bytes same = loas_element(latm_element(nullptr, {kUnit}));
    const Bytes config = loas_element(latm_element(&kMono48, {kUnit}));
    Bytes inexact = latm_element(&kStereo44, {kUnit});
    inexact.push_back(0);
    inexact = loas_element(inexact);
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
        bool found;
    };
    const Case cases[] = {
        {"after_elements_without_one", {same, same, config, same}, true},
        {"after_junk", {Bytes{0x56, 0xE0}, same, Bytes(7, 0x56), config}, true},
        {"an_inexact_one_passed_over", {inexact, config}, true},
        {"none", {same, same}, false},
        {"cut_short", {same, Bytes(config.begin(), config.end() - 1)}, false},
    };
    for (const Case& c : cases) {
        Bytes stream;
        for (const Bytes& p : c.parts) stream.insert(stream.end(), p.begin(), p.end());
        LatmMuxConfig found;
        ASSERT_EQ(latm_find_config(stream.data(), stream.size(), &found), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(found.config.sampling_frequency, 48000u) << c.name;
            EXPECT_EQ(found.config.channels, 1) << c.name;
        }
    }
}

}  // namespace
}  // namespace vellaac::test
