// The disc-image drive: a drive without a file, a blank image, recording session at once and track
// at once, CD-TEXT, the disc limit, blanking, and reading everything back through the drive.
#include <sys/statvfs.h>

#include <functional>

#include "image_fixture.h"
#include "user/ui_forwarders.h"

namespace {

using drivelib::image::SessionHeader;

// The 13 digits and the terminating zero. The calls below cast the const away because SendCueSheet
// takes a plain pointer.
constexpr uint8_t kCatalog[] = "1234567890123";

TEST_F(ImageDriveTest, ADriveWithoutAFileIsNotReady) {
  EXPECT_EQ(drive_.TestUnitReady(), 7u);
  const SENSE e = Error();
  // The drive builds this sense data itself: opcode 0x80, sense key 0, and in asc the same code 7
  // that the call returned.
  EXPECT_EQ(e.opcode, 0x80);
  EXPECT_EQ(e.senseKey, 0);
  EXPECT_EQ(e.asc, 7);
  EXPECT_EQ(e.ascq, 0);

  SCSI_InquiryData identity;
  // Fills the structure with a pattern, so that fields the drive does not write can be recognised.
  std::memset(&identity, 0xEE, sizeof identity);
  EXPECT_EQ(drive_.Inquiry(&identity), 1u);
  EXPECT_STREQ(identity.vendor, "VELNOR");
  EXPECT_STREQ(identity.product, "IMAGE DISC");
  EXPECT_EQ(identity.driveIndex, 0xFF);
  EXPECT_EQ(identity.deviceType, 0x80);
  EXPECT_EQ(identity.revision[0], '\xEE') << "the revision is not written";
  EXPECT_TRUE(drive_.GetImageDriveFileName().IsEmpty());

  uint32_t serial = 0;
  EXPECT_EQ(drive_.GetVolumeSerialNo(&serial), 1);
  // The volume serial is the sum from MakeSerialNo plus 255. Without an image that sum is 0; the
  // session test below has 10000 and gets 10255.
  EXPECT_EQ(serial, 255u);
  CCdTextInfo text;
  EXPECT_EQ(drive_.ReadCdText(&text), 7u);
  EXPECT_EQ(drive_.WriteCdText(&text), 7u);
  uint32_t duration = 5;
  EXPECT_EQ(drive_.BlankDisk(0, 0, &duration), 7u);
  // The duration is reset even though the call fails.
  EXPECT_EQ(duration, 0u);
  uint8_t block[2352];
  EXPECT_EQ(drive_.ReadCD(1, 0, block, 1), 7u);
  EXPECT_EQ(drive_.WriteCD(2, 1, 0, block, 1, 0), 7u);
  EXPECT_EQ(drive_.GetTrackCount(), 0);
  EXPECT_EQ(drive_.WriteAudioFile(nullptr, "a.wav", 1, nullptr), 25u);
}

TEST_F(ImageDriveTest, ErrorDataDescribesTheLastFailureAfterASuccess) {
  EXPECT_EQ(drive_.TestUnitReady(), 7u);
  OpenBlank();
  DiscInfomation disc;
  EXPECT_EQ(drive_.ReadDiscInformation(&disc), 1u);
  // Two successful calls have come since the failure, and the old code is still there. Callers
  // must look at the result first and read the error data only after a failure.
  EXPECT_EQ(Error().asc, 7);
  uint32_t tracks = 0, sessions = 0;
  CueSheet* sheets = nullptr;
  EXPECT_EQ(drive_.GetTocInformation(&tracks, &sessions, 0, &sheets), 4u);
  EXPECT_EQ(sheets, nullptr);
  EXPECT_EQ(Error().asc, 4);
  drive_.SetErrorData(SENSE{1, 2, 3, 4, 5, {}});
  EXPECT_EQ(Error().asc, 4) << "the SENSE form does nothing on this drive";
  drive_.SetErrorData(0x12, 5, 0x24, 1);
  EXPECT_EQ(Error().opcode, 0x12);
  EXPECT_EQ(Error().ascq, 1);
}

TEST_F(ImageDriveTest, ANewFileIsABlankImage) {
  OpenBlank();
  // A file header of 104 bytes and the first session's header of 6008.
  EXPECT_EQ(Bytes().size(), 6112u);
  EXPECT_EQ(drive_.TestUnitReady(), 1u);
  EXPECT_EQ(drive_.GetImageDriveFileName(), Path().c_str());
  const DiscInfomation d = Disc();
  EXPECT_EQ(d.erasable, 1);
  EXPECT_EQ(d.discStatus, 0);
  EXPECT_EQ(d.lastSessionState, 0);
  EXPECT_EQ(d.firstTrack, 1);
  // An empty image already counts one session, the open one, and names track 1 as the track to
  // come.
  EXPECT_EQ(d.sessionCount, 1);
  EXPECT_EQ(d.firstTrackInLastSession, 1);
  EXPECT_EQ(d.lastTrackInLastSession, 1);
  uint32_t address = 0;
  EXPECT_EQ(drive_.GetNextWritableAdrSAO(&address), 1u);
  // Session at once starts with the pre-gap at block -150, while track at once starts at block 0.
  EXPECT_EQ(static_cast<int32_t>(address), -150);
  EXPECT_EQ(drive_.GetNextWritableAdrTAO(&address), 1u);
  EXPECT_EQ(address, 0u);
  EXPECT_TRUE(Toc().empty());
  uint8_t block[2352];
  // Code 46 means that the sessions have not been mapped yet; a new image has nothing to map, so
  // GetReadParameter fails as well.
  EXPECT_EQ(drive_.ReadCD(1, 0, block, 1), 46u);
  ReadParam* params = nullptr;
  int32_t count = 0;
  EXPECT_EQ(drive_.GetReadParameter(&params, &count, -1), 26u);
  EXPECT_EQ(drive_.MakeSerialNo(), 0u);
  int32_t used = -1, free = -1;
  EXPECT_EQ(drive_.GetDiscSize(&used, &free), 1u);
  EXPECT_EQ(used, 0);
  EXPECT_GE(free, 0);
  // The limit of 360000 blocks is 80 minutes. The free space of the volume can lower the result,
  // so the test checks a range and not a number.
  EXPECT_LE(free, 360000);

  SessionHeader second;
  std::memset(&second, 0x55, sizeof second);
  EXPECT_EQ(drive_.GetSessionHeader(2, &second), 0u) << "the first session is still open";
  // The pattern written before the call is gone, so the header is cleared even when the session
  // does not exist.
  EXPECT_EQ(second.headerPosition, 0u);
  EXPECT_EQ(drive_.GetSessionHeaderPos(1), 104u);
  EXPECT_EQ(drive_.GetSessionHeaderPos(2), 0u);
  CCdTextInfo text;
  EXPECT_EQ(drive_.ReadCdText(&text), 0u);
  EXPECT_EQ(text.GetLangCount(), 0);
}

TEST_F(ImageDriveTest, SessionAtOnceClosingTheDisc) {
  OpenBlank();
  SetWrite(2, 0);
  // The length of 10150 includes the pre-gap of 150 blocks that begins at -150. The tail of 9 is
  // set only to show that the call clears it.
  CueSheet track = Track(1, -150, 10150, 150);
  track.tail = 9;
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &track, 1, nullptr), 1u);
  // The caller's record is the stored one.
  EXPECT_EQ(track.startAddress, 0u);
  EXPECT_EQ(track.preGap, 0u);
  // The stored record starts at block 0 with the pre-gap taken off: 10150 - 150 = 10000.
  EXPECT_EQ(track.length, 10000u);
  EXPECT_EQ(track.session, 1);
  EXPECT_EQ(track.track, 1);
  EXPECT_EQ(track.tail, 0u);
  EXPECT_EQ(track.startMSF[0], 0);
  EXPECT_EQ(track.startMSF[1], 2);
  EXPECT_EQ(track.startMSF[2], 0);
  SessionHeader first;
  ASSERT_EQ(drive_.GetSessionHeader(1, &first), 1u);
  // The next header's place leaves room for 10150 blocks although the pre-gap is not stored, so
  // the file can have an unused stretch before it.
  EXPECT_EQ(first.nextHeaderPosition, 104u + 6008 + 2352u * 10150);
  // The full length and the 11400 blocks between two sessions: 10150 + 11400 = 21550.
  EXPECT_EQ(first.nextStartAddress, 21550u);
  EXPECT_EQ(first.firstTrack, 1);
  EXPECT_EQ(first.lastTrack, 1);
  DiscInfomation d = Disc();
  EXPECT_EQ(d.discStatus, 2);
  EXPECT_EQ(d.lastSessionState, 3);
  EXPECT_EQ(d.sessionCount, 1);

  // The pre-gap is not stored; block 0 lands behind the first session's header.
  Write(-150, 177);
  // The write before this one covers blocks -150 to 26, of which 27 are stored. This one continues
  // at block 27 and ends at 126, so 127 blocks can be read back.
  Write(27, 100);
  EXPECT_TRUE(Bytes().substr(6112, 2352 * 2) ==
              std::string(reinterpret_cast<const char*>(Blocks(0, 2, 2352).data()), 2352 * 2));
  uint8_t block[2352 * 10];
  EXPECT_EQ(drive_.ReadCD(1, 0, block, 1), 46u) << "no session map yet";
  // Reading needs the map of the sessions, which writing does not build, so the same read fails
  // just above and works after this.
  EXPECT_EQ(MapSessions(), 1);
  ExpectBlocks(0, 127);
  // Blocks 120 to 129 are asked for but 126 is the last one written. The track is 10000 blocks
  // long, so the limit here is the data in the file and not the track's length.
  EXPECT_EQ(drive_.ReadCD(1, 120, block, 10), 41u) << "past the last block written";
  EXPECT_EQ(drive_.ReadCD(1, static_cast<uint32_t>(-1), block, 1), 43u);

  const std::vector<CueSheet> toc = Toc();
  ASSERT_EQ(toc.size(), 1u);
  EXPECT_EQ(toc[0].startAddress, 0u);
  EXPECT_EQ(toc[0].length, 10000u);
  EXPECT_EQ(toc[0].track, 1);
  EXPECT_EQ(drive_.GetTrackCount(), 1);
  EXPECT_EQ(drive_.MakeSerialNo(), 10000u);
  uint32_t serial = 0;
  drive_.GetVolumeSerialNo(&serial);
  EXPECT_EQ(serial, 10255u);
  int32_t used = 0, free = -1;
  ASSERT_EQ(drive_.GetDiscSize(&used, &free), 1u);
  EXPECT_EQ(used, 10000);
  // A closed disc reports no free blocks, however much room is left up to the limit.
  EXPECT_EQ(free, 0);
  TrackInformation info{};
  ASSERT_EQ(drive_.ReadTrackInformation(&info, 1), 1u);
  EXPECT_EQ(info.session, 1);
  EXPECT_EQ(info.copy, 1);
  EXPECT_EQ(info.trackMode, 2);
  EXPECT_EQ(info.dataMode, 15);
  EXPECT_EQ(info.trackSize, 10000u);
  EXPECT_EQ(info.nextWritable, 10000u);
  EXPECT_EQ(drive_.ReadTrackInformation(&info, 2), 16u);
  uint8_t catalog[14];
  ASSERT_EQ(drive_.GetMediaCatalogNumber(catalog), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(catalog), "1234567890123");
  uint8_t isrc[13];
  EXPECT_EQ(drive_.GetISRC(isrc, 1), 1);
  EXPECT_EQ(drive_.GetISRC(isrc, 2), 16);
  ReadParam param{};
  EXPECT_EQ(drive_.GetTrackReadParameter(param, toc[0]), 1u);
  CueSheet beyond = toc[0];
  beyond.track = 2;
  // A track number past the last one and the number 0 give different codes, 16 and 4.
  EXPECT_EQ(drive_.GetTrackReadParameter(param, beyond), 16u);
  beyond.track = 0;
  EXPECT_EQ(drive_.GetTrackReadParameter(param, beyond), 4u);

  uint32_t address = 0;
  EXPECT_EQ(drive_.GetNextWritableAdrTAO(&address), 3u);
  EXPECT_EQ(drive_.WritePrepareTAO(track), 3u);
  EXPECT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &track, 1, nullptr), 36u);
  CCdTextInfo text(1, 1);
  text.SetTitle(0, 0, "untouched");
  // The result 0 means there is no CD-TEXT, and the caller's object keeps its content.
  EXPECT_EQ(drive_.ReadCdText(&text), 0u);
  EXPECT_EQ(text.GetTitle(0, 0), "untouched");

  // Another drive reads the file as this one left it.
  TestImageDrive again;
  ASSERT_EQ(again.OpenFile(Path().c_str(), 0), 1u);
  ReadParam* params = nullptr;
  int32_t count = 0;
  // A newly opened drive has no session map. This call builds it, and its array belongs to the
  // caller even if it is not used, so it is freed at once.
  ASSERT_EQ(again.GetReadParameter(&params, &count, -1), 1u);
  std::free(params);
  std::vector<uint8_t> data(2352 * 27);
  ASSERT_EQ(again.ReadCD(1, 100, data.data(), 27), 1u);
  EXPECT_TRUE(data == Blocks(100, 27, 2352));
}

