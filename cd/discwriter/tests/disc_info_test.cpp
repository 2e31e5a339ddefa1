// Speed lists, disc states, content kinds, media, images and tracks of simulated recorders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "cd/discwriter/classify.h"
#include "cd/discwriter/medium.h"
#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace discwriter::testing;
namespace kt = vs::cd::testing;

// Bytes in one raw CD audio sector. The disc figures checked below count sectors, so 300 * kSector
// bytes of samples become a track of length 300.
constexpr size_t kSector = 2352;

// Two writers of different interface versions work on the same simulated recorders. A test makes
// its recorders first, then calls Begin, and only then burns or asks for a status, because the kit
// finds a recorder added after it started only once it is started again.
class DiscInfoTest : public WriterTest {
 protected:
  void TearDown() override {
    // third_ is terminated even in tests that never initialized it, so the results are not checked
    // here.
    for (auto* w : {writer_.get(), third_.get()}) w->Terminate();
    WriterTest::TearDown();
  }
  char Burner(const std::string& name, const std::string& disc, const std::string& capabilities = "0x7") {
    const char letter = Recorder(name, disc, capabilities);
    vs::cd::kit::SetRate(letter, 0);
    return letter;
  }
  // The context goes into ctx_ whichever writer is given, while Poll, Burn and DiscStatus pair
  // ctx_ with writer_, so those helpers need the default argument. A failed ASSERT leaves only
  // this helper, and the test itself goes on.
  void Begin(IDiscWriter* w = nullptr) {
    w = w ? w : writer_.get();
    uint32_t version = 0;
    ASSERT_EQ(w->Initialize(&version), disc_writer::kReady);
    ASSERT_EQ(w->OpenContext(&ctx_), 0);
  }
  int32_t Poll() { return Finish(writer_.get(), ctx_); }
  // Puts two audio tracks of 300 and 320 sectors on the disc. The flags decide how it is left:
  // after 0x10 it reads back as closed, state 769, and after 0x30 as open, state 770.
  void Burn(char letter, uint32_t flags) {
    DriveId drive = static_cast<uint8_t>(letter);
    ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive), 0);
    ASSERT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("a.wav", kt::Samples(300 * kSector, 1)).c_str(), 150, nullptr), 0);
    ASSERT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("b.wav", kt::Samples(320 * kSector, 2)).c_str(), 75, nullptr), 0);
    ASSERT_EQ(writer_->RecordTrackList(ctx_, flags, 0), 0);
    // RecordTrackList only starts the job, so its end is awaited here before the list is ended.
    ASSERT_EQ(Poll(), 0);
    ASSERT_EQ(writer_->EndTrackList(ctx_), 0);
  }
  struct Status {
    int32_t result, state, content, erasable, tracks, used, free;
  };
  // The result is kept beside the values instead of being asserted, since an empty drive gives a
  // failure code and still has a state and a content. Fields the call does not write stay zero.
  Status DiscStatus(char letter) {
    Status s{};
    DriveId drive = static_cast<uint8_t>(letter);
    s.result = writer_->GetDiscStatus(ctx_, &drive, &s.state, &s.content, &s.erasable, &s.tracks, &s.used, &s.free);
    return s;
  }
  Ref<IDiscWriter> writer_{IID_IDiscWriter4};
  // Needs its own Initialize and its own context, as ctx_ belongs to writer_.
  Ref<IDiscWriter> third_{IID_IDiscWriter3};
  int32_t ctx_ = 0;
};

