/*
 * Tests the state-poll logic without a drive: FakeLink stands in for register reads, and fixed
 * snapshots stand in for the drive status. RunPagePollPass reads the CiA 402 state word, then the
 * AL status word, and reads the AL status code only when the AL word has bit 0x10.
 * RunPopupPollPass reads only the state word. Each result field is an optional: empty means leave
 * the display as it is, and a value, including -1 for no box lit, means redraw. StateRegistersFor
 * picks the registers from the axis count and axis.
 */
#include "diagnostics/StatePoll.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {
// A fake link: register words and results, and the registers asked for.
struct FakeLink {
    // This holds the word each register returns; a register that is never set reads as 0, because
    // operator[] inserts it.
    std::map<std::uint16_t, std::uint16_t> words;
    // Any result other than LinkDone makes that read return it and leave out untouched.
    std::map<std::uint16_t, LinkResult> results;
    // Every register asked for is recorded in order, including reads that fail.
    std::vector<std::uint16_t> asked;
    RegisterRead Reader() {
        return [this](std::uint16_t reg, std::uint16_t& out) -> LinkResult {
            asked.push_back(reg);
            auto r = results.find(reg);
            if (r != results.end() && r->second != LinkDone)
                return r->second;
            out = words[reg];
            return LinkDone;
        };
    }
};

StatePollSnapshot OnlineSnapshot(int family = 96, int axisCount = 1, int axis = 1) {
    // By default the snapshot is online with the port open, for family 96, one axis, axis 1
    // selected and the oscilloscope closed.
    return {true, true, family, axisCount, axis, false};
}

SnapshotSource Fixed(StatePollSnapshot s) {
    // The lambda returns the same copy of the snapshot on every call.
    return [s] { return s; };
}
} // namespace

TEST(StatePoll, FamiliesAndRegisters) {
    for (int f : {96, 103, 104, 105, 112, 120, 121, 136, 144})
        EXPECT_TRUE(IsStateMachineFamily(f)) << f;
    // 97 fails although 96 and 103 pass, so the accepted families are a set of values, not a
    // range.
    for (int f : {0, 20, 19, 97, 128, 2193})
        EXPECT_FALSE(IsStateMachineFamily(f)) << f;
    const StateRegisters single = StateRegistersFor(1, 1);
    EXPECT_EQ(single.stateWord, 4126);
    EXPECT_EQ(single.alStatusWord, 4129);
    EXPECT_EQ(single.alStatusCode, 4130);
    // On the second axis of a two-axis drive, the AL code is 10 above the state word (12070 to
    // 12080), not 4 as on one axis (4126 to 4130).
    const StateRegisters second = StateRegistersFor(2, 2);
    EXPECT_EQ(second.stateWord, 12070);
    EXPECT_EQ(second.alStatusWord, 12073);
    EXPECT_EQ(second.alStatusCode, 12080);
}

TEST(StatePoll, StateWordsLightOneBoxAtMost) {
    // Words 0, 3, 129 and 256 light no box, while 1, 16 and 128 light boxes 1, 5 and 8.
    for (std::uint16_t w : {0, 3, 129, 256})
        EXPECT_EQ(CiA402BoxForWord(w), -1) << w;
    EXPECT_EQ(CiA402BoxForWord(1), 1);
    EXPECT_EQ(CiA402BoxForWord(16), 5);
    EXPECT_EQ(CiA402BoxForWord(128), 8);
}

TEST(StatePoll, AlStatusDecoding) {
    int error = -1, state = -1;
    // 0x0008 decodes to error 0 and state 8, and 0x0012 decodes to error 1 and state 2.
    DecodeAlStatus(0x0008, error, state);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(state, 8);
    DecodeAlStatus(0x0012, error, state);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(state, 2);
    DecodeAlStatus(0x0003, error, state);
    // 0x0003 decodes to state 3 with no error, and that state has no ESM box.
    EXPECT_EQ(EsmBoxForAlState(error, state), -1);
    DecodeAlStatus(0, error, state);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(EsmBoxForAlState(0, 8), 3);
    // State 8 lights box 3 only without the error flag; with the flag, the ESM diagram shows no
    // box.
    EXPECT_EQ(EsmBoxForAlState(1, 8), -1);
    // The code is written as 0x plus four lowercase hex digits.
    EXPECT_EQ(FormatAlStatusCode(0x001D), "0x001d");
}

