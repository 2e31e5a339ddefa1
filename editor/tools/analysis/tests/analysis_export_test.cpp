// The analysis export's text, byte for byte, and its writing: a complete file replaces the old
// one, a failing writer leaves it as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "editor/tools/analysis/analysis_export.h"
#include "editor/tools/analysis/track_list_text.h"
#include "kernel/errors.h"
#include "ui/ui_start.h"

namespace {

// Opened in binary so the comparison is byte for byte. A file that cannot be opened gives an empty
// string rather than an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and not a
// literal. An empty result means failure, which SetUp asserts on.
std::string TempFolder() {
  char pattern[] = "/tmp/vsexportXXXXXX";
  const char* made = ::mkdtemp(pattern);
  return made ? made : "";
}

// The real writer, failing its nth write with a full disk.
class FailingWriter : public ExportFileWriter {
 public:
  explicit FailingWriter(int failAt) : real_(MakeExportFileWriter()), failAt_(failAt) {}
  DWORD Begin(const std::string& target) override { return real_->Begin(target); }
  DWORD Write(const char* data, size_t size) override {
    // The count starts at 1, so failAt 1 fails the first write. The failing data never reaches the
    // real writer, which keeps what earlier writes gave it.
    if (++writes_ == failAt_) return ERROR_DISK_FULL;
    return real_->Write(data, size);
  }
  DWORD Commit() override { return real_->Commit(); }
  void Abandon() override { real_->Abandon(); }

 private:
  std::unique_ptr<ExportFileWriter> real_;
  int failAt_;
  int writes_ = 0;
};

}  // namespace

TEST(AnalysisExportText, TrackEntriesReadBackToTheirTrackAndChannel) {
  const LONG identity[6] = {0, 1, 2, 3, 4, 5};
  const LONG user[6] = {2, 0, 1, 5, 3, 4};
  struct Case {
    int track, channel, channels;
    const LONG* order;
    const char* text;
  };
  // The order maps a channel to the role it is named by: with `user`, channel 0 has role 2 and
  // reads "C", channel 3 has role 5 and reads "Rs". A four-channel track shows the channel's
  // number from 1 instead.
  const Case cases[] = {
      {0, 0, 1, identity, "TRACK 1"},       {1, 0, 2, identity, "TRACK 2 - L"},  {1, 1, 2, identity, "TRACK 2 - R"},
      {2, 0, 6, identity, "TRACK 3 - L"},   {2, 3, 6, identity, "TRACK 3 - LFE"}, {2, 5, 6, identity, "TRACK 3 - Rs"},
      {2, 0, 6, user, "TRACK 3 - C"},       {2, 3, 6, user, "TRACK 3 - Rs"},     {0, 2, 4, identity, "TRACK 1 - 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatTrackText(c.track, c.channel, c.channels, c.order), c.text);
    int track = -1, role = -1;
    // Parsing yields a role, not a channel; ChannelOfRole needs the same order as the formatting
    // to lead back to the channel.
    ASSERT_TRUE(ParseTrackText(c.text, &track, &role));
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(ChannelOfRole(role, c.channels, c.order), c.channel);
  }
  int track = 0, role = 0;
  // Track numbers count from 1, the word is case-sensitive, and the dash needs a space on both
  // sides.
  for (const char* bad : {"", "TRACK", "TRACK x", "TRACK 0", "TRACK 2 - Q", "track 1", "TRACK 1 -L"}) {
    EXPECT_FALSE(ParseTrackText(bad, &track, &role)) << bad;
  }
}

TEST(AnalysisExportText, SuggestedNamesAndPointLines) {
  // Only the last extension goes, so "a.b.wav" keeps "a.b". An unknown view type, such as 7, adds
  // no suffix, and an empty title gives no name at all.
  EXPECT_EQ(SuggestedExportName("Song.wav", "TRACK 1 - L", 1, "csv"), "Song_TRACK1-L_narrow.csv");
  EXPECT_EQ(SuggestedExportName("a.b.wav", "TRACK 2", 2, "csv"), "a.b_TRACK2_11.csv");
  EXPECT_EQ(SuggestedExportName("Take", "TRACK 3 - Rs", 3, "csv"), "Take_TRACK3-Rs_13.csv");
  EXPECT_EQ(SuggestedExportName("Take", "TRACK 1", 7, "csv"), "Take_TRACK1.csv");
  EXPECT_EQ(SuggestedExportName("", "TRACK 1", 1, "csv"), "");

  std::string out;
  // The input is a flat list of frequency and level pairs. Two decimals are kept, padded to at
  // least five characters for the frequency and seven for the level.
  ASSERT_TRUE(FormatExportPoints({43.06640625, -63.214, 1000, -5, 20000, -123.456, 1.5, 0}, &out));
  EXPECT_EQ(out, "43.07, -63.21\n1000.00,  -5.00\n20000.00,-123.46\n 1.50,   0.00\n");
  EXPECT_FALSE(FormatExportPoints({1, 2, 3}, &out));
}

class AnalysisExportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());  // the header's labels come from the program's string table
    folder_ = TempFolder();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    // Write permission comes back first, because rm cannot remove entries from a folder that is
    // read-only.
    std::system(("chmod -R u+w '" + folder_ + "' && rm -rf '" + folder_ + "'").c_str());
    vs::ui::StopUi();
  }
  std::string Header() const {
    AnalysisExportInfo info;
    info.title = "Song.wav";
    info.entry = "TRACK 1 - L";
    info.trackLabel = "Track1";
    info.fftSize = 1024;
    info.overlap = 512;
    info.windowType = 5;
    info.viewType = 3;
    return FormatExportHeader(info);
  }
  std::string folder_;
};

