// The multiplexer's layouts byte by byte: pack, system and packet headers, the mux rate and clock
// step, the queue choice, short and stuffed packets, the AC-3 substream header and full stamps.
#include <gtest/gtest.h>

#include <numeric>

#include "filters/mpegmux/stream_muxer.h"

namespace {

using Bytes = std::vector<BYTE>;

// Nothing is checked against p.size, so test the size first where a packet may be short.
Bytes Range(const MuxPacket& p, size_t from, size_t count) {
  return Bytes(p.bytes.get() + from, p.bytes.get() + from + count);
}

Bytes Counting(size_t n) {
  Bytes b(n);
  // 7 is odd, so all 256 byte values occur before the pattern repeats. Payload copied from a wrong
  // offset therefore differs, unless it is off by a multiple of 256.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i * 7 + 3);
  return b;
}

// Builds expected headers with the muxer's own PutStamp. That is sound only because
// StampsCarryAll33Bits checks PutStamp against literal bytes.
Bytes Stamp(BYTE prefix, uint64_t ticks) {
  Bytes b(5);
  StreamMuxerBase::PutStamp(b.data(), prefix, ticks);
  return b;
}

template <class Layout>
class Probe : public Layout {
 public:
  using StreamMuxerBase::Choice;
  using StreamMuxerBase::ChooseQueue;
  // `this->` is needed because the members live in a base that depends on the template parameter.
  // Call it after the queues are filled, so that the times set here are the ones ChooseQueue
  // compares.
  void SetTimes(double tv, double ta) {
    this->tv_ = tv;
    this->ta_ = ta;
  }
  double Tv() const { return this->tv_; }
};

// Rates are in bits per second. The expected bytes in the tests below rest on these sizes:
// 2048-byte packets, with a pack header on every sixteenth.
template <class Layout>
std::unique_ptr<Layout> Started(double audio, double video) {
  auto m = std::make_unique<Layout>();
  m->SetPacketSize(2048);
  m->SetPacketsPerPack(16);
  EXPECT_TRUE(m->Start(audio, video));
  return m;
}

TEST(StreamMuxerTest, StampsCarryAll33Bits) {
  EXPECT_EQ(Stamp(0x2, 0), (Bytes{0x21, 0x00, 0x01, 0x00, 0x01}));
  // 3600 is 28 * 128 + 16. The 28 fills the fourth byte (0x1C), and the 16 is shifted left with a
  // marker bit below it: 16 * 2 + 1 = 0x21.
  EXPECT_EQ(Stamp(0x3, 3600), (Bytes{0x31, 0x00, 0x01, 0x1C, 0x21}));
  // 2^32 and beyond: bit 32 is written, nothing wraps.
  EXPECT_EQ(Stamp(0x1, 1ull << 32), (Bytes{0x19, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(Stamp(0x2, (1ull << 33) - 1), (Bytes{0x2F, 0xFF, 0xFF, 0xFF, 0xFF}));
  Bytes scr(6);
  // 27 MHz: base 2^32 (in 90 kHz) and extension 299.
  Mpeg2ProgramMuxer::PutScr27(scr.data(), (1ull << 32) * 300 + 299);
  // The extension 299 is split 2 + 7 bits: 299 >> 7 = 2 lands beside a marker bit in 0x06, and the
  // remaining 43 gives 43 * 2 + 1 = 0x57.
  EXPECT_EQ(scr, (Bytes{0x64, 0x00, 0x04, 0x00, 0x06, 0x57}));
}

TEST(StreamMuxerTest, MuxRateAndClockStep) {
  struct Case {
    double audio, video;
    uint32_t field;
    uint64_t step1, step2;
  };
  // First row: 4192000 bits are 524000 bytes per second. Scaled by 2048/2030 for headers and
  // rounded up to units of 50 bytes, that is 10573, which sits between two marker bits in
  // 0x80529B. A pack carries 16 * 2030 payload bytes, 0.06198 s at 524000: 5578 ticks of 90 kHz or
  // 1673587 of 27 MHz, both truncated. The step comes from the unrounded rate; 10573 * 50 would
  // give 1673576.
  const Case cases[] = {
      {192000, 4000000, 0x80529B, 5578, 1673587},
      {192000, 8000000, 0x80A16D, 2854, 856406},
      {384000, 0, 0x800793, 60900, 18270000},
      {0, 1150000, 0x8016AB, 20335, 6100591},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    EXPECT_EQ(Started<Mpeg1SystemMuxer>(c.audio, c.video)->MuxRateField(), c.field);
    EXPECT_EQ(Started<Mpeg1SystemMuxer>(c.audio, c.video)->ClockStep(), c.step1);
    EXPECT_EQ(Started<Mpeg2ProgramMuxer>(c.audio, c.video)->ClockStep(), c.step2);
  }
  Mpeg1SystemMuxer none;
  // With no rate at all there is no duration to give a pack, so Start must refuse.
  EXPECT_FALSE(none.Start(0, 0));
}

TEST(StreamMuxerTest, FirstPacketsOfTheSystemStream) {
  auto m = Started<Mpeg1SystemMuxer>(192000, 4000000);
  // Enough to reach the second pack header: the first packet takes 2000 bytes, the next fifteen
  // 2030 each and packet 16 takes 2018, together 34468 of the 40000.
  const Bytes video = Counting(2000 * 20);
  ASSERT_TRUE(m->AddVideo(video.data(), static_cast<uint32_t>(video.size()), {{0, 400000, 0}}));
  PacketList packets;
  ASSERT_TRUE(m->Multiplex(packets));
  ASSERT_GE(packets.size(), 17u);
  const MuxPacket& first = packets[0];
  EXPECT_EQ(first.size, 2048u);
  EXPECT_EQ(Range(first, 0, 12), (Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x52, 0x9B}));
  EXPECT_EQ(Range(first, 12, 18), (Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x52, 0x9B, 0x07, 0xE1, 0xFF, 0xC0,
                                         0xC0, 0x20, 0xE0, 0xE0, 0x28}));
  // Video packet: 2018 bytes, 2000 of them payload, PTS one frame and DTS 0.
  Bytes header{0x00, 0x00, 0x01, 0xE0, 0x07, 0xDC, 0xFF, 0xFF};
  // Stamps are given as byte offset, PTS and DTS in 100 ns: 400000 is 40 ms, or 3600 ticks of 90
  // kHz. The length 0x07DC is 2012, the 2018 bytes less the six up to and including the length
  // field.
  for (BYTE b : Stamp(0x3, 3600)) header.push_back(b);
  for (BYTE b : Stamp(0x1, 0)) header.push_back(b);
  EXPECT_EQ(Range(first, 30, 18), header);
  EXPECT_EQ(Range(first, 48, 2000), Bytes(video.begin(), video.begin() + 2000));
  // Packets without a stamp are stuffed; packet 16 has the next pack header.
  EXPECT_EQ(Range(packets[1], 0, 18), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x07, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  const MuxPacket& sixteenth = packets[16];
  EXPECT_EQ(Range(sixteenth, 0, 4), (Bytes{0x00, 0x00, 0x01, 0xBA}));
  // The second pack's clock is exactly one ClockStep after the first pack's 0.
  EXPECT_EQ(Range(sixteenth, 4, 5), Stamp(0x2, 5578));
  EXPECT_EQ(Range(sixteenth, 12, 6), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x07, 0xEE}));  // 2036 - 6
}

TEST(StreamMuxerTest, FirstPacketsOfTheProgramStream) {
  auto m = Started<Mpeg2ProgramMuxer>(192000, 4000000);
  // Just enough for 17 packets: 1997 bytes in the first, 15 * 2029, then 2015 behind the second
  // pack header. The 46 bytes left over are too few for a packet and stay queued.
  const Bytes video = Counting(2029 * 17);
  ASSERT_TRUE(m->AddVideo(video.data(), static_cast<uint32_t>(video.size()), {{0, 400000, 0}}));
  PacketList packets;
  ASSERT_TRUE(m->Multiplex(packets));
  ASSERT_GE(packets.size(), 17u);
  const MuxPacket& first = packets[0];
  // M = 10573: 22 bits and two marker bits.
  EXPECT_EQ(Range(first, 0, 14), (Bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x00, 0xA5, 0x37, 0xF8}));
  EXPECT_EQ(Range(first, 14, 18), (Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x52, 0x9B, 0x04, 0x21, 0x7F, 0xE0,
                                         0xE0, 0xE0, 0xC0, 0xC0, 0x20}));
  // Every stamp carries the 0.2 s decode offset.
  Bytes header{0x00, 0x00, 0x01, 0xE0, 0x07, 0xDA, 0x80, 0xC0, 0x0A};  // 2016 - 6
  for (BYTE b : Stamp(0x3, 3600 + 18000)) header.push_back(b);
  for (BYTE b : Stamp(0x1, 18000)) header.push_back(b);
  EXPECT_EQ(Range(first, 32, 19), header);
  // The header keeps its ten bytes of stamp space and fills them with 0xFF, so it stays 19 bytes
  // long with or without stamps.
  EXPECT_EQ(Range(packets[1], 0, 19), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x07, 0xFA, 0x80, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const MuxPacket& sixteenth = packets[16];
  EXPECT_EQ(Range(sixteenth, 0, 4), (Bytes{0x00, 0x00, 0x01, 0xBA}));
  EXPECT_EQ(Range(sixteenth, 14, 6), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x07, 0xEC}));  // 2034 - 6
}

