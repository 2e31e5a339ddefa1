// The document's roads with the real engine, file helper and stream modules: open a file, edit it,
// save it as a sound file or a project, and the decisions and refusals on the way.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "com/global_memory.h"
#include "editor/document/file_opening.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/journal_record.h"
#include "editor/document/property_commands.h"
#include "editor/document/tests/road_fixture.h"
#include "engine/core/engine_exports.h"
#include "engine/devices/device_exports.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "fileio/job_runner.h"
#include "kernel/files.h"
#include "modules/rd_cda/tests/simulated_cd.h"
#include "testing/test_support.h"
#include "user/messages.h"
#include "user/windows.h"

namespace vs::doctest {
namespace {

// The bytes of a RIFF chunk of a WAV file; empty when absent.
std::vector<BYTE> WaveChunk(const std::string& path, const char* id) {
  // The bytes returned are the chunk's body without its 8-byte header, so the offsets the tests
  // use count from the body. If an id occurs twice, the first chunk that fits wins.
  const std::vector<BYTE> bytes = wave_test::ReadBytes(path);
  // A RIFF file opens with 12 bytes, "RIFF", a size and "WAVE", so the first chunk starts there.
  // The condition asks for a whole 8-byte header before it is read, so a file shorter than 20
  // bytes gives an empty result.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    // Sizes are little-endian. The top byte is widened to unsigned before the shift, because a
    // byte of 128 or more shifted by 24 does not fit in a signed int.
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<uint32_t>(bytes[at + 7]) << 24;
    // A chunk whose claimed size runs past the end of the file is not taken even if its id
    // matches, so the copy below stays inside the buffer.
    if (std::memcmp(bytes.data() + at, id, 4) == 0 && at + 8 + size <= bytes.size())
      return std::vector<BYTE>(bytes.begin() + static_cast<long>(at) + 8, bytes.begin() + static_cast<long>(at + 8 + size));
    // Chunks start on even offsets, so an odd-sized body is followed by one pad byte that its size
    // does not count. A 5-byte chunk at 12 puts the next one at 12 + 8 + 5 + 1 = 26.
    at += 8 + size + (size & 1);
  }
  return {};
}

// Reads a little-endian 32-bit value. There is no bounds check: the caller must have made sure
// that four bytes exist at the offset, as the export test does by asserting the chunk's size
// first.
uint32_t Word(const std::vector<BYTE>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A message-only window that counts the sound controller's notifications.
class ControllerListener {
 public:
  // Window messages from 0x0400 upwards are free for a window class's own use, so this number does
  // not meet a system message.
  static constexpr UINT kMessage = 0x0400 + 77;
  // The result of RegisterClass is not looked at: the class name stays registered after a listener
  // is gone, and a later listener in the same process creates its window from the class that is
  // already there.
  ControllerListener() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VsRoadControllerListener";
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The window finds its listener through this pointer. Messages that arrive during
    // CreateWindowEx come before it is set, and Proc passes those to the default handler. The
    // listener must stay at one address as long as the window lives, so it must not be copied or
    // moved.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The window holds a bare pointer to this object, so it has to go before the object does.
  ~ControllerListener() { DestroyWindow(hwnd); }
  // Pumps until the controller posts the end of the data; false after the time limit.
  bool WaitForStop() {
    // At most 1000 turns that each wait up to 10 ms, so a controller that posts no end fails the
    // test after about 10 seconds instead of hanging it. A turn that is woken early by a message
    // uses up one of the turns too.
    for (int turn = 0; turn < 1000 && !ended; ++turn) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      // With no handles to wait on, either an arriving message or the 10 ms timeout ends the wait.
      // It is skipped once the end was seen, so the loop leaves at once.
      if (!ended) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return ended;
  }
  HWND hwnd = nullptr;
  // The notification codes in order of arrival. Their count goes into the failure message, which
  // tells a silent controller from one that reported something but no end.
  std::vector<LONG> codes;
  bool ended = false;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until the constructor has stored the pointer, hence the test of self before any member
    // is touched.
    auto* self = reinterpret_cast<ControllerListener*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self && message == kMessage) {
      self->codes.push_back(static_cast<LONG>(wParam));
      // Once set, the flag stays set, so a notification that follows the end in the same pump does
      // not hide it from WaitForStop.
      self->ended = self->ended || static_cast<LONG>(wParam) == kNotifyEndOfData;
      return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
};

// Gives null both when the open failed and when the document is of another class, since
// dynamic_cast of a null pointer is null. Callers assert on it before use.
CQnMultiTrackDoc* OpenDocument(CWinApp* app, const std::string& path) {
  return dynamic_cast<CQnMultiTrackDoc*>(app->OpenDocumentFile(path.c_str()));
}

// Asks the history's enumerator for one step. A failed EnumUndo stops the expression before the
// enumerator is used and counts as no step, and so does a Next that returns anything but S_OK,
// such as S_FALSE at the end of the list.
bool HasUndoStep(CQnMultiTrackDoc* document) {
  ComPtr<IEnumEditCommand> steps;
  ComPtr<IEditCommand> first;
  return document->GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf()) >= 0 &&
         steps->Next(first.ReleaseAndGetAddressOf()) == S_OK;
}

// A track without a label and a track with an empty label both give an empty string.
std::string LabelOf(CQnMultiTrackDoc* document, LONG track) {
  MarkerRecord label;
  return document->Markers().GetTrackLabel(track, &label) ? std::string(label.name) : std::string();
}

// Open a WAV, play it, cut, undo and redo, and save it as WAV.
TEST_F(RoadTest, MainRoadOpensPlaysEditsAndSavesAsWave) {
  CQnMultiTrackDoc* doc = nullptr;
  std::vector<int16_t> cut;
  WaveRoad(&doc, &cut);
  // The environment belongs to the whole process, so the setting made in WaveRoad is taken back
  // for later tests. A fatal failure in WaveRoad returns from WaveRoad alone, so this line still
  // runs then.
  unsetenv("VS_AUDIO");
}

// The same road, then Save As a project and reopen that.
TEST_F(RoadTest, MainRoadSavesAsProjectAndReopens) {
  CQnMultiTrackDoc* doc = nullptr;
  std::vector<int16_t> cut;
  WaveRoad(&doc, &cut);
  // An ASSERT inside WaveRoad leaves that function but not this test. As WaveRoad sets the
  // document pointer in its last lines, doc would still be null after a failure and ProjectRoad
  // would use it.
  ASSERT_FALSE(HasFatalFailure());
  ProjectRoad(doc, cut);
  unsetenv("VS_AUDIO");
}

}  // namespace

// Returns nothing because the ASSERT macros need a void function. The results come back through
// the two pointers, which are written at the very end, so they are valid only if no fatal failure
// occurred. The document is left open, saved and unmodified, with one cue point at frame 5000.
void RoadTest::WaveRoad(CQnMultiTrackDoc** out, std::vector<int16_t>* result) {
  setenv("VS_AUDIO", "null-fast", 1);
  app_->commandLogging = TRUE;
  const std::string wave = MakeSound("main road.wav", "-r 44100 -b 16 -c 2", 1.5);
  ASSERT_FALSE(wave.empty());
  const std::vector<int16_t> original = Decode16(wave);
  // 1.5 seconds at 44100 Hz are 66150 frames, and two interleaved channels make 132300 samples.
  ASSERT_EQ(original.size(), 2u * 66150);

  // 1. One stereo track that plays the file's samples, labelled with its name; not undoable.
  CQnMultiTrackDoc* doc = OpenDocument(winApp_.get(), wave);
  ASSERT_NE(doc, nullptr) << (boxes_.empty() ? std::string() : boxes_.back());
  ASSERT_EQ(doc->GetTrackCount(), 1);
  EXPECT_EQ(doc->GetTrackChannels(0), 2);
  EXPECT_EQ(TrackSamples(doc, 0), original);
  EXPECT_EQ(LabelOf(doc, 0), "main road.wav");
  EXPECT_FALSE(HasUndoStep(doc));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->GetDocumentKind(), kFileKindWave);

  // 2. Played through the engine's sound controller on the null device until it stops.
  {
    ComPtr<ISoundCtrl> controller;
    // The controller, its side interfaces and the listener live in this block, so they are
    // released before the track is edited below.
    ASSERT_EQ(VnCreateSoundCtrl(IID_ISoundCtrl, controller.ReleaseAndGetVoidAddressOf(), CLSID_SoundCtrlMaster), S_OK);
    ComPtr<ISoundCtrlDevices> devices;
    ASSERT_EQ(controller.As(&devices), S_OK);
    ASSERT_EQ(devices->SetDevices(doc->GetMultiTrack(), 1), S_OK);
    ComPtr<IDeviceEventSource> notify;
    ASSERT_EQ(controller.As(&notify), S_OK);
    ControllerListener listener;
    // The window is registered before Start, so the end of a short, fast playback cannot be
    // missed: posted messages wait in the queue until WaitForStop pumps them.
    ASSERT_EQ(notify->AddWindowSink(listener.hwnd, ControllerListener::kMessage, 7), S_OK);
    doc->GetEditTool()->SetSelection(0, 0, 1);
    ASSERT_EQ(controller->Start(0), S_OK);
    EXPECT_TRUE(listener.WaitForStop()) << listener.codes.size() << " notifications";
    EXPECT_EQ(controller->Stop(), S_OK);
  }

  // 3. Cut a range of both channels; Undo brings it back, Redo takes it again.
  WaveEditTool* tool = doc->GetEditTool();
  // Both channel rows are selected so that the cut takes whole stereo frames. The expected data
  // below relies on that.
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(10000, 30000, 1);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  std::vector<int16_t> cut = original;
  // Selections count frames, the vector counts interleaved samples, hence the factor 2. Removing
  // frames 10000 to 30000 takes 40000 of the 132300 samples and leaves 92300, which is 46150
  // frames.
  cut.erase(cut.begin() + 2 * 10000, cut.begin() + 2 * 30000);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bCut Ctrl+Z");
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), original);
  doc->OnCmdMsg(kCommandRedo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
  // Start and end are equal, because a cue point is set at a position and is not offered while a
  // range is selected. Frame 5000 lies before the cut and inside the 46150 frames left;
  // ProjectRoad looks for it there after reopening.
  tool->SetSelection(5000, 5000, 1);
  doc->OnCmdMsg(kCommandNewCuePoint, 0, nullptr, nullptr);
  ASSERT_TRUE(doc->IsModified());

  // 4. Save writes the file without the cut range, clears the history and starts a new journal.
  const std::string oldJournal = doc->GetJournalPath();
  // Forgets the messages of the earlier steps, so that the check after the save sees just what the
  // save itself showed.
  boxes_.clear();
  doc->OnCmdMsg(ID_FILE_SAVE, 0, nullptr, nullptr);
  // The streamed message is evaluated only when the check fails, that is when there is a box, so
  // front() is not called on an empty list.
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(Decode16(wave), cut);
  EXPECT_FALSE(HasUndoStep(doc));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_NE(doc->GetJournalPath(), oldJournal);
  EXPECT_FALSE(std::filesystem::exists(oldJournal));
  {
    ComPtr<IEditJournal> journal;
    // Checks that the history of the saved document still offers its journal interface; the
    // pointer itself is not needed further.
    ASSERT_GE(doc->GetHistory()->QueryInterface(IID_IEditJournal, journal.ReleaseAndGetVoidAddressOf()), 0);
    const std::vector<JournalScanEntry> found = ScanJournalFolder();
    bool named = false;
    // Path and document name must match in the same entry: the folder may hold journals of other
    // documents, and a journal for this path that names another file would not do.
    for (const JournalScanEntry& entry : found) named = named || (entry.path == doc->GetJournalPath() && entry.documentPath == wave);
    EXPECT_TRUE(named) << "the new journal names the saved file";
  }
  // A save writes to a temporary file first and then puts it in the target's place, so none may be
  // left once it has succeeded.
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
  *out = doc;
  *result = cut;
}