TEST_F(AnalysisExportFile, HeaderHasItsNineLines) {
  EXPECT_EQ(Header(),
            "Filename,Song\nTrack Number,TRACK1-L,\nTrack Label,Track1\nFFT size,1024\nOverlap,512\n"
            "Window,Blackman-Harris\nGraph Type,1/3 Oct.Band\n,\nFrequency(Hz),Amplitude(dB)\n");
  AnalysisExportInfo odd;
  // Values outside the known window and view types leave their fields empty, while the nine lines
  // and their labels stay.
  odd.windowType = 9;
  odd.viewType = 0;
  EXPECT_EQ(FormatExportHeader(odd),
            "Filename,\nTrack Number,,\nTrack Label,\nFFT size,0\nOverlap,0\nWindow,\nGraph Type,\n,\n"
            "Frequency(Hz),Amplitude(dB)\n");
}

TEST_F(AnalysisExportFile, ReplacesALongerFileWholly) {
  const std::string path = folder_ + "/out.csv";
  // The temporary stream closes at the end of the statement, so all 5000 bytes are on disk before
  // the export runs. Writing over them without cutting the file would leave x's at the end.
  std::ofstream(path) << std::string(5000, 'x');
  auto writer = MakeExportFileWriter();
  ASSERT_EQ(WriteAnalysisExport(*writer, path, Header(), {100, -20}), S_OK);
  EXPECT_EQ(ReadAll(path), Header() + "100.00, -20.00\n");
}

TEST_F(AnalysisExportFile, FailuresLeaveTheOldFileAndNoTemporary) {
  const std::string path = folder_ + "/out.csv";
  std::ofstream(path) << "old";
  // One failure comes before anything is written, the other after part of the export has been.
  for (int failAt : {1, 2}) {
    SCOPED_TRACE(failAt);
    FailingWriter writer(failAt);
    EXPECT_EQ(WriteAnalysisExport(writer, path, Header(), {100, -20}), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(ReadAll(path), "old");
  }
  auto writer = MakeExportFileWriter();
  // A single value is no pair, so the export fails although this writer works.
  EXPECT_EQ(WriteAnalysisExport(*writer, path, Header(), {100}), E_FAIL);
  EXPECT_EQ(ReadAll(path), "old");
  // Only the target is left in the folder.
  EXPECT_EQ(std::system(("test \"$(ls -A '" + folder_ + "')\" = out.csv").c_str()), 0);

  // A read-only target and a folder that cannot be written are refused with the system's error.
  ::chmod(path.c_str(), 0444);
  if (::access(path.c_str(), W_OK) != 0) {  // not when the tests run as root
    EXPECT_EQ(WriteAnalysisExport(*writer, path, Header(), {}), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadAll(path), "old");
    ::chmod(folder_.c_str(), 0555);
    EXPECT_EQ(WriteAnalysisExport(*writer, folder_ + "/new.csv", Header(), {}), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    ::chmod(folder_.c_str(), 0755);
  }
  // Only the upper half is compared: 0x8007 marks a failure that carries a system error, whichever
  // error the system gave.
  EXPECT_EQ(WriteAnalysisExport(*writer, folder_ + "/missing/new.csv", Header(), {}) & 0xFFFF0000u, 0x80070000u);
}