TEST_F(DiscInfoTest, BlankClosedAndOpenDiscs) {
  const char blank = Burner("blank", "disc = blank cdr");
  const char closed = Burner("closed", "disc = blank cdr");
  const char open = Burner("open", "disc = blank cdrw");
  const char empty = Burner("empty", "disc = none");
  Begin();
  Status s = DiscStatus(blank);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.state, 772);
  EXPECT_EQ(s.content, 0xB1);
  EXPECT_EQ(s.used, 0);
  EXPECT_EQ(s.tracks, 0);
  EXPECT_EQ(s.erasable, 0);
  uint32_t handle = 0;
  ASSERT_EQ(PzGetDriveHandle((std::string(1, blank) + ":").c_str(), &handle), PZ_OK);
  int32_t medium = -2, isBlank = 0, status = 0, free = 0;
  char text[kPzTextBytes];
  // The expected free size is asked of the kit, so the check holds whatever capacity the simulated
  // disc has.
  ASSERT_EQ(PzGetDiscBasicInfo(handle, &medium, &isBlank, &status, &free, text), PZ_OK);
  EXPECT_EQ(s.free, free);

  Burn(closed, 0x10);
  s = DiscStatus(closed);
  EXPECT_EQ(s.state, 769);
  EXPECT_EQ(s.content, 0xA1);
  EXPECT_EQ(s.tracks, 2);
  // The pregap of 75 sectors between the tracks counts as used, the 150 before the first track do
  // not: 300 + 75 + 320 = 695.
  EXPECT_EQ(s.used, 300 + 75 + 320);

  // The same two tracks with the disc left open turn the content from 0xA1 into 0xA2, the pair
  // named audio and open audio in the classification table below.
  Burn(open, 0x30);
  s = DiscStatus(open);
  EXPECT_EQ(s.state, 770);
  EXPECT_EQ(s.content, 0xA2);
  EXPECT_EQ(s.tracks, 2);
  EXPECT_EQ(s.erasable, 1);

  s = DiscStatus(empty);
  // Without a disc the call fails with 14, yet state and content still carry their own codes for
  // that case.
  EXPECT_EQ(s.result, 14);
  EXPECT_EQ(s.state, 771);
  EXPECT_EQ(s.content, 0xC1);

  // A track of the open disc, the context's drive once selected.
  DriveId drive = static_cast<uint8_t>(open);
  ASSERT_EQ(writer_->GetReadyStatus(ctx_, &drive), 0);
  int32_t session = -1, kind = -1, pregap = -1, start = -1, length = -1;
  ASSERT_EQ(writer_->GetTrackInfo(ctx_, 2, &session, &kind, &pregap, &start, &length), 0);
  EXPECT_EQ(session, 1);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(pregap, 75);
  // The first track starts at sector 0, so the second starts after its 300 sectors and the 75 of
  // the pregap.
  EXPECT_EQ(start, 375);
  EXPECT_EQ(length, 320);
  // Track numbers count from 1 in this interface, so 0 is refused.
  EXPECT_EQ(writer_->GetTrackInfo(ctx_, 0, &session, &kind, &pregap, &start, &length), 4);
  int32_t code = 0, kitFlag = -1, lastFlag = -1, again = 0;
  ASSERT_EQ(writer_->GetMediumInfo(ctx_, &drive, &code, &kitFlag, &lastFlag, &again, nullptr), 0);
  EXPECT_EQ(code, 515);
  EXPECT_EQ(again, 515);
}

TEST_F(DiscInfoTest, SpeedListsOfAReadyDriveAndOfOneWithoutADisc) {
  const char ready = Burner("ready", "disc = blank cdr");
  const char none = Burner("none", "disc = none");
  const char rewritable = Burner("rewritable", "disc = blank cdrw\ncdrw speeds = 4x, 10x");
  Begin();
  // Each buffer holds three lists of kSpeedListLength entries one after the other, CD-R speeds in
  // the second and CD-RW speeds in the third. The entries end at the first -1, so a list that
  // begins with -1 is empty.
  int32_t cd[3 * disc_writer::kSpeedListLength], dvd[3 * disc_writer::kSpeedListLength];
  int32_t features = 0;
  DriveId drive = static_cast<uint8_t>(ready);
  ASSERT_EQ(writer_->GetSpeedLists(ctx_, &drive, cd, dvd, &features), 0);
  EXPECT_EQ(features, 2);
  const int32_t* cdr = cd + disc_writer::kSpeedListLength;
  const int32_t* cdrw = cd + 2 * disc_writer::kSpeedListLength;
  EXPECT_EQ(std::vector<int32_t>(cdr, cdr + 4), (std::vector<int32_t>{8, 16, 24, -1}));
  EXPECT_EQ(cdrw[0], -1) << "a CD-R's speeds are no CD-RW speeds";
  EXPECT_EQ(dvd[0], -1) << "no DVD";
  int32_t speeds[40];
  ASSERT_EQ(writer_->GetWriteSpeeds(ctx_, &drive, speeds), 0);
  // The same three speeds as in the CD-R list, but in tenths and with the fastest first: 24x is
  // 240.
  EXPECT_EQ(std::vector<int32_t>(speeds, speeds + 4), (std::vector<int32_t>{240, 160, 80, -1}));
  int32_t nearest = 0;
  // Speeds are in hundredths here, so 2000 asks for 20x. Of 8x, 16x and 24x the answer is the
  // fastest that is not above the request, 16x, although 24x is just as near.
  ASSERT_EQ(writer_->GetNearestWriteSpeed(ctx_, &drive, 2000, &nearest), 0);
  EXPECT_EQ(nearest, 1600);
  ASSERT_EQ(writer_->GetNearestWriteSpeed(ctx_, &drive, 10, &nearest), 0);
  EXPECT_EQ(nearest, 800) << "the slowest when all are above";

  // A CD-RW in the drive: its own speeds, under CD-RW only.
  drive = static_cast<uint8_t>(rewritable);
  // The buffers still hold the lists of the first drive, so the -1 expected in cdr[0] also shows
  // that the call empties a list it has no speeds for.
  ASSERT_EQ(writer_->GetSpeedLists(ctx_, &drive, cd, dvd, &features), 0);
  EXPECT_EQ(std::vector<int32_t>(cdrw, cdrw + 3), (std::vector<int32_t>{4, 10, -1}));
  EXPECT_EQ(cdr[0], -1);

  drive = static_cast<uint8_t>(none);
  // Unlike GetDiscStatus, this call succeeds without a disc. One CD-R speed is left, and the first
  // of the three lists has an entry too.
  ASSERT_EQ(writer_->GetSpeedLists(ctx_, &drive, cd, dvd, &features), 0);
  EXPECT_EQ(cdr[0], 24) << "from the capabilities page";
  EXPECT_EQ(cdr[1], -1);
  EXPECT_GT(cd[0], 0);
  EXPECT_EQ(writer_->GetSpeedLists(ctx_, &drive, nullptr, dvd, &features), 4);
}