// Continues from the state WaveRoad leaves: one stereo track holding the given samples and one cue
// at frame 5000. It closes the document it is given, so the caller must not use that pointer
// afterwards.
void RoadTest::ProjectRoad(CQnMultiTrackDoc* doc, const std::vector<int16_t>& cut) {
  // 5. Save As a project of the newest generation through the save dialog.
  ComPtr<ITrack> track;
  ASSERT_GE(doc->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf()), 0);
  // Volume and pan are set to values that a fresh track would not have by itself, so finding them
  // after the reopen shows that the project stored them. Both are exact in binary floating point.
  track->SetVolume(0.75f);
  track->SetPan(-0.25f);
  const std::string project = vs::testing::TestPath("main road.vls");
  // Removes what an earlier run may have left, so that the file's existence below proves that this
  // save wrote it.
  std::filesystem::remove(project);
  ScriptSaveDialog(kFileKindProject4, project);
  doc->OnCmdMsg(ID_FILE_SAVE_AS, 0, nullptr, nullptr);
  for (LONG kind : offeredKinds_) EXPECT_TRUE(IsProjectKind(kind)) << "Save As offers projects only";
  ASSERT_TRUE(std::filesystem::exists(project));
  EXPECT_EQ(std::string(doc->GetPathName().GetString()), project);
  EXPECT_EQ(doc->GetDocumentKind(), kFileKindProject4);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
  {
    bool named = false;
    for (const JournalScanEntry& entry : ScanJournalFolder())
      named = named || (entry.path == doc->GetJournalPath() && entry.documentPath == project);
    EXPECT_TRUE(named) << "Save As starts a journal for the project";
  }
  std::vector<MarkerRecord> markersBefore;
  doc->Markers().GetAll(&markersBefore);
  // The document must be closed before the project is opened again: the framework hands back an
  // already open document of the same path, and then nothing would be read from the file.
  doc->OnCloseDocument();

  // 6. The project reopens with the same tracks, samples, markers and mixing values.
  CQnMultiTrackDoc* again = OpenDocument(winApp_.get(), project);
  ASSERT_NE(again, nullptr) << (boxes_.empty() ? std::string() : boxes_.back());
  ASSERT_EQ(again->GetTrackCount(), 1);
  EXPECT_EQ(again->GetTrackChannels(0), 2);
  EXPECT_EQ(TrackSamples(again, 0), cut);
  ComPtr<ITrack> reopened;
  ASSERT_GE(again->GetMultiTrack()->GetTrack(0, reopened.ReleaseAndGetAddressOf()), 0);
  float volume = 0, pan = 0;
  reopened->GetVolume(&volume);
  reopened->GetPan(&pan);
  EXPECT_FLOAT_EQ(volume, 0.75f);
  EXPECT_FLOAT_EQ(pan, -0.25f);
  EXPECT_EQ(again->Markers().GetCount(kFileMarkerCue), 1);
  MarkerRecord cue{};
  for (LONG i = 0; again->Markers().GetAt(i, &cue); ++i) {
    // The marker kind is in the low byte of the type, so the higher bits are masked off before the
    // comparison. The loop stops at the first cue, or when GetAt has no further record.
    if ((cue.type & 0xFF) == kFileMarkerCue) break;
  }
  EXPECT_EQ(cue.start, 5000);
  EXPECT_FALSE(HasUndoStep(again));
}

namespace {

// Builds a document of 4000 frames with a loop that ends exactly at its end, one cue inside and
// one past the end, exports it, and then reads the chunks of the written file byte by byte rather
// than through the program's own reader.
TEST_F(RoadTest, ExportWritesTheTracksAndTheLoopAndMarkersInsideTheData) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 4000);
  // A new document comes with one empty track. AddTrack appends the sound as a second track, so
  // removing track 0 leaves the sound alone in the document.
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  const int64_t length = doc->GetTotalLength();
  ASSERT_EQ(length, 4000);
  MarkerCollection& markers = doc->Markers();
  // An ASSERT in the lambda returns from the lambda and not from the test. A marker that was not
  // added then shows up in the counts checked below.
  auto add = [&](LONG type, int64_t start, int64_t end) {
    MarkerRecord record{};
    record.type = type;
    record.track = -1;
    record.start = start;
    record.end = end;
    std::snprintf(record.name, sizeof(record.name), "at %lld", static_cast<long long>(start));
    ASSERT_TRUE(markers.Add(&record));
  };
  add(kFileMarkerLoop, 1000, length);
  add(kFileMarkerCue, 500, 500);
  add(kFileMarkerCue, 4001, 4001);  // beyond the data: not written
  const std::string target = vs::testing::TestPath("export.wav");
  std::filesystem::remove(target);
  ScriptSaveDialog(kFileKindWave, target);
  answers_ = {IDNO};  // keep this document rather than open the written file
  // The argument chooses the dialog: 0 exports to a sound file and leaves the document's name
  // alone, 1 saves as a project.
  ASSERT_TRUE(doc->RunSaveDialog(0));
  for (LONG kind : offeredKinds_) EXPECT_FALSE(IsProjectKind(kind)) << "export offers sound formats only";
  EXPECT_EQ(Decode16(target), TrackSamples(doc, 0));
  // The loop's end at the length is written one sample back.
  const std::vector<BYTE> smpl = WaveChunk(target, "smpl");
  // A "smpl" chunk has 36 bytes of fixed fields and 24 bytes for each loop, so one loop gives 60.
  // In the body the unity note is at 12 and the loop count at 28; the loop's start and end are at
  // 36 + 8 = 44 and 36 + 12 = 48.
  ASSERT_EQ(smpl.size(), 60u);
  EXPECT_EQ(Word(smpl, 12), 60u) << "unity note";
  EXPECT_EQ(Word(smpl, 28), 1u) << "one loop";
  EXPECT_EQ(Word(smpl, 44), 1000u);
  // The end of a "smpl" loop names the last sample that is played, while a marker's end is the
  // first frame after the range. The loop from 1000 to 4000 is therefore written as 1000 to 3999.
  EXPECT_EQ(Word(smpl, 48), static_cast<uint32_t>(length - 1));
  const std::vector<BYTE> cues = WaveChunk(target, "cue ");
  ASSERT_GE(cues.size(), 4u);
  // The first four bytes of a cue chunk are the number of cue points. Two cues were added, at 500
  // and at 4001, and 4001 is beyond the 4000 frames.
  EXPECT_EQ(Word(cues, 0), 1u) << "the cue point beyond the data is left out";
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
  EXPECT_TRUE(doc->GetPathName().IsEmpty()) << "an export does not rename the document";
}

// Places a clip with known float samples straight into the engine's track, without any file
// reader, so that the bytes in the exported data chunk can be compared with the bytes that went
// in.
TEST_F(RoadTest, AThirtyTwoBitDocumentSavesItsSamplesAsFloats) {
  // 32-bit material is floats in the engine whatever tag its maker gave it (the generators say PCM):
  // an export as WAV writes those floats, tagged as floats, bit for bit.
  app_->header.Set16(ProjectHeader::kChosenBits, 32);
  // Both bit depths are set before NewDocument, because the document takes its format when it is
  // made. The assertion on GetBitsPerSample checks that it did.
  app_->header.Set16(ProjectHeader::kEngineBits, 32);
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetBitsPerSample(), 32);
  IMultiTrack* multiTrack = doc->GetMultiTrack();
  while (doc->GetTrackCount() > 0) ASSERT_GE(multiTrack->RemoveTrack(0), 0);
  std::vector<float> samples(4410);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 44100));
  // One sample breaks the smooth half-scale sine with a negative value near full scale, so a
  // change of gain, sign or position would show at a known place.
  samples[10] = -0.999f;
  std::vector<BYTE> bytes(samples.size() * 4);
  // The samples are compared as raw bytes. A comparison of float values with a tolerance would let
  // a rounding on the way to the file pass.
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  ComPtr<ITrack> track;
  ASSERT_GE(multiTrack->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1), 0);
  ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(bytes, 1, 44100, 32);
  ASSERT_TRUE(instance);
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get(), 44100, 32).Get(), 0, 0), 0);

  const std::string target = vs::testing::TestPath("float.wav");
  std::filesystem::remove(target);
  ScriptSaveDialog(kFileKindWave, target);
  answers_ = {IDNO};  // keep this document rather than open the written file
  ASSERT_TRUE(doc->RunSaveDialog(0));
  const std::vector<BYTE> format = WaveChunk(target, "fmt ");
  ASSERT_GE(format.size(), 16u);
  const WORD tag = static_cast<WORD>(format[0] | format[1] << 8);
  // Tag 0xFFFE marks the extensible format, where the real tag is in the first two bytes of the
  // subformat at offset 24. The chunk must therefore have at least 26 bytes; a shorter one is
  // judged by its plain tag.
  const WORD plain = tag == 0xFFFE && format.size() >= 26 ? static_cast<WORD>(format[24] | format[25] << 8) : tag;
  // Format tag 3 is IEEE float, 1 would be integer PCM. The bit depth checked next is at offset 14
  // of the chunk in both the plain and the extensible form.
  EXPECT_EQ(plain, 3) << "tag " << tag;
  EXPECT_EQ(format[14] | format[15] << 8, 32);
  EXPECT_EQ(WaveChunk(target, "data"), bytes);
  doc->m_bModified = FALSE;
  doc->OnCloseDocument();
}