// True when the test folder's volume has more than 2 GiB free. A full disc of 360000 blocks with
// 2352 bytes each needs about 0.85 billion bytes, so above this limit the volume cannot be what
// restricts the free size. A failed query counts as too little space, and the check is left out.
bool PlentyOfSpace() {
  struct statvfs fs {};
  return statvfs(vs::testing::TestPath("tmp").c_str(), &fs) == 0 &&
         static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize > uint64_t{2} << 30;
}

TEST_F(ImageDriveTest, SessionAtOnceLeavingTheDiscOpenThenASecondSession) {
  OpenBlank();
  SetWrite(2, 1);
  CueSheet first = Track(1, -150, 1150, 150);
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &first, 1, nullptr), 1u);
  DiscInfomation d = Disc();
  EXPECT_EQ(d.discStatus, 1);
  // Leaving the disc open creates the next session's header at once, so the count is 2 while the
  // second session has no tracks yet.
  EXPECT_EQ(d.sessionCount, 2);
  EXPECT_EQ(d.lastSessionState, 0);
  EXPECT_EQ(d.firstTrackInLastSession, 2);
  EXPECT_EQ(d.lastTrackInLastSession, 2);
  SessionHeader one, two;
  ASSERT_EQ(drive_.GetSessionHeader(1, &one), 1u);
  ASSERT_EQ(drive_.GetSessionHeader(2, &two), 1u);
  EXPECT_EQ(one.nextStartAddress, 1150u + 11400);
  EXPECT_EQ(two.headerPosition, one.nextHeaderPosition);
  EXPECT_EQ(two.startAddress, 12550u);
  EXPECT_EQ(two.trackCount, 0u);
  uint32_t address = 0;
  ASSERT_EQ(drive_.GetNextWritableAdrTAO(&address), 1u);
  EXPECT_EQ(address, 12550u);
  int32_t used = 0, free = 0;
  ASSERT_EQ(drive_.GetDiscSize(&used, &free), 1u);
  // An open disc counts up to the next session's start, so the gap of 11400 blocks is part of the
  // used size.
  EXPECT_EQ(used, 12550);
  if (PlentyOfSpace()) {
    EXPECT_EQ(free, 360000 - 12550) << "the disc's room, not the volume's";
  }

  Write(-150, 1150);
  SetWrite(2, 0);
  CueSheet second = Track(2, 12550, 500);
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &second, 1, nullptr), 1u);
  EXPECT_EQ(second.session, 2);
  EXPECT_EQ(second.track, 2);
  // 12550 + 150 = 12700 frames: 2 minutes take 9000, 49 seconds 3675, and 25 frames remain.
  EXPECT_EQ(second.startMSF[0], 2);  // 12700 frames
  EXPECT_EQ(second.startMSF[1], 49);
  EXPECT_EQ(second.startMSF[2], 25);
  Write(12550, 500, 2, 27, 5);
  d = Disc();
  EXPECT_EQ(d.discStatus, 2);
  EXPECT_EQ(d.sessionCount, 2);
  EXPECT_EQ(d.firstTrackInLastSession, 2);

  uint32_t sessions = 0;
  const std::vector<CueSheet> toc = Toc(&sessions);
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(sessions, 2u);
  EXPECT_EQ(toc[1].startAddress, 12550u);
  // The first track adds its 1000 blocks; the second adds its 500 blocks times session 2, and 2
  // more, which makes 2002. The two tracks of the next test share session 1, so there it is 3000 +
  // 2000 + 2 = 5002.
  EXPECT_EQ(drive_.MakeSerialNo(), 1000u + 500 * 2 + 1 + 1);
  TrackInformation info{};
  ASSERT_EQ(drive_.ReadTrackInformation(&info, 2), 1u);
  EXPECT_EQ(info.session, 2);
  EXPECT_EQ(info.dataMode, 1);
  EXPECT_EQ(info.trackStart, 12550u);
  ASSERT_EQ(drive_.ReadTrackInformation(&info, 1), 1u);
  EXPECT_EQ(info.session, 1) << "each track's record comes from its own session";
  EXPECT_EQ(info.trackSize, 1000u);

  EXPECT_EQ(MapSessions(), 2);
  ExpectBlocks(0, 1000);
  ExpectBlocks(12550, 500, 2, 5);
  uint8_t block[2352];
  // Block 12549 is just below the second session's start, so it counts as the first session's. Its
  // place there would be more than 29 million bytes into a file of about 4 million.
  EXPECT_EQ(drive_.ReadCD(2, 12549, block, 2), 41u) << "the blocks lie past the file end";
}