TEST(StreamMuxerTest, Ac3SubstreamAndTheShortLastPacket) {
  auto m = Started<Mpeg2ProgramMuxer>(192000, 4000000);
  m->SetAc3Audio();
  PacketList packets;
  // Audio first, so that its packets come first.
  m->SetVideoEnded();
  // The first packet has room for 2048 - 32 - 18 = 1998 bytes, which leaves 132 for a short one.
  // It is written only because the audio is marked ended.
  const Bytes audio = Counting(2030 + 100);
  ASSERT_TRUE(m->AddAudio(audio.data(), static_cast<uint32_t>(audio.size()), {{0, 0, 0}, {768, 320000, 0}}));
  m->SetAudioEnded();
  ASSERT_TRUE(m->Multiplex(packets));
  ASSERT_EQ(packets.size(), 3u);
  // The system header starts at 14 and its last three bytes, the audio entry, must name 0xBD, the
  // stream id that the AC-3 packets carry, in place of 0xC0.
  EXPECT_EQ(Range(packets[0], 14 + 15, 3), (Bytes{0xBD, 0xE0, 0x20}));
  Bytes header{0x00, 0x00, 0x01, 0xBD, 0x07, 0xDA, 0x80, 0x80, 0x05};
  for (BYTE b : Stamp(0x2, 18000)) header.push_back(b);
  // These four bytes precede the AC-3 payload in each audio packet, so the header is 9 + 5 + 4 =
  // 18 bytes.
  for (BYTE b : {0x80, 0x00, 0x00, 0x00}) header.push_back(b);
  EXPECT_EQ(Range(packets[0], 32, 18), header);
  // What is left goes in a short packet whose length field says so.
  const MuxPacket& last = packets[1];
  const uint32_t left = 2130 - (2048 - 32 - 18);
  EXPECT_EQ(last.size, 18 + left);
  // 18 + 132 - 6 = 144 fits in one byte, so the high byte of the length is 0.
  EXPECT_EQ(Range(last, 4, 2), (Bytes{0x00, static_cast<BYTE>(18 + left - 6)}));
  EXPECT_EQ(Range(last, 3, 1), (Bytes{0xBD}));
  // After both streams: the end code.
  EXPECT_EQ(packets[2].size, 4u);
  EXPECT_EQ(Range(packets[2], 0, 4), (Bytes{0x00, 0x00, 0x01, 0xB9}));
  // The end code is written once: a further call succeeds and adds nothing.
  packets.clear();
  ASSERT_TRUE(m->Multiplex(packets));
  EXPECT_TRUE(packets.empty());
}