TEST_F(RoadTest, SixteenAndTwentyFourBitFilesSavedPlainOrMixedDownKeepEverySample) {
  // 24-bit material is held as floats; its way back to 24 bits, written as it is or mixed down at
  // unity, must give every sample back.
  for (const int bits : {16, 24}) {
    // A float has a 24-bit significand, so a 24-bit sample scaled by a power of two is held
    // exactly. A difference in the data chunk therefore comes from the way back: rounding, dither,
    // or a gain in the mixdown that is not exactly one.
    for (const LONG mixdown : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << bits << " bits, mixdown " << mixdown);
      // Each combination gets file names of its own, such as "exact24-1.wav", so no pass reads or
      // overwrites the files of another.
      const std::string name = "exact" + std::to_string(bits) + "-" + std::to_string(mixdown);
      const std::string source = vs::testing::TestPath(name + ".wav");
      // The -D switch turns off sox's dither.
      ASSERT_EQ(wave_test::Shell("sox -D -n -r 44100 -b " + std::to_string(bits) + " -c 2 \"" + source +
                                 "\" synth 0.3 whitenoise sine 440"),
                0);
      CQnMultiTrackDoc* doc = OpenDocument(winApp_.get(), source);
      ASSERT_NE(doc, nullptr);
      const std::string target = vs::testing::TestPath(name + "-saved.wav");
      std::filesystem::remove(target);
      ScriptSaveDialog(kFileKindWave, target, mixdown);
      answers_ = {IDNO};
      ASSERT_TRUE(doc->RunSaveDialog(0));
      const std::vector<BYTE> format = WaveChunk(target, "fmt ");
      ASSERT_GE(format.size(), 16u);
      EXPECT_EQ(format[14] | format[15] << 8, bits);
      // Compares the complete data chunks byte for byte, so a single sample off by one step, a
      // missing frame or an extra one fails the test.
      EXPECT_TRUE(WaveChunk(target, "data") == WaveChunk(source, "data"));
      doc->m_bModified = FALSE;
      doc->OnCloseDocument();
    }
  }
}

TEST_F(RoadTest, WritingItsOwnCodedFileOverItAsksWhetherToOpenWhatWasSaved) {
  // A mu-law file: the document holds PCM, the save object of the file writes mu-law again.
  const std::string path = MakeSound("coded.wav", "-r 8000 -e u-law -b 8 -c 1");
  ASSERT_FALSE(path.empty());
  CQnMultiTrackDoc* doc = OpenDocument(winApp_.get(), path);
  ASSERT_NE(doc, nullptr) << (boxes_.empty() ? std::string() : boxes_.back());
  BYTE record[kFileInfoRecordSize] = {};
  // The test first examines and converts the file by itself, beside the open document, because it
  // needs the file's own save object to put into the save dialog's answer further down.
  ASSERT_EQ(helper_->GetFileFormat(nullptr, path.c_str(), -1, 0, record), S_OK);
  IFileObject* file = nullptr;
  char** names = nullptr;
  WORD count = 0, word = 0;
  BYTE* markers = nullptr;
  void *extra1 = nullptr, *loop = nullptr;
  // The pump is cleared before the job starts, so that PumpUntilClosed waits for this job and is
  // not satisfied by the state an earlier one left behind.
  DefaultJobProgressPump().Reset();
  ASSERT_EQ(helper_->StartConvert(DefaultJobProgressPump().Window(), path.c_str(), record, &file, &names, 0, &count,
                                  &markers, &word, &extra1, &loop, 1, 2),
            S_OK);
  DefaultJobProgressPump().PumpUntilClosed();
  // The conversion runs as a job that reports to the pump's window. S_OK from StartConvert says
  // only that it began; its outcome is asked for after the pump has seen the job's end.
  ASSERT_EQ(helper_->GetJobResult(), S_OK);
  ASSERT_NE(file, nullptr);
  ComPtr<IFileObject> held;
  // Attach takes over the reference that came back through the pointer without adding another, so
  // the file object is released exactly once.
  held.Attach(file);
  ComPtr<ISaveObject> save;
  ASSERT_EQ(file->GetSaveObject(save.ReleaseAndGetAddressOf()), S_OK);
  // The converted data and peak files of the one channel are not needed.
  for (int i = 0; names && i < 2; ++i) std::filesystem::remove(names[i]);
  if (names) {
    // The name array is a locked global memory block, so its handle has to be found from the
    // pointer before it can be unlocked and freed. This comes after the loop above, which still
    // reads the names.
    HGLOBAL block = GlobalHandle(names);
    GlobalUnlock(block);
    GlobalFree(block);
  }

  ScriptSaveDialog(kFileKindWave, doc->GetPathName().GetString());
  // The scripted dialog is copied first and called from the lambda that takes its place. The
  // capture is by value, since a reference to app_->saveDialog would make the lambda call itself.
  auto choose = app_->saveDialog;
  app_->saveDialog = [choose, save](SaveDialogRequest& request) {
    const int answer = choose(request);
    // Gives the save the file's own mu-law writer, as if it had been picked in the dialog. The
    // captured pointer keeps that writer alive while the lambda is installed.
    request.writer = save;
    return answer;
  };
  boxes_.clear();
  answers_ = {IDNO};
  ASSERT_TRUE(doc->RunSaveDialog(0));
  // The document holds PCM but the file now holds mu-law, so the two differ although the path is
  // the same. That calls for one question, which the scripted answer declines.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("different format"), std::string::npos) << boxes_[0];
  const std::vector<BYTE> format = WaveChunk(path, "fmt ");
  ASSERT_GE(format.size(), 2u);
  // Format tag 7 is mu-law; 1 would mean that the document's PCM had been written instead.
  EXPECT_EQ(format[0] | format[1] << 8, 7) << "written as mu-law";
}

// The kind chosen in one save dialog is for that save: a project opens after a WAV export.
TEST_F(RoadTest, AnExportsKindDoesNotStopTheNextOpenOfAProject) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 4000);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  const std::string project = vs::testing::TestPath("before export.vls");
  const std::string target = vs::testing::TestPath("hint export.wav");
  std::filesystem::remove(project);
  std::filesystem::remove(target);
  ScriptSaveDialog(kFileKindProject4, project);
  ASSERT_TRUE(doc->RunSaveDialog(1));
  // Both answers are run because the written WAV is opened after Yes and not after No, and in
  // either case the hint must be back at -1 before the project is opened. The project was saved
  // before the loop and is reopened at the end of each pass.
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "the saved file opened" : "the saved file not opened");
    ScriptSaveDialog(kFileKindWave, target);
    answers_ = {answer};
    ASSERT_TRUE(doc->RunSaveDialog(0));
    EXPECT_EQ(app_->fileValues.fileTypeHint, -1);
    doc->m_bModified = FALSE;
    doc->OnCloseDocument();
    app_->reported.clear();
    doc = OpenDocument(winApp_.get(), project);
    // On failure this prints the first reported code in hexadecimal. The empty case is handled
    // apart, since the open could have failed without a report.
    ASSERT_NE(doc, nullptr) << std::hex << (app_->reported.empty() ? 0 : app_->reported.front().first);
    EXPECT_TRUE(app_->reported.empty());
    EXPECT_EQ(doc->GetDocumentKind(), kFileKindProject4);
  }
}

// Saved files get the mode the umask gives a new file, or keep that of the file they replace, not
// the private mode of the temporary file they were written to.
TEST_F(RoadTest, SavedFilesFollowTheUmaskOrTheFileTheyReplace) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 4000);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  // With a mask of 027 a new file asked for as 0666 becomes 0640. The mask holds for the whole
  // process, so the old one is kept and restored after the loop.
  const mode_t before = umask(027);
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    // A file that cannot be examined gives 0, which equals none of the expected modes, so a
    // missing file fails the comparison.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  struct Case {
    LONG kind;
    const char* name;
    int mode;  // -1: a new file
    unsigned expected;
  };
  // The modes of the files to be replaced differ from 0640, so a kept mode can be told from a
  // newly made one. 0664 also has a group write bit that the mask would strip: 0664 without 027 is
  // 0640.
  for (const Case& c : {Case{kFileKindWave, "mode.wav", -1, 0640}, Case{kFileKindWave, "mode.wav", 0604, 0604},
                        Case{kFileKindProject4, "mode.vls", -1, 0640}, Case{kFileKindProject4, "mode.vls", 0664, 0664}}) {
    const std::string path = vs::testing::TestPath(c.name);
    SCOPED_TRACE(path + " " + std::to_string(c.mode));
    std::filesystem::remove(path);
    if (c.mode >= 0) {
      wave_test::WriteBytes(path, {0});
      // The mode is set in a separate step because chmod is not subject to the umask, while the
      // mode given when a file is created is.
      chmod(path.c_str(), static_cast<mode_t>(c.mode));
    }
    ScriptSaveDialog(c.kind, path);
    answers_ = {IDNO};
    ASSERT_TRUE(doc->RunSaveDialog(IsProjectKind(c.kind) ? 1 : 0));
    EXPECT_EQ(modeOf(path), c.expected);
  }
  umask(before);
}

// The controller greys its transport and the headers hide their buttons while the program is
// busy: after each edit step they are drawn again once it no longer is.
TEST_F(RoadTest, TheTransportAndTheHeadersAreRedrawnAfterEachEditStep) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 4000);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(100, 900, 1);
  // The application and the view write each call into a log, and these references let the loop
  // clear and read both. They are cleared before every command, so each pass judges the calls of
  // its own step.
  CallLog& frame = app_->mainFrame.log;
  CallLog& view = ViewOf(doc)->log;
  // The order gives each command something to work on: the cut makes the step, Undo and Redo move
  // over it, and the last Undo takes it back again.
  for (UINT command : {kCommandCut, kCommandUndo, kCommandRedo, kCommandUndo}) {
    SCOPED_TRACE(command);
    frame.Clear();
    view.Clear();
    doc->OnCmdMsg(command, 0, nullptr, nullptr);
    ASSERT_FALSE(app_->busy);
    std::string lastDisplay;
    for (const std::string& call : frame.calls) {
      // rfind with position 0 tests for a prefix. It also catches the entries of a redraw made
      // while busy, which carry more text after the prefix. The last entry is kept, and it must be
      // the bare text.
      if (call.rfind("controller:display", 0) == 0) lastDisplay = call;
    }
    EXPECT_EQ(lastDisplay, "controller:display") << "the controller last drew itself while busy";
    ASSERT_FALSE(view.calls.empty());
    // The repaint has to be the view's very last call. One that came earlier could have drawn the
    // headers while the program was still busy, with nothing to correct them afterwards.
    EXPECT_EQ(view.calls.back(), "panes:repaint");
  }
  doc->m_bModified = FALSE;
}