TEST_F(ImageDriveTest, TrackAtOnceThenClosingTheSession) {
  OpenBlank();
  SetWrite(1, 0);
  // Each track takes three steps: prepare, write, and end. Only the last enters the track in the
  // session, so the next free address moves on from there.
  ASSERT_EQ(drive_.WritePrepareTAO(Track(1, 0, 3000)), 1u);
  Write(0, 3000);
  ASSERT_EQ(drive_.WriteEndTrackTAO(Track(1, 0, 3000)), 1u);
  DiscInfomation d = Disc();
  EXPECT_EQ(d.discStatus, 1);
  EXPECT_EQ(d.lastSessionState, 1);
  EXPECT_EQ(d.firstTrackInLastSession, 1);
  EXPECT_EQ(d.lastTrackInLastSession, 1);
  uint32_t address = 0;
  ASSERT_EQ(drive_.GetNextWritableAdrTAO(&address), 1u);
  // The next track follows directly at block 3000; no blocks are left between tracks.
  EXPECT_EQ(address, 3000u);

  ASSERT_EQ(drive_.WritePrepareTAO(Track(1, 3000, 2000)), 1u);
  Write(3000, 2000, 1, 27, 9);
  ASSERT_EQ(drive_.WriteEndTrackTAO(Track(1, 3000, 2000)), 1u);
  EXPECT_EQ(Disc().lastTrackInLastSession, 2);
  // The second argument allows a further session. With 0 the disc is closed, so the free size
  // below is 0.
  ASSERT_EQ(drive_.CloseSession(0, 0, 0), 1u);
  d = Disc();
  EXPECT_EQ(d.discStatus, 2);
  EXPECT_EQ(d.lastSessionState, 3);

  const std::vector<CueSheet> toc = Toc();
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[1].track, 2);
  EXPECT_EQ(toc[1].index, 1);
  EXPECT_EQ(toc[1].startMSF[1], 42);  // 3150 frames
  EXPECT_EQ(drive_.MakeSerialNo(), 5002u);
  int32_t used = 0, free = -1;
  ASSERT_EQ(drive_.GetDiscSize(&used, &free), 1u);
  EXPECT_EQ(used, 5000);
  EXPECT_EQ(free, 0);
  MapSessions();
  ExpectBlocks(0, 3000);
  ExpectBlocks(3000, 2000, 1, 9);

  // The read-rate measurement reads the first 3000 blocks; a read too quick to time gives 5.
  uint32_t kb = 0, speed = 0;
  const uint32_t rate = drive_.GetReadAbility(&kb, &speed, 27);
  EXPECT_TRUE(rate == 1 || rate == 5) << rate;
  if (rate == 1) {
    EXPECT_GT(kb, 0u);
  }
  const uint32_t zero = drive_.GetReadAbility(&kb, &speed, 0);
  EXPECT_TRUE(zero == 1 || zero == 5) << "reads of no block still move on";
}

