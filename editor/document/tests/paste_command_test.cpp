// paste on the GUI thread under the offscreen platform: the clipboard filled by a real copy from
// another document, the command table, and the cases of items, tracks, markers and formats.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "editor/document/command_clipboard.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/paste_command.h"
#include "editor/document/property_commands.h"
#include "editor/document/sample_commands.h"
#include "editor/document/tests/command_table.h"
#include "editor/document/track_commands.h"
#include "ui/clipboard.h"
#include "ui/tests/ui_test_support.h"

using namespace vs::editortest;
using vs::ui::testing::Journal;

namespace {

// 0x0307 is the value of WM_DESTROYCLIPBOARD, which the clipboard's owner window receives when
// EmptyClipboard runs.
constexpr UINT kDestroyClipboard = 0x0307;
// The IDYES and IDNO results of a message box, queued as the host's answers before a paste that
// will ask.
constexpr int kYes = 6, kNo = 7;

// Returns a reference so that SetUp can store a new window for each test. Source and target
// documents both take it as their main window, so it must be set before either is built.
HWND& OwnerWindow() {
  static HWND owner = nullptr;
  return owner;
}

ComPtr<ITrack> TrackOf(TestDocument& doc, LONG index) {
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return track;
}

// Reads the value through the track's mix interface. The temporary ComPtr only serves the
// interface query; `mix` holds its own reference afterwards.
float Default(ITrack* track, LONG envelope) {
  ComPtr<ITrackMixSource> mix;
  ComPtr<ITrack>(track).As(&mix);
  float value = 0;
  mix->GetParam(envelope, &value);
  return value;
}

// The documents clips are copied from: kept alive while the clipboard names their tracks.
std::vector<std::unique_ptr<TestDocument>>& Sources() {
  static std::vector<std::unique_ptr<TestDocument>> sources;
  return sources;
}

// Copies `frames` frames of each of the given instances (one track each, all selected) from a new
// document at `rate`; each source track's level is 0.25 × (its index + 1).
void CopyFrom(std::vector<IStreamInstance*> instances, int64_t frames, DWORD rate = 44100) {
  auto source = std::make_unique<TestDocument>(rate, 16, true);
  source->host.mainWindow = OwnerWindow();
  for (size_t i = 0; i < instances.size(); ++i) {
    StreamInstanceKey key{};
    instances[i]->GetKey(&key);
    ComPtr<ITrack> track;
    // The track takes its channel count from the instance's key, so a six-channel instance yields
    // a six-channel source track.
    source->GetMultiTrack()->CreateTrack(nullptr, key.channels, track.ReleaseAndGetAddressOf(), -1);
    track->InsertClip(ClipOf(instances[i], rate).Get(), 0, 0);
    ComPtr<ITrackMixSource> mix;
    track.As(&mix);
    // Levels differ per track (0.25, 0.5, 0.75 for three items), so a test can tell from a pasted
    // track's level which source it came from.
    mix->SetParam(kParamVolume, 0.25f * static_cast<float>(i + 1));
  }
  source->SelectTrack(-1, 1);
  source->SetSelection(0, frames, 1);
  // A failed assertion leaves only this helper, not the calling test, and the source document is
  // then dropped instead of stored.
  ASSERT_EQ(Make<CopyCommand>("Copy", source.get())->Execute(), S_OK);
  // Moving the unique_ptr leaves the document at the same address, so pointers to it taken during
  // the copy stay valid.
  Sources().push_back(std::move(source));
}

// Counts the direct children of a command group that are a T or derive from it. Nested groups are
// not searched. The tests call it after Perform, once the paste has built its children.
template <typename T>
int CountOf(IEditCommand* group) {
  ComPtr<IEditCommandList> list;
  group->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf());
  LONG count = 0;
  list->GetCount(&count);
  int found = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IEditCommand> child;
    list->GetAt(i, child.ReleaseAndGetAddressOf());
    if (dynamic_cast<T*>(child.Get())) ++found;
  }
  return found;
}