// The save dialog of a document of a file starts in that file's folder; a new document's in the
// folder last saved into.
TEST_F(RoadTest, TheSaveDialogStartsInTheFolderOfTheDocumentsFile) {
  const std::string folder = vs::testing::TestPath("own folder");
  std::filesystem::create_directories(folder);
  const std::string wave = folder + "/take.wav";
  ASSERT_EQ(wave_test::Shell("sox -D -n -r 44100 -b 16 -c 2 \"" + wave + "\" synth 0.2 sine 440"), 0);
  // The last saved folder is set to the parent of the file's folder, so the two possible starting
  // places differ and the test can tell which one was used.
  AfxGetApp()->WriteProfileString("Settings", "LastSaveDir", vs::testing::TestPath("").c_str());
  std::vector<std::string> names;
  app_->saveDialog = [&](SaveDialogRequest& request) {
    names.push_back(request.defaultName);
    // Cancels each dialog after noting the name it proposes, so nothing is written and the folder
    // last saved into stays as it was set above.
    return IDCANCEL;
  };
  CQnMultiTrackDoc* doc = OpenDocument(winApp_.get(), wave);
  ASSERT_NE(doc, nullptr);
  doc->RunSaveDialog(0);
  CQnMultiTrackDoc* fresh = NewDocument();
  ASSERT_NE(fresh, nullptr);
  AddTrack(fresh, 2, 4000);
  fresh->RunSaveDialog(0);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], folder + "/take.wav");
  // The first check excludes the folder of the other document's file, the second one asks that the
  // name begin with the stored folder. The setting is read back instead of being spelled out
  // again.
  EXPECT_EQ(names[1].find(folder), std::string::npos) << names[1];
  EXPECT_EQ(names[1].rfind(AfxGetApp()->GetProfileString("Settings", "LastSaveDir", "").GetString(), 0), 0u) << names[1];
}

// Follows one cut through the track's samples, the modified flag and the menu texts. The texts
// name the step that Undo or Redo would act on, so they must change with each command.
TEST_F(RoadTest, CutUndoAndRedoChangeTheTrackAndNameTheUndoStep) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 3000);
  const std::vector<int16_t> original = TrackSamples(doc, 0);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(1000, 1500, 1);
  EXPECT_TRUE(Update(doc, kCommandCut).enabled);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bCtrl+Z");
  EXPECT_FALSE(Update(doc, kCommandUndo).enabled);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  EXPECT_TRUE(app_->host.errors.empty()) << std::hex << app_->host.errors.front();
  std::vector<int16_t> cut = original;
  // Frames 1000 to 1500 are samples 2000 to 3000 in the interleaved data, so 5000 of the 6000
  // samples are left.
  cut.erase(cut.begin() + 2000, cut.begin() + 3000);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
  EXPECT_TRUE(doc->IsModified());
  const ProbeCmdUI undo = Update(doc, kCommandUndo);
  EXPECT_EQ(undo.text, "&Undo\bCut Ctrl+Z");
  EXPECT_TRUE(undo.enabled);
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), original);
  // Undoing the one edit brings the document back to its unedited state, so the modified flag goes
  // too and not just the samples.
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(Update(doc, kCommandRedo).text, "&Redo\bCut Ctrl+Y");
  doc->OnCmdMsg(kCommandRedo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackSamples(doc, 0), cut);
}

TEST_F(RoadTest, MarkerAndTrackCommandsAreEnabledByTheDocumentsState) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 3000);
  EXPECT_FALSE(Update(doc, kCommandAddSurroundTrack).enabled) << "a stereo document takes no 5.1 track";
  EXPECT_TRUE(Update(doc, kCommandAddStereoTrack).enabled);
  // Calls the document directly, past the disabled command. The refusal has to be in AddTrack
  // itself, since the menu state guards the menu alone.
  doc->AddTrack(6);
  EXPECT_EQ(doc->GetTrackCount(), 1);
  WaveEditTool* tool = doc->GetEditTool();
  tool->SelectChannelRows(0, 1, 0);
  tool->SetSelection(100, 900, 1);
  EXPECT_TRUE(Update(doc, kCommandNewLoop).enabled);
  EXPECT_FALSE(Update(doc, kCommandNewCuePoint).enabled) << "with a range, New Section applies";
  doc->OnCmdMsg(kCommandNewLoop, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerLoop), 1);
  // The document already has its loop, so the command is off although a range is still selected.
  // The section added next is not bound by this.
  EXPECT_FALSE(Update(doc, kCommandNewLoop).enabled) << "a second loop";
  doc->OnCmdMsg(kCommandNewSection, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerSection), 1);
  // During playback a cue point can still be set, a section not.
  app_->mainFrame.state = 2;
  tool->SetSelection(400, 400, 1);
  EXPECT_TRUE(Update(doc, kCommandNewCuePoint).enabled);
  EXPECT_FALSE(Update(doc, kCommandNewSection).enabled);
  // Playback is ended before the undo steps, so that they run in the same state as the edits they
  // take back.
  app_->mainFrame.state = 1;
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  // Steps are undone newest first: the first Undo removes the section and the second the loop,
  // which is why the loop count is checked after both.
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(doc->Markers().GetCount(kFileMarkerLoop), 0);
  doc->OnCmdMsg(kCommandAddMonoTrack, 0, nullptr, nullptr);
  EXPECT_EQ(doc->GetTrackCount(), 2);
  EXPECT_EQ(Update(doc, kCommandUndo).text, "&Undo\bAdd Track Ctrl+Z");
}

}  // namespace
}  // namespace vs::doctest

namespace vs::doctest {
namespace {

// Null when nothing was opened or when the result is a document of another class.
CQnMultiTrackDoc* Open(CWinApp* app, const std::string& path) {
  return dynamic_cast<CQnMultiTrackDoc*>(app->OpenDocumentFile(path.c_str()));
}

// The document of a stereo file with frames 1000 to 3000 cut: unsaved edits over its own file.
CQnMultiTrackDoc* OpenWithACut(CWinApp* app, const std::string& path) {
  // The file needs at least 3000 frames for the cut to take its full 2000. The document comes back
  // modified, with one undo step, and its path still names the untouched file.
  CQnMultiTrackDoc* doc = Open(app, path);
  if (!doc) return nullptr;
  doc->GetEditTool()->SelectChannelRows(0, 1, 0);
  doc->GetEditTool()->SetSelection(1000, 3000, 1);
  doc->OnCmdMsg(kCommandCut, 0, nullptr, nullptr);
  return doc;
}

// The result of GetTrack is not checked, so the pointer is empty when the call gives no track. The
// callers assert the track count before they use it.
ComPtr<ITrack> TrackOf(CQnMultiTrackDoc* document, LONG index) {
  ComPtr<ITrack> track;
  document->GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return track;
}

// Collects full paths, subfolders included. Two such sets taken before and after an action are
// equal only if no entry was added, removed or renamed.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

// The open road's split rule: without the split setting a stereo WAV stays one stereo track, while
// an AIFF in a stereo document is always split, into mono tracks panned to their sides, so that
// both play alike.
TEST_F(RoadTest, AStereoWavOpensAsOneTrackAndAStereoAiffAsTwoPannedMonoTracks) {
  struct Case {
    const char* name;
    LONG tracks;
  };
  for (const Case& c : {Case{"stereo.wav", 1}, Case{"stereo.aiff", 2}}) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeSound(c.name, "-r 44100 -b 16 -c 2", 0.1);
    ASSERT_FALSE(path.empty());
    CQnMultiTrackDoc* doc = Open(winApp_.get(), path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetTrackCount(), c.tracks);
    for (LONG t = 0; t < c.tracks; ++t) {
      // Two channels shared among the tracks: one track of two, or two tracks of one each.
      EXPECT_EQ(doc->GetTrackChannels(t), 2 / c.tracks);
      float pan = 0;
      TrackOf(doc, t)->GetPan(&pan);
      // The single stereo track stays centred, while the first mono track goes hard left and the
      // second hard right.
      EXPECT_FLOAT_EQ(pan, c.tracks == 1 ? 0.0f : t == 0 ? -1.0f : 1.0f);
    }
    doc->OnCloseDocument();
  }
}

TEST_F(RoadTest, MultichannelFilesTurnTheDocumentMultichannelOrSplitIntoMonoTracks) {
  // A 6-channel WAV makes a stereo program's new document multichannel, as one track.
  const std::string wave = MakeSound("six.wav", "-r 44100 -b 16 -c 6", 0.2);
  ASSERT_FALSE(wave.empty());
  CQnMultiTrackDoc* doc = Open(winApp_.get(), wave);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetChannelMode(), 1);
  ASSERT_EQ(doc->GetTrackCount(), 1);
  EXPECT_EQ(doc->GetTrackChannels(0), 6);
  doc->OnCloseDocument();

  // A 6-channel AIFF is split into six mono tracks placed by their channel.
  const std::string aiff = MakeSound("six.aiff", "-r 44100 -b 16 -c 6", 0.2);
  ASSERT_FALSE(aiff.empty());
  doc = Open(winApp_.get(), aiff);
  ASSERT_NE(doc, nullptr);
  // The previous file had turned its document multichannel. This new one is stereo again, so the
  // mode belongs to the document and does not carry over to the next open.
  EXPECT_EQ(doc->GetChannelMode(), 0);
  ASSERT_EQ(doc->GetTrackCount(), 6);
  // A mask of 0 in this table means that the track's output mask is not checked; its pan is
  // compared in each case.
  struct Placement {
    float pan;
    LONG mask;
  };
  // Each channel's pan, or its channel role for the centre and the low frequencies.
  const Placement expected[] = {{-1.0f, 0}, {1.0f, 0}, {0.0f, 4}, {0.0f, 8}, {-1.0f, 0}, {1.0f, 0}};
  const std::vector<int16_t> decoded = Decode16(aiff);
  for (LONG t = 0; t < 6; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(doc->GetTrackChannels(t), 1);
    float pan = 0;
    TrackOf(doc, t)->GetPan(&pan);
    EXPECT_FLOAT_EQ(pan, expected[t].pan);
    if (expected[t].mask) {
      LONG mask = 0;
      TrackOf(doc, t)->GetOutputMask(&mask);
      EXPECT_EQ(mask, expected[t].mask);
    }
    std::vector<int16_t> channel;
    // Picks one channel out of the interleaved data: track 2 takes samples 2, 8, 14 and so on.
    // Comparing each track with its own channel would show two channels that had been swapped.
    for (size_t i = static_cast<size_t>(t); i < decoded.size(); i += 6) channel.push_back(decoded[i]);
    EXPECT_EQ(TrackSamples(doc, t), channel);
  }
  EXPECT_FALSE(doc->IsModified());
}

// A track's samples are the disc's: the first `blocks` sectors of `track`, little-endian stereo.
void ExpectDiscTrack(const std::vector<int16_t>& samples, const cda_test::SimulatedCd& cd, int track, size_t blocks) {
  // A CD sector holds 2352 bytes, which are 588 stereo frames of 16 bits. 90 sectors therefore
  // need 105840 samples. More are allowed and not looked at, since a track reads on to the end of
  // its document.
  ASSERT_GE(samples.size(), blocks * 588u * 2u);
  for (size_t i = 0; i < blocks * 588u * 2u; ++i) {
    // Sample i is made of the bytes 2i, the low one, and 2i + 1, the high one. Both sides are
    // compared as unsigned values, so the sign plays no part.
    const auto expected = static_cast<uint16_t>(cd.ByteOf(track, 2 * i) | cd.ByteOf(track, 2 * i + 1) << 8);
    ASSERT_EQ(static_cast<uint16_t>(samples[i]), expected) << i;
  }
}