TEST(StreamMuxerTest, QueueChoice) {
  using Choice = Probe<Mpeg1SystemMuxer>::Choice;
  struct Case {
    const char* name;
    double tv, ta;
    uint32_t bv, ba;
    bool videoEnded, audioEnded;
    Choice choice;
  };
  // The stream with the lower time goes next. If it has some bytes but less than a packet, nothing
  // is written, even with the other queue full, because going ahead would break the order. The end
  // of a stream lifts that wait and lets its remainder out. An empty video queue, ended or not,
  // does not hold audio back.
  const Case cases[] = {
      {"video behind, full", 0, 10, 2048, 2048, false, false, Choice::kVideo},
      {"audio behind, full", 10, 0, 2048, 2048, false, false, Choice::kAudio},
      {"audio behind, short: waits", 10, 0, 4096, 100, false, false, Choice::kNone},
      {"video short: waits for video", 0, 10, 100, 4096, false, false, Choice::kNone},
      {"video ended short: goes", 0, 10, 100, 4096, true, false, Choice::kVideo},
      {"video ended empty: audio", 0, 10, 0, 4096, true, false, Choice::kAudio},
      {"no video queued: audio", 0, 10, 0, 4096, false, false, Choice::kAudio},
      {"both short", 0, 0, 100, 100, false, false, Choice::kNone},
      {"audio ended short", 10, 0, 100, 100, false, true, Choice::kAudio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe<Mpeg1SystemMuxer> m;
    ASSERT_TRUE(m.Start(192000, 4000000));
    const Bytes v = Counting(c.bv), a = Counting(c.ba);
    // A size of 0 skips the call, so those cases test a queue that was never fed.
    if (c.bv) m.AddVideo(v.data(), c.bv, {});
    if (c.ba) m.AddAudio(a.data(), c.ba, {});
    if (c.videoEnded) m.SetVideoEnded();
    if (c.audioEnded) m.SetAudioEnded();
    m.SetTimes(c.tv, c.ta);
    EXPECT_EQ(m.ChooseQueue(), c.choice);
  }
}

TEST(StreamMuxerTest, APacketTakesTheNextStampAndAdvancesTheClock) {
  Probe<Mpeg1SystemMuxer> m;
  ASSERT_TRUE(m.Start(192000, 4000000));
  // A first chunk without stamps, then one whose unit starts at its byte 10.
  const Bytes a = Counting(1000), b = Counting(3000);
  m.AddVideo(a.data(), 1000, {});
  m.AddVideo(b.data(), 3000, {{10, 800000, 400000}, {2500, 1200000, 800000}});
  PacketList packets;
  ASSERT_TRUE(m.Multiplex(packets));
  ASSERT_EQ(packets.size(), 1u);
  // Stamps follow 12 bytes of pack header, 18 of system header and 8 of packet header. 800000 is
  // 7200 ticks and 400000 is 3600.
  EXPECT_EQ(Range(packets[0], 30 + 8, 5), Stamp(0x3, 7200));
  EXPECT_EQ(Range(packets[0], 30 + 13, 5), Stamp(0x1, 3600));
  // The consumed stamp's DTS is the video time now, in 90 kHz ticks.
  EXPECT_DOUBLE_EQ(m.Tv(), 3600);
}

}  // namespace

