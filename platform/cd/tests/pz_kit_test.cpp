/*
 * Exercises the Pz disc-recording calls end to end on simulated recorders and checks the outcome
 * with other readers: cd-info, libcdio, xorriso and ffprobe. The usual path is to add a described
 * recorder, take its handle, open an input, call PzRecord, PzInputStart and Finish in that order,
 * close the input, and then compare the disc information with the files left in folder_. The
 * fixtures form a chain in which each class adds helpers to the one before. Letter(), drive_ and
 * folder_ are shared fixture state that moves on when another recorder is added, so anything
 * needed from an earlier one is saved first.
 */
#include <gtest/gtest.h>

#include <cdio/cdtext.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace vs::cd::testing;
using vs::testing::ReadFile;
using vs::testing::TestPath;

// Bytes in one CD audio sector: 588 stereo frames of 16-bit samples, 588 * 4 = 2352, or 1/75 of a
// second at 44100 Hz. Data tracks in these tests use 2048-byte blocks and the video tracks
// 2336-byte ones, so this constant does not fit those.
constexpr size_t kSector = 2352;


std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Returns what the command prints on standard output, in binary-safe pieces. The exit status is
// dropped and a pipe that cannot be opened gives an empty string, so a missing tool shows up as a
// failed text search in the caller. Callers end their command with 2>&1 to get the tool's own
// error message into the failure output.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Wraps the two disc information calls, whose many output pointers would clutter the tests, into
// functions that return a struct. The result code travels in the struct, so a test can check the
// outputs of a failed call as well.
class KitDriveTest : public KitTest {
 protected:
  struct Basic {
    // The outputs start at -9 because 0 and -1 are real answers here (a closed disc, an unknown
    // length or capacity). A field that still holds -9 was not written by the call.
    int32_t medium = -9, blank = -9, status = -9, free = -9;
    std::string text;
    int32_t result = -9;
  };
  Basic BasicInfo(uint32_t h) {
    Basic b;
    // Zero-filled so that building the std::string below is well defined even if the call fails
    // before it writes a text.
    char text[kPzTextBytes] = {};
    b.medium = -2;
    b.result = PzGetDiscBasicInfo(h, &b.medium, &b.blank, &b.status, &b.free, text);
    b.text = text;
    return b;
  }
  struct Advanced {
    int32_t sessions = -9, tracks = -9, capacity = -9, dvd = -9, dao = -9;
    std::vector<int32_t> read, write;
    std::string cdText;
    int32_t result = -9;
  };
  // Collects the speeds and the disc's CD-TEXT into containers of their true length. The four
  // trailing null pointers are outputs that no test here asks for.
  Advanced AdvancedInfo(uint32_t h) {
    Advanced a;
    // One place more than the largest number of speeds, for the zero that ends the list. The
    // arrays are not initialised, which is why they must not be read after a failure.
    int32_t read[kPzMaxSpeeds + 1], write[kPzMaxSpeeds + 1];
    // Filled with a byte other than zero, so that the end of the string is found by the
    // terminators the call wrote and not by zeros that were there before.
    std::vector<char> text(kPzCdTextBytes, 'x');
    a.result = PzGetDiscAdvancedInfo(h, &a.sessions, &a.tracks, &a.capacity, read, write, text.data(), &a.dvd, &a.dao,
                                     kPzCdTextBytes, nullptr, nullptr, nullptr, nullptr);
    // The speed arrays hold indeterminate values unless the call succeeded, so the loops below
    // must not run.
    if (a.result != PZ_OK) return a;
    for (int i = 0; read[i]; ++i) a.read.push_back(read[i]);
    for (int i = 0; write[i]; ++i) a.write.push_back(write[i]);
    // The string runs to its empty block.
    size_t n = 0;
    while (n + 1 < text.size() && !(text[n] == 0 && (n == 0 || text[n - 1] == 0))) ++n;
    // The loop stops on the second of two zeros in a row, and n + 1 keeps both of them: for "a",
    // 0, 0 it stops at n = 2 and three bytes are copied. A buffer that starts with zero means no
    // CD-TEXT and gives an empty string. Keeping the terminators lets the result be compared
    // directly with what CdText builds.
    a.cdText.assign(text.data(), text.data()[0] ? n + 1 : 0);
    return a;
  }
};

// A recording killed part way leaves its part files in the recorder's folder: setting the recorder
// up removes those nobody writes any more, and nothing else.
TEST_F(KitDriveTest, SettingUpARecorderRemovesThePartsOfARecordingThatEndedPartWay) {
  // The description is made before the drive is added because the leftover files have to lie in
  // folder_ by the time the recorder is set up.
  const std::string lines = Recorder("parts", "disc = blank cdr");
  std::filesystem::create_directories(folder_);
  // The names cover both sides of the rule: "notes.part" has the suffix but is no file of a
  // recording, and "disc.bin" is a finished file without the suffix. Both must survive, so neither
  // the suffix nor the stem alone may decide.
  for (const char* name : {"disc.bin.part", "track02.iso.part", "cdtext.bin.part", "disc.cue.part", "notes.part", "disc.bin"}) {
    vs::testing::WriteFile(folder_ + "/" + name, "bytes");
  }
  // One another process is still writing.
  const int held = ::open((folder_ + "/disc.cue.part").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock lock belongs to the open file description, so it conflicts with a lock tried through
  // any other open of the file, even in this same process. That lets one process play both sides.
  // The lock lasts until the descriptor is closed at the end of the test.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Add(lines);
  int32_t count = 0;
  char names[kPzDriveNamesBytes];
  // Takes either success code, as it makes no difference here whether the scan reports a changed
  // layout.
  ASSERT_LE(PzScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
  ASSERT_EQ(count, 1);
  for (const char* gone : {"disc.bin.part", "track02.iso.part", "cdtext.bin.part"}) {
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + gone)) << gone;
  }
  // "disc.cue.part" matches the names that were removed above and differs from them just by the
  // lock held on it.
  for (const char* kept : {"disc.cue.part", "notes.part", "disc.bin"}) EXPECT_TRUE(std::filesystem::exists(folder_ + "/" + kept)) << kept;
  ::close(held);
}

// Checks the scan's list, the description of one drive and the life of a handle. Three added or
// attempted drives must be missing from the list: one without kit facts and two whose kit facts
// are refused.
TEST_F(KitDriveTest, TheScanListsRecordersInLetterOrderWithTheirDescriptions) {
  Add("vendor = PLAIN\nproduct = READER\n");  // no kit facts: not a recorder
  const int first = Add(Recorder("scan1", "disc = blank cdr"));
  // The address and buffer given here come back below as the first four numbers and the last
  // number of PzDriveDescr, and the kit text as its fifth string.
  const int second = Add(Recorder("scan2", "disc = none", "kit address = 2,5,1,77\nkit buffer = 4096\nkit text 1 = one\n"));
  // A damaged kit fact leaves the drive out.
  std::string error;
  // AddDrive is called directly because refusal, a return of -1, is the expected outcome. A
  // refused drive takes no place in the count of 2 below.
  EXPECT_EQ(vs::cd::sim::AddDrive(Describe("bad", Recorder("scan3", "disc = none", "kit features = 0x8000\n")), &error), -1);
  EXPECT_EQ(vs::cd::sim::AddDrive(Describe("bad2", Recorder("scan4", "disc = none", "kit error = never 3 0C 00\n")), &error), -1);
  int32_t count = 0;
  char names[kPzDriveNamesBytes];
  ASSERT_EQ(PzScanDrives(&count, names), PZ_OK);
  ASSERT_EQ(count, 2);
  // The names lie one after another, each ended by a zero, with an empty name closing the list.
  // The second therefore starts one past the first one's terminator, and the closing zero sits at
  // one.size() + two.size() + 2, counting both terminators.
  const std::string one = names, two = names + one.size() + 1;
  EXPECT_EQ(one, std::string(1, vs::cd::sim::LetterOf(first)) + ": VSIM KIT scan1 2.00");
  EXPECT_EQ(two, std::string(1, vs::cd::sim::LetterOf(second)) + ": VSIM KIT scan2 2.00");
  EXPECT_EQ(names[one.size() + two.size() + 2], '\0');
  uint32_t handle = 0;
  ASSERT_EQ(PzGetDriveHandle(two.c_str(), &handle), PZ_OK);
  int32_t v[7];
  char texts[6][kPzTextBytes];
  ASSERT_EQ(PzDriveDescr(handle, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], texts[0], texts[1], texts[2], texts[3],
                         texts[4], texts[5]),
            PZ_OK);
  EXPECT_EQ(std::vector<int32_t>(v, v + 7), (std::vector<int32_t>{2, 5, 1, 77, 7, 0x200, 4096}));
  EXPECT_STREQ(texts[0], "VSIM");
  EXPECT_STREQ(texts[1], "KIT scan2");
  EXPECT_STREQ(texts[2], "2.00");
  EXPECT_STREQ(texts[3], "CD-R/RW recorder");
  EXPECT_STREQ(texts[4], "one");
  // Just one kit text was described, so the last string comes back empty instead of being left
  // unset.
  EXPECT_STREQ(texts[5], "");
  EXPECT_EQ(PzReleaseDriveHandle(handle), PZ_OK);
  // A released handle is dead: a second release and a description call with it are both refused.
  // In the call below the outputs are null as well, so nothing depends on them.
  EXPECT_EQ(PzReleaseDriveHandle(handle), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzDriveDescr(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr),
            PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzGetDriveHandle("Q: nothing", &handle), PZ_DRIVE_NOT_FOUND);
  // A drive that goes changes the layout.
  vs::cd::sim::RemoveDrive(first);
  // The drive list differs from the one the previous scan reported, which turns plain PZ_OK into
  // the code for a changed layout. The count is still filled in, so callers have to treat both
  // codes as success.
  EXPECT_EQ(PzScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
  EXPECT_EQ(count, 1);
}