// CD extraction imports each track by its "X:\\TrackNN.cda" name.
TEST_F(RoadTest, ACdTrackImportsAsAStereoTrackOfTheDiscsSamples) {
  // The two disc tracks have different lengths, and the second, longer one is taken. If the first
  // were read by mistake, its 75 sectors would not match the 90 that are compared.
  const cda_test::SimulatedCd cd("imported", {{.blocks = 75}, {.blocks = 90}});
  const std::string base = MakeSound("base.wav", "-r 44100 -b 16 -c 2", 0.1);
  ASSERT_FALSE(base.empty());
  CQnMultiTrackDoc* doc = Open(winApp_.get(), base);
  ASSERT_NE(doc, nullptr);
  // The empty stereo track at the end is where the import goes, so the document still has two
  // tracks afterwards. With the track selection cleared below, the file goes to the start of that
  // track.
  AddTrack(doc, 2);
  doc->GetEditTool()->SelectTrack(-1, 0);
  doc->GetEditTool()->SetSelection(0, 0, 1);
  ComPtr<IEditCommand> import;
  ASSERT_TRUE(doc->ImportFile(cd.TrackPath(2).c_str(), import.ReleaseAndGetAddressOf()));
  ASSERT_EQ(doc->GetTrackCount(), 2);
  EXPECT_EQ(doc->GetTrackChannels(1), 2);
  ExpectDiscTrack(TrackSamples(doc, 1), cd, 2, 90);
  MarkerRecord label;
  ASSERT_TRUE(doc->Markers().GetTrackLabel(1, &label));
  EXPECT_STREQ(label.name, "Track02.cda");
  doc->m_bModified = FALSE;
  doc->OnCloseDocument();
}

// File > Open takes the track names that Import takes: no file of the file system holds them.
TEST_F(RoadTest, ACdTrackOpensAsADocumentOfTheDiscsSamples) {
  const cda_test::SimulatedCd cd("opened", {{.blocks = 75}, {.blocks = 90}});
  CQnMultiTrackDoc* doc = Open(winApp_.get(), cd.TrackPath(2));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetTrackCount(), 1);
  EXPECT_EQ(doc->GetTrackChannels(0), 2);
  ExpectDiscTrack(TrackSamples(doc, 0), cd, 2, 90);
  doc->m_bModified = FALSE;
  doc->OnCloseDocument();
}

TEST_F(RoadTest, ImportPlacesTheFileInTheFirstEmptyTrailingTrackAtTheSelectionWhenItIsSelected) {
  const std::string base = MakeSound("base.wav", "-r 44100 -b 16 -c 2", 0.5);
  const std::string extra = MakeSound("extra one.wav", "-r 44100 -b 16 -c 2", 0.1);
  ASSERT_FALSE(base.empty());
  ASSERT_FALSE(extra.empty());
  for (bool selected : {true, false}) {
    SCOPED_TRACE(selected);
    CQnMultiTrackDoc* doc = Open(winApp_.get(), base);
    ASSERT_NE(doc, nullptr);
    AddTrack(doc, 2);
    WaveEditTool* tool = doc->GetEditTool();
    tool->SelectTrack(-1, 0);
    // The two passes differ only here. With the empty track selected the file goes to the
    // selection at frame 3000, otherwise to frame 0.
    if (selected) tool->SelectTrack(1, 1);
    tool->SetSelection(3000, 3000, 1);
    ComPtr<IEditCommand> import;
    ASSERT_TRUE(doc->ImportFile(extra.c_str(), import.ReleaseAndGetAddressOf()));
    ASSERT_TRUE(import);
    ASSERT_EQ(doc->GetTrackCount(), 2) << "the empty track takes the file";
    int64_t start = -1;
    TrackOf(doc, 1)->GetStart(&start);
    EXPECT_EQ(start, selected ? 3000 : 0);
    std::vector<int16_t> placed = TrackSamples(doc, 1);
    // Makes sure the track is long enough before the iterators below step over the gap. With a
    // start of 3000 frames the gap is 6000 samples, which must all be zero.
    ASSERT_GE(placed.size(), static_cast<size_t>(2 * start));
    EXPECT_TRUE(std::all_of(placed.begin(), placed.begin() + 2 * start, [](int16_t v) { return v == 0; }));
    placed.erase(placed.begin(), placed.begin() + 2 * start);
    // The track reads to the end of the document, in silence after its clip.
    const std::vector<int16_t> expected = Decode16(extra);
    ASSERT_GE(placed.size(), expected.size());
    EXPECT_TRUE(std::all_of(placed.begin() + static_cast<long>(expected.size()), placed.end(), [](int16_t v) { return v == 0; }));
    // Drops the silence after the clip, which was checked just above, so that the rest can be
    // compared with the decoded file at equal length.
    placed.resize(expected.size());
    EXPECT_EQ(placed, expected);
    MarkerRecord label;
    ASSERT_TRUE(doc->Markers().GetTrackLabel(1, &label));
    EXPECT_STREQ(label.name, "extra one.wav");
    // The returned command takes the whole import back.
    ASSERT_GE(import->Undo(), 0);
    // The track itself remains and is empty again: it was there before the import, so undoing the
    // import must not remove it.
    EXPECT_EQ(doc->GetTrackExtent(1, 0), 0);
    doc->m_bModified = FALSE;
    doc->OnCloseDocument();
  }
}

TEST_F(RoadTest, ASecondOpenOfAFileTakesItsInstancesAndAPristineFirstDocumentGivesWay) {
  const std::string wave = MakeSound("twice.wav", "-r 44100 -b 16 -c 2", 0.3);
  ASSERT_FALSE(wave.empty());
  CQnMultiTrackDoc* pristine = NewDocument();
  ASSERT_NE(pristine, nullptr);
  const std::string title = pristine->GetTitle().GetString();
  // The title of the first new document ends in 1. The test depends on that, because it is about
  // this untouched first document giving way to the opened file.
  ASSERT_EQ(title.back(), '1');
  CQnMultiTrackDoc* first = Open(winApp_.get(), wave);
  ASSERT_NE(first, nullptr);
  // Reads the list anew on each call, since opening a file adds a document and may close another.
  auto documents = [&] { return winApp_->m_pDocManager->Templates().front()->Documents(); };
  for (CDocument* document : documents()) EXPECT_NE(document, pristine) << "the untouched first document is closed";
  const std::vector<int16_t> samples = TrackSamples(first, 0);
  const std::string folder = vs::testing::TestPath("");
  // The folder is listed after the first open has made its converted files. If the import
  // converted the file again, new files would appear and the sets would differ.
  const std::set<std::string> before = FilesIn(folder);
  // A document of its own, so that the framework does not hand back the open one.
  CQnMultiTrackDoc* second = NewDocument();
  ASSERT_NE(second, nullptr);
  ComPtr<IEditCommand> import;
  ASSERT_TRUE(second->ImportFile(wave.c_str(), import.ReleaseAndGetAddressOf()));
  EXPECT_EQ(FilesIn(folder), before) << "no second conversion";
  EXPECT_EQ(TrackSamples(second, second->GetTrackCount() - 1), samples);
  second->m_bModified = FALSE;
}

TEST_F(RoadTest, RefusedFilesShowOneMessageAndChangeNothing) {
  // A text file named ".wav".
  const std::string text = vs::testing::TestPath("not sound.wav");
  {
    std::ofstream out(text);
    out << "this is no sound file\n";
  }
  // The name ends in ".wav" but the content decides. The refusal must give one report, one box
  // with the caption of the command, and no half-made document.
  EXPECT_EQ(Open(winApp_.get(), text), nullptr);
  ASSERT_EQ(app_->reported.size(), 1u);
  EXPECT_EQ(app_->reported[0].first, VS_E_SHOWN_NOT_SOUND) << "not a sound file, which exists";
  EXPECT_EQ(app_->reported[0].second, "Open");
  EXPECT_EQ(captions_.back(), "Open");
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(winApp_->m_pDocManager->Templates().front()->Documents().size(), 0u);

  // A 6-channel file into a stereo document.
  const std::string six = MakeSound("six import.wav", "-r 44100 -b 16 -c 6", 0.1);
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  boxes_.clear();
  ComPtr<IEditCommand> import;
  EXPECT_FALSE(doc->ImportFile(six.c_str(), import.ReleaseAndGetAddressOf()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Stereo documents cannot accept multichannel file formats."), std::string::npos);
  EXPECT_EQ(doc->GetTrackCount(), 1);
  EXPECT_EQ(doc->GetChannelMode(), 0);

  // Three imports whose second fails leave the document as it was.
  const std::string one = MakeSound("one.wav", "-r 44100 -b 16 -c 2", 0.1);
  const std::string three = MakeSound("three.wav", "-r 44100 -b 16 -c 2", 0.1);
  // The unreadable file stands in the middle, so the first import has already succeeded when the
  // second fails. It has to be taken back, and the third must not bring anything in.
  app_->openPaths = {one, text, three};
  boxes_.clear();
  doc->OnCmdMsg(kCommandImport, 0, nullptr, nullptr);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(doc->GetTrackCount(), 1);
  EXPECT_EQ(doc->GetTotalLength(), 0);
  EXPECT_FALSE(HasUndoStep(doc));
  std::vector<MarkerRecord> markers;
  doc->Markers().GetAll(&markers);
  for (const MarkerRecord& marker : markers) {
    // The name of the first file would have become a track label. No marker with a positive id may
    // still carry it once the import has been undone.
    if (marker.id > 0) EXPECT_NE(std::string(marker.name), "one.wav");
  }

  // A WAV whose data chunk claims more than the file holds opens what is there, and says once
  // that the rest is missing.
  std::vector<BYTE> bytes = wave_test::ReadBytes(one);
  // In a plain WAV file the data chunk follows 12 bytes of RIFF header and 8 + 16 bytes of format
  // chunk, which is offset 36. The next line checks that this file is laid out so before it is
  // patched.
  const size_t data = 36;
  ASSERT_EQ(std::memcmp(bytes.data() + data, "data", 4), 0);
  const uint32_t claimed = 10u * 1000 * 1000;
  // Writes the false size little-endian into the four bytes after the chunk's id. The file really
  // holds 4410 frames of 4 bytes, 17640 in all, far fewer than the 10000000 claimed.
  for (int i = 0; i < 4; ++i) bytes[data + 4 + i] = static_cast<BYTE>(claimed >> (8 * i));
  const std::string cutShort = vs::testing::TestPath("claims more.wav");
  wave_test::WriteBytes(cutShort, bytes);
  boxes_.clear();
  CQnMultiTrackDoc* claimedDoc = Open(winApp_.get(), cutShort);
  ASSERT_NE(claimedDoc, nullptr);
  // The sound data was not touched, just its claimed size, so the samples must equal those of the
  // unpatched file.
  EXPECT_EQ(TrackSamples(claimedDoc, 0), Decode16(one));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("claims more.wav"), std::string::npos) << boxes_[0];
  EXPECT_NE(boxes_[0].find("cut short"), std::string::npos) << boxes_[0];
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);

  // So does an MP3 whose encoder's header counts more than the file holds; a whole one opens
  // without a word.
  const std::string encoderInput = MakeSound("for mp3.wav", "-r 44100 -b 16 -c 2", 0.5);
  const std::string whole = vs::testing::TestPath("whole.mp3");
  ASSERT_EQ(std::system(("lame --quiet -b 128 '" + encoderInput + "' '" + whole + "'").c_str()), 0);
  std::vector<BYTE> encoded = wave_test::ReadBytes(whole);
  // The header that counts the encoded sound is at the start of the file and survives the cut, so
  // it now promises about twice what follows.
  encoded.resize(encoded.size() / 2);
  const std::string cutMp3 = vs::testing::TestPath("cut.mp3");
  wave_test::WriteBytes(cutMp3, encoded);
  // Each file is paired with the number of messages it must cause. The whole file is the
  // counterpart that shows the notice is not given for every MP3.
  for (const auto& [path, notices] : {std::pair{whole, size_t{0}}, std::pair{cutMp3, size_t{1}}}) {
    SCOPED_TRACE(path);
    boxes_.clear();
    ASSERT_NE(Open(winApp_.get(), path), nullptr);
    ASSERT_EQ(boxes_.size(), notices);
    if (notices) EXPECT_NE(boxes_[0].find("cut.mp3 ends before the sound data"), std::string::npos) << boxes_[0];
  }
}

}  // namespace
}  // namespace vs::doctest