TEST_F(DiscInfoTest, TheFeatureBitsFollowTheInterfaceVersion) {
  // The write-strategy bits, which the simulated recorders do not have, as a table.
  struct Case {
    // The mask is the expected result. A bit counts only from a certain version on: 0x8000 gives
    // version 1 nothing and version 2 0x40, and 0x40000 gives version 2 nothing and version 3
    // 0x100.
    int32_t features, capabilities, version, mask;
  } cases[] = {{0x8000, 0, 1, 0},       {0x8000, 0, 2, 0x40},     {0x10000, 0, 1, 0},    {0x20000, 0, 2, 0x80},
               {0x40000, 0, 2, 0},      {0x40000, 0, 3, 0x100},   {0x78000, 0, 4, 0x1C0}, {0x1000, 0x40, 1, 9},
               {0x2A00, 0, 1, 7},       {0x7BA00, 0x47, 4, 0x1CF}};
  for (const Case& c : cases) {
    EXPECT_EQ(discwriter::SpeedListFeatures(c.features, c.capabilities, c.version), c.mask)
        << std::hex << c.features << " version " << c.version;
  }
  // A recorder with the other bits reports them through every version.
  const char letter = Recorder("features", "disc = blank cdr\nkit features = 0x3A00\n", "0x47");
  Ref<IDiscWriter1> first{IID_IDiscWriter1};
  Ref<IDiscWriter1> second{IID_IDiscWriter2};
  // A braced list needs one element type, so the version 3 and 4 pointers are cast to
  // IDiscWriter1, the interface through which the loop makes its calls.
  for (IDiscWriter1* w : {first.get(), second.get(), static_cast<IDiscWriter1*>(third_.get()),
                          static_cast<IDiscWriter1*>(writer_.get())}) {
    uint32_t version = 0;
    ASSERT_EQ(w->Initialize(&version), disc_writer::kReady);
    int32_t ctx = 0;
    ASSERT_EQ(w->OpenContext(&ctx), 0);
    int32_t cd[3 * disc_writer::kSpeedListLength], dvd[3 * disc_writer::kSpeedListLength];
    int32_t features = 0;
    DriveId drive = static_cast<uint8_t>(letter);
    ASSERT_EQ(w->GetSpeedLists(ctx, &drive, cd, dvd, &features), 0);
    // The recorder's 0x3A00 is 0x2A00 | 0x1000. The table gives 7 for the first and, with
    // capability 0x40, 9 for the second, which together make 15.
    EXPECT_EQ(features, 1 | 2 | 4 | 8);
    EXPECT_EQ(w->CloseContext(ctx), 0);
  }
  // TearDown terminates only writer_ and third_, so the two local writers are terminated here.
  for (IDiscWriter1* w : {first.get(), second.get()}) EXPECT_EQ(w->Terminate(), 0);
}