// Runs blank, closed, open and DVD discs through the same checks and ends with an empty drive. The
// differences between the kinds of disc are in the table, and the blocks after the common checks
// hold what applies to one kind.
TEST_F(KitDriveTest, DiscInformationOfBlankRecordedAndMissingDiscs) {
  const DiscImage image = MakeImage("closed", {{.blocks = 400}, {.blocks = 500}});
  struct Case {
    std::string disc;
    // A status of 1 goes with a disc that can still take a recording, blank or open, and 0 with a
    // closed one. An open disc counts its open session and the empty track in it: the two-track
    // image has 1 session and 2 tracks when closed, but 2 and 3 when open. A capacity of -1 is
    // what the CD-R cases report, blank or not.
    int32_t medium, blank, status, sessions, tracks, capacity;
    std::string text;
  } cases[] = {
      {"disc = blank cdr\ncapacity = 333000", PZ_MEDIUM_CDR, 1, 1, 0, 0, -1, "CD-R"},
      {"disc = blank cdrw", PZ_MEDIUM_CDRW, 1, 1, 0, 0, 359847, "CD-RW"},
      {"cue = " + image.cue + "\nkit medium = cd-r", PZ_MEDIUM_CDR, 0, 0, 1, 2, -1, "CD-R"},
      {"cue = " + image.cue + "\nkit medium = cd-r open", PZ_MEDIUM_CDR, 0, 1, 2, 3, -1, "CD-R"},
      {"disc = none\nkit dvd = dvd+rw appendable\nkit dvd capacity = 2000000\nkit dvd write speeds = 4x, 8x",
       PZ_MEDIUM_DVDPRW, 0, 1, 2, 2, 2000000, "DVD+RW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc);
    const bool dvd = c.disc.find("kit dvd") != std::string::npos;
    // The index from count_ goes into the recorder's name, and the DVD case alone describes drive
    // capabilities in addition to its disc.
    Add(Recorder("info" + std::to_string(count_), c.disc, dvd ? "kit capabilities = 0x447\n" : ""));
    const uint32_t h = Handle();
    EXPECT_EQ(PzGetReadyStatus(h), PZ_OK);
    const Basic b = BasicInfo(h);
    EXPECT_EQ(b.result, PZ_OK);
    EXPECT_EQ(b.medium, c.medium);
    EXPECT_EQ(b.blank, c.blank);
    EXPECT_EQ(b.status, c.status);
    EXPECT_EQ(b.text, c.text);
    const Advanced a = AdvancedInfo(h);
    EXPECT_EQ(a.result, PZ_OK);
    EXPECT_EQ(a.sessions, c.sessions);
    EXPECT_EQ(a.tracks, c.tracks);
    EXPECT_EQ(a.capacity, c.capacity);
    if (c.medium == PZ_MEDIUM_CDR && c.blank) {
      // The capacity given in the description arrives as the free space of the basic call, while
      // the advanced call reports -1 for the same disc.
      EXPECT_EQ(b.free, 333000);
      // The write speeds are page 0x2A's, in tenths of x, fastest first.
      EXPECT_EQ(a.write, (std::vector<int32_t>{240, 160, 80}));
      EXPECT_EQ(a.dvd, 0);
    }
    if (c.medium == PZ_MEDIUM_CDRW) {
      EXPECT_EQ(a.write, (std::vector<int32_t>{100, 40}));
    }
    if (c.medium == PZ_MEDIUM_DVDPRW) {
      // The description lists 4x before 8x. The result is sorted with the fastest first and given
      // in tenths, hence 80 and then 40.
      EXPECT_EQ(a.write, (std::vector<int32_t>{80, 40}));
      EXPECT_EQ(a.dvd, 8);
    }
    // Of the cases above, just the closed image has two tracks on a CD-R. Track and session
    // indexes count from zero, so index 1 is the second track with its 500 blocks and index 2 is
    // already past the end.
    if (c.tracks == 2 && c.medium == PZ_MEDIUM_CDR) {
      int32_t start = -1, length = -1, pregap = -1, flags = -1, first = -1, n = -1, sflags = -1;
      ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start, &length, &pregap, nullptr, &flags, 0), PZ_OK);
      EXPECT_EQ(start, image.starts[1]);
      EXPECT_EQ(length, 500);
      EXPECT_EQ(flags, PZ_TRACK_AUDIO);
      ASSERT_EQ(PzGetDiscSessionInfo(h, 0, &first, &n, &sflags), PZ_OK);
      EXPECT_EQ(first, 0);
      EXPECT_EQ(n, 2);
      EXPECT_EQ(sflags, PZ_SESSION_CLOSED | PZ_SESSION_DISC_CLOSED);
      EXPECT_EQ(PzGetDiscTrackInfo(h, 2, &start, &length, &pregap, nullptr, &flags, 0), PZ_PARAMETER_ERROR);
    }
  }
  Add(Recorder("empty", "disc = none"));
  const uint32_t h = Handle();
  EXPECT_EQ(PzGetReadyStatus(h), PZ_INTERNAL_ERROR);
  char text[kPzTextBytes];
  EXPECT_EQ(PzDescribeError(h, PZ_INTERNAL_ERROR, 0, text), PZ_OK);
  // The text is built from the SCSI sense of the last failure: sense key, additional code and
  // qualifier, then the opcode of the command. Here that is "not ready, medium not present" in
  // answer to TEST UNIT READY, opcode 00.
  EXPECT_STREQ(text, "Err:02-3A-00 Cmd:00");
  const Basic b = BasicInfo(h);
  // With no disc the call fails but still fills its outputs, with medium 0 and the text "no disc",
  // so a caller can show them.
  EXPECT_EQ(b.result, PZ_INTERNAL_ERROR);
  EXPECT_EQ(b.medium, 0);
  EXPECT_EQ(b.text, "no disc");
}

// Three tracks: one of a length that is not whole sectors, pre-gaps 150, 75 and 0, CD-TEXT in both
// blocks. The BIN, the cue sheet and the packs are what the WAVs and texts say, and the simulated
// drive serves the same disc.
TEST_F(KitDriveTest, AnAudioDiscIsWrittenBitForBitWithItsCdText) {
  Add(Recorder("audio", "disc = blank cdr"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  // The first track is 1000 bytes longer than 300 sectors and so takes 301 on disc, the last one
  // filled up with zeros. The differing seeds give the tracks different samples, so swapped or
  // shifted tracks would not compare equal.
  const std::vector<uint8_t> a = Samples(300 * kSector + 1000, 1), b = Samples(300 * kSector, 2),
                             c = Samples(310 * kSector, 3);
  // The first three strings belong to the English block and the escaped bytes to the second one,
  // which libcdio reports as Japanese further down. They are written as bytes so that the source
  // file's encoding cannot change them.
  const std::string discText = CdText("Album", "Band", "Writer", "\x83\x41\x83\x8b", "\x83\x6f", "\x81\x40");
  const std::string t1 = CdText("One", "Band", "Ann", "\x88\xea", "\x83\x6f", "\x81\x40"),
                    t2 = CdText("Two", "Guest", "", "\x93\xf1", "\x83\x6f", "\x81\x40"),
                    t3 = CdText("Three", "Band", "Bob", "\x8e\x4f", "\x83\x6f", "\x81\x40");
  const uint32_t input = Record(h, {{WriteWav("a.wav", a), 150, t1}, {WriteWav("b.wav", b), 75, t2},
                                    {WriteWav("c.wav", c), 0, t3}},
                                1, discText);
  int32_t position = 0, total = 0;
  EXPECT_EQ(Finish(h, &position, &total), PZ_OK);
  // Progress counts sectors with the pre-gaps included: 150 + 301 + 75 + 300 + 310 = 1136. The
  // disc itself ends at 986, because the first 150 come before address 0.
  EXPECT_EQ(total, 150 + 301 + 75 + 300 + 310);
  EXPECT_EQ(position, total);
  // The input reports its own progress and result apart from the drive, and it has to be asked
  // before the close that frees it. A second close is refused.
  EXPECT_EQ(PzInputComoVa(input, &position, nullptr, nullptr), PZ_OK);
  EXPECT_EQ(PzInputEnd(input), PZ_OK);
  EXPECT_EQ(PzInputClose(input), PZ_OK);
  EXPECT_EQ(PzInputClose(input), PZ_PARAMETER_ERROR);

  // Builds the BIN by hand: track 1 padded to 301 sectors, 75 sectors of silence for the second
  // pre-gap, then tracks 2 and 3 back to back. The first track's pre-gap is not stored, so the
  // file holds 986 sectors.
  std::vector<uint8_t> expected = a;
  expected.resize(301 * kSector, 0);
  expected.resize(expected.size() + 75 * kSector, 0);
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_TRUE(Bytes(ReadFile(folder_ + "/disc.bin")) == expected);

  // cd-info reads the cue sheet: the tracks at their starts (it shows no texts of a cue sheet).
  const std::string info = Capture("cd-info --no-device-info --no-header --no-cddb --no-analyze --cue-file " +
                                   folder_ + "/disc.cue 2>&1");
  // The time shown is the address plus 150 sectors, at 75 sectors a second. Track 2 at 376 gives
  // 526 = 7 * 75 + 1, shown as 00:07:01, and track 3 at 676 gives 826 = 11 * 75 + 1, shown as
  // 00:11:01.
  EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  2: 00:07:01  000376 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  3: 00:11:01  000676 audio"), std::string::npos) << info;

  // libcdio reads the packs back to the texts and language codes.
  std::string packs = ReadFile(folder_ + "/cdtext.bin");
  ASSERT_FALSE(packs.empty());
  // A CD-TEXT pack is 18 bytes long, so any remainder means that the file is cut or carries
  // something besides packs.
  ASSERT_EQ(packs.size() % 18, 0u);
  cdtext_t* parsed = cdtext_init();
  ASSERT_EQ(cdtext_data_init(parsed, reinterpret_cast<uint8_t*>(packs.data()), packs.size()), 0);
  cdtext_lang_t* languages = cdtext_list_languages_v2(parsed);
  ASSERT_TRUE(languages);
  EXPECT_EQ(languages[0], CDTEXT_LANGUAGE_ENGLISH);
  EXPECT_EQ(languages[1], CDTEXT_LANGUAGE_JAPANESE);
  ASSERT_TRUE(cdtext_set_language_index(parsed, 0));
  // Track number 0 holds the texts of the whole disc, and the tracks count from 1. The Pz calls
  // differ in this, as their track index 0 is the first track.
  EXPECT_STREQ(cdtext_get_const(parsed, CDTEXT_FIELD_TITLE, 0), "Album");
  EXPECT_STREQ(cdtext_get_const(parsed, CDTEXT_FIELD_TITLE, 2), "Two");
  EXPECT_STREQ(cdtext_get_const(parsed, CDTEXT_FIELD_PERFORMER, 2), "Guest");
  EXPECT_STREQ(cdtext_get_const(parsed, CDTEXT_FIELD_COMPOSER, 3), "Bob");
  cdtext_destroy(parsed);

  // The simulated drive serves the disc: its table of contents, sectors and packs. The first command
  // after the disc changed learns so.
  Tur();
  // The last entry is the lead-out. Track 2 starts at 301 + 75 = 376, track 3 follows without a
  // pre-gap at 676, and its 310 sectors end at 986.
  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 376, 676, 986}));
  EXPECT_EQ(ReadCd(376), std::vector<uint8_t>(b.begin(), b.begin() + kSector));
  // Sector 300 is the padded one: the last 1000 bytes of track 1 followed by zeros. The reads
  // after it take sector 350, which lies in the silent pre-gap from 301 to 375, and 985, the last
  // sector of the disc.
  std::vector<uint8_t> tail(a.begin() + 300 * kSector, a.end());
  tail.resize(kSector, 0);
  EXPECT_EQ(ReadCd(300), tail);
  EXPECT_EQ(ReadCd(350), std::vector<uint8_t>(kSector, 0));
  EXPECT_EQ(ReadCd(985), std::vector<uint8_t>(c.end() - kSector, c.end()));
  // READ TOC/PMA/ATIP with format 5 asks for the CD-TEXT, with room for 0x4000 bytes. The answer
  // starts with a 4-byte header, which is skipped before comparing it with the stored packs.
  Answer text = Send({0x43, 0, 5, 0, 0, 0, 0, 0x40, 0, 0}, 0x4000);
  ASSERT_EQ(text.status, SS_COMP);
  EXPECT_EQ(std::string(text.data.begin() + 4, text.data.end()), packs);

  // The kit's disc: closed, its texts read back in the library's form.
  Basic basic = BasicInfo(h);
  EXPECT_EQ(basic.blank, 0);
  EXPECT_EQ(basic.status, 0);
  Advanced adv = AdvancedInfo(h);
  EXPECT_EQ(adv.sessions, 1);
  EXPECT_EQ(adv.tracks, 3);
  EXPECT_EQ(adv.dao, 1);
  EXPECT_EQ(adv.cdText, discText);
  std::vector<char> trackText(kPzCdTextBytes);
  int32_t start = 0, length = 0, pregap = 0, flags = 0;
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start, &length, &pregap, trackText.data(), &flags, kPzCdTextBytes), PZ_OK);
  EXPECT_EQ(start, 376);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(pregap, 75);
  // The buffer is much larger than the text, so just the text's own length is compared, without
  // its final terminator.
  EXPECT_EQ(std::string(trackText.data(), t2.size() - 1), t2.substr(0, t2.size() - 1));
}