TEST_F(ImageDriveTest, ClosingASessionWithAnotherAllowedOpensTheNext) {
  OpenBlank();
  SetWrite(1, 1);
  ASSERT_EQ(drive_.WritePrepareTAO(Track(1, 0, 300)), 1u);
  Write(0, 300);
  ASSERT_EQ(drive_.WriteEndTrackTAO(Track(1, 0, 300)), 1u);
  ASSERT_EQ(drive_.CloseSession(0, 1, 0), 1u);
  DiscInfomation d = Disc();
  EXPECT_EQ(d.discStatus, 1);
  EXPECT_EQ(d.sessionCount, 2);
  EXPECT_EQ(d.firstTrackInLastSession, 2);
  uint32_t address = 0;
  ASSERT_EQ(drive_.GetNextWritableAdrTAO(&address), 1u);
  // Recorded track at once, the session has no pre-gap in its length: 300 + 11400 = 11700.
  EXPECT_EQ(address, 300u + 11400);

  ASSERT_EQ(drive_.WritePrepareTAO(Track(1, 11700, 50)), 1u);
  std::vector<uint8_t> early = Blocks(100, 1, 2352);
  // The second session is the one being recorded now. Block 100 belongs to the first, and writing
  // it here would need a place before the current session's data.
  EXPECT_EQ(drive_.WriteCD(1, 1, 100, early.data(), 1, 0), 43u) << "below the session's first block";
  Write(11700, 50, 1, 27, 3);
  ASSERT_EQ(drive_.WriteEndTrackTAO(Track(1, 11700, 50)), 1u);
  ASSERT_EQ(drive_.CloseSession(0, 0, 0), 1u);
  const std::vector<CueSheet> toc = Toc();
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[1].session, 2);
  MapSessions();
  ExpectBlocks(0, 300);
  ExpectBlocks(11700, 50, 1, 3);
}