namespace vs::doctest {
namespace {

// The open road's steps one by one: the record examined first is what the later steps decide
// from, and an open that stops before its end leaves the document as it was.
TEST_F(RoadTest, TheOpenStepsDecideFromTheOneExamineAndUndoWhatAStoppedOpenDid) {
  const std::string stereo = MakeSound("steps.wav", "-r 8000 -b 16 -c 2", 0.2);
  const std::string six = MakeSound("steps six.wav", "-r 8000 -b 16 -c 6", 0.2);
  ASSERT_FALSE(stereo.empty());
  ASSERT_FALSE(six.empty());
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  const DWORD rate = doc->GetSampleRate();
  // The document must start at another rate than the file's 8000 Hz, or the switch and its undoing
  // could not be seen.
  ASSERT_NE(rate, 8000u);
  {
    // The block ends the opening after MatchFormat, without the remaining steps. Its destructor
    // then has to take back the transaction, and the rate is checked right after the block.
    FileOpening opening(doc, stereo.c_str(), 0);
    ASSERT_EQ(opening.Examine(), S_OK);
    EXPECT_EQ(opening.Info().Channels(), 2);
    EXPECT_EQ(opening.Info().readRate, 8000u);
    EXPECT_EQ(opening.CheckChannels(), S_OK);
    ASSERT_EQ(opening.BeginTransaction(), S_OK);
    // The empty document takes the file's rate, within the open's transaction.
    ASSERT_EQ(opening.MatchFormat(), S_OK);
    EXPECT_EQ(opening.FormatStatus(), 2);
    EXPECT_EQ(doc->GetSampleRate(), 8000u);
  }
  EXPECT_EQ(doc->GetSampleRate(), rate) << "the open stopped before its end";
  EXPECT_TRUE(boxes_.empty());

  // An import of more channels than the stereo document plays is refused, and said so once.
  LONG status = 0;
  // Run performs all steps in one call. The document now holds sound, so what follows is an import
  // into a document in use; the last constructor argument is 0 for an open and 1 for an import.
  ASSERT_EQ(FileOpening(doc, stereo.c_str(), 0).Run(&status, nullptr), 1);
  FileOpening import(doc, six.c_str(), 1);
  ASSERT_EQ(import.Examine(), S_OK);
  EXPECT_EQ(import.Info().Channels(), 6);
  // The refusal is S_FALSE, which is a success code. A caller has to compare with S_OK, because a
  // test for a negative result would let the refused file through.
  EXPECT_EQ(import.CheckChannels(), S_FALSE);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(doc->GetTrackCount(), 1);
}

// A file that exists is never "not located": what no reader takes is not a sound file this program
// reads, unless its header says it is a WAV, which is then a damaged one.
TEST_F(RoadTest, OpenRefusalsTellAFileNoReaderTakesFromADamagedOne) {
  auto riff = [](const std::string& body) {
    std::string bytes = "RIFF";
    // The RIFF size counts what follows it: the 4 bytes of "WAVE" and the body. A body of 12 bytes
    // gives 16. Only the chunks inside are wrong in the cases below, not the outer frame.
    const uint32_t size = static_cast<uint32_t>(4 + body.size());
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(size >> (8 * i));
    return bytes + "WAVE" + body;
  };
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT shown;
  };
  // The bodies are given with their length because they contain zero bytes, at which a plain
  // literal would end. The second has 4 + 4 + 2 bytes of a format chunk that is too short, then 12
  // of data: 22. The ".aif" case shows that the header counts and not the file's extension.
  const Case cases[] = {
      {"empty.wav", "", VS_E_SHOWN_NOT_SOUND},
      {"words.xyz", "plain words\n", VS_E_SHOWN_NOT_SOUND},
      {"no format.wav", riff(std::string("data\4\0\0\0abcd", 12)), VS_E_SHOWN_DAMAGED},
      {"short format.wav", riff(std::string("fmt \2\0\0\0\1\0data\4\0\0\0abcd", 22)), VS_E_SHOWN_DAMAGED},
      {"no format.aif", riff(std::string("data\4\0\0\0abcd", 12)), VS_E_SHOWN_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = vs::testing::TestPath(c.name);
    wave_test::WriteBytes(path, std::vector<BYTE>(c.bytes.begin(), c.bytes.end()));
    app_->reported.clear();
    EXPECT_EQ(OpenDocument(winApp_.get(), path), nullptr);
    ASSERT_EQ(app_->reported.size(), 1u);
    EXPECT_EQ(app_->reported[0].first, c.shown) << std::hex << app_->reported[0].first;
  }
}

TEST_F(RoadTest, SaveRefusalsWriteNothingAndLeaveTheDocumentModified) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  // An empty document.
  EXPECT_FALSE(doc->DoFileSave());
  // Both ways of saving are tried on the empty document, and each shows the same message once.
  EXPECT_FALSE(doc->RunSaveDialog(0));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0], "Cannot save the document without valid sound data.");
  EXPECT_EQ(boxes_[1], boxes_[0]);

  AddTrack(doc, 2, 2000);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  doc->GetEditTool()->SelectChannelRows(0, 1, 0);
  doc->GetEditTool()->SetSelection(0, 100, 1);
  // The delete gives the document an unsaved edit, so the end of the test can check that none of
  // the refused saves cleared the modified flag.
  doc->OnCmdMsg(kCommandDelete, 0, nullptr, nullptr);
  ASSERT_TRUE(doc->IsModified());

  // A read-only target.
  const std::string locked = vs::testing::TestPath("locked.wav");
  {
    std::ofstream out(locked);
    out << "old";
  }
  ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  ScriptSaveDialog(kFileKindWave, locked);
  app_->reported.clear();
  EXPECT_FALSE(doc->RunSaveDialog(0));
  ASSERT_EQ(app_->reported.size(), 1u);
  EXPECT_EQ(app_->reported[0].first, VS_E_READ_ONLY_TARGET);
  // The three old bytes must still be there: the refusal has to come before the target is opened
  // for writing.
  EXPECT_EQ(wave_test::ReadBytes(locked), (std::vector<BYTE>{'o', 'l', 'd'}));
  // Makes the file writable again, so that a later run can replace or remove it.
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);

  // No at the envelope question of the older projects.
  ComPtr<ITrack> track;
  ASSERT_GE(doc->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf()), 0);
  // Gives the track a mixing value that the two older project kinds would lose, which is what
  // their question is about.
  track->SetVolume(0.5f);
  for (LONG kind : {kFileKindProject1, kFileKindProject2}) {
    SCOPED_TRACE(kind);
    const std::string project = vs::testing::TestPath("refused.vls");
    std::filesystem::remove(project);
    ScriptSaveDialog(kind, project);
    boxes_.clear();
    answers_ = {IDNO};
    EXPECT_FALSE(doc->RunSaveDialog(1));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("Envelope data will not be saved in this format."), std::string::npos);
    // Answering No ends the save before the project exists. Any file found here was made by this
    // save, since the path was cleared in the same pass.
    EXPECT_FALSE(std::filesystem::exists(project));
  }
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->GetPathName().IsEmpty());
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
}

}  // namespace
}  // namespace vs::doctest