// Acceptance follows the stream time each input queued, in both layouts, and never holds both.
TEST(StreamMuxerTest, AnInputWaitsOnlyWhileItLeadsTheOtherByStreamTime) {
  struct Case {
    const char* name;
    int64_t audioPts, videoDts;  // last stamps queued, 100 ns
    bool videoEnded, audioEnded;
    bool audio, video;  // CanAcceptAudio, CanAcceptVideo
  };
  constexpr int64_t lead = StreamMuxerBase::kMostLead;
  // A lead of exactly kMostLead is still accepted; 100 ns more is refused. Only the leading input
  // is refused, so the other can always catch up. Once the other stream has ended, even three
  // times the bound is accepted, since nothing more would come to release the wait.
  const Case cases[] = {
      {"level", 4000000, 4000000, false, false, true, true},
      {"audio at the bound", lead + 400000, 400000, false, false, true, true},
      {"audio past the bound", lead + 400001, 400000, false, false, false, true},
      {"video past the bound", 0, lead + 1, false, false, true, false},
      {"audio past the bound, video ended", lead * 3, 0, true, false, true, true},
      {"video past the bound, audio ended", 0, lead * 3, false, true, true, true},
  };
  const BYTE unit[4] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mpeg1SystemMuxer one;
    Mpeg2ProgramMuxer two;
    // The casts give both list elements one type; without them the list's type could not be
    // deduced.
    for (StreamMuxerBase* m : {static_cast<StreamMuxerBase*>(&one), static_cast<StreamMuxerBase*>(&two)}) {
      ASSERT_TRUE(m->Start(192000, 4000000));
      m->AddAudio(unit, 4, {{0, c.audioPts, 0}});
      // The PTS is 80 ms past the DTS to show that video time means DTS. Measured by PTS, "audio
      // past the bound" would be accepted.
      m->AddVideo(unit, 4, {{0, c.videoDts + 800000, c.videoDts}});
      // A chunk without stamps moves neither time.
      m->AddAudio(unit, 4, {});
      if (c.videoEnded) m->SetVideoEnded();
      if (c.audioEnded) m->SetAudioEnded();
      EXPECT_EQ(m->CanAcceptAudio(), c.audio);
      EXPECT_EQ(m->CanAcceptVideo(), c.video);
      // False asks for the audio input. No other thread drains the queue here, so in the refused
      // case it is the callback's true that ends the wait, and the result is false.
      EXPECT_EQ(m->WaitToAccept(false, [] { return true; }), c.audio);
    }
  }
}