void PasteFixture(TestDocument& doc) {
  TwoTracks(doc);
  doc.host.mainWindow = OwnerWindow();
  // Index -1 addresses all tracks: everything is deselected first, so only track 1 stays selected.
  // The range 1000 to 1500 gives a paste 500 frames to replace.
  doc.SelectTrack(-1, 0);
  doc.SelectTrack(1, 1);
  doc.SetSelection(1000, 1500, 0);
}

const CommandRow kRows[] = {
    {"paste", PasteFixture,
     [](TestDocument& doc) {
       // Two items meet a two-track document whose second track is the first selected, so the
       // paste has to add a track as well as fill one. 600 frames replace 500, so the length
       // changes too.
       CopyFrom({Shared().monoMerge.Get(), Shared().other.Get()}, 600);
       return Make<PasteCommand>("Paste", &doc);
     },
     288,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       // The selection's start and end, then the pasted length, as 64-bit values. The last begins
       // at 280 and ends at 288, the number given above.
       EXPECT_EQ(I64(r, 264), 1000);
       EXPECT_EQ(I64(r, 272), 1500);
       EXPECT_EQ(I64(r, 280), 600);
     }},
};

class PasteCommands : public vs::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    RegisterTestCommands();
    Shared();
    OwnerWindow() = Create(0, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    // Emptying the clipboard must also drop the command data behind it, as the owner window is
    // expected to do. Returning false leaves other messages to their usual handling.
    Journal::Instance().handlers[OwnerWindow()] = [](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
      if (message != kDestroyClipboard) return false;
      ClearCommandClipboardData();
      *result = 0;
      return true;
    };
  }
  void TearDown() override {
    // The clipboard names tracks of the source documents, so its data goes before the documents
    // do, and both before the UI is torn down.
    ClearCommandClipboardData();
    Sources().clear();
    UiTest::TearDown();
  }
};

TEST_F(PasteCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

TEST_F(PasteCommands, ItemsFillTracksFromTheFirstSelectedOne) {
  TestDocument doc;
  PasteFixture(doc);
  // Collapses the fixture's range to a point, making this a pure insertion at 1000.
  doc.SetSelection(1000, 1000, 0);
  CopyFrom({Shared().monoMerge.Get(), Shared().mono.Get(), Shared().other.Get()}, 700);
  auto paste = Make<PasteCommand>("Paste", &doc);
  ASSERT_EQ(doc.GetHistory()->Perform(paste.Get(), 1), S_OK);
  ASSERT_EQ(doc.GetTrackCount(), 4);
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 5000) << "before the first selected track";
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 3000 + 700);
  // The first item went to track 1; the second and third get new tracks with their sources'
  // channel counts, one and two.
  EXPECT_EQ(doc.GetTrackChannels(2), 1);
  EXPECT_EQ(doc.GetTrackChannels(3), 2);
  // The track holding audio keeps its settings; the new ones take their sources'.
  EXPECT_EQ(CountOf<InsertTrackCommand>(paste.Get()), 2);
  EXPECT_EQ(CountOf<TrackPropertyCommand>(paste.Get()), 2);
  EXPECT_EQ(CountOf<InsertClipCommand>(paste.Get()), 3);
  EXPECT_EQ(CountOf<DeleteEnvelopeRangeCommand>(paste.Get()), 0) << "an empty selection replaces nothing";
  // Track 1 stays at 1.0 instead of taking the first source's 0.25, while the new tracks carry
  // 0.25 × 2 and 0.25 × 3.
  EXPECT_EQ(Default(TrackOf(doc, 1).Get(), kParamVolume), 1.0f);
  EXPECT_EQ(Default(TrackOf(doc, 2).Get(), kParamVolume), 0.5f);
  EXPECT_EQ(Default(TrackOf(doc, 3).Get(), kParamVolume), 0.75f);
  int64_t start = 0, end = 0;
  doc.GetOrderedSelection(&start, &end);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(end, 1700);
  // The inserted tracks, their settings and the clips form one history step, so a single undo
  // removes them all.
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(doc.GetTrackCount(), 2);
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 3000);
}