namespace vs::doctest {
namespace {

// The real helper, with a test's step after each examine of a file.
class StandInHelper final : public IFileHelper {
 public:
  using Step = std::function<void(const char* path, BYTE* record)>;
  // The inner helper is held through a counted pointer, so it lives at least as long as this
  // wrapper. The object starts with one reference that belongs to whoever created it; the tests
  // hand it to a ComPtr with Attach, as an assignment would count it twice.
  StandInHelper(IFileHelper* inner, Step afterExamine) : inner_(inner), afterExamine_(std::move(afterExamine)) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Hands out this wrapper for the two interfaces it has and nothing of the inner helper, so a
    // caller cannot get past the hooks by asking for another interface.
    if (iid != IID_IUnknown && iid != IID_IFileHelper) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IFileHelper*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied before the deletion, because members must not be read once the object is
    // gone.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetFileFormat(HWND owner, const char* path, LONG hint, LONG flag, BYTE* record) override {
    const HRESULT result = inner_->GetFileFormat(owner, path, hint, flag, record);
    // The step runs after a successful examine and may change the record, so the caller sees the
    // changed version. A failed examine, or one without record or path, skips it.
    if (result >= 0 && record && path) afterExamine_(path, record);
    return result;
  }
  STDMETHODIMP GetJobResult() override {
    // The real result is always fetched first and passed to the hook, which can then replace a
    // success and let a real failure through.
    const HRESULT result = inner_->GetJobResult();
    return jobResult ? jobResult(result) : result;
  }
  // Apart from the examine, the job's result and the window of a save, calls go through to the
  // real helper with their arguments unchanged.
  STDMETHODIMP Reserved4() override { return inner_->Reserved4(); }
  STDMETHODIMP StartSave(HWND a, const char* b, const char* c, const BYTE* d, ISaveObject* e, LONG f, const BYTE* g,
                         LONG h, WORD i, const void* j, const BYTE* k) override {
    // With the hook set, the job reports to the window the hook returns. The hook receives the
    // document's window, so that it can pass the messages on to it.
    return inner_->StartSave(saveOwner ? saveOwner(a) : a, b, c, d, e, f, g, h, i, j, k);
  }
  STDMETHODIMP GetFormatDescription(char* text, LONG size) override { return inner_->GetFormatDescription(text, size); }
  STDMETHODIMP StartConvert(HWND a, const char* b, BYTE* c, IFileObject** d, char*** e, LONG f, WORD* g, BYTE** h,
                            WORD* i, void** j, void** k, LONG l, LONG m) override {
    return inner_->StartConvert(a, b, c, d, e, f, g, h, i, j, k, l, m);
  }
  STDMETHODIMP SetMultiTrack(IMultiTrack* multiTrack) override { return inner_->SetMultiTrack(multiTrack); }
  STDMETHODIMP PrepareConversion(const char* a, LONG b, ISaveObject* c, DWORD d) override {
    return inner_->PrepareConversion(a, b, c, d);
  }
  STDMETHODIMP SetMixdown(LONG channels, DWORD mask) override { return inner_->SetMixdown(channels, mask); }
  STDMETHODIMP SetVideoPath(const char* path) override { return inner_->SetVideoPath(path); }
  STDMETHODIMP StopPreview() override { return inner_->StopPreview(); }
  STDMETHODIMP StartPreview(HWND owner, const char* path) override { return inner_->StartPreview(owner, path); }
  STDMETHODIMP GetSaveFormats(LONG* count, BYTE** records, LONG multichannel) override {
    return inner_->GetSaveFormats(count, records, multichannel);
  }
  STDMETHODIMP GetFileTypes(LONG* count, BYTE** records, LONG import) override {
    return inner_->GetFileTypes(count, records, import);
  }
  STDMETHODIMP GetPreviewEvent(LONG* a, LONG_PTR* b, LONG_PTR* c, LONG d) override {
    return inner_->GetPreviewEvent(a, b, c, d);
  }
  STDMETHODIMP GetSettingsPage(IPropertyPage** page) override { return inner_->GetSettingsPage(page); }
  STDMETHODIMP RenderVideoFile(IGraphBuilder* a, IBaseFilter* b, const char* c) override {
    return inner_->RenderVideoFile(a, b, c);
  }
  STDMETHODIMP GetSettings(ISaveObject** settings, LONG flag) override { return inner_->GetSettings(settings, flag); }
  STDMETHODIMP FreeSaveFormats() override { return inner_->FreeSaveFormats(); }
  STDMETHODIMP CanConvert() override { return inner_->CanConvert(); }
  STDMETHODIMP Reserved23() override { return inner_->Reserved23(); }
  STDMETHODIMP GetFileExtras(const char* a, BYTE* b, WORD* c, BYTE** d, WORD* e, void** f, void** g) override {
    return inner_->GetFileExtras(a, b, c, d, e, f, g);
  }
  STDMETHODIMP GetFileObject(const char* path, BYTE* record, IFileObject** object) override {
    return inner_->GetFileObject(path, record, object);
  }
  STDMETHODIMP SetCurrentPath(const char* path) override { return inner_->SetCurrentPath(path); }

  // What the finished job reports instead of the real helper's result, when set.
  std::function<HRESULT(HRESULT)> jobResult;
  // The window a save job reports its progress to instead of the document's, when set.
  std::function<HWND(HWND)> saveOwner;

 private:
  // The private destructor leaves Release as the way to destroy the object, so it cannot be put on
  // the stack or deleted while references are out.
  ~StandInHelper() = default;
  ComPtr<IFileHelper> inner_;
  Step afterExamine_;
  ULONG references_ = 1;
};

// Passes a job's progress on to the document's window, pressing Cancel at the first update, as the
// user does in the application's progress window.
class CancellingOwner {
 public:
  // A message-only window that takes the place of the document's in a save job. It must outlive
  // the job, which sends to it, so the test keeps the object in a pointer declared outside the
  // hook.
  explicit CancellingOwner(HWND forward) : forward_(forward) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VsRoadCancellingOwner";
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~CancellingOwner() { DestroyWindow(hwnd); }
  HWND hwnd = nullptr;
  int updates = 0;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CancellingOwner*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self || message != fileio::kJobProgressMessage) return DefWindowProc(hwnd, message, wParam, lParam);
    // The counter goes up with each update, and only the first one sets the cancelled flag, in the
    // job's own record that lParam points to. A count of 1 at the end therefore means that no
    // update followed the Cancel.
    if (wParam == 2 && ++self->updates == 1) reinterpret_cast<fileio::JobProgressRecord*>(lParam)->cancelled = 1;
    // Forwarded with SendMessage and not posted: the record belongs to the sender, and the
    // document's window must be done with it before this call returns.
    return SendMessage(self->forward_, message, wParam, lParam);
  }
  HWND forward_;
};

// Gives the type names of a compound command's children in order. A null command, or one that is
// not a list, gives an empty vector.
std::vector<std::string> ChildTypes(IEditCommand* command) {
  std::vector<std::string> types;
  ComPtr<IEditCommandList> list;
  if (!command || command->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf()) < 0) return types;
  LONG count = 0;
  list->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IEditCommand> child;
    // The buffer is zeroed and one byte longer than the size passed on, so the name stays
    // terminated. A child that cannot be fetched adds an empty name, which keeps the positions of
    // the others.
    char name[129] = {};
    if (list->GetAt(i, child.ReleaseAndGetAddressOf()) >= 0 && child) child->GetTypeName(name, 128);
    types.emplace_back(name);
  }
  return types;
}

TEST_F(RoadTest, AFileOfAnotherRateSwitchesAnEmptyDocumentByOneResample) {
  const std::string wave = MakeSound("rate 48k.wav", "-r 48000 -b 16 -c 2", 0.2);
  ASSERT_FALSE(wave.empty());
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetSampleRate(), 44100u);
  ASSERT_TRUE(doc->IsEmpty());
  LONG status = -1;
  ComPtr<IEditCommand> opened;
  ASSERT_TRUE(doc->OpenSoundFile(wave.c_str(), 0, &status, opened.ReleaseAndGetAddressOf()));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(doc->GetSampleRate(), 48000u);
  const std::vector<std::string> types = ChildTypes(opened.Get());
  // Switching the rate must be one step of the open, not one for each track or each stage, and it
  // has to come first so that the file's tracks enter a document that already has their rate.
  EXPECT_EQ(std::count(types.begin(), types.end(), "resample"), 1);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "resample") << "before the file's tracks come in";
  // The samples must equal the file's own. A file resampled to the former 44100 Hz would differ in
  // length and in values.
  EXPECT_EQ(TrackSamples(doc, doc->GetTrackCount() - 1), Decode16(wave));
  // The open's step takes the rate back with the tracks.
  ASSERT_GE(opened->Undo(), 0);
  EXPECT_EQ(doc->GetSampleRate(), 44100u);
  doc->m_bModified = FALSE;
}

TEST_F(RoadTest, AFileWithoutSoundOrGoneAfterItsExamineIsRefusedAndLeavesNothing) {
  struct Case {
    const char* name;
    StandInHelper::Step step;
    bool importOnly;
  };
  // Each case acts in the moment after the examine succeeded. The first rewrites the record so
  // that the file seems to have no sound. The second deletes the file, so the later steps fail on
  // a path that was valid; its name also holds non-ASCII letters in UTF-8.
  const Case cases[] = {
      {"no sound.wav",
       [](const char*, BYTE* record) {
         FileInfoRecord info = FileInfoRecord::Read(record);
         info.hasSound = 0;
         info.Write(record);
       },
       true},
      {"gone \xC3\xBC\xC3\xB1.wav", [](const char* path, BYTE*) { std::filesystem::remove(path); }, false},
  };
  for (const Case& c : cases) {
    for (bool import : {true, false}) {
      if (!import && c.importOnly) continue;
      SCOPED_TRACE(std::string(c.name) + (import ? ", import" : ", open"));
      const std::string wave = MakeSound(c.name, "-r 44100 -b 16 -c 2", 0.1);
      ASSERT_FALSE(wave.empty());
      ComPtr<IFileHelper> standIn;
      standIn.Attach(new StandInHelper(helper_.Get(), c.step));
      CQnMultiTrackDoc* doc = import ? NewDocument() : nullptr;
      ASSERT_TRUE(!import || doc);
      const auto documents = winApp_->m_pDocManager->Templates().front()->Documents().size();
      app_->fileHelper = standIn.Get();
      std::set<std::string> before = FilesIn(vs::testing::TestPath(""));
      // The input itself is left out of both lists, since one of the cases deletes it. What
      // remains shows whether a converted or temporary file was left over.
      before.erase(wave);
      boxes_.clear();
      ComPtr<IEditCommand> command;
      if (import) {
        EXPECT_FALSE(doc->ImportFile(wave.c_str(), command.ReleaseAndGetAddressOf()));
      } else {
        EXPECT_EQ(Open(winApp_.get(), wave), nullptr);
      }
      app_->fileHelper = helper_.Get();
      ASSERT_EQ(boxes_.size(), 1u);
      if (c.importOnly) EXPECT_EQ(boxes_[0], "Unable to load " + wave + ", as this file does not have any sound track.");
      EXPECT_FALSE(command);
      if (import) {
        EXPECT_EQ(doc->GetTrackCount(), 1);
        EXPECT_TRUE(doc->IsEmpty());
        doc->OnCloseDocument();
      } else {
        EXPECT_EQ(winApp_->m_pDocManager->Templates().front()->Documents().size(), documents);
      }
      std::set<std::string> after = FilesIn(vs::testing::TestPath(""));
      after.erase(wave);
      EXPECT_EQ(after, before) << "nothing converted is left";
    }
  }
}

// One open or import examines the file once: every later step works from that record.
TEST_F(RoadTest, AnOpenOrImportExaminesTheFileOnce) {
  const std::string wave = MakeSound("examined once.wav", "-r 22050 -b 16 -c 1", 0.1);
  ASSERT_FALSE(wave.empty());
  for (bool import : {false, true}) {
    SCOPED_TRACE(import ? "import" : "open");
    int examines = 0;
    ComPtr<IFileHelper> standIn;
    // Counts examines of this path alone, so that an examine of some other file would not disturb
    // the result. The comparison adds 1 or 0.
    standIn.Attach(new StandInHelper(helper_.Get(), [&](const char* path, BYTE*) { examines += wave == path; }));
    CQnMultiTrackDoc* doc = import ? NewDocument() : nullptr;
    ASSERT_TRUE(!import || doc);
    app_->fileHelper = standIn.Get();
    ComPtr<IEditCommand> command;
    if (import) {
      EXPECT_TRUE(doc->ImportFile(wave.c_str(), command.ReleaseAndGetAddressOf()));
    } else {
      doc = Open(winApp_.get(), wave);
      EXPECT_NE(doc, nullptr);
    }
    app_->fileHelper = helper_.Get();
    EXPECT_EQ(examines, 1);
    if (doc) {
      doc->m_bModified = FALSE;
      doc->OnCloseDocument();
    }
  }
}