class KitJobTest : public KitDriveTest {
 protected:
  // Writes a WAV of a whole number of sectors, so that no padding enters the sums. A test that
  // needs the samples again can rebuild them from the same length and seed.
  std::string Wav(const std::string& name, int sectors, int seed = 5) { return WriteWav(name, Samples(sectors * kSector, seed)); }
};

// Takes one disc through its life: a test write, a first session left open, the tray out and in,
// and a second session that closes it. The steps build on each other, so their order matters.
TEST_F(KitJobTest, ATestWriteLeavesTheDiscAndTheRecordModeClosesOrLeavesItOpen) {
  Add(Recorder("modes", "disc = blank cdr"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  const std::string wav = Wav("m.wav", 300);
  // Adding 4 to the mode makes it a test write: the job runs to a normal end, yet the disc stays
  // blank and no BIN appears. The real recording below depends on that.
  uint32_t input = Record(h, {{wav, 150, ""}}, 1 + 4);
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  EXPECT_EQ(BasicInfo(h).blank, 1);
  EXPECT_FALSE(std::ifstream(folder_ + "/disc.bin").good());

  // Mode 0 leaves the session open: an open session with one empty track follows the recorded one.
  input = Record(h, {{wav, 150, ""}}, 0);
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  Basic basic = BasicInfo(h);
  EXPECT_EQ(basic.blank, 0);
  EXPECT_EQ(basic.status, 1);
  Advanced adv = AdvancedInfo(h);
  EXPECT_EQ(adv.sessions, 2);
  EXPECT_EQ(adv.tracks, 2);
  int32_t start = 0, length = 0, flags = -1;
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start, &length, nullptr, nullptr, &flags, 0), PZ_OK);
  // Between two sessions lie the lead-out, the next lead-in and a pre-gap, 11400 sectors after a
  // first session. The next track can therefore start at 300 + 11400 = 11700, and its length is -1
  // as nothing is recorded there yet.
  EXPECT_EQ(start, 300 + 11400);
  EXPECT_EQ(length, -1);
  ASSERT_EQ(PzGetDiscSessionInfo(h, 0, nullptr, nullptr, &flags), PZ_OK);
  // The session is closed but the disc is not, so the flag for a closed disc must be missing here.
  // It appears on the second session after the closing recording.
  EXPECT_EQ(flags, PZ_SESSION_CLOSED);

  // The tray opened and closed gives the same disc back.
  EXPECT_EQ(PzEject(h, 2), PZ_OK);
  EXPECT_EQ(PzGetReadyStatus(h), PZ_INTERNAL_ERROR);
  EXPECT_EQ(PzEject(h, 4), PZ_OK);
  EXPECT_EQ(BasicInfo(h).status, 1);
  EXPECT_EQ(AdvancedInfo(h).sessions, 2);

  // A second session closes the disc; the drive serves both.
  input = Record(h, {{Wav("m2.wav", 320, 6), 150, ""}}, 1);
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  basic = BasicInfo(h);
  EXPECT_EQ(basic.status, 0);
  adv = AdvancedInfo(h);
  // The count stays at 2 because the recording fills the session that was already open and mode 1
  // opens no further one. The empty track at index 1 now has its real length of 320.
  EXPECT_EQ(adv.sessions, 2);
  EXPECT_EQ(adv.tracks, 2);
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start, &length, nullptr, nullptr, &flags, 0), PZ_OK);
  EXPECT_EQ(start, 11700);
  EXPECT_EQ(length, 320);
  ASSERT_EQ(PzGetDiscSessionInfo(h, 1, nullptr, nullptr, &flags), PZ_OK);
  EXPECT_EQ(flags, PZ_SESSION_CLOSED | PZ_SESSION_DISC_CLOSED);
  Tur();
  // The table of contents spans both sessions, and its lead-out is that of the second: 11700 + 320
  // = 12020.
  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 11700, 12020}));
  const std::vector<uint8_t> second = Samples(320 * kSector, 6);
  EXPECT_EQ(ReadCd(11700), std::vector<uint8_t>(second.begin(), second.begin() + kSector));
  // A closed disc takes nothing more.
  uint32_t more = 0;
  ASSERT_EQ(PzInputListOpen(&more, 0, 0x1202, nullptr, nullptr), PZ_OK);
  ASSERT_EQ(PzInputListAdd(more, nullptr, nullptr, wav.c_str(), 2, 2352, 150, 0x2000, nullptr, nullptr), PZ_OK);
  // Adding to the list succeeds, as the list knows nothing of the disc. The refusal comes from
  // PzRecord, the first call that sees both.
  EXPECT_EQ(PzRecord(h, more, 40, 1), PZ_PARAMETER_ERROR);
  PzInputClose(more);
}