TEST_F(ImageDriveTest, ASessionPastTheDiscLimitClosesTheDisc) {
  OpenBlank();
  SetWrite(2, 1);
  CueSheet big = Track(1, 0, 350000);
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &big, 1, nullptr), 1u);
  SessionHeader first;
  ASSERT_EQ(drive_.GetSessionHeader(1, &first), 1u);
  // 350000 + 11400 would be 361400, beyond the limit of 360000 blocks, so 6900 blocks are taken
  // off and the result is 354500. The disc is closed even though SetWrite asked for it to stay
  // open.
  EXPECT_EQ(first.nextStartAddress, 350000u + 11400 - 6900);
  const DiscInfomation d = Disc();
  EXPECT_EQ(d.discStatus, 2);
  EXPECT_EQ(d.sessionCount, 1);
  EXPECT_EQ(drive_.WritePrepareTAO(big), 3u);
}

// Builds two languages with texts for three tracks, which makes four entries each, since entry 0
// is for the whole disc. Titles name block and entry, such as "T12", so a mix-up shows in the
// comparison; only entry 1 has a performer.
CCdTextInfo TwoBlocks() {
  int32_t codes[] = {0x09, 0x08};
  CCdTextInfo info;
  info.CreateCdTextInfo(2, 3, codes);
  for (int b = 0; b < 2; ++b) {
    for (int e = 0; e < 4; ++e) {
      info.SetTitle(b, e, (std::string("T") + char('0' + b) + char('0' + e)).c_str());
      if (e == 1) info.SetPerformer(b, e, "performer");
    }
  }
  return info;
}