// The jobs' speed 0: the fastest of the medium's write speeds, 40 when the drive gives none.
TEST_F(DiscInfoTest, SpeedZeroIsTheFastestWriteSpeedAndFortyWithoutADisc) {
  const char ready = Recorder("fast", "disc = blank cdr\ncdr speeds = 16x, 24x, 32x, 48x\n");
  const char empty = Recorder("empty", "disc = none");
  Begin();
  // PickSpeed is called on the implementing class. The cast is unchecked and holds only while
  // writer_ points to a DiscWriterObject.
  auto* object = static_cast<discwriter::DiscWriterObject*>(writer_.get());
  struct Case {
    char letter;
    // The highest speed allowed, itself included: with 16x, 24x, 32x and 48x on offer, 32 gives 32
    // and 20 gives 16. A limit below the slowest speed is exceeded, so 10 gives 16 as well.
    // Without a disc the limit has no effect, and 20 still gives 40.
    uint32_t limit;
    bool write;
    int32_t speed;
  } cases[] = {{ready, 0xFFFFFFFFu, true, 48}, {ready, 20, true, 16}, {ready, 32, true, 32},
               {ready, 10, true, 16},          {empty, 0xFFFFFFFFu, true, 40}, {empty, 20, false, 40},
               {'Q', 0xFFFFFFFFu, true, 40}};
  for (const Case& c : cases) {
    EXPECT_EQ(object->PickSpeed(ctx_, static_cast<uint8_t>(c.letter), c.limit, c.write), c.speed)
        << c.letter << " " << c.limit;
  }
}