TEST_F(KitJobTest, AJobHeldAtASectorAndStoppedEndsAbortedWithASpoiledDisc) {
  Add(Recorder("stop", "disc = blank cdrw"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  // The hold parks the job when it reaches sector 400, so the checks below meet a job that is
  // certainly running and do not depend on timing. It has to be set before the recording starts.
  vs::cd::kit::HoldAt(Letter(), 400);
  const uint32_t input = Record(h, {{Wav("s.wav", 600), 150, ""}}, 1);
  ASSERT_TRUE(vs::cd::kit::WaitHeld(Letter(), 10000));
  int32_t position = 0, total = 0;
  EXPECT_EQ(PzComoVa(h, nullptr, &position, &total, nullptr, nullptr), PZ_RUNNING);
  // The position is checked with "at least" because it is the progress count, which may already be
  // past the held sector. The total is exact: a pre-gap of 150 plus 600 sectors.
  EXPECT_GE(position, 400);
  EXPECT_EQ(total, 750);
  EXPECT_EQ(PzInputComoVa(input, &position, nullptr, nullptr), PZ_RUNNING);
  // Calls that need the drive while it writes.
  EXPECT_EQ(PzEraseDisc(h, 40, 2), PZ_SEQUENCE_ERROR);
  EXPECT_EQ(PzTerminate(), PZ_SEQUENCE_ERROR);
  // The stop must end the job although it is still held, since Release is not called here. PzStop
  // returns PZ_OK at once as a request, and the abort appears as the result of the job and of its
  // input.
  EXPECT_EQ(PzStop(h), PZ_OK);
  EXPECT_EQ(Finish(h), PZ_ABORTED);
  EXPECT_EQ(PzInputComoVa(input, nullptr, nullptr, nullptr), PZ_ABORTED);
  PzInputClose(input);
  const Basic basic = BasicInfo(h);
  // A disc spoiled by an aborted job counts as neither blank nor open, so nothing can be added to
  // it. A rewritable one can be brought back by erasing, as the end of the test shows.
  EXPECT_EQ(basic.blank, 0);
  EXPECT_EQ(basic.status, 0);
  // The reading side finds no readable disc.
  EXPECT_NE(Tur().status, SS_COMP);
  // A spoiled rewritable disc can still be erased.
  EXPECT_EQ(PzEraseDisc(h, 40, 2), PZ_OK);
  EXPECT_EQ(Finish(h), PZ_OK);
  EXPECT_EQ(BasicInfo(h).blank, 1);
}

TEST_F(KitJobTest, FailuresGiveTheirCodesAndErrorTexts) {
  // The description makes the drive fail at sector 500 with sense 3, 0C, 00. The track has 700
  // sectors, so the failure falls in the middle of the job.
  Add(Recorder("fail", "disc = blank cdr", "kit error = 500 3 0C 00\n"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  const std::string wav = Wav("f.wav", 700);
  uint32_t input = Record(h, {{wav, 150, ""}}, 1);
  const int32_t code = Finish(h);
  EXPECT_EQ(code, PZ_INTERNAL_ERROR);
  char text[kPzTextBytes];
  EXPECT_EQ(PzDescribeError(h, code, 0, text), PZ_OK);
  // The sense is the one described above, and 2A is the opcode of WRITE(10), the command that met
  // it.
  EXPECT_STREQ(text, "Err:03-0C-00 Cmd:2A");
  PzInputClose(input);
  EXPECT_EQ(BasicInfo(h).blank, 0);  // spoiled
  EXPECT_EQ(PzResetDrive(h, 0), PZ_OK);
  // After the reset the text is the bare code. The second recorder below answers the same code 21
  // with a full sense, so the text depends on the failure remembered for that handle and not on
  // the code alone.
  EXPECT_EQ(PzDescribeError(h, 21, 0, text), PZ_OK);
  EXPECT_STREQ(text, "Err:21");

  // A disc ejected in the middle of a job fails it with "not ready".
  Add(Recorder("eject", "disc = blank cdr"));
  const uint32_t e = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  vs::cd::kit::HoldAt(Letter(), 200);
  input = Record(e, {{wav, 150, ""}}, 1);
  ASSERT_TRUE(vs::cd::kit::WaitHeld(Letter(), 10000));
  // The disc is taken out while the job is parked at sector 200, and the release then lets the job
  // run into the empty drive. Releasing first would make the outcome a race.
  vs::cd::sim::EjectDisc(drive_);
  vs::cd::kit::Release(Letter());
  EXPECT_EQ(Finish(e), PZ_INTERNAL_ERROR);
  EXPECT_EQ(PzDescribeError(e, 21, 0, text), PZ_OK);
  EXPECT_STREQ(text, "Err:02-3A-00 Cmd:2A");
  PzInputClose(input);
  EXPECT_EQ(PzGetReadyStatus(e), PZ_INTERNAL_ERROR);
}

TEST_F(KitJobTest, EraseIsQuickOrCompleteAndRefusedOnAWriteOnceDisc) {
  Add(Recorder("erase", "disc = blank cdrw"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  uint32_t input = Record(h, {{Wav("e.wav", 300), 150, ""}}, 1);
  ASSERT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  ASSERT_EQ(BasicInfo(h).blank, 0);
  // The quick erase comes first and the complete one then runs on a disc that is already blank,
  // which is allowed.
  for (int32_t type : {2, 1}) {
    EXPECT_EQ(PzEraseDisc(h, 40, type), PZ_OK);
    int32_t position = 0, total = 0;
    EXPECT_EQ(Finish(h, &position, &total), PZ_OK);
    // A complete erase covers the whole disc, 359847 sectors, the capacity a blank CD-RW reports
    // in the disc information test. A quick one counts 2250.
    EXPECT_EQ(total, type == 1 ? 359847 : 2250);
    EXPECT_EQ(position, total);
    EXPECT_EQ(BasicInfo(h).blank, 1);
    Tur();
    // READ DISC INFORMATION, asking for the standard 34 bytes. The low two bits of byte 2 give the
    // disc status, where 0 means empty.
    const Answer info = Send({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
    ASSERT_EQ(info.status, SS_COMP);
    EXPECT_EQ(info.data[2] & 0x03, 0);  // the drive sees the blank too
  }
  EXPECT_EQ(PzEraseDisc(h, 40, 3), PZ_PARAMETER_ERROR);
  Add(Recorder("once", "disc = blank cdr"));
  const uint32_t once = Handle();
  EXPECT_EQ(PzEraseDisc(once, 40, 2), PZ_PARAMETER_ERROR);
  // A refused erase starts no job, so the drive reports no running or failed work afterwards.
  EXPECT_EQ(PzComoVa(once, nullptr, nullptr, nullptr, nullptr, nullptr), PZ_OK);
}

// Walks through refusals from the file up to the call order. Files and lists made early are used
// again further down, so the sections cannot be reordered freely.
TEST_F(KitJobTest, BadInputsAndCallsOutOfOrderAreRefused) {
  Add(Recorder("bad", "disc = blank cdr"));
  const uint32_t h = Handle();
  uint32_t input = 0;
  ASSERT_EQ(PzInputListOpen(&input, 0, 0x1202, nullptr, nullptr), PZ_OK);
  // Captures the handle by reference, so after the list is closed and opened again the same lambda
  // adds to the new one.
  auto add = [&input](const std::string& path, const char* cdText = nullptr) {
    return PzInputListAdd(input, nullptr, nullptr, path.c_str(), 2, 2352, 150, 0x2000, nullptr, cdText);
  };
  const std::vector<uint8_t> data = Samples(300 * kSector, 1);
  std::string cut = ReadFile(WriteWav("whole.wav", data));
  // In a WAV with the usual 44-byte header, 30 bytes end inside the format chunk and 36 just
  // before the data chunk. The first file is cut in the middle of a chunk, the second lacks its
  // samples altogether.
  vs::testing::WriteFile(TestPath("cut.wav"), cut.substr(0, 30));
  vs::testing::WriteFile(TestPath("nodata.wav"), cut.substr(0, 36));
  struct Case {
    std::string path;
    int32_t result;
  } cases[] = {
      {TestPath("missing.wav"), PZ_FILE_NOT_FOUND},
      {WriteWav("mono.wav", data, 1), PZ_PARAMETER_ERROR},
      {WriteWav("48k.wav", data, 2, 48000), PZ_PARAMETER_ERROR},
      {WriteWav("8bit.wav", data, 2, 44100, 8), PZ_PARAMETER_ERROR},
      {WriteWav("short.wav", Samples(299 * kSector, 1)), PZ_PARAMETER_ERROR},
      {TestPath("cut.wav"), PZ_PARAMETER_ERROR},
      {TestPath("nodata.wav"), PZ_PARAMETER_ERROR},
  };
  // A refused file must leave the list usable, because the CD-TEXT cases below go on with the same
  // one. The "short.wav" row marks the lower limit: 299 sectors are refused, while the 300 of
  // "whole.wav" are accepted later.
  for (const Case& c : cases) EXPECT_EQ(add(c.path), c.result) << c.path;
  // A CD-TEXT string without its terminators, or past eight blocks.
  std::string unterminated(kPzCdTextBytes + 10, 'a');
  // Gives the string a proper beginning, a code and a separator, so that it is refused for the
  // missing terminators. Its first zero comes only after kPzCdTextBytes + 10 characters, beyond
  // the largest length allowed.
  unterminated.replace(0, 4, "009\x1E");
  EXPECT_EQ(add(TestPath("whole.wav"), unterminated.c_str()), PZ_PARAMETER_ERROR);
  std::string blocks;
  // Builds nine well-formed blocks with the codes 010 to 018, one more than allowed. Each ends
  // with a zero and one more zero ends the whole string. The zeros are appended as std::string(1,
  // '\0') because a plain literal would stop at its first zero.
  for (int i = 0; i < 9; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%03d", 10 + i);
    blocks += std::string(code) + "\x1Et\x1E\x1E\x1E\x1E\x1E\x1E" + std::string(1, '\0');
  }
  blocks += std::string(1, '\0');
  EXPECT_EQ(add(TestPath("whole.wav"), blocks.c_str()), PZ_PARAMETER_ERROR);
  // Texts past 255 packs a block (each its own, as a repeated text takes one pack).
  int32_t result = PZ_OK;
  // A pack carries 12 bytes of text, so the two texts of 250 characters that are new in each round
  // need about 42 packs together. The limit of 255 is met after a few tracks, and the bound of 20
  // keeps the loop finite if no refusal comes.
  for (int i = 0; i < 20 && result == PZ_OK; ++i) {
    const std::string longText = CdText(std::string(250, char('a' + i)), std::string(250, 'y'), std::string(250, char('A' + i)));
    result = add(TestPath("whole.wav"), longText.c_str());
  }
  EXPECT_EQ(result, PZ_PARAMETER_ERROR);
  PzInputClose(input);

  // A 100th track.
  ASSERT_EQ(PzInputListOpen(&input, 0, 0x1202, nullptr, nullptr), PZ_OK);
  for (int i = 0; i < 99; ++i) ASSERT_EQ(add(TestPath("whole.wav")), PZ_OK);
  EXPECT_EQ(add(TestPath("whole.wav")), PZ_PARAMETER_ERROR);
  // More than the disc holds.
  Add(Recorder("small", "disc = blank cdr\ncapacity = 20000"));
  const uint32_t small = Handle();
  EXPECT_EQ(PzRecord(small, input, 40, 1), PZ_PARAMETER_ERROR);
  PzInputClose(input);

  // Out of order: a record without an input, a start before a record, an empty list, a record twice.
  EXPECT_EQ(PzRecord(h, 0, 40, 1), PZ_SEQUENCE_ERROR);
  EXPECT_EQ(PzRecord(h, 12345, 40, 1), PZ_PARAMETER_ERROR);
  ASSERT_EQ(PzInputListOpen(&input, 0, 0x1202, nullptr, nullptr), PZ_OK);
  EXPECT_EQ(PzInputStart(input, 8), PZ_SEQUENCE_ERROR);
  // An empty list is refused without being used up: the track added next goes into the same list,
  // which then records normally.
  EXPECT_EQ(PzRecord(h, input, 40, 1), PZ_PARAMETER_ERROR);
  ASSERT_EQ(add(TestPath("whole.wav")), PZ_OK);
  vs::cd::kit::SetRate(Letter(), 0);
  ASSERT_EQ(PzRecord(h, input, 40, 1), PZ_OK);
  // From PzRecord on the input belongs to a job, so neither a second recording nor another track
  // is accepted, even before PzInputStart sets it going.
  EXPECT_EQ(PzRecord(h, input, 40, 1), PZ_SEQUENCE_ERROR);
  EXPECT_EQ(add(TestPath("whole.wav")), PZ_SEQUENCE_ERROR);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  EXPECT_EQ(PzInputStart(input, 8), PZ_SEQUENCE_ERROR);
  EXPECT_EQ(Finish(h), PZ_OK);
  EXPECT_EQ(PzInputClose(input), PZ_OK);
  EXPECT_EQ(PzInputStart(input, 8), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzComoVa(input, nullptr, nullptr, nullptr, nullptr, nullptr), PZ_PARAMETER_ERROR);
}

// Uses TEST and not a fixture, so nothing initialises the kit here. It relies on the fixture tests
// run earlier in the process having ended their session, since a kit still initialised would
// answer these calls differently.
TEST(PzKitSession, TerminateTwiceAndCallsBeforeInitialisationAreSequenceErrors) {
  int32_t count = 0;
  char names[kPzDriveNamesBytes];
  EXPECT_EQ(PzTerminate(), PZ_SEQUENCE_ERROR);
  EXPECT_EQ(PzScanDrives(&count, names), PZ_SEQUENCE_ERROR);
  uint32_t handle = 0;
  EXPECT_EQ(PzGetDriveHandle("D:", &handle), PZ_SEQUENCE_ERROR);
}


// A recorded track read back through the sector reader into the WAV writer.
TEST_F(KitJobTest, TheSectorReaderAndWavWriterGiveTheTrackBack) {
  Add(Recorder("rip", "disc = blank cdr"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  const std::vector<uint8_t> samples = Samples(350 * kSector, 9);
  // The first track is there to move the second away from address 0. The track read back starts at
  // 300 + 150 = 450, so a reader that ignored the start address would return the wrong samples.
  uint32_t input = Record(h, {{Wav("r0.wav", 300, 8), 150, ""}, {WriteWav("r1.wav", samples), 150, ""}}, 1);
  ASSERT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  int32_t start = 0, length = 0;
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start, &length, nullptr, nullptr, nullptr, 0), PZ_OK);
  ASSERT_EQ(length, 350);
  uint32_t reader = 0, writer = 0;
  ASSERT_EQ(PzGetSectorsOpen(&reader, h, 0x2000, 0x80000000u, 0), PZ_OK);
  const std::string path = TestPath("ripped.wav");
  ASSERT_EQ(PzWAVWriteOpen(&writer, path.c_str(), 0, 0), PZ_OK);
  std::vector<uint8_t> block(16 * kSector);
  // Copies in pieces of 16 sectors, the size of the block buffer. The 350 sectors make 21 full
  // pieces and a last one of 14, so the final short read is covered too.
  for (int32_t done = 0; done < length;) {
    const int32_t n = std::min(16, length - done);
    ASSERT_EQ(PzGetSectors(reader, start + done, n, block.data()), PZ_OK);
    ASSERT_EQ(PzWAVWrite(writer, block.data(), static_cast<uint32_t>(n * kSector)), PZ_OK);
    done += n;
  }
  EXPECT_EQ(PzWAVWriteClose(writer), PZ_OK);
  EXPECT_EQ(PzGetSectorsClose(reader), PZ_OK);
  EXPECT_EQ(PzGetSectors(reader, 0, 1, block.data()), PZ_PARAMETER_ERROR);
  const std::string wav = ReadFile(path);
  // The file is a 44-byte header followed by the samples and nothing else. ffprobe then confirms
  // that the header describes them as 16-bit stereo at 44100 Hz.
  ASSERT_EQ(wav.size(), 44 + samples.size());
  EXPECT_TRUE(std::vector<uint8_t>(wav.begin() + 44, wav.end()) == samples);
  const std::string probe = Capture("ffprobe -v error -show_entries stream=sample_rate,channels,bits_per_sample "
                                    "-of default=noprint_wrappers=1 " + path + " 2>&1");
  EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("bits_per_sample=16"), std::string::npos) << probe;
  // An injected failure at a sector fails the read that covers it, once.
  ASSERT_EQ(PzGetSectorsOpen(&reader, h, 0x2000, 0x80000000u, 0), PZ_OK);
  // The failure sits at start + 20. The first read covers start to start + 15 and passes, and the
  // second, start + 16 to start + 31, meets it. The same read then succeeds, because an injected
  // error is used up by the read it fails.
  ASSERT_TRUE(vs::cd::kit::InjectError(Letter(), std::to_string(start + 20), 3, 0x11, 0));
  EXPECT_EQ(PzGetSectors(reader, start, 16, block.data()), PZ_OK);
  EXPECT_EQ(PzGetSectors(reader, start + 16, 16, block.data()), PZ_INTERNAL_ERROR);
  char text[kPzTextBytes];
  EXPECT_EQ(PzDescribeError(h, PZ_INTERNAL_ERROR, 0, text), PZ_OK);
  // The opcode BE is READ CD, so the audio sectors were read with that command.
  EXPECT_STREQ(text, "Err:03-11-00 Cmd:BE");
  EXPECT_EQ(PzGetSectors(reader, start + 16, 16, block.data()), PZ_OK);
  PzGetSectorsClose(reader);
  // Data blocks of an audio track are not there.
  ASSERT_EQ(PzGetSectorsOpen(&reader, h, 0x4000, 0, 0), PZ_OK);
  EXPECT_EQ(PzGetSectors(reader, start, 1, block.data()), PZ_INTERNAL_ERROR);
  PzGetSectorsClose(reader);
}

// The first half sends commands that the library must refuse by itself, the second half commands
// that must reach the drive. The simulated drive's command log tells the two apart.
TEST_F(KitJobTest, RawCommandsAreCheckedAndAnsweredByTheDrive) {
  Add(Recorder("raw", "disc = blank cdr"));
  const uint32_t h = Handle();
  const std::string name = std::string(1, Letter()) + ":";
  std::vector<uint8_t> data(255, 0);
  char text[kPzTextBytes];
  struct Case {
    std::vector<uint8_t> cdb;
    // Direction 1 is data from the drive, 2 data to it and 3 no data. The buffer flag decides
    // whether a pointer is passed, so that a length without a buffer can be tried.
    int32_t direction, length;
    bool buffer;
  } refused[] = {
      {{0x5A, 0x08, 0x2A, 0, 0}, 1, 255, true},                           // shorter than 6
      {std::vector<uint8_t>(17, 0), 3, 0, false},                         // longer than 16
      {{0x5A, 0x08, 0x2A, 0, 0, 0}, 1, 255, true},                        // 6 bytes for a 10-byte group
      {{0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 255, 0}, 1, 65537, true},        // more than 64 KiB
      {{0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 255, 0}, 1, 255, false},         // data without a buffer
      {{0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2, 2048, true},                 // a write: not passed through
      {{0x1B, 0, 0, 0, 2, 0}, 3, 0, false},                               // eject: not passed through
  };
  std::vector<uint8_t> big(65537);
  // Other calls have already sent commands to this drive, so the log is emptied first. Otherwise
  // its being empty after the loop would prove nothing.
  sim::ClearCommandLog(drive_);
  for (const Case& c : refused) {
    // A length over 255 gets the larger buffer, so memory of the stated size really exists and the
    // refusal is due to the arguments alone.
    void* buffer = c.buffer ? (c.length > 255 ? big.data() : data.data()) : nullptr;
    EXPECT_EQ(PzCommand(name.c_str(), c.cdb.data(), static_cast<int32_t>(c.cdb.size()), c.direction, buffer, c.length, 4000),
              PZ_PARAMETER_ERROR);
    EXPECT_EQ(PzDescribeError(h, PZ_PARAMETER_ERROR, 0, text), PZ_OK);
    char expected[32];
    // The library answers as a drive would, with the sense for an invalid command, although none
    // was sent. The opcode is the first byte of the refused command, so the 17 zero bytes give
    // Cmd:00.
    std::snprintf(expected, sizeof expected, "Err:05-20-00 Cmd:%02X", c.cdb[0]);
    EXPECT_STREQ(text, expected);
  }
  EXPECT_TRUE(sim::CommandLog(drive_).empty());  // none was sent
  // MODE SENSE of page 0x2A and SET CD SPEED reach the drive, which answers them.
  const uint8_t sense[] = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 255, 0};
  ASSERT_EQ(PzCommand(name.c_str(), sense, 10, 1, data.data(), 255, 4000), PZ_OK);
  // The page follows an 8-byte header. The mask removes the upper two bits, which are no part of
  // the page code.
  EXPECT_EQ(data[8] & 0x3F, 0x2A);
  // The speeds are big-endian and in units of 1000 bytes a second. Audio at 1x is 176.4 of these,
  // so 24x gives 4233.6, reported as 4234.
  EXPECT_EQ((data[8 + 18] << 8) | data[8 + 19], 4234);  // 24x
  // Bytes 2 and 3 hold the read speed, where 0xFFFF asks for the fastest, and bytes 4 and 5 the
  // write speed: 0x0B06 = 2822, which is 16 * 176.4 rounded down. The next MODE SENSE must show
  // that value as the current write speed.
  const uint8_t speed[] = {0xBB, 0, 0xFF, 0xFF, 0x0B, 0x06, 0, 0, 0, 0, 0, 0};  // write at 16x
  ASSERT_EQ(PzCommand(name.c_str(), speed, 12, 3, nullptr, 0, 4000), PZ_OK);
  ASSERT_EQ(PzCommand(name.c_str(), sense, 10, 1, data.data(), 255, 4000), PZ_OK);
  EXPECT_EQ((data[8 + 28] << 8) | data[8 + 29], 2822);
  // A command the drive fails gives its sense.
  const uint8_t toc[] = {0x43, 0, 0, 0, 0, 0, 1, 0, 12, 0};
  // The disc is still blank and the drive rejects the request. This time the sense is the drive's
  // own answer and the result is PZ_INTERNAL_ERROR, not the PZ_PARAMETER_ERROR of the refusals
  // above.
  EXPECT_EQ(PzCommand(name.c_str(), toc, 10, 1, data.data(), 12, 4000), PZ_INTERNAL_ERROR);
  EXPECT_EQ(PzDescribeError(h, PZ_INTERNAL_ERROR, 0, text), PZ_OK);
  EXPECT_STREQ(text, "Err:05-24-00 Cmd:43");
  EXPECT_EQ(PzCommand("Q:", toc, 10, 1, data.data(), 12, 4000), PZ_DRIVE_NOT_FOUND);
}


// Adds helpers that build a file system and record it. They use EXPECT and not ASSERT because they
// return values, and the ASSERT macros work just in functions that return void.
class KitDataTest : public KitJobTest {
 protected:
  // A file system of a folder tree; its handle.
  uint32_t Tree() {
    uint32_t fs = 0;
    EXPECT_EQ(PzFSInit(&fs), PZ_OK);
    EXPECT_EQ(PzFSSetStrings(fs, "KITDISC", "Publisher", "", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              PZ_OK);
    return fs;
  }
  // Writes a file of the given size and returns its path. The tests give their files different
  // sizes, so a size found in a listing points to one of them.
  std::string Source(const std::string& name, size_t bytes) {
    const std::string path = TestPath(name);
    vs::testing::WriteFile(path, std::string(bytes, 'k'));
    return path;
  }
  // Records a computed file system in `mode`; the job's code.
  int32_t RecordFs(uint32_t h, uint32_t fs, int32_t layout, int32_t mode) {
    EXPECT_EQ(PzFSCompute(fs, h, layout), PZ_OK);
    uint32_t input = 0;
    int32_t total = 0;
    EXPECT_EQ(PzInputFSOpen(&input, nullptr, &total, fs, 0x1001), PZ_OK);
    // An ISO 9660 image begins with 16 unused sectors before its first descriptor, so a real one
    // has to be longer than that.
    EXPECT_GT(total, 16);
    EXPECT_EQ(PzRecord(h, input, 40, mode), PZ_OK);
    EXPECT_EQ(PzInputStart(input, 8), PZ_OK);
    const int32_t code = Finish(h);
    PzInputClose(input);
    return code;
  }
};

// Builds a tree with refused additions mixed in, records it and reads the result with xorriso,
// once through the Rock Ridge names and once through the Joliet ones.
TEST_F(KitDataTest, ADataDiscHoldsItsTreeWithLongNamesHiddenFilesAndTimes) {
  Add(Recorder("data", "disc = blank cdr"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  const uint32_t fs = Tree();
  const std::string longName = "Ein sehr langer Dateiname mit Umlauten äöü und mehr als dreißig Zeichen – 日本語.txt";
  // 2020-01-02 03:04:05 UTC as a FILETIME.
  const int64_t stamp = (1577934245LL * 10000000LL) + 116444736000000000LL;
  EXPECT_EQ(PzFSNewDirEx(fs, "\\Music\\Albums", stamp, 0, nullptr, 0), PZ_OK);
  // Making "\Music\Albums" has already made its parent, so adding the parent on its own finds it
  // there. This is also why two folders are counted below.
  EXPECT_EQ(PzFSNewDirEx(fs, "\\Music", stamp, 0, nullptr, 0), PZ_DIRECTORY_EXISTS);
  EXPECT_EQ(PzFSNewFileEx(fs, ("\\Music\\Albums\\" + longName).c_str(), Source("long.txt", 5000).c_str(), stamp, stamp,
                          0, 5000, 0, nullptr, nullptr, 0),
            PZ_OK);
  // The flag 0x100 marks the file as hidden. It still counts in PzFSInfo and stays in the Rock
  // Ridge tree, but it is left out of the Joliet tree.
  EXPECT_EQ(PzFSNewFileEx(fs, "\\secret.txt", Source("secret.txt", 123).c_str(), 0, 0, 0, 123, 0, nullptr, nullptr, 0x100),
            PZ_OK);
  EXPECT_EQ(PzFSNewFileEx(fs, "\\secret.txt", Source("other.txt", 1).c_str(), 0, 0, 0, 1, 0, nullptr, nullptr, 0),
            PZ_PATH_EXISTS);
  EXPECT_EQ(PzFSNewFile(fs, "\\gone.txt", TestPath("nothing").c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_FILE_NOT_FOUND);
  EXPECT_EQ(PzFSNewFile(fs, "\\readme.txt", Source("readme.txt", 70000).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_OK);
  int32_t files = 0, folders = 0;
  int64_t bytes = 0;
  EXPECT_EQ(PzFSInfo(fs, &files, &folders, &bytes), PZ_OK);
  EXPECT_EQ(files, 3);
  EXPECT_EQ(folders, 2);
  // PzFSNewFile was given a size of 0 for "readme.txt", so the 70000 in this sum must come from
  // the file itself. The refused additions count for nothing.
  EXPECT_EQ(bytes, 5000 + 123 + 70000);
  EXPECT_EQ(PzFSElTorito(fs, 2, TestPath("no-boot.img").c_str(), 1, 0), PZ_FILE_NOT_FOUND);
  EXPECT_EQ(PzFSElTorito(fs, 2, Source("wrong.img", 1000).c_str(), 1, 0), PZ_PARAMETER_ERROR);
  // Of the two images that exist, the one with the exact size of a 1.44 MB floppy, 1474560 bytes,
  // is accepted and the one of 1000 bytes is refused. xorriso later lists it as a boot image of
  // type fd1.4.
  EXPECT_EQ(PzFSElTorito(fs, 2, Source("floppy.img", 1474560).c_str(), 1, 0), PZ_OK);
  EXPECT_EQ(PzFSCompute(fs, h, 0x1050), PZ_PARAMETER_ERROR);  // UDF
  EXPECT_EQ(PzFSCompute(fs, h, 0x51), PZ_PARAMETER_ERROR);    // XA
  ASSERT_EQ(RecordFs(h, fs, 0x50, 1), PZ_OK);
  EXPECT_EQ(PzFSEnd(fs), PZ_OK);
  EXPECT_EQ(PzFSEnd(fs), PZ_PARAMETER_ERROR);

  const std::string iso = folder_ + "/track1.iso";
  const std::string listing = Capture("xorriso -indev " + iso + " -find / -exec lsdl 2>&1");
  EXPECT_NE(listing.find("5000 Jan  2  2020 '/Music/Albums/" + longName + "'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("70000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/secret.txt'"), std::string::npos) << listing;  // in the Rock Ridge tree
  // The Joliet tree, which Windows reads, leaves the hidden file out.
  const std::string joliet = Capture("xorriso -read_fs norock -indev " + iso + " -find / 2>&1");
  EXPECT_NE(joliet.find("'/readme.txt'"), std::string::npos) << joliet;
  EXPECT_EQ(joliet.find("secret"), std::string::npos) << joliet;
  const std::string pvd = Capture("xorriso -indev " + iso + " -pvd_info 2>&1");
  EXPECT_NE(pvd.find("Volume Id    : KITDISC"), std::string::npos) << pvd;
  // The publisher was given as "Publisher" and is stored in capitals.
  EXPECT_NE(pvd.find("Publisher Id : PUBLISHER"), std::string::npos) << pvd;
  const std::string boot = Capture("xorriso -indev " + iso + " -report_el_torito plain 2>&1");
  EXPECT_NE(boot.find("El Torito boot img :   1  BIOS  y  fd1.4"), std::string::npos) << boot;

  // The drive serves the disc as one Mode 1 track whose sector 16 is the volume descriptor.
  Tur();
  // READ(10) of one block at address 16. The descriptor starts with a type byte, so its standard
  // identifier is found in bytes 1 to 5.
  const Answer descriptor = Send({0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, 2048);
  ASSERT_EQ(descriptor.status, SS_COMP);
  EXPECT_EQ(std::string(descriptor.data.begin() + 1, descriptor.data.begin() + 6), "CD001");
  int32_t flags = 0;
  ASSERT_EQ(PzGetDiscTrackInfo(h, 0, nullptr, nullptr, nullptr, nullptr, &flags, 0), PZ_OK);
  EXPECT_EQ(flags, PZ_TRACK_MODE1);
}

TEST_F(KitDataTest, ASecondSessionImportsTheFirstAndAddsToIt) {
  Add(Recorder("multi", "disc = blank cdr"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  uint32_t fs = Tree();
  ASSERT_EQ(PzFSNewFile(fs, "\\first.txt", Source("first.txt", 3000).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_OK);
  ASSERT_EQ(RecordFs(h, fs, 0x50, 0), PZ_OK);
  PzFSEnd(fs);
  fs = Tree();
  // Loads session 0 of the disc into the new tree before anything is added, so the two files
  // counted below are the imported one and the new one.
  ASSERT_EQ(PzFSLoadExisting(fs, h, 0, 0), PZ_OK);
  ASSERT_EQ(PzFSNewFile(fs, "\\second.txt", Source("second.txt", 4000).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_OK);
  int32_t files = 0;
  EXPECT_EQ(PzFSInfo(fs, &files, nullptr, nullptr), PZ_OK);
  EXPECT_EQ(files, 2);
  // The layout of the second session carries 0x20000 on top of the 0x50 used for the first.
  ASSERT_EQ(RecordFs(h, fs, 0x20050, 1), PZ_OK);
  PzFSEnd(fs);
  int32_t start1 = 0, length1 = 0, start2 = 0, length2 = 0;
  ASSERT_EQ(PzGetDiscTrackInfo(h, 0, &start1, &length1, nullptr, nullptr, nullptr, 0), PZ_OK);
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start2, &length2, nullptr, nullptr, nullptr, 0), PZ_OK);
  EXPECT_EQ(start2, start1 + length1 + 11400);
  // The disc's blocks at their addresses: the second session's tree holds both files.
  std::string disc(size_t(start2 + length2) * 2048, '\0');
  const std::string one = ReadFile(folder_ + "/track1.iso"), two = ReadFile(folder_ + "/track2.iso");
  disc.replace(0, one.size(), one);
  disc.replace(size_t(start2) * 2048, two.size(), two);
  vs::testing::WriteFile(TestPath("disc.img"), disc);
  // The option "-load sbsector" makes xorriso start from the descriptors at start2. Without it the
  // tree of the first session would be a valid answer too.
  const std::string listing = Capture("xorriso -indev " + TestPath("disc.img") + " -load sbsector " +
                                      std::to_string(start2) + " -find / -exec lsdl 2>&1");
  EXPECT_NE(listing.find("3000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/first.txt'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("4000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/second.txt'"), std::string::npos) << listing;

  // A damaged earlier session is not imported.
  vs::testing::WriteFile(folder_ + "/track2.iso", std::string(two.size(), 'x'));
  fs = Tree();
  EXPECT_EQ(PzFSLoadExisting(fs, h, 1, 0), PZ_PARAMETER_ERROR);
  EXPECT_EQ(PzFSLoadExisting(fs, h, 2, 0), PZ_PARAMETER_ERROR);
  PzFSEnd(fs);
}

// Erasing and adding again replaces a path, whichever call added it.
TEST_F(KitDataTest, AnErasedPathIsGoneAndCanBeAddedAgain) {
  // Needs no recorder, as a tree can be built, changed and counted before it is computed for a
  // drive.
  const uint32_t fs = Tree();
  ASSERT_EQ(PzFSNewFileEx(fs, "\\Docs\\a.txt", Source("a.txt", 100).c_str(), 0, 0, 0, 100, 0, nullptr, nullptr, 0),
            PZ_OK);
  ASSERT_EQ(PzFSNewFileEx(fs, "\\b.txt", Source("b.txt", 200).c_str(), 0, 0, 0, 200, 0, nullptr, nullptr, 0x100), PZ_OK);
  ASSERT_EQ(PzFSNewFile(fs, "\\c.txt", Source("c.txt", 300).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_OK);
  // The three paths were added by different calls, one of them as hidden, and the last is erased
  // with a forward slash although it was added with a backslash. A second erase finds nothing,
  // which shows that the entry is really gone.
  for (const char* path : {"\\Docs\\a.txt", "\\b.txt", "/c.txt"}) {
    EXPECT_EQ(PzFSErase(fs, path), PZ_OK) << path;
    EXPECT_EQ(PzFSErase(fs, path), PZ_FILE_NOT_FOUND) << path;
  }
  int32_t files = -1, folders = -1;
  int64_t bytes = -1;
  ASSERT_EQ(PzFSInfo(fs, &files, &folders, &bytes), PZ_OK);
  EXPECT_EQ(files, 0);
  // The folder "\Docs" was made along with its file and stays behind when the file is erased.
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(bytes, 0);
  // The same path now takes another source of 50 bytes without the hidden flag. The byte count at
  // the end shows that nothing of the old 200 is left.
  EXPECT_EQ(PzFSNewFileEx(fs, "\\b.txt", Source("b2.txt", 50).c_str(), 0, 0, 0, 50, 0, nullptr, nullptr, 0), PZ_OK);
  EXPECT_EQ(PzFSErase(fs, "\\Docs"), PZ_OK);  // a folder goes with what it holds
  ASSERT_EQ(PzFSInfo(fs, &files, &folders, &bytes), PZ_OK);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(folders, 0);
  EXPECT_EQ(bytes, 50);
  EXPECT_EQ(PzFSErase(fs, "\\"), PZ_FILE_NOT_FOUND);  // not the root
  PzFSEnd(fs);
}


// Adds a ready-made audio disc and the step that runs an input into an image. An image takes the
// place of the recorder in a job: it has a handle that Finish can wait on.
class KitImageTest : public KitDataTest {
 protected:
  // An audio disc of three tracks with CD-TEXT on a recorder of its own; its handle.
  uint32_t AudioDisc(const std::string& name) {
    Add(Recorder(name, "disc = blank cdr"));
    const uint32_t h = Handle();
    vs::cd::kit::SetRate(Letter(), 0);
    // The sectors and pre-gaps are those of the audio test above, so its addresses hold here too:
    // the tracks start at 0, 376 and 676 and the disc ends at 986.
    const uint32_t input = Record(h, {{Wav(name + "1.wav", 301, 1), 150, CdText("One", "Band", "")},
                                      {Wav(name + "2.wav", 300, 2), 75, CdText("Two", "Band", "")},
                                      {Wav(name + "3.wav", 310, 3), 0, CdText("Three", "Band", "")}},
                                  1, CdText("Album", "Band", ""));
    EXPECT_EQ(Finish(h), PZ_OK);
    PzInputClose(input);
    return h;
  }
  // Runs an input into an image; the job's code.
  int32_t ToImage(uint32_t input, const std::string& path, int32_t mode) {
    uint32_t image = 0;
    EXPECT_EQ(PzDI(path.c_str(), &image, input, mode), PZ_OK);
    EXPECT_EQ(PzInputStart(input, 8), PZ_OK);
    const int32_t code = Finish(image);
    // Closing the input also ends the image's handle, so the job's code must be taken before and
    // the image must not be asked afterwards.
    EXPECT_EQ(PzInputClose(input), PZ_OK);
    EXPECT_EQ(PzComoVa(image, nullptr, nullptr, nullptr, nullptr, nullptr), PZ_PARAMETER_ERROR);  // freed with it
    return code;
  }
};

TEST_F(KitImageTest, ADiscToAnImageAndBackGivesTheSameDisc) {
  const uint32_t source = AudioDisc("original");
  // Read now, because folder_ points to another recorder's files once one is added below.
  const std::string bin = ReadFile(folder_ + "/disc.bin");
  uint32_t input = 0;
  int32_t total = 0;
  ASSERT_EQ(PzInputDriveOpen(&input, nullptr, &total, source, 0x80000000u, 0), PZ_OK);
  EXPECT_EQ(total, 150 + 301 + 75 + 300 + 310);
  const std::string path = TestPath("disc.img");
  ASSERT_EQ(ToImage(input, path, 0), PZ_OK);
  int32_t medium = 0, sessions = 0, tracks = 0, sectors = 0;
  std::vector<char> text(kPzCdTextBytes);
  ASSERT_EQ(PzDIInfo(path.c_str(), &medium, &sessions, &tracks, text.data(), kPzCdTextBytes, nullptr), PZ_OK);
  EXPECT_EQ(medium, PZ_MEDIUM_CDR);
  EXPECT_EQ(sessions, 1);
  EXPECT_EQ(tracks, 3);
  EXPECT_EQ(std::string(text.data(), 4), "009\x1E");
  int32_t start = 0, length = 0, pregap = 0, flags = 0, block = 0;
  ASSERT_EQ(PzGetDITrackInfo(path.c_str(), 1, &start, &length, &pregap, nullptr, &flags, 0, &block), PZ_OK);
  EXPECT_EQ(start, 376);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(pregap, 75);
  EXPECT_EQ(flags, PZ_TRACK_AUDIO);
  EXPECT_EQ(block, 2352);
  int32_t first = -1, count = 0;
  ASSERT_EQ(PzGetDISessionInfo(path.c_str(), 0, &first, &count, &flags), PZ_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(PzDICheck(path.c_str(), &medium, &sectors, nullptr), PZ_OK);
  // The check counts the disc's addresses, so the first 150 sectors of the 1136 in the input's
  // total are not included.
  EXPECT_EQ(sectors, 986);
  // A track's part file holds its pre-gap in front of its sectors: 75 + 300 for the second track.
  EXPECT_EQ(ReadFile(path + "02a").size(), (75 + 300) * kSector);

  // The image recorded onto a blank recorder, and the disc copied onto another, give the same BIN.
  Add(Recorder("fromimage", "disc = blank cdr"));
  const uint32_t target = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  ASSERT_EQ(PzInputDIOpen(&input, nullptr, &total, path.c_str(), 0), PZ_OK);
  ASSERT_EQ(PzRecord(target, input, 40, 1), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  EXPECT_EQ(Finish(target), PZ_OK);
  PzInputClose(input);
  EXPECT_TRUE(ReadFile(folder_ + "/disc.bin") == bin);
  EXPECT_EQ(AdvancedInfo(target).cdText, AdvancedInfo(source).cdText);
  Add(Recorder("copy", "disc = blank cdr"));
  const uint32_t copy = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  ASSERT_EQ(PzInputDriveOpen(&input, nullptr, &total, source, 0x80000000u, 0), PZ_OK);
  ASSERT_EQ(PzRecord(copy, input, 40, 1), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  EXPECT_EQ(Finish(copy), PZ_OK);
  PzInputClose(input);
  EXPECT_TRUE(ReadFile(folder_ + "/disc.bin") == bin);

  // Deleting goes by the path of the description and takes the part files along, after which the
  // image is reported as not found.
  EXPECT_EQ(PzDIDelete(path.c_str()), PZ_OK);
  EXPECT_FALSE(std::ifstream(path + "01a").good());
  EXPECT_EQ(PzDIInfo(path.c_str(), nullptr, nullptr, nullptr, nullptr, 0, nullptr), PZ_FILE_NOT_FOUND);
}

TEST_F(KitImageTest, APlainImageIsAnIsoThatXorrisoLists) {
  Add(Recorder("plain", "disc = none"));
  const uint32_t fs = Tree();
  ASSERT_EQ(PzFSNewFile(fs, "\\song.txt", Source("song.txt", 9000).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_OK);
  // A handle of 0 computes the file system for no drive at all. That fits an image, and it works
  // here although the recorder has no disc.
  ASSERT_EQ(PzFSCompute(fs, 0, 0x50), PZ_OK);
  uint32_t input = 0;
  ASSERT_EQ(PzInputFSOpen(&input, nullptr, nullptr, fs, 0x1101), PZ_OK);
  const std::string path = TestPath("plain.iso");
  // Mode 32 writes the ISO without a description file. The image lies in the part file ending in
  // "01a", and nothing is made under the path itself.
  ASSERT_EQ(ToImage(input, path, 32), PZ_OK);
  PzFSEnd(fs);
  EXPECT_FALSE(std::ifstream(path).good());  // only the data part, which the caller renames
  const std::string listing = Capture("xorriso -indev " + path + "01a -find / -exec lsdl 2>&1");
  EXPECT_NE(listing.find("9000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/song.txt'"), std::string::npos) << listing;
  // An audio list makes no plain image.
  uint32_t list = 0;
  ASSERT_EQ(PzInputListOpen(&list, 0, 0x1202, nullptr, nullptr), PZ_OK);
  ASSERT_EQ(PzInputListAdd(list, nullptr, nullptr, Wav("p.wav", 300).c_str(), 2, 2352, 150, 0x2000, nullptr, nullptr), PZ_OK);
  uint32_t image = 0;
  EXPECT_EQ(PzDI(path.c_str(), &image, list, 32), PZ_PARAMETER_ERROR);
  PzInputClose(list);
}

// Makes one good image, damages its description in many ways and expects PzDIInfo and
// PzInputDIOpen to agree on each outcome. The last steps leave the description alone and damage a
// part file instead.
TEST_F(KitImageTest, DamagedDescriptionsAreRefusedInBoundedTime) {
  const uint32_t source = AudioDisc("damaged");
  uint32_t input = 0;
  ASSERT_EQ(PzInputDriveOpen(&input, nullptr, nullptr, source, 0, 0), PZ_OK);
  const std::string path = TestPath("good.img");
  ASSERT_EQ(ToImage(input, path, 0), PZ_OK);
  const std::string good = ReadFile(path);
  // Returns a changed copy and leaves the good text as it is. The check matters because a pattern
  // that is not found would leave the case testing an undamaged description.
  auto replace = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    int32_t result;
  } cases[] = {
      {"empty", "", PZ_PARAMETER_ERROR},
      {"truncated", good.substr(0, good.size() / 2), PZ_PARAMETER_ERROR},
      {"huge count", replace("tracks = 3", "tracks = 2000000000"), PZ_PARAMETER_ERROR},
      {"negative", replace("track 2 length = 300", "track 2 length = -5"), PZ_PARAMETER_ERROR},
      {"other format", replace("format = 1", "format = 7"), PZ_PARAMETER_ERROR},
      {"odd hex", replace("cdtext 1 = 303039", "cdtext 1 = 30303"), PZ_PARAMETER_ERROR},
      {"unterminated text", replace("cdtext lines = 1", "cdtext lines = 0\r\nx = 1"), PZ_OK},
      {"too large", good + std::string(2 << 20, '#'), PZ_PARAMETER_ERROR},
  };
  for (const Case& c : cases) {
    const std::string file = TestPath(std::string("bad-") + c.name + ".img");
    vs::testing::WriteFile(file, c.text);
    // Copies the good part files next to each damaged description, so the one thing that can be
    // wrong is the description.
    for (int part = 1; part <= 3; ++part) {
      char from[kPzMaxText], to[kPzMaxText];
      PzPartFileName(from, path.c_str(), part, 1);
      PzPartFileName(to, file.c_str(), part, 1);
      vs::testing::WriteFile(to, ReadFile(from));
    }
    EXPECT_EQ(PzDIInfo(file.c_str(), nullptr, nullptr, nullptr, nullptr, 0, nullptr), c.result) << c.name;
    uint32_t in = 0;
    const int32_t opened = PzInputDIOpen(&in, nullptr, nullptr, file.c_str(), 0);
    EXPECT_EQ(opened, c.result) << c.name;
    if (opened == PZ_OK) PzInputClose(in);
  }
  // A CD-TEXT string whose hex holds no terminator is refused.
  std::string cut = good;
  const size_t at = cut.find("cdtext 1 = ");
  ASSERT_NE(at, std::string::npos);
  // Lines end with a carriage return and a line feed, so the value is replaced up to the carriage
  // return and the line ending stays whole.
  const size_t end = cut.find('\r', at);
  cut.replace(at, end - at, "cdtext 1 = 3030391E41");
  vs::testing::WriteFile(TestPath("cut.img"), cut);
  EXPECT_EQ(PzDIInfo(TestPath("cut.img").c_str(), nullptr, nullptr, nullptr, nullptr, 0, nullptr), PZ_PARAMETER_ERROR);
  // A missing part file.
  ::unlink((path + "02a").c_str());
  EXPECT_EQ(PzDICheck(path.c_str(), nullptr, nullptr, nullptr), PZ_FILE_NOT_FOUND);
  EXPECT_EQ(PzInputDIOpen(&input, nullptr, nullptr, path.c_str(), 0), PZ_FILE_NOT_FOUND);
  // A part file that is a symbolic link is not read.
  ASSERT_EQ(::symlink((path + "01a").c_str(), (path + "02a").c_str()), 0);
  EXPECT_EQ(PzDICheck(path.c_str(), nullptr, nullptr, nullptr), PZ_PARAMETER_ERROR);
}


// A track source whose context is a pair: the number of the next sector and a flag for having been
// closed. Operation 1 starts it over, 2 asks for a sector and 3 closes it. It has no end of its
// own, so the sector count given when it is added sets the length.
int32_t CountingSource(void* context, int32_t operation, void* buffer, int32_t bytes, int32_t* length) {
  auto* state = static_cast<std::pair<int, int>*>(context);
  if (operation == 1) state->first = 0;
  if (operation == 3) state->second = 1;
  if (operation != 2) return PZ_OK;
  if (bytes < 2352) return PZ_PARAMETER_ERROR;
  // Fills a sector with its own number modulo 256, so a sector that is lost, repeated or out of
  // place shows in the data. Sector 319, for example, holds 63 in each byte.
  std::memset(buffer, state->first++ & 0xFF, 2352);
  *length = 2352;
  return PZ_OK;
}

TEST_F(KitJobTest, PlainFilesAndCallbacksAreTracksToo) {
  Add(Recorder("plainfile", "disc = blank cdr"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  // The 100 bytes beyond 300 blocks need a block of their own, so the track takes 301 and its end
  // is filled with zeros.
  const std::string data(300 * 2048 + 100, 'd');
  vs::testing::WriteFile(TestPath("data.bin"), data);
  uint32_t input = 0;
  ASSERT_EQ(PzInputListOpen(&input, 0, 0x1102, nullptr, nullptr), PZ_OK);
  // The list keeps a pointer to this pair, so it has to live until the input is closed. The close
  // flag is read after that.
  std::pair<int, int> state{0, 0};
  int32_t total = 0;
  ASSERT_EQ(PzInputListAddCallBack(input, nullptr, &total, &state, CountingSource, 320, 2352, 150, 0x2000, nullptr,
                                   nullptr, 0),
            PZ_OK);
  EXPECT_EQ(PzInputListAdd(input, nullptr, &total, TestPath("data.bin").c_str(), 1, 2336, 150, 0x8000, nullptr, nullptr),
            PZ_PARAMETER_ERROR);  // Mode 2 is not written
  EXPECT_EQ(PzInputListAdd(input, nullptr, &total, TestPath("none.bin").c_str(), 1, 2048, 150, 0x4000, nullptr, nullptr),
            PZ_FILE_NOT_FOUND);
  ASSERT_EQ(PzInputListAdd(input, nullptr, &total, TestPath("data.bin").c_str(), 1, 2048, 150, 0x4000, nullptr, nullptr),
            PZ_OK);
  // The two refused additions add nothing to the total: 150 + 320 + 150 + 301 = 921.
  EXPECT_EQ(total, 150 + 320 + 150 + 301);
  ASSERT_EQ(PzRecord(h, input, 40, 1), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  EXPECT_EQ(state.second, 1);  // closed
  const std::string bin = ReadFile(folder_ + "/disc.bin");
  // The BIN holds just the audio track. The data track goes into a file of its own, and the
  // pre-gap between them is in neither, though it does count in the start address 320 + 150 = 470.
  ASSERT_EQ(bin.size(), 320 * kSector);
  EXPECT_EQ(bin[319 * kSector], char(319 & 0xFF));
  std::string padded = data;
  padded.resize(301 * 2048, '\0');
  EXPECT_TRUE(ReadFile(folder_ + "/track2.iso") == padded);
  int32_t start = 0, flags = 0;
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, &start, nullptr, nullptr, nullptr, &flags, 0), PZ_OK);
  EXPECT_EQ(start, 320 + 150);
  EXPECT_EQ(flags, PZ_TRACK_MODE1);
  Tur();
  EXPECT_EQ(Toc(), (std::vector<uint32_t>{0, 470, 771}));
}


// libburn's stdio pseudo-drive: a regular file that takes a computed file system and a plain ISO.
TEST_F(KitDataTest, TheStdioPseudoDriveTakesAFileSystemAndAnIsoImage) {
  const std::string target = TestPath("pseudo.iso");
  // The variable gives the pseudo-drive's letter and its target file. It is set for the one scan
  // and removed right after, so that later tests do not find the drive.
  setenv("VS_CD_STDIO", ("S:" + target).c_str(), 1);
  int32_t count = 0;
  char names[kPzDriveNamesBytes];
  EXPECT_LE(PzScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
  unsetenv("VS_CD_STDIO");
  ASSERT_EQ(count, 1);
  EXPECT_EQ(names[0], 'S');
  uint32_t h = 0;
  ASSERT_EQ(PzGetDriveHandle("S:", &h), PZ_OK);
  // The handle was taken directly and not through Handle(), so it is added by hand to the ones the
  // fixture keeps.
  handles_.push_back(h);
  EXPECT_EQ(PzGetReadyStatus(h), PZ_OK);
  Basic basic = BasicInfo(h);
  // The file counts as a DVD+RW, which can be written over. That is why three recordings can
  // follow one another here without an erase between them.
  EXPECT_EQ(basic.medium, PZ_MEDIUM_DVDPRW);

  uint32_t fs = Tree();
  ASSERT_EQ(PzFSNewFile(fs, "\\burned.txt", Source("burned.txt", 6000).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_OK);
  ASSERT_EQ(RecordFs(h, fs, 0x50, 1), PZ_OK);
  PzFSEnd(fs);
  std::string listing = Capture("xorriso -indev " + target + " -find / -exec lsdl 2>&1");
  EXPECT_NE(listing.find("6000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/burned.txt'"), std::string::npos) << listing;

  // A plain ISO made by the kit, recorded as a list's one file of 2048-byte blocks.
  fs = Tree();
  ASSERT_EQ(PzFSNewFile(fs, "\\image.txt", Source("image.txt", 7000).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr), PZ_OK);
  ASSERT_EQ(PzFSCompute(fs, 0, 0x50), PZ_OK);
  uint32_t input = 0;
  ASSERT_EQ(PzInputFSOpen(&input, nullptr, nullptr, fs, 0x1101), PZ_OK);
  uint32_t image = 0;
  const std::string plain = TestPath("made.iso");
  ASSERT_EQ(PzDI(plain.c_str(), &image, input, 32), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  ASSERT_EQ(Finish(image), PZ_OK);
  PzInputClose(input);
  PzFSEnd(fs);
  ASSERT_EQ(PzInputListOpen(&input, 0, 0x1001, nullptr, nullptr), PZ_OK);
  // The image already holds a complete file system, so it is recorded from the first block with no
  // pre-gap. The path is that of the part file, as a plain image has no description.
  ASSERT_EQ(PzInputListAdd(input, nullptr, nullptr, (plain + "01a").c_str(), 1, 2048, 0, 0x4000, nullptr, nullptr), PZ_OK);
  ASSERT_EQ(PzRecord(h, input, 0, 1), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  listing = Capture("xorriso -indev " + target + " -find / -exec lsdl 2>&1");
  EXPECT_NE(listing.find("'/image.txt'"), std::string::npos) << listing;

  // A data image of the kit's (description and part file) recorded through its input.
  fs = Tree();
  ASSERT_EQ(PzFSNewFile(fs, "\\described.txt", Source("described.txt", 8000).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr),
            PZ_OK);
  ASSERT_EQ(PzFSCompute(fs, 0, 0x50), PZ_OK);
  ASSERT_EQ(PzInputFSOpen(&input, nullptr, nullptr, fs, 0x1101), PZ_OK);
  const std::string described = TestPath("data.img");
  ASSERT_EQ(PzDI(described.c_str(), &image, input, 0), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  ASSERT_EQ(Finish(image), PZ_OK);
  PzInputClose(input);
  PzFSEnd(fs);
  // Here the description is opened, and it leads to the part file. The plain ISO before had to be
  // given as a file of blocks.
  ASSERT_EQ(PzInputDIOpen(&input, nullptr, nullptr, described.c_str(), 0), PZ_OK);
  ASSERT_EQ(PzRecord(h, input, 0, 1), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  listing = Capture("xorriso -indev " + target + " -find / -exec lsdl 2>&1");
  EXPECT_NE(listing.find("'/described.txt'"), std::string::npos) << listing;
}


// Counts the sectors it hands out and fills each with that count modulo 256. Opening and closing
// need no work. Unlike CountingSource it does not start over when opened, so the final count
// covers everything that was asked of it.
int32_t VideoSectors(void* context, int32_t operation, void* buffer, int32_t bytes, int32_t* length) {
  auto* delivered = static_cast<int*>(context);
  if (operation == 1 || operation == 3) return PZ_OK;
  if (bytes < 2336) return PZ_PARAMETER_ERROR;
  std::memset(buffer, (*delivered)++ & 0xFF, 2336);
  *length = 2336;
  return PZ_OK;
}

TEST_F(KitJobTest, VideoCdTracksAreStoredAsModeTwoSectors) {
  Add(Recorder("vcd", "disc = blank cdr"));
  const uint32_t h = Handle();
  vs::cd::kit::SetRate(Letter(), 0);
  uint32_t input = 0;
  ASSERT_EQ(PzInputVCDOpen(&input), PZ_OK);
  int delivered = 0, sectors = 0;
  ASSERT_EQ(PzInputVCDAddCallBack(input, nullptr, &sectors, &delivered, VideoSectors, 400), PZ_OK);
  EXPECT_EQ(sectors, 400);
  vs::testing::WriteFile(TestPath("track.2336"), std::string(300 * 2336, 'v'));
  ASSERT_EQ(PzInputVCDAdd(input, nullptr, &sectors, TestPath("track.2336").c_str()), PZ_OK);
  // A video input takes no audio track, and the refusal leaves its two tracks as they were.
  EXPECT_EQ(PzInputListAdd(input, nullptr, nullptr, Wav("v.wav", 300).c_str(), 2, 2352, 150, 0x2000, nullptr, nullptr),
            PZ_PARAMETER_ERROR);
  ASSERT_EQ(PzRecord(h, input, 40, 1), PZ_OK);
  ASSERT_EQ(PzInputStart(input, 8), PZ_OK);
  EXPECT_EQ(Finish(h), PZ_OK);
  PzInputClose(input);
  // Exactly 400 calls for 400 sectors: the job neither reads ahead past the end nor asks for a
  // sector twice.
  EXPECT_EQ(delivered, 400);
  EXPECT_EQ(ReadFile(folder_ + "/track1.vcd").size(), 400u * 2336);
  EXPECT_EQ(ReadFile(folder_ + "/track2.vcd"), std::string(300 * 2336, 'v'));
  const std::string cue = ReadFile(folder_ + "/disc.cue");
  EXPECT_NE(cue.find("TRACK 01 MODE2/2336"), std::string::npos) << cue;
  EXPECT_NE(cue.find("FILE \"track2.vcd\" BINARY"), std::string::npos) << cue;
  int32_t flags = 0;
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, nullptr, nullptr, nullptr, nullptr, &flags, 0), PZ_OK);
  EXPECT_EQ(flags, PZ_TRACK_MODE2 | PZ_TRACK_XA);
}


// A disc the kit did not record: its CD-TEXT comes from the drive's packs, in the kit's form.
TEST_F(KitDriveTest, TheTextsOfADiscFromTheDriveReadBackAsStrings) {
  // MakeImage supplies the texts in the cue sheet, so the kit can learn of them just by asking the
  // drive.
  const DiscImage image = MakeImage("texts", {{.blocks = 400, .title = "First", .performer = "Solo"},
                                              {.blocks = 400, .title = "Second", .performer = "Solo"}},
                                    "TITLE \"Album\"\nPERFORMER \"Solo\"\n");
  Add(Recorder("texts", "cue = " + image.cue + "\nkit medium = cd-r open"));
  const uint32_t h = Handle();
  EXPECT_EQ(AdvancedInfo(h).cdText, CdText("Album", "Solo", ""));
  std::vector<char> text(kPzCdTextBytes);
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, nullptr, nullptr, nullptr, text.data(), nullptr, kPzCdTextBytes), PZ_OK);
  const std::string second = CdText("Second", "Solo", "");
  EXPECT_EQ(std::string(text.data(), second.size() - 1), second.substr(0, second.size() - 1));
  // A buffer too small for the string gets none.
  text[0] = 'x';
  // With room for 8 bytes the call still succeeds but returns an empty string and not a cut one,
  // which would lack its terminators. The 'x' set before shows that the zero was written by this
  // call.
  ASSERT_EQ(PzGetDiscTrackInfo(h, 1, nullptr, nullptr, nullptr, text.data(), nullptr, 8), PZ_OK);
  EXPECT_EQ(text[0], '\0');
  // The kit appends to no disc it did not record, open as it is.
  EXPECT_EQ(BasicInfo(h).status, 1);
  uint32_t input = 0;
  ASSERT_EQ(PzInputListOpen(&input, 0, 0x1202, nullptr, nullptr), PZ_OK);
  const std::string wav = WriteWav("append.wav", Samples(300 * kSector, 1));
  ASSERT_EQ(PzInputListAdd(input, nullptr, nullptr, wav.c_str(), 2, 2352, 150, 0x2000, nullptr, nullptr), PZ_OK);
  // The disc is reported as open, with status 1, so the status alone does not promise that a
  // recording will be accepted.
  EXPECT_EQ(PzRecord(h, input, 40, 1), PZ_PARAMETER_ERROR);
  PzInputClose(input);
}

}  // namespace
