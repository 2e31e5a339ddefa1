/*
 * Checks how the drive library reads a disc's contents list: tracks and sessions, full TOC
 * entries, ISRC and catalog codes, CD-TEXT, media type and size, and the serial number derived
 * from the tracks. Data comes either from image files mounted in a simulated drive or from
 * scripted raw answers, which allow malformed and unusual replies. ReadToc fetches the list into a
 * Toc value and ExpectLayout compares it with the image it was made from. The last test compares
 * the results with those of the separate cd-info program. Scripted answers must be in place before
 * the call that is to receive them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive_settings.h"
#include "cd/drives/tests/mmc_fixture.h"
#include "cd/drives/tests/outside_view.h"
#include "kernel/registry.h"

namespace {

using namespace drivelib::testing;
using namespace drivelib;
namespace sim = vs::cd::sim;
using vs::cd::testing::DiscImage;
using vs::cd::testing::MakeImage;
using vs::cd::testing::TrackSpec;

// Minutes, seconds and frames at 75 frames a second, less the 150 frames before block 0. So
// 0:02:00 gives 0 and 1:00:00 gives 4350.
int MsfToLbaForTest(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }

struct Toc {
  uint32_t result = 0;
  uint32_t tracks = 0;
  uint32_t sessions = 0;
  std::vector<CueSheet> sheets;
};

// Copies the sheets and frees the library's array, so the result can be kept after the call. On a
// failure that leaves the pointer null, the list stays empty and the free does nothing.
Toc ReadToc(CDrive& drive, int32_t isrc = 0) {
  Toc toc;
  CueSheet* sheets = nullptr;
  toc.result = drive.GetTocInformation(&toc.tracks, &toc.sessions, isrc, &sheets);
  if (sheets) toc.sheets.assign(sheets, sheets + toc.tracks);
  std::free(sheets);
  return toc;
}

// Expects a single-session disc with one entry in types for each track. A failed ASSERT leaves
// only this helper; the calling test goes on.
void ExpectLayout(const Toc& toc, const DiscImage& image, const std::vector<uint8_t>& types) {
  ASSERT_EQ(toc.result, 1u);
  ASSERT_EQ(toc.tracks, image.starts.size());
  EXPECT_EQ(toc.sessions, 1u);
  for (size_t i = 0; i < toc.tracks; ++i) {
    const CueSheet& s = toc.sheets[i];
    // A track runs up to the start of the next one, and the last track up to the lead-out.
    const int end = i + 1 < toc.tracks ? image.starts[i + 1] : image.leadOut;
    EXPECT_EQ(s.track, i + 1);
    EXPECT_EQ(s.session, 1);
    EXPECT_EQ(static_cast<int>(s.startAddress), image.starts[i]) << i;
    EXPECT_EQ(static_cast<int>(s.length), end - image.starts[i]) << i;
    EXPECT_EQ(s.trackType, types[i]) << i;
    // MSF addresses count from 150 frames before block 0, and a minute has 4500 frames. Block 700
    // becomes 850, which is 0:11:25.
    const int a = image.starts[i] + 150;
    EXPECT_EQ(s.startMSF[0], a / 4500);
    EXPECT_EQ(s.startMSF[1], (a / 75) % 60);
    EXPECT_EQ(s.startMSF[2], a % 75);
  }
}

TEST_F(MmcTest, TheTocOfACompleteDisc) {
  DiscImage image = MakeImage("complete", {{.blocks = 700}, {.blocks = 500, .index0 = 40}, {.blocks = 300, .flags = "DCP PRE"},
                                           {.mode = "MODE1/2352", .blocks = 400}});
  auto drive = Drive("product = READER\ncue = " + image.cue + "\n");
  Toc toc = ReadToc(*drive);
  ExpectLayout(toc, image, {1, 1, 1, 2});
  // The third track is the one declared with DCP and PRE, so both flags must show up there.
  EXPECT_EQ(toc.sheets[2].copyPermitted, 1);
  EXPECT_EQ(toc.sheets[2].preEmphasis, 1);
  EXPECT_EQ(drive->GetTrackCount(), 4);
  // Starting at -1 makes sure that the 0 expected for free space was really written.
  int32_t used = -1, free = -1;
  EXPECT_EQ(drive->GetDiscSize(&used, &free), 1u);
  EXPECT_EQ(used, image.leadOut);
  EXPECT_EQ(free, 0);
  // Mode 2 data makes the disc an XA disc: its data tracks are type 3.
  DiscImage xa = MakeImage("xa", {{.blocks = 300}, {.mode = "MODE2/2352", .blocks = 300}});
  auto second = Drive("product = READER\ncue = " + xa.cue + "\n");
  ExpectLayout(ReadToc(*second), xa, {1, 3});
}

TEST_F(MmcTest, TocsOfNoTracksTooManyTracksOrTracksOutOfOrder) {
  DiscImage image = MakeImage("odd", {{.blocks = 300}, {.blocks = 300}});
  auto drive = Drive("product = READER\ncue = " + image.cue + "\n");
  // No track, and a last track above 99.
  sim::ScriptAnswer(id_, 0x43, {0x00, 0x0A, 1, 0, 0, 0x10, 0xAA, 0, 0, 0, 0x02, 0x58});
  // The one descriptor in this answer is 0xAA, the lead-out, so there is no track to list. The
  // length of 10 covers the two track number bytes and one descriptor of eight.
  EXPECT_EQ(ReadToc(*drive).result, kNoTrack);
  sim::ScriptAnswer(id_, 0x43, {0x00, 0x0A, 1, 120, 0, 0x10, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(ReadToc(*drive).result, kNoTrack);
  // The second track's descriptor before the first, and the first starting past the second.
  const uint8_t second = static_cast<uint8_t>(image.starts[1] >> 8), secondLow = static_cast<uint8_t>(image.starts[1]);
  sim::ScriptAnswer(id_, 0x43, {0x00, 0x12, 1, 2, 0, 0x10, 2, 0, 0, 0, 0, 0, 0, 0x10, 1, 0, 0, 0, second, secondLow});
  Toc toc = ReadToc(*drive);
  ASSERT_EQ(toc.result, 1u);
  ASSERT_EQ(toc.tracks, 2u);
  for (const CueSheet& sheet : toc.sheets) {
    // Out-of-order starts could make a length wrap around as an unsigned number. The sum is taken
    // in 64 bits because in 32 bits it would wrap back: start 300 with length 0 - 300 would add up
    // to 0 and pass.
    EXPECT_LE(static_cast<uint64_t>(sheet.startAddress) + sheet.length, static_cast<uint64_t>(image.leadOut));
  }
  // A header announcing more descriptors than came.
  sim::ScriptAnswer(id_, 0x43, {0x00, 0x12, 1, 2, 0, 0x10, 1, 0, 0, 0, 0, 0});
  toc = ReadToc(*drive);
  ASSERT_EQ(toc.result, 1u);
  EXPECT_EQ(toc.tracks, 1u);
}

TEST_F(MmcTest, AWriterReadsIsrcAndTheCatalogNumber) {
  DiscImage image = MakeImage("codes", {{.blocks = 300, .isrc = "GBAYE6600123"}, {.blocks = 300}}, "CATALOG 5012345678900\n");
  // The second argument makes the simulated drive a writer.
  auto drive = Drive("cue = " + image.cue + "\n", true);
  Toc toc = ReadToc(*drive, 1);
  ASSERT_EQ(toc.result, 1u);
  // An ISRC has 12 characters, so exactly 12 are compared without relying on a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(toc.sheets[0].isrc), 12), "GBAYE6600123");
  EXPECT_EQ(toc.sheets[1].isrc[0], 0);
  // Thirteen digits and a terminating zero.
  uint8_t catalog[14] = {};
  EXPECT_EQ(drive->GetMediaCatalogNumber(catalog), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(catalog), 13), "5012345678900");
  uint8_t isrc[13] = {};
  // These two calls report success as 1 and a missing code as 0; the reason, 31 for an ISRC and 32
  // for a catalog number, is found in the recorded error.
  EXPECT_EQ(drive->GetISRC(isrc, 2), 0);
  EXPECT_EQ(Error(*drive).asc, 31);
  DiscImage plain = MakeImage("plain", {{.blocks = 300}});
  auto other = Drive("cue = " + plain.cue + "\n", true);
  EXPECT_EQ(other->GetMediaCatalogNumber(catalog), 0);
  EXPECT_EQ(Error(*other).asc, 32);
}

TEST_F(MmcTest, AnIncompleteDiscListsItsClosedTracksOnly) {
  auto drive = Drive("disc = blank cdr\n", true);
  // A disc information answer of 34 bytes, the length field counting the 32 after itself. It tells
  // of one session whose last track is number 3.
  std::vector<uint8_t> disc(34, 0);
  disc[1] = 32;
  disc[2] = (1 << 2) | 1;  // last session incomplete, disc incomplete
  disc[4] = 1;
  disc[6] = 3;
  // The count of 1 uses each answer up once, so the second ReadToc below meets the blank disc
  // itself.
  sim::ScriptAnswer(id_, 0x51, disc, 1);
  // Track information is scripted for two closed tracks of 100 blocks each, starting at 0 and 100.
  // The third track is the open one and must not appear in the list.
  for (int t = 0; t < 2; ++t) {
    std::vector<uint8_t> track(28, 0);
    track[3] = 1;
    track[6] = 0x0F;
    track[11] = static_cast<uint8_t>(t * 100);
    track[27] = 100;
    sim::ScriptAnswer(id_, 0x52, track, 1);
  }
  ClearLog();
  Toc toc = ReadToc(*drive, 1);
  ASSERT_EQ(toc.result, 1u);
  EXPECT_EQ(toc.tracks, 2u);
  EXPECT_EQ(toc.sheets[1].startAddress, 100u);
  EXPECT_EQ(toc.sheets[1].trackType, 1);
  // ReadToc was asked for ISRCs, yet 0x42, READ SUB-CHANNEL, must not be sent here.
  for (uint8_t op : Opcodes()) EXPECT_NE(op, 0x42) << "no ISRC is read on an open session";
  // An empty disc has no TOC.
  EXPECT_EQ(ReadToc(*drive).result, 4u);
}

TEST_F(MmcTest, BcdFullTocsAreDetectedAndRemembered) {
  // Twelve tracks are needed because BCD and binary look the same up to 9; track 10 is 0x10 in one
  // and 0x0A in the other.
  std::vector<TrackSpec> tracks(12, TrackSpec{.blocks = 1000});
  DiscImage image = MakeImage("bcd", tracks);
  auto drive = Drive("product = BCD READER\nbcd toc = yes\ncue = " + image.cue + "\n");
  int32_t count = 0, last = 0;
  AllTocInformation* entries = nullptr;
  ASSERT_EQ(drive->GetAllTocInformation(&count, &last, &entries), 1u);
  // Points 0xA0, 0xA1 and 0xA2 come first, followed by the 12 tracks, which makes 15. Entry 3 + 9
  // is therefore track 10, the first one that shows a wrong decoding.
  ASSERT_EQ(count, 15);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(entries[3 + 9].point, 10);
  EXPECT_EQ(MsfToLbaForTest(entries[3 + 9].pmin, entries[3 + 9].psec, entries[3 + 9].pframe), image.starts[9]);
  std::free(entries);
  // The detected format is now kept as a drive setting, and the ordinary TOC read after it must
  // still give the right layout.
  EXPECT_EQ(drive->GetDriveInformation(), 1);
  ExpectLayout(ReadToc(*drive), image, std::vector<uint8_t>(12, 1));
  // A binary full TOC leaves the setting at 0.
  DiscImage binary = MakeImage("binary", tracks);
  auto plain = Drive("product = BIN READER\ncue = " + binary.cue + "\n");
  ASSERT_EQ(plain->GetAllTocInformation(&count, &last, &entries), 1u);
  EXPECT_EQ(entries[3 + 9].point, 10);
  std::free(entries);
  EXPECT_EQ(plain->GetDriveInformation(), 0);
}

TEST_F(MmcTest, AFullTocOfThreePointsGainsAFirstTrack) {
  auto drive = Drive("product = THREE POINTS\ndisc = none\n");
  // The plain TOC knows a track 1 at block 0 and a lead-out at 0x1000, whereas the full TOC below
  // has only the points 0xA0 to 0xA2 and no track entry.
  const std::vector<uint8_t> starts = {0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0, 0, 0, 0x10, 0};
  // The length of 35 is the two session number bytes plus three entries of 11 bytes.
  std::vector<uint8_t> full = {0, 35, 1, 1};
  const uint8_t points[3][11] = {{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}, {1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0},
                                 {1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 5, 0}};
  for (const auto& p : points) full.insert(full.end(), p, p + 11);
  // All three answers belong to the same command, 0x43, and are used in this order: the plain TOC
  // first, then the full TOC twice, because it is requested two times.
  sim::ScriptAnswer(id_, 0x43, starts, 1);
  sim::ScriptAnswer(id_, 0x43, full, 1);
  sim::ScriptAnswer(id_, 0x43, full, 1);
  int32_t count = 0, last = 0;
  AllTocInformation* entries = nullptr;
  ASSERT_EQ(drive->GetAllTocInformation(&count, &last, &entries), 1u);
  // Three points came from the drive; the fourth entry is track 1, added by the library.
  ASSERT_EQ(count, 4);
  EXPECT_EQ(entries[1].point, 0xA1);
  EXPECT_EQ(entries[1].pmin, 1);
  EXPECT_EQ(entries[3].point, 1);
  EXPECT_EQ(entries[3].session, 1);
  // The added entry can be told from a real one by its adr of 0, as the scripted ones carry 1. Its
  // start of 0 minutes and 2 seconds is block 0.
  EXPECT_EQ(entries[3].adr, 0);
  EXPECT_EQ(entries[3].control, 4);
  EXPECT_EQ(entries[3].psec, 2);
  std::free(entries);
}

TEST_F(MmcTest, TheDriveListSetsBitZeroOfTheFullTocControlByte) {
  DiscImage image = MakeImage("listed", {{.blocks = 300}, {.blocks = 300}});
  HKEY key = nullptr;
  const std::string path = std::string(kDefaultRegistryRoot) + "\\KMEControl";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // Entries are separated by commas. Putting the product in the middle shows that neither the
  // first nor the last place is special.
  const char list[] = "OTHER,LISTED DRIVE,LAST";
  // The size includes the terminating zero, as a REG_SZ value expects.
  RegSetValueExA(key, "DriveList", 0, REG_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
  RegCloseKey(key);
  // LISTED is only the beginning of an entry, so it must not count as listed: names match as a
  // whole.
  for (const char* product : {"LISTED DRIVE", "LISTED"}) {
    auto drive = Drive(std::string("product = ") + product + "\ncue = " + image.cue + "\n");
    ClearLog();
    int32_t count = 0, last = 0;
    AllTocInformation* entries = nullptr;
    ASSERT_EQ(drive->GetAllTocInformation(&count, &last, &entries), 1u) << product;
    std::free(entries);
    const auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    const bool listed = std::string(product) == "LISTED DRIVE";
    // Bit 0 asks for the 255-byte first request; the command itself carries the top bits only.
    EXPECT_EQ(log[1].cdb[9], 0x80) << product;
    // An unlisted drive is first asked for 4 bytes, just the header holding the length; a listed
    // one is asked for 255 bytes straight away.
    EXPECT_EQ(log[1].length, listed ? 255u : 4u) << product;
    // Three points and two tracks, the same for both products, so the different first request does
    // not change the result.
    EXPECT_EQ(count, 5);
  }
}

// Packs of a CD-TEXT object, written as a pack file.
std::string PackFile(const std::string& name, CCdTextInfo& text) {
  // The library allocates the packs, 18 bytes apiece, and they are freed here once written to the
  // file.
  uint8_t* packs = nullptr;
  int32_t count = 0;
  EXPECT_EQ(text.MakeCdTextPackIndicatorAll(&packs, count), 1u);
  const std::string path = vs::testing::TestPath(name + ".cdt");
  vs::testing::WriteFile(path, std::string(reinterpret_cast<char*>(packs), static_cast<size_t>(count) * 18));
  std::free(packs);
  return path;
}

TEST_F(MmcTest, CdTextReadsBackInEveryLanguage) {
  DiscImage image = MakeImage("text", {{.blocks = 300}, {.blocks = 300}, {.blocks = 300}});
  CCdTextInfo written;
  // In CD-TEXT, 0x09 stands for English and 0x08 for German. Texts are addressed by the position
  // in this list, so language 1 is the German block.
  int32_t codes[2] = {0x09, 0x08};
  // This call reports success as 0, unlike the reading and packing calls, which return 1.
  ASSERT_EQ(written.CreateCdTextInfo(2, 3, codes), 0);
  // Entry 0 is the album as a whole; the tracks follow from 1.
  written.SetTitle(0, 0, CString("Album"));
  // A performer of a single blank comes back as an empty text.
  written.SetPerformer(0, 0, CString(" "));
  written.SetTitle(0, 1, CString("First"));
  // With its terminator this title takes 44 bytes, and a pack holds 12 bytes of text, so it has to
  // be joined from at least four packs. The third title then shows that reading goes on at the
  // right place.
  written.SetTitle(0, 2, CString("A rather long second title that spans packs"));
  written.SetTitle(0, 3, CString("Third"));
  written.SetTitle(1, 0, CString("Platte"));
  written.SetTitle(1, 1, CString("Eins"));
  written.SetTitle(1, 2, CString("Zwei"));
  written.SetTitle(1, 3, CString("Drei"));
  written.SetComposer(1, 1, CString("Jemand"));
  const std::string packs = PackFile("two", written);
  auto drive = Drive("product = TEXT READER\ncue = " + image.cue + "\ncdtext = " + packs + "\n");
  CCdTextInfo read;
  ASSERT_EQ(drive->ReadCdText(&read), 1u);
  EXPECT_EQ(read.GetLangCount(), 2);
  EXPECT_EQ(read.GetLangCode(1), 0x08);
  EXPECT_STREQ(read.GetTitle(0, 0).GetString(), "Album");
  EXPECT_STREQ(read.GetPerformer(0, 0).GetString(), "");
  EXPECT_STREQ(read.GetTitle(0, 2).GetString(), "A rather long second title that spans packs");
  EXPECT_STREQ(read.GetTitle(0, 3).GetString(), "Third");
  EXPECT_STREQ(read.GetTitle(1, 0).GetString(), "Platte");
  EXPECT_STREQ(read.GetTitle(1, 3).GetString(), "Drei");
  EXPECT_STREQ(read.GetComposer(1, 1).GetString(), "Jemand");
}

// An empty text between others keeps the later ones in their tracks; single-byte texts come back as
// UTF-8 from the block's declared code, and UTF-8 beyond ASCII went onto the disc as '?'.
TEST_F(MmcTest, CdTextKeepsEmptyTextsInPlaceAndReadsItsCodeAsUtf8) {
  DiscImage image = MakeImage("gap", {{.blocks = 200}, {.blocks = 200}, {.blocks = 200}});
  CCdTextInfo written;
  int32_t code = 0x09;
  ASSERT_EQ(written.CreateCdTextInfo(1, 3, &code), 0);
  // Two equal neighbours, an empty text and one after it: if the empty one were skipped, the last
  // performer would move to track 2.
  const char* performers[] = {"Same", "Same", "", "Last"};
  for (int32_t e = 0; e < 4; ++e) written.SetPerformer(0, e, CString(performers[e]));
  // Only track 2 gets a title, so tracks 1 and 3 must read back as empty.
  written.SetTitle(0, 2, CString("Caf\xC3\xA9"));
  const std::string ascii = PackFile("gap", written);
  // The same packs declaring ISO 8859-1, with the letter in it.
  std::string latin = vs::testing::ReadFile(ascii);
  // Walks over the 18-byte packs: byte 0 is the type, byte 1 the track or sequence number, and
  // bytes 4 to 15 the payload.
  for (size_t at = 0; at + 18 <= latin.size(); at += 18) {
    // Type 0x8F is size information. The first payload byte of its first pack is the character
    // code, where 0 means ISO 8859-1.
    if (static_cast<uint8_t>(latin[at]) == 0x8F && latin[at + 1] == 0) latin[at + 4] = 0x00;
    // Limiting the replacement to the payload of title packs leaves headers and performers alone.
    // 0xE9 is the accented letter in ISO 8859-1 and must come back as the two UTF-8 bytes C3 A9.
    if (static_cast<uint8_t>(latin[at]) == 0x80) std::replace(latin.begin() + at + 4, latin.begin() + at + 16, '?', '\xE9');
  }
  const std::string latinPath = vs::testing::TestPath("gap-latin.cdt");
  vs::testing::WriteFile(latinPath, latin);
  const struct {
    std::string packs;
    const char* title;
  } cases[] = {{ascii, "Caf?"}, {latinPath, "Caf\xC3\xA9"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The running number gives each case its own product name, so nothing stored under one product
    // can influence the other.
    auto drive = Drive("product = GAP " + std::to_string(++n) + "\ncue = " + image.cue + "\ncdtext = " + c.packs + "\n");
    CCdTextInfo read;
    ASSERT_EQ(drive->ReadCdText(&read), 1u);
    for (int32_t e = 0; e < 4; ++e) EXPECT_STREQ(read.GetPerformer(0, e).GetString(), performers[e]) << e;
    EXPECT_STREQ(read.GetTitle(0, 1).GetString(), "");
    EXPECT_STREQ(read.GetTitle(0, 2).GetString(), c.title);
    EXPECT_STREQ(read.GetTitle(0, 3).GetString(), "");
  }
}

TEST_F(MmcTest, CdTextThatDoesNotFitTheDiscIsRefused) {
  DiscImage four = MakeImage("four", {{.blocks = 200}, {.blocks = 200}, {.blocks = 200}, {.blocks = 200}});
  CCdTextInfo five;
  int32_t code = 0x09;
  five.CreateCdTextInfo(1, 5, &code);
  // The title belongs to track 5 while the disc has four tracks, which gives 35.
  five.SetTitle(0, 5, CString("Fifth"));
  auto beyond = Drive("product = T1\ncue = " + four.cue + "\ncdtext = " + PackFile("five", five) + "\n");
  CCdTextInfo read;
  EXPECT_EQ(beyond->ReadCdText(&read), 35u);
  // No size pack: no languages.
  std::vector<uint8_t> noSize = {0, 20, 0, 0, 0x80, 0, 0, 0, 'A', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto bare = Drive("product = T2\ncue = " + four.cue + "\n");
  // A single title pack, used once. The next read therefore gets the disc's own answer, and as
  // there is no CD-TEXT it returns 0 and not 34.
  sim::ScriptAnswer(id_, 0x43, noSize, 1);
  EXPECT_EQ(bare->ReadCdText(&read), 34u);
  EXPECT_EQ(Error(*bare).asc, 34);
  // A disc without CD-TEXT: the read fails.
  EXPECT_EQ(bare->ReadCdText(&read), 0u);
  // A data first track leaves no audio track to name.
  DiscImage data = MakeImage("data", {{.mode = "MODE1/2352", .blocks = 200}, {.blocks = 200}});
  auto dataFirst = Drive("product = T3\ncue = " + data.cue + "\ncdtext = " + PackFile("five2", five) + "\n");
  // The packs are on the disc, but with data as the first track they give the same code as CD-TEXT
  // without languages.
  EXPECT_EQ(dataFirst->ReadCdText(&read), 34u);
}

TEST_F(MmcTest, GarbledCdTextPacksEndInACode) {
  DiscImage image = MakeImage("garble", {{.blocks = 200}, {.blocks = 200}});
  auto drive = Drive("product = GARBLE\ncue = " + image.cue + "\n");
  // The bytes come from a fixed generator started with the seed, so a failing round printed with
  // its seed can be repeated exactly. The header is random too, so the announced length need not
  // match the 724 bytes sent.
  for (int seed = 1; seed <= 30; ++seed) {
    std::vector<uint8_t> answer(4 + 18 * 40);
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u;
    for (auto& b : answer) {
      // The unsigned arithmetic wraps around by design; the byte is taken from bits 16 to 23,
      // since the low bits of such a generator repeat quickly.
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    // Size packs with language codes somewhere, so that parsing gets going.
    answer[4 + 18 * 2] = 0x8F;
    answer[4 + 18 * 2 + 1] = 2;
    sim::ScriptAnswer(id_, 0x43, answer, 1);
    CCdTextInfo read;
    const uint32_t result = drive->ReadCdText(&read);
    // Any of these codes will do: the point is that random packs lead to a defined result, and
    // success is possible as well.
    EXPECT_TRUE(result == 1 || result == 34 || result == 35 || result == 0) << seed << " " << result;
  }
}

TEST_F(MmcTest, AudioPlayAndTheSerialNumber) {
  DiscImage image = MakeImage("play", {{.blocks = 300}, {.blocks = 450}});
  auto drive = Drive("product = PLAYER\ncue = " + image.cue + "\n");
  // Track numbers start at 1 and the disc has two tracks, so 0 and 3 are both refused.
  EXPECT_EQ(drive->AudioPlay(0), 0);
  EXPECT_EQ(Error(*drive).asc, 4);
  EXPECT_EQ(drive->AudioPlay(3), 0);
  ClearLog();
  EXPECT_EQ(drive->AudioPlay(2), 1);
  const auto log = Log();
  ASSERT_GE(log.size(), 2u);
  const auto& play = log.back();
  EXPECT_EQ(play.cdb[0], 0xA5);
  // 0xA5 is PLAY AUDIO(12), with the start in bytes 2 to 5 and the length in bytes 6 to 9. Both
  // values fit in the low two bytes read here.
  EXPECT_EQ((play.cdb[4] << 8) | play.cdb[5], 300);
  EXPECT_EQ((play.cdb[8] << 8) | play.cdb[9], 450);
  // A seek goes out directly before the play command.
  EXPECT_EQ(log[log.size() - 2].cdb[0], 0x2B);
  uint32_t v = 0;
  // The expected number is worked out by hand: the complements of 300 and 451 are added with
  // wrap-around and the sum is complemented again, which gives 752. The volume serial number adds
  // 3 for the letter D and so comes to 755.
  v += ~(300u * 1 + 0);
  v += ~(450u * 1 + 1);
  EXPECT_EQ(drive->MakeSerialNo(), ~v);
  uint32_t serial = 0;
  EXPECT_EQ(drive->GetVolumeSerialNo(&serial), 1);
  EXPECT_EQ(serial, ~v + ('D' - 'A'));
}

TEST_F(MmcTest, TheMediaTypeComesFromTheAtip) {
  // The simulated CD-RW is of sub-type 1, its CD-R of sub-type 0.
  auto cdr = Drive("disc = blank cdr\n", true);
  // 0xEE is a marker, so that the 0 expected for the CD-R must have been written by the call.
  uint8_t type = 0xEE;
  EXPECT_EQ(cdr->GetMediaType(&type), 1u);
  EXPECT_EQ(type, 0);
  auto drive = Drive("disc = blank cdrw\n", true);
  type = 0xEE;
  EXPECT_EQ(drive->GetMediaType(&type), 1u);
  EXPECT_EQ(type, 1);
  int32_t used = -1, free = -1;
  EXPECT_EQ(drive->GetDiscSize(&used, &free), 1u);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(free, 359847);
}

TEST_F(MmcTest, TheLibrarysViewEqualsAnOutsideReadersView) {
  // The shell lookup returns non-zero where the program is missing, and the test is then skipped,
  // not failed.
  if (std::system("command -v cd-info > /dev/null 2>&1") != 0) GTEST_SKIP() << "cd-info is not installed";
  struct Image {
    const char* name;
    std::vector<TrackSpec> tracks;
    std::string header;
  } images[] = {
      {"audio", {{.blocks = 900}, {.blocks = 1200}, {.blocks = 450}}, ""},
      {"mixed", {{.blocks = 800}, {.blocks = 600}, {.mode = "MODE1/2352", .blocks = 700}}, ""},
      {"gaps", {{.blocks = 500}, {.blocks = 400, .index0 = 150}, {.blocks = 300, .index0 = 75}}, ""},
      {"codes", {{.blocks = 500, .isrc = "USABC0100001"}, {.blocks = 500, .isrc = "USABC0100002"}}, "CATALOG 0724349826421\n"},
      {"text",
       {{.blocks = 400, .title = "Opening", .performer = "The Players"}, {.blocks = 400, .title = "Middle Piece"},
        {.blocks = 400, .title = "Closing", .performer = "Guest"}},
       "TITLE \"Whole Album\"\nPERFORMER \"The Players\"\n"},
  };
  for (const auto& spec : images) {
    DiscImage image = MakeImage(spec.name, spec.tracks, spec.header);
    OutsideView outside;
    ASSERT_TRUE(CdInfo(image.cue, outside)) << spec.name;
    auto drive = Drive(std::string("cue = ") + image.cue + "\n", true);
    Toc toc = ReadToc(*drive);
    ASSERT_EQ(toc.result, 1u) << spec.name;
    ASSERT_EQ(toc.tracks, outside.starts.size()) << spec.name;
    for (size_t i = 0; i < toc.tracks; ++i) {
      EXPECT_EQ(static_cast<int>(toc.sheets[i].startAddress), outside.starts[i]) << spec.name << " " << i;
      EXPECT_EQ(toc.sheets[i].trackType == 1 ? "audio" : "data", outside.types[i]) << spec.name << " " << i;
    }
    // The end of the last track has to be the lead-out the other program reports.
    EXPECT_EQ(static_cast<int>(toc.sheets.back().startAddress + toc.sheets.back().length), outside.leadOut) << spec.name;
    // The zeroed buffer turns into an empty string when the disc has no catalog number, which is
    // why the call's result can be ignored.
    uint8_t catalog[14] = {};
    drive->GetMediaCatalogNumber(catalog);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(catalog)), outside.catalog) << spec.name;
    CCdTextInfo text;
    const uint32_t read = drive->ReadCdText(&text);
    std::vector<std::pair<std::string, std::string>> ours;
    // For a disc without CD-TEXT the read does not return 1, and the list stays empty for the
    // comparison.
    if (read == 1) {
      for (int32_t entry = 0; entry < text.GetTrackCount(); ++entry) {
        const std::string owner = entry == 0 ? "Disc" : "Track " + std::to_string(entry);
        // Empty texts are left out, and the title goes in before the performer for each entry. The
        // lists are compared as a whole, so this order matters as much as the texts.
        if (!text.GetTitle(0, entry).IsEmpty()) ours.emplace_back(owner + " TITLE", text.GetTitle(0, entry).GetString());
        if (!text.GetPerformer(0, entry).IsEmpty()) ours.emplace_back(owner + " PERFORMER", text.GetPerformer(0, entry).GetString());
      }
    }
    EXPECT_EQ(ours, outside.texts) << spec.name;
  }
}

}  // namespace