// An open reads the file through the reader its examine attached: the file is opened at most three
// times, whatever its kind, with or without markers.
TEST_F(RoadTest, AnOpenOpensTheFileAtMostThreeTimes) {
  const std::string wave = MakeSound("opened few.wav", "-r 44100 -b 24 -c 2", 0.5);
  const std::string marked = vs::testing::TestPath("opened few marked.wav");
  const std::string mp3 = vs::testing::TestPath("opened few.mp3");
  ASSERT_FALSE(wave.empty());
  ASSERT_EQ(wave_test::Shell("sox -D \"" + wave + "\" -b 16 \"" + marked + "\" && lame --quiet -b 128 --add-id3v2 --tt Few \"" +
                             marked + "\" \"" + mp3 + "\""), 0);
  // A cue with its label after the data.
  std::vector<BYTE> bytes = wave_test::ReadBytes(marked);
  // A cue chunk of 28 bytes: 4 for the count and 24 for the one point, which has id 1 and sits at
  // sample 16 of the data chunk.
  const BYTE cue[] = {'c', 'u', 'e', ' ', 28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 'd', 'a', 't', 'a',
                      0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0};
  // The list has 16 bytes: "adtl", then a "labl" chunk of 8 header bytes and a 4-byte body. That
  // body is just the id 1, which ties the label to the cue above; its text is empty.
  const BYTE label[] = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 4, 0, 0, 0, 1, 0, 0, 0};
  bytes.insert(bytes.end(), std::begin(cue), std::end(cue));
  bytes.insert(bytes.end(), std::begin(label), std::end(label));
  // The RIFF size counts all bytes after its own field. It is recomputed after the two chunks were
  // appended, so that they lie inside the file's declared extent.
  const uint32_t outer = static_cast<uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<BYTE>(outer >> (8 * i));
  wave_test::WriteBytes(marked, bytes);
  for (const std::string& path : {wave, marked, mp3}) {
    SCOPED_TRACE(path);
    // Non-blocking, so that the reading loop below ends when the queue is empty instead of waiting
    // for another event.
    const int watcher = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watcher, 0);
    // The watch is set before the open. Reads and closes are watched as well because inotify
    // merges an event with an identical one directly before it, and two opens in a row would count
    // as one.
    ASSERT_GE(inotify_add_watch(watcher, path.c_str(), IN_OPEN | IN_CLOSE | IN_ACCESS), 0);
    CQnMultiTrackDoc* doc = Open(winApp_.get(), path);
    ASSERT_NE(doc, nullptr);
    EXPECT_GT(doc->GetTotalLength(), 0);
    if (path == marked) EXPECT_EQ(doc->Markers().GetCount(kFileMarkerCue), 1);
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watcher, events, sizeof(events))) > 0;) {
      // Events have variable length: a fixed header and then len bytes of name. One read can
      // return many of them, so the position moves by the length of each.
      for (ssize_t at = 0; at < got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(events + at)->len) {
        opens += (reinterpret_cast<inotify_event*>(events + at)->mask & IN_OPEN) != 0;
      }
    }
    close(watcher);
    EXPECT_LE(opens, 3);
    // At least one open must have been seen; a count of zero would mean that the watch had not
    // worked, and the upper limit would then prove nothing.
    EXPECT_GE(opens, 1);
    doc->m_bModified = FALSE;
    doc->OnCloseDocument();
  }
}

// Cancel during a save stops the job: the file keeps what it held, the partial copy goes, no message
// is shown, and the document still holds unsaved edits.
TEST_F(RoadTest, ACancelledSaveLeavesTheFileAsItWasAndNoPartialCopy) {
  const std::string wave = MakeSound("cancelled.wav", "-r 44100 -b 16 -c 2", 3.0);
  ASSERT_FALSE(wave.empty());
  const std::vector<BYTE> before = wave_test::ReadBytes(wave);
  CQnMultiTrackDoc* doc = OpenWithACut(winApp_.get(), wave);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->IsModified());
  std::unique_ptr<CancellingOwner> owner;
  auto* cancelling = new StandInHelper(helper_.Get(), [](const char*, BYTE*) {});
  ComPtr<IFileHelper> standIn;
  standIn.Attach(cancelling);
  // The owner is made when the save starts, since the document's window to forward to is known
  // only then. The assertion after the save checks that the hook was reached.
  cancelling->saveOwner = [&owner](HWND document) {
    owner = std::make_unique<CancellingOwner>(document);
    return owner->hwnd;
  };
  app_->fileHelper = standIn.Get();
  app_->reported.clear();
  boxes_.clear();
  EXPECT_FALSE(doc->DoFileSave());
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->updates, 1) << "the job stopped at the Cancel";
  EXPECT_EQ(helper_->GetJobResult(), static_cast<HRESULT>(0x83E80005));
  // The cancel goes to the application, which shows nothing for it.
  for (const auto& report : app_->reported) EXPECT_EQ(report.first, static_cast<HRESULT>(0x83E80005));
  EXPECT_TRUE(boxes_.empty());
  // Compared byte for byte: the job wrote to a temporary file, so the original must be untouched,
  // not merely still readable.
  EXPECT_EQ(wave_test::ReadBytes(wave), before);
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
  EXPECT_TRUE(doc->IsModified());
  app_->fileHelper = helper_.Get();
  doc->m_bModified = FALSE;
  doc->OnCloseDocument();
}

// The properties' reference video is examined when it is set: a file without a video track is
// refused, and the document keeps what it had.
TEST_F(RoadTest, AReferenceVideoWithoutAVideoTrackIsRefusedWhenSet) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  AddTrack(doc, 2, 2000);
  FileInfoRecord info = FileInfoRecord::Read(doc->FileInfo());
  info.kind = kFileKindProject4;
  // The file record is read into a structure, changed and written back, so its other fields keep
  // their values.
  info.Write(doc->FileInfo());
  const std::string words = vs::testing::TestPath("notes.txt");
  vs::testing::WriteFile(words, "not a film\n");
  ComPtr<IEditCommand> command;
  command.Attach(new ChangePropertyCommand(nullptr, doc));
  static_cast<ChangePropertyCommand*>(command.Get())->NewState().videoPath = words;
  // A property command makes its change in Redo, the first time as well. The refusal has to come
  // back as a failure there, with the document's video path still empty.
  EXPECT_LT(command->Redo(), 0) << "a text file taken as the reference video";
  EXPECT_EQ(doc->GetVideoPath(), "");
  EXPECT_FALSE(doc->GetViewOption(1017));
  // The same text file given to the document directly, without the command, must be refused too.
  EXPECT_LT(doc->SetReferenceVideo(words.c_str()), 0);
  EXPECT_EQ(doc->GetVideoPath(), "");
  doc->m_bModified = FALSE;
  doc->OnCloseDocument();
}

TEST_F(RoadTest, AProjectWhoseVideoIsMissingAsksToLocateItThenWhetherToForgetIt) {
  // A project that names a reference video which is gone.
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
  AddTrack(doc, 2, 2000);
  FileInfoRecord info = FileInfoRecord::Read(doc->FileInfo());
  info.kind = kFileKindProject4;
  info.Write(doc->FileInfo());
  const std::string video = vs::testing::TestPath("gone video.avi");
  // The path is stored although no such file exists. That is how the test gets a project which
  // names a missing video.
  ASSERT_EQ(doc->SetVideoFile(video.c_str(), 0), S_OK);
  const std::string project = vs::testing::TestPath("with video.vls");
  ScriptSaveDialog(kFileKindProject4, project);
  ASSERT_TRUE(doc->RunSaveDialog(1));
  doc->OnCloseDocument();
  // The pass that keeps the name comes first, so the second one still finds the video named in the
  // project and is asked the same two questions again.
  for (int forget : {IDNO, IDYES}) {
    SCOPED_TRACE(forget == IDYES ? "forget it" : "keep it");
    boxes_.clear();
    answers_ = {IDNO, forget};  // not located, then the question of the stored name
    CQnMultiTrackDoc* again = OpenDocument(winApp_.get(), project);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "Cannot locate the video file " + video +
                             ".\nClick Yes to locate the video file.\nClick No to continue without it.");
    EXPECT_EQ(boxes_[1], "Do you want to remove the video file information from " + project + "?");
    EXPECT_EQ(again->GetVideoPath(), forget == IDYES ? std::string() : video);
    EXPECT_FALSE(again->GetViewOption(1017)) << "no reference video is open";
    again->m_bModified = FALSE;
    again->OnCloseDocument();
  }
}

// A write cut at the size limit is reported. The cut file may still replace another file (it holds
// what fitted), never the document's own, which is the only whole copy of the sound.
TEST_F(RoadTest, AFileCutAtTheSizeLimitNeverReplacesTheDocumentsOwnFile) {
  const std::string wave = MakeSound("limited.wav", "-r 44100 -b 16 -c 2", 0.3);
  ASSERT_FALSE(wave.empty());
  const std::vector<BYTE> before = wave_test::ReadBytes(wave);
  CQnMultiTrackDoc* doc = OpenWithACut(winApp_.get(), wave);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->IsModified());
  auto* limited = new StandInHelper(helper_.Get(), [](const char*, BYTE*) {});
  ComPtr<IFileHelper> standIn;
  standIn.Attach(limited);
  // The real job has written the file completely; only its report is turned into the size limit.
  // Real failures pass through, so they are not mistaken for the case under test.
  limited->jobResult = [](HRESULT result) { return result < 0 ? result : VS_E_FILE_SIZE_LIMIT; };
  app_->fileHelper = standIn.Get();

  app_->reported.clear();
  EXPECT_FALSE(doc->DoFileSave());
  ASSERT_EQ(app_->reported.size(), 1u);
  EXPECT_EQ(app_->reported[0].first, VS_E_FILE_SIZE_LIMIT);
  EXPECT_EQ(wave_test::ReadBytes(wave), before) << "the own file is kept whole";
  EXPECT_TRUE(doc->IsModified());

  const std::string other = vs::testing::TestPath("limited copy.wav");
  {
    std::ofstream out(other);
    out << "old";
  }
  ScriptSaveDialog(kFileKindWave, other);
  app_->reported.clear();
  // The save is reported as failed although the other file was replaced, which the sample count
  // below shows.
  EXPECT_FALSE(doc->RunSaveDialog(0));
  ASSERT_EQ(app_->reported.size(), 1u);
  EXPECT_EQ(app_->reported[0].first, VS_E_FILE_SIZE_LIMIT);
  // 0.3 seconds at 44100 Hz are 13230 frames. Less the 2000 that were cut, 11230 stereo frames
  // remain, which is 22460 samples.
  EXPECT_EQ(Decode16(other).size(), (13230u - 2000u) * 2) << "another file takes what was written";
  app_->fileHelper = helper_.Get();
  EXPECT_EQ(TemporaryFilesIn(vs::testing::TestPath("")), 0);
  doc->m_bModified = FALSE;
  doc->OnCloseDocument();
}

}  // namespace
}  // namespace vs::doctest