TEST_F(DiscInfoTest, ADvdMinusRDualLayerIsKnownOnlyToTheLatestVersion) {
  const char letter = Burner("dvd", "disc = none", "0x2047");
  Begin();
  // The recorder starts without a disc, and the DVD is put in only after the writer has been
  // initialized.
  ASSERT_TRUE(vs::cd::kit::SetDvd(letter, "dvd-r dl blank"));
  int32_t ctx3 = 0;
  uint32_t version = 0;
  ASSERT_EQ(third_->Initialize(&version), disc_writer::kReady);
  ASSERT_EQ(third_->OpenContext(&ctx3), 0);
  DriveId drive = static_cast<uint8_t>(letter);
  int32_t code = 0, again = 0;
  ASSERT_EQ(writer_->GetMediumInfo(ctx_, &drive, &code, nullptr, nullptr, &again, nullptr), 0);
  EXPECT_EQ(code, 533);
  ASSERT_EQ(third_->GetMediumInfo(ctx3, &drive, &code, nullptr, nullptr, &again, nullptr), 0);
  // For version 3 the same disc has code 544, which the classification table below treats as no
  // medium. This is also why its state is 771, as for an empty drive, where version 4 reports 772,
  // blank.
  EXPECT_EQ(code, 544);
  int32_t content = 0;
  ASSERT_EQ(writer_->GetDvdContent(ctx_, &drive, &content, nullptr), 0);
  EXPECT_EQ(content, 1) << "blank";
  Status s = DiscStatus(letter);
  EXPECT_EQ(s.state, 772);
  int32_t state = 0;
  ASSERT_EQ(third_->GetDiscStatus(ctx3, &drive, &state, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(state, 771) << "no medium for version 3";
}

TEST_F(DiscInfoTest, ImagesAreDescribed) {
  const char letter = Burner("src", "disc = blank cdr");
  Begin();
  Burn(letter, 0x10);
  const std::string image = vs::testing::TestPath("disc.img");
  DriveId drive = static_cast<uint8_t>(letter);
  ASSERT_EQ(writer_->DiscToImage(ctx_, &drive, image.c_str(), 0), 0);
  // The image is described only after the job that writes it has ended.
  ASSERT_EQ(Poll(), 0);
  int32_t content = 0, tracks = 0, sectors = 0, medium = 0, again = 0;
  ASSERT_EQ(writer_->GetImageInfoEx(ctx_, image.c_str(), &content, &tracks, &sectors, &medium, &again), 0);
  EXPECT_EQ(content, 0xA1);
  EXPECT_EQ(tracks, 2);
  // The same 695 sectors that a disc burnt this way reports as used, again without the pregap of
  // the first track.
  EXPECT_EQ(sectors, 300 + 75 + 320);
  EXPECT_EQ(medium, 514);
}

// ClassifyContent works on plain values, so these cases need neither a recorder nor the fixture.
// Each row becomes a layout and a descriptor sector, and the expected code shows which rule wins.
TEST(Classification, EachRuleOnASmallDisc) {
  using discwriter::DiscLayout;
  constexpr int32_t A = PZ_TRACK_AUDIO, M1 = PZ_TRACK_MODE1, M2 = PZ_TRACK_MODE2, XA = PZ_TRACK_XA;
  struct Case {
    const char* what;
    int32_t medium;
    // This alone does not make a DVD count as open: the row "DVD closed" passes true and still
    // expects 0xF3, with a session flag of 0x200.
    bool open;
    std::vector<int32_t> sessionFlags;  // one track count per session below
    std::vector<std::vector<int32_t>> tracks;
    const char* system;
    // Can settle the content together with the tracks: the name PCD1 with an audio track gives
    // 0xE3, and PCDX without one gives 0xD2.
    const char* volume;
    // Outranks the track rules. An open disc with one mode 2 track is 0xE4 when this is set and
    // 0xD9 when it is not, as the rows "Video CD by file" and "open mode 2" show.
    bool vcdInfo;
    int32_t content;
  } cases[] = {
      {"system id", 513, false, {0x200}, {{M1}}, "VORNELASTIK", "", false, 0xE6},
      {"PCD with audio", 514, false, {0x200}, {{M1, A}}, "", "PCD1", false, 0xE3},
      {"PCD", 514, false, {0x200}, {{M1}}, "", "PCDX", false, 0xD2},
      {"Video CD by name", 514, false, {0x200}, {{M2, M2}}, "", "VideoCD", false, 0xE4},
      {"Video CD by file", 514, true, {0x200}, {{M2}}, "", "", true, 0xE4},
      {"audio", 514, false, {0x200}, {{A, A}}, "", "", false, 0xA1},
      {"open audio", 514, true, {0x200}, {{A, A}}, "", "", false, 0xA2},
      {"enhanced", 514, false, {0x200, 0x200}, {{A, A}, {M2}}, "", "", false, 0xA4},
      {"mixed", 513, false, {0x200}, {{M1, A, A}}, "", "", false, 0xE1},
      {"spoiled", 514, true, {0x200, 0x4000}, {{M1}, {M1}}, "", "", false, 0xE5},
      {"session flag 2", 514, false, {0x202}, {{M1}}, "", "", false, 0xD1},
      {"one mode 2 track", 514, false, {0x200}, {{M2}}, "", "", false, 0xD5},
      {"mode 1", 514, false, {0x200, 0x200}, {{M1}, {M1}}, "", "", false, 0xD3},
      {"mode 2", 514, false, {0x200, 0x200}, {{M2}, {M2}}, "", "", false, 0xD4},
      {"open mode 1", 514, true, {0x200}, {{M1}}, "", "", false, 0xD8},
      {"open mode 2", 514, true, {0x200}, {{M2}}, "", "", false, 0xD9},
      {"XA", 514, false, {0x200, 0x200}, {{M1 | XA}, {M2}}, "", "", false, 0xD7},
      {"nothing fits", 514, false, {0x200}, {{0}}, "", "", false, 0xC1},
      {"DVD closed", 516, true, {0x200}, {{M1}}, "", "", false, 0xF3},
      {"DVD open", 528, true, {0}, {{M1}}, "", "", false, 0xF8},
      {"DVD no session", 519, false, {}, {}, "", "", false, 0xC1},
      {"DVD-ROM", 517, false, {0x200}, {{M1}}, "", "", false, 0xF1},
      {"DVD-RAM", 518, true, {}, {}, "", "", false, 0xFA},
      {"no medium", 544, false, {0x200}, {{A}}, "", "", false, 0xC1},
  };
  for (const Case& c : cases) {
    DiscLayout layout;
    int32_t track = 0;
    for (size_t s = 0; s < c.sessionFlags.size(); ++s) {
      // The session is added before its tracks because track still holds the index of its first
      // one here. The index runs on across sessions: "enhanced" gives session 0 two tracks from 0
      // and session 1 one track from 2.
      layout.sessions.push_back({static_cast<int32_t>(s), track, static_cast<int32_t>(c.tracks[s].size()), c.sessionFlags[s]});
      for (int32_t flags : c.tracks[s]) layout.tracks.push_back({track++, flags});
    }
    // Starting from zeros ends the copied texts, since the copies below leave out the terminator.
    std::vector<uint8_t> sector(discwriter::kSector16Bytes, 0);
    std::memcpy(sector.data() + 16, c.system, std::strlen(c.system));
    // The system and volume identifiers lie at 8 and 40 in an ISO 9660 volume descriptor. This
    // buffer has both 8 bytes further in, at 16 and 48.
    std::memcpy(sector.data() + 48, c.volume, std::strlen(c.volume));
    EXPECT_EQ(discwriter::ClassifyContent(c.medium, c.open, layout, sector.data(), c.vcdInfo), c.content) << c.what;
  }
}

}  // namespace