TEST(StatePoll, PagePassTable) {
    struct Case {
        std::uint16_t state, al, code;
        int box, esm;
        const char* text;
    };
    // Each case gives the state word, AL word and AL code, then the expected CiA 402 box, ESM box
    // and text. Only the last case, with AL 0x12, has the 0x10 bit set, so it reads a third
    // register and shows its code 0x001d.
    const Case cases[] = {
        {0, 8, 0, -1, 3, "0x0000"},        {3, 8, 0, -1, 3, "0x0000"}, {129, 8, 0, -1, 3, "0x0000"},
        {256, 8, 0, -1, 3, "0x0000"},      {16, 8, 0, 5, 3, "0x0000"}, {16, 3, 0, 5, -1, "0x0000"},
        {16, 0x12, 0x1D, 5, -1, "0x001d"},
    };
    for (const Case& c : cases) {
        FakeLink link;
        link.words = {{4126, c.state}, {4129, c.al}, {4130, c.code}};
        const PagePassResult r = RunPagePollPass(Fixed(OnlineSnapshot()), link.Reader());
        ASSERT_TRUE(r.cia402Box.has_value());
        EXPECT_EQ(*r.cia402Box, c.box) << c.state;
        ASSERT_TRUE(r.esmBox.has_value());
        EXPECT_EQ(*r.esmBox, c.esm) << c.al;
        EXPECT_EQ(r.alStatusText.value_or(""), c.text);
        // The tooltip is active for every online state-machine family, whatever the words read.
        EXPECT_EQ(r.tooltipActive, std::optional<bool>(true));
        EXPECT_EQ(link.asked.size(), (c.al & 0x10) ? 3u : 2u);
    }
}

TEST(StatePoll, FailedReads) {
    FakeLink link;
    link.words = {{4126, 16}, {4129, 0x12}, {4130, 0x1D}};
    // A failed state read leaves the CiA 402 box unchanged, but both AL reads still run.
    link.results[4126] = LinkTimeout; // state read fails: CiA 402 unchanged, AL still shown
    PagePassResult r = RunPagePollPass(Fixed(OnlineSnapshot()), link.Reader());
    EXPECT_FALSE(r.cia402Box.has_value());
    EXPECT_EQ(r.alStatusText, std::optional<std::string>("0x001d"));
    EXPECT_EQ(r.esmBox, std::optional<int>(-1));

    link.results.clear();
    link.results[4129] = LinkReadError; // AL read fails: ESM and text unchanged
    r = RunPagePollPass(Fixed(OnlineSnapshot()), link.Reader());
    EXPECT_EQ(r.cia402Box, std::optional<int>(5));
    EXPECT_FALSE(r.esmBox.has_value());
    EXPECT_FALSE(r.alStatusText.has_value());

    link.results.clear();
    // Here the error bit was seen but the code read fails: the ESM diagram is still set to -1 and
    // the text is left alone.
    link.results[4130] = LinkWriteError; // code read fails: text unchanged, ESM grey
    r = RunPagePollPass(Fixed(OnlineSnapshot()), link.Reader());
    EXPECT_FALSE(r.alStatusText.has_value());
    EXPECT_EQ(r.esmBox, std::optional<int>(-1));

    // Each of these three results leaves every field empty, in both the page pass and the popup
    // pass.
    for (LinkResult busy : {LinkUnusableAnswer, LinkBusy, LinkIdle}) { // nothing changes
        link.results = {{4126, busy}, {4129, busy}, {4130, busy}};
        r = RunPagePollPass(Fixed(OnlineSnapshot()), link.Reader());
        EXPECT_FALSE(r.cia402Box.has_value());
        EXPECT_FALSE(r.esmBox.has_value());
        EXPECT_FALSE(r.alStatusText.has_value());
        PopupPassResult p = RunPopupPollPass(Fixed(OnlineSnapshot()), link.Reader());
        EXPECT_FALSE(p.cia402Box.has_value());
    }
}