TEST_F(PasteCommands, MarkersBehindTheInsertionMove) {
  TestDocument doc;
  PasteFixture(doc);
  const LONG id = doc.TrackIdOfIndex(1);
  // The document assigns the id, so it is read back from the last marker after the add.
  auto mark = [&](LONG type, int64_t start, int64_t end) {
    MarkerRecord record{};
    record.type = type;
    record.track = id;
    record.start = start;
    record.end = end;
    doc.Add(&record, 0);
    return doc.Markers().back().id;
  };
  const LONG cue = mark(1, 2000, 2000);
  const LONG section = mark(2, 1600, 2500);
  const LONG inside = mark(1, 1200, 1200);
  const LONG loop = mark(4, 1800, 2600);
  // A 48000 Hz item into the 44100 Hz document: 960 samples there are 882 here.
  ComPtr<IStreamInstance> high = MakeInstance(960, 1, 48000, 16, 41);
  CopyFrom({high.Get()}, 960, 48000);
  // The rate conversion asks for consent during Perform, so the answer has to be queued
  // beforehand.
  doc.host.messageBoxAnswers.push_back(kYes);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<PasteCommand>("Paste", &doc).Get(), 1), S_OK);
  ASSERT_EQ(doc.host.messageBoxes.size(), 1u);
  EXPECT_EQ(doc.host.messageBoxes[0], 20261u);
  auto at = [&](LONG markerId) {
    MarkerRecord record{};
    doc.GetById(markerId, &record);
    return SampleRange{record.start, record.end};
  };
  // 882 frames in, 500 out: what lies behind the range moves by 382, so the cue goes from 2000 to
  // 2382 and the section from 1600–2500 to 1982–2882.
  const int64_t shift = 882 - 500;
  EXPECT_EQ(at(cue), (SampleRange{2000 + shift, 2000 + shift}));
  EXPECT_EQ(at(section), (SampleRange{1600 + shift, 2500 + shift}));
  EXPECT_EQ(at(inside), (SampleRange{1200, 1200})) << "inside the replaced range";
  EXPECT_EQ(at(loop), (SampleRange{1800, 2600})) << "a loop stays";
  int64_t start = 0, end = 0;
  doc.GetOrderedSelection(&start, &end);
  EXPECT_EQ(end - start, 882);
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 3000 - 500 + 882);
}

TEST_F(PasteCommands, RefusedPastesChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(TestDocument&)> prepare;
    HRESULT expected;
  };
  const Case cases[] = {
      {"nothing on the clipboard", [](TestDocument&) {}, E_FAIL},
      {"a stale block",
       [](TestDocument&) {
         CopyFrom({Shared().mono.Get()}, 100);
         // The real copy's block stays on the system clipboard while the clip list behind it is
         // emptied.
         CommandClipboard::SetClips({});
       },
       E_FAIL},
      {"a 5.1 item into a stereo document",
       [](TestDocument&) {
         ComPtr<IStreamInstance> surround = MakeInstance(300, 6, 44100, 16, 42);
         // The mono item alone would fit; the six-channel one makes the whole paste fail, with no
         // part of it applied.
         CopyFrom({Shared().mono.Get(), surround.Get()}, 100);
       },
       VS_E_TOO_MANY_TRACK_CHANNELS},
      {"a stereo item into a mono track that holds audio",
       [](TestDocument&) { CopyFrom({Shared().other.Get()}, 100); }, VS_E_TOO_MANY_TRACK_CHANNELS},
      {"a declined conversion",
       [](TestDocument& doc) {
         ComPtr<IStreamInstance> high = MakeInstance(480, 1, 48000, 16, 43);
         CopyFrom({high.Get()}, 480, 48000);
         doc.host.messageBoxAnswers.push_back(kNo);
       },
       VS_E_CANCELED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with both the command data and the system clipboard empty, which the first
    // case relies on and which keeps one case's copy out of the next.
    ClearCommandClipboardData();
    ASSERT_TRUE(OpenClipboard(OwnerWindow()));
    EmptyClipboard();
    CloseClipboard();
    TestDocument doc;
    PasteFixture(doc);
    c.prepare(doc);
    // Taken after the preparation, so that the comparison covers the paste alone.
    const DocumentState before = TakeState(doc);
    EXPECT_EQ(doc.GetHistory()->Perform(Make<PasteCommand>("Paste", &doc).Get(), 1), c.expected);
    EXPECT_EQ(Difference(before, TakeState(doc)), "");
  }
}

}  // namespace