TEST_F(ImageDriveTest, CdTextInTheFirstSession) {
  OpenBlank();
  SetWrite(2, 0);
  CCdTextInfo text = TwoBlocks();
  CueSheet tracks[3] = {Track(1, -150, 1150, 150), Track(1, 1000, 500), Track(1, 1500, 500)};
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), tracks, 3, &text), 1u);
  // 2 blocks x 4 entries x 5 texts; the empty ones keep their zero byte.
  const uint32_t size = 2 * (4 * (4 + 1 + 1 + 1 + 1) + 9);
  SessionHeader first;
  ASSERT_EQ(drive_.GetSessionHeader(1, &first), 1u);
  EXPECT_EQ(first.hasCdText, 1);
  EXPECT_EQ(first.cdTextBlockCount, 2);
  EXPECT_EQ(first.cdTextEntryCount, 4);
  // A title takes 4 bytes with its zero and the four other texts 1 byte each, so four entries take
  // 32. The performer adds 9 letters: 41 for a block and 82 for both.
  EXPECT_EQ(first.cdTextSize, size);
  EXPECT_EQ(first.cdTextLanguages[1], 0x08u);
  // The text area lies between the session header and the track data, so it moves everything
  // behind it by 82 bytes. The 2150 blocks are 1150 + 500 + 500.
  EXPECT_EQ(first.nextHeaderPosition, 6112 + size + 2352u * 2150);
  // The title with its zero, then the zero bytes of two empty texts. The length is given because
  // the literal contains zeros.
  EXPECT_EQ(Bytes().substr(6112, 6), std::string("T00\0\0\0", 6));

  Write(-150, 200);
  EXPECT_TRUE(Bytes().substr(6112 + size, 2352) == std::string(reinterpret_cast<const char*>(Blocks(0, 1, 2352).data()), 2352));
  MapSessions();
  ExpectBlocks(0, 50);

  CCdTextInfo back;
  ASSERT_EQ(drive_.ReadCdText(&back), 1u);
  ASSERT_EQ(back.GetLangCount(), 2);
  ASSERT_EQ(back.GetTrackCount(), 4);
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(back.GetLangCode(b), text.GetLangCode(b));
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(back.GetTitle(b, e), text.GetTitle(b, e));
      EXPECT_EQ(back.GetPerformer(b, e), text.GetPerformer(b, e));
      EXPECT_TRUE(back.GetArranger(b, e).IsEmpty());
    }
  }
  EXPECT_EQ(drive_.WriteCdText(&text), 36u) << "track data follow the area";
}