TEST(StatePoll, OtherFamiliesAndTheOscilloscope) {
    FakeLink link;
    // Family 20 is not a state-machine family, so the pass reads nothing and turns the tooltip
    // off.
    PagePassResult r = RunPagePollPass(Fixed(OnlineSnapshot(20)), link.Reader());
    EXPECT_EQ(r.tooltipActive, std::optional<bool>(false));
    EXPECT_TRUE(link.asked.empty());
    EXPECT_FALSE(RunPopupPollPass(Fixed(OnlineSnapshot(20)), link.Reader()).cia402Box.has_value());

    StatePollSnapshot scope = OnlineSnapshot();
    scope.scopeOpened = true;
    // With the oscilloscope open, the page pass keeps the tooltip active but reads nothing, and
    // the popup pass reads nothing either.
    r = RunPagePollPass(Fixed(scope), link.Reader());
    EXPECT_EQ(r.tooltipActive, std::optional<bool>(true));
    EXPECT_FALSE(RunPopupPollPass(Fixed(scope), link.Reader()).cia402Box.has_value());
    EXPECT_TRUE(link.asked.empty());
    scope.scopeOpened = false; // the oscilloscope closed again
    r = RunPagePollPass(Fixed(scope), link.Reader());
    // Once the oscilloscope closes, reads resume: an unset AL word reads 0 without bit 0x10, so
    // there are just two reads.
    EXPECT_EQ(link.asked.size(), 2u);

    StatePollSnapshot offline = OnlineSnapshot();
    offline.driveOnline = false;
    r = RunPagePollPass(Fixed(offline), link.Reader());
    EXPECT_EQ(r.tooltipActive, std::optional<bool>(false));
    StatePollSnapshot noAxis = OnlineSnapshot();
    noAxis.currentAxis = -1;
    EXPECT_EQ(RunPagePollPass(Fixed(noAxis), link.Reader()).tooltipActive, std::optional<bool>(false));
    // Offline, or with no axis selected, the passes ask for nothing, so the count stays at 2.
    EXPECT_EQ(link.asked.size(), 2u);
}

TEST(StatePoll, TheSelectedAxisOfATwoAxisDrive) {
    FakeLink link;
    link.words = {{12070, 16}, {12073, 0x12}, {12080, 7}};
    RunPagePollPass(Fixed(OnlineSnapshot(136, 2, 2)), link.Reader());
    // All three reads move to the second axis's registers, in the same order.
    EXPECT_EQ(link.asked, (std::vector<std::uint16_t>{12070, 12073, 12080}));
    link.asked.clear();
    const PopupPassResult p = RunPopupPollPass(Fixed(OnlineSnapshot(136, 2, 2)), link.Reader());
    EXPECT_EQ(link.asked, (std::vector<std::uint16_t>{12070}));
    EXPECT_EQ(p.cia402Box, std::optional<int>(5));
}

TEST(StatePoll, TheLinkDroppingBetweenTheReadsStopsThePass) {
    FakeLink link;
    link.words = {{4126, 16}, {4129, 8}};
    int calls = 0;
    // The snapshot is taken again between reads. Here the port is open only on the first call, so
    // the pass keeps the state result, turns the tooltip off and skips the AL reads.
    const SnapshotSource dropping = [&] {
        StatePollSnapshot s = OnlineSnapshot();
        s.portOpen = calls++ == 0;
        return s;
    };
    const PagePassResult r = RunPagePollPass(dropping, link.Reader());
    EXPECT_EQ(r.cia402Box, std::optional<int>(5));
    EXPECT_EQ(r.tooltipActive, std::optional<bool>(false));
    EXPECT_FALSE(r.esmBox.has_value());
}