TEST_F(ImageDriveTest, CdTextIsRefusedWhereItWouldOverwriteRecordedData) {
  CCdTextInfo text = TwoBlocks();
  OpenBlank();
  SetWrite(2, 1);
  CueSheet first = Track(1, -150, 400, 150);
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &first, 1, nullptr), 1u);
  CueSheet second = Track(1, 11650, 100);
  // With a session already recorded, a cue sheet carrying CD-TEXT is refused before anything is
  // stored; the count of 2 is the open session from the first recording.
  EXPECT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &second, 1, &text), 36u);
  EXPECT_EQ(Disc().sessionCount, 2) << "nothing was recorded";

  ASSERT_EQ(drive_.OpenFile(Path("tao.img").c_str(), 0), 1u);
  ASSERT_EQ(drive_.WritePrepareTAO(Track(1, 0, 10)), 1u);
  Write(0, 10);
  // The area would start right behind the session header, where the ten blocks of the track now
  // are.
  EXPECT_EQ(drive_.WriteCdText(&text), 36u);
}

TEST_F(ImageDriveTest, SessionsThatWouldNotReadBackAreRefused) {
  OpenBlank();
  SetWrite(2, 0);
  CueSheet mixed[2] = {Track(1, 0, 100), Track(2, 100, 100)};
  // A session holds a single track type, so types 1 and 2 in one cue sheet are refused.
  EXPECT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), mixed, 2, nullptr), 25u);
  std::vector<CueSheet> many(100, Track(1, 0, 10));
  EXPECT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), many.data(), 100, nullptr), 4u);
  // Both refusals come before the file is touched, so it still has the size of a blank image.
  EXPECT_EQ(Bytes().size(), 6112u);
  EXPECT_EQ(Disc().discStatus, 0);

  // Ending a track enters it without any data having been written, so 99 tracks can be made
  // quickly. The hundredth is refused by the same limit as the cue sheet above.
  for (int t = 0; t < 99; ++t) ASSERT_EQ(drive_.WriteEndTrackTAO(Track(1, t * 10, 10)), 1u) << t;
  EXPECT_EQ(drive_.WriteEndTrackTAO(Track(1, 990, 10)), 4u);
  EXPECT_EQ(Toc().size(), 99u);

  ASSERT_EQ(drive_.OpenFile(Path("mixed.img").c_str(), 0), 1u);
  ASSERT_EQ(drive_.WriteEndTrackTAO(Track(1, 0, 10)), 1u);
  // The type rule holds across separate calls too: the new track is compared with the type already
  // in the session.
  EXPECT_EQ(drive_.WriteEndTrackTAO(Track(3, 10, 10)), 25u);
}

TEST_F(ImageDriveTest, BlankingRecreatesTheImage) {
  OpenBlank();
  SetWrite(2, 0);
  CueSheet track = Track(1, -150, 1150, 150);
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &track, 1, nullptr), 1u);
  Write(0, 100);
  uint32_t duration = 7;
  ASSERT_EQ(drive_.BlankDisk(0, 1, &duration), 1u);
  EXPECT_EQ(duration, 0u);
  // The recorded blocks are gone and the file is back to its two headers, under the same name.
  EXPECT_EQ(Bytes().size(), 6112u);
  EXPECT_EQ(drive_.GetImageDriveFileName(), Path().c_str());
  EXPECT_EQ(Disc().discStatus, 0);
  EXPECT_TRUE(Toc().empty());
}

TEST_F(ImageDriveTest, WritesBeforeAnEarlierOneKeepTheFileEnd) {
  OpenBlank();
  SetWrite(2, 0);
  CueSheet track = Track(1, 0, 1000);
  ASSERT_EQ(drive_.SendCueSheet(const_cast<uint8_t*>(kCatalog), &track, 1, nullptr), 1u);
  Write(500, 100);
  // Goes back before the data just written. It must leave the file's length alone, or blocks 500
  // to 599, read first below, would be lost.
  Write(0, 100);
  MapSessions();
  ExpectBlocks(500, 100);
  ExpectBlocks(0, 100);
}

TEST_F(ImageDriveTest, AnImageOfAnotherVersionIsRefusedWithTheMessage) {
  OpenBlank();
  // The file is closed before its bytes are read and changed from outside, so the drive holds
  // nothing open on it.
  drive_.CloseFile();
  std::string bytes = Bytes();
  // Byte 32 of the file header belongs to the version; a 2 there makes the drive refuse the image.
  bytes[32] = 2;
  vs::testing::WriteFile(Path(), bytes);
  std::vector<std::string> shown;
  // The hook stands in for the message box, so no one has to press a button. It refers to the
  // local `shown`, so it must be removed before the test ends.
  vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT type) {
    shown.push_back(text);
    EXPECT_EQ(type, MB_OK);
    return IDOK;
  });
  EXPECT_EQ(drive_.OpenFile(Path().c_str(), 0), 45u);
  EXPECT_EQ(drive_.OpenFile(Path().c_str(), 1), 45u) << "a blank image was asked for";
  vs::user::SetMessageBoxHook(nullptr);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0],
            "このイメージファイルは古いバージョンです。\n"
            "リリース後はファイルのバージョン管理し、互換性を持たせますが、\n"
            "現バージョンは一旦イメージファイルをエクスプローラ等で削除してください。");
  // Opening with 1 would normally make a blank image, but a file of another version is left
  // unchanged, byte for byte.
  EXPECT_EQ(Bytes(), bytes);
  // After the refusal the drive is back in the state without a file.
  EXPECT_EQ(drive_.TestUnitReady(), 7u);
}

}  // namespace
