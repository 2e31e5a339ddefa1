// The track structure commands, effect results, resample, refreshpeak and trim on a real engine
// multitrack: each performed, undone, redone and rebuilt from its journal; their records; their
// edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/format/temp_files.h"
#include "editor/document/clip_commands.h"
#include "editor/document/command_steps.h"
#include "editor/document/document_commands.h"
#include "editor/document/effect_file_commands.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/testing/document_state.h"
#include "editor/document/testing/test_document.h"
#include "editor/document/tests/command_table.h"
#include "editor/document/track_structure_commands.h"
#include "engine/core/engine_exports.h"

using namespace vs::editortest;

namespace {

ComPtr<IEnumStreamInstance> List(std::vector<std::pair<IStreamInstance*, LONG>> items) {
  ComPtr<IEnumStreamInstance> list;
  VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  for (auto& [instance, id] : items) list->Add(instance, static_cast<DWORD>(id));
  return list;
}

template <typename T>
T* Child(IEditCommand* command, LONG index) {
  ComPtr<IEditCommandList> list;
  command->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf());
  ComPtr<IEditCommand> child;
  if (!list || list->GetAt(index, child.ReleaseAndGetAddressOf()) < 0) return nullptr;
  return dynamic_cast<T*>(child.Get());
}

LONG Children(IEditCommand* command) {
  ComPtr<IEditCommandList> list;
  command->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf());
  LONG count = -1;
  if (list) list->GetCount(&count);
  return count;
}

ComPtr<ITrack> TrackOf(TestDocument& doc, LONG index) {
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return track;
}

// `count` tracks alternating stereo and mono, each with material and a label.
void Tracks(TestDocument& doc, int count) {
  for (int i = 0; i < count; ++i) {
    ComPtr<ITrack> track;
    const bool stereo = i % 2 == 0;
    doc.GetMultiTrack()->CreateTrack(nullptr, stereo ? 2 : 1, track.ReleaseAndGetAddressOf(), -1);
    track->InsertClip(ClipOf(stereo ? Shared().stereo.Get() : Shared().mono.Get()).Get(), 0, 0);
    MarkerRecord label;
    doc.GetTrackLabel(i, &label);
    doc.Set(&label, 0);
  }
}

void OnlySelected(TestDocument& doc, LONG track) {
  doc.SelectTrack(-1, 0);
  doc.SelectTrack(track, 1);
}

float Default(ITrack* track, LONG envelope) {
  ComPtr<ITrackMixSource> mix;
  ComPtr<ITrack>(track).As(&mix);
  ComPtr<IEnvelope> e;
  mix->GetEnvelope(envelope, e.ReleaseAndGetAddressOf());
  float value = 0;
  e->GetDefaultValue(&value);
  return value;
}

std::string LabelOf(TestDocument& doc, LONG track) {
  MarkerRecord label;
  return doc.GetTrackLabel(track, &label) ? label.name : "";
}

const CommandRow kRows[] = {
    {"deletetrack", TwoTracks, [](TestDocument& doc) { return Make<DeleteTrackCommand>(nullptr, &doc, 0); }, 264,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 260));
       EXPECT_EQ(I32(r, 260), 0);
     }},
    {"removetrack",
     [](TestDocument& doc) {
       Tracks(doc, 3);
       doc.SelectTrack(-1, 0);
       doc.SelectTrack(0, 1);
       doc.SelectTrack(2, 1);
     },
     [](TestDocument& doc) { return Make<RemoveTrackCommand>("Delete Track", &doc); }, 272,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I32(r, 260), 2);
       EXPECT_EQ(I32(r, 264), 0);
       EXPECT_EQ(I32(r, 268), 2);
     }},
    {"copytrack", TwoTracks, [](TestDocument& doc) { return Make<CopyTrackCommand>("Copy Track", &doc, 0, 2); }, 268,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I32(r, 260), 0);
       EXPECT_EQ(I32(r, 264), 2);
     }},
    {"movetrack", [](TestDocument& doc) { Tracks(doc, 3); },
     [](TestDocument& doc) { return Make<MoveTrackCommand>("Move Track", &doc, 0, 2); }, 268,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I32(r, 260), 0);
       EXPECT_EQ(I32(r, 264), 1) << "the index the track gets once it is out of the list";
     }},
    {"offsettrack", TwoTracks, [](TestDocument& doc) { return Make<OffsetTrackCommand>(nullptr, &doc, 1, 2500); }, 272,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I32(r, 260), 1);
       EXPECT_EQ(I64(r, 264), 2500);
     }},
    {"splittrack", TwoTracks, [](TestDocument& doc) { return Make<SplitTrackCommand>(nullptr, &doc, 0); }, 264,
     [](const std::vector<BYTE>& r) { EXPECT_EQ(I32(r, 260), 0); }},
    // A rate whose ratio keeps every length whole: the engine rounds a clip's length at a change.
    {"resample", TwoTracks, [](TestDocument& doc) { return Make<ResampleCommand>(nullptr, &doc, 24, 88200); }, 276,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 262));
       EXPECT_EQ(static_cast<DWORD>(I32(r, 262)), 88200u);
       EXPECT_TRUE(Zero(r, 266, 272));
       EXPECT_EQ(r[272] | r[273] << 8, 24);
       EXPECT_TRUE(Zero(r, 274, 276));
     }},
    {"refreshpeak", TwoTracks, [](TestDocument& doc) { return Make<RefreshPeakCommand>(nullptr, &doc); }, 258, nullptr,
     false},
    {"trim",
     [](TestDocument& doc) {
       TwoTracks(doc);
       doc.SelectTrack(-1, 1);
       doc.SetSelection(1000, 4000, 0);
       ComPtr<ITrackMixSource> mix;
       TrackOf(doc, 0).As(&mix);
       ComPtr<IEnvelope> level;
       mix->GetEnvelope(kParamVolume, level.ReleaseAndGetAddressOf());
       level->InsertPoint(500, 0.5f);
       level->InsertPoint(4500, 1.5f);
     },
     [](TestDocument& doc) { return Make<TrimCommand>("Trim", &doc); }, 280,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       EXPECT_EQ(I64(r, 264), 1000);
       EXPECT_EQ(I64(r, 272), 4000);
     }},
    {"mergefile", TwoTracks,
     [](TestDocument& doc) { return Make<MergeFileCommand>(nullptr, &doc, 1, 500, 1000, Shared().monoMerge.Get(), 0); },
     258, nullptr},
    {"effectfile",
     [](TestDocument& doc) {
       TwoTracks(doc);
       doc.SetSelection(1000, 2000, 0);
     },
     [](TestDocument& doc) {
       return Make<EffectFileCommand>("Effect", &doc, List({{Shared().monoMerge.Get(), doc.TrackIdOfIndex(1)}}).Get(), 0);
     },
     296,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       EXPECT_EQ(I64(r, 264), 1000);
       EXPECT_EQ(I64(r, 272), 2000);
       EXPECT_EQ(I64(r, 280), 1000);
       EXPECT_EQ(I64(r, 288), 1800);
     }},
};

class StructureCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    Shared();
  }
};

TEST_F(StructureCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

TEST_F(StructureCommands, ShortRecordsFailTheirLoad) {
  for (const CommandRow& row : kRows) {
    // Group records are checked by their group's sizes; these are plain commands.
    const std::string name = row.name;
    if (name == "deletetrack" || name == "copytrack" || name == "movetrack" || name == "offsettrack" ||
        name == "resample" || name == "splittrack" || name == "removetrack") {
      RunShortRecordRow(row);
    }
  }
}

TEST_F(StructureCommands, MissingTracksAreRefused) {
  struct Case {
    const char* name;
    std::function<ComPtr<IEditCommand>(TestDocument&)> make;
  };
  const Case cases[] = {
      {"deletetrack", [](TestDocument& d) { return Make<DeleteTrackCommand>(nullptr, &d, 2); }},
      {"copytrack", [](TestDocument& d) { return Make<CopyTrackCommand>(nullptr, &d, -1, 0); }},
      {"movetrack", [](TestDocument& d) { return Make<MoveTrackCommand>(nullptr, &d, 5, 0); }},
      {"offsettrack", [](TestDocument& d) { return Make<OffsetTrackCommand>(nullptr, &d, 7, 10); }},
      {"splittrack", [](TestDocument& d) { return Make<SplitTrackCommand>(nullptr, &d, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc;
    TwoTracks(doc);
    const DocumentState before = TakeState(doc);
    EXPECT_EQ(doc.GetHistory()->Perform(c.make(doc).Get(), 1), kNoSuchTrack);
    EXPECT_EQ(Difference(before, TakeState(doc)), "");
  }
}

TEST_F(StructureCommands, TrackOrderAndSelection) {
  {
    // movetrack from 1 to 4 is a move from 1 to 3; Undo moves 3 back to 1.
    TestDocument doc;
    Tracks(doc, 5);
    const LONG moved = doc.TrackIdOfIndex(1);
    auto move = Make<MoveTrackCommand>(nullptr, &doc, 1, 4);
    ASSERT_EQ(doc.GetHistory()->Perform(move.Get(), 1), S_OK);
    EXPECT_EQ(static_cast<MoveTrackCommand*>(move.Get())->To(), 3);
    EXPECT_EQ(doc.TrackIdOfIndex(3), moved);
    EXPECT_TRUE(doc.IsTrackSelected(3));
    EXPECT_FALSE(doc.IsTrackSelected(1));
    ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
    EXPECT_EQ(doc.TrackIdOfIndex(1), moved);
    EXPECT_TRUE(doc.IsTrackSelected(1));
  }
  {
    // deletetrack of track 0 selects the new track 0.
    TestDocument doc;
    Tracks(doc, 3);
    doc.SelectTrack(-1, 0);
    const LONG second = doc.TrackIdOfIndex(1);
    ASSERT_EQ(doc.GetHistory()->Perform(Make<DeleteTrackCommand>(nullptr, &doc, 0).Get(), 1), S_OK);
    EXPECT_EQ(doc.TrackIdOfIndex(0), second);
    EXPECT_TRUE(doc.IsTrackSelected(0));
    ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
    ASSERT_EQ(doc.GetHistory()->Redo(), S_OK);
    EXPECT_TRUE(doc.IsTrackSelected(0));
  }
  {
    // removetrack with nothing selected removes nothing; its Undo answers 1.
    TestDocument doc;
    Tracks(doc, 2);
    doc.SelectTrack(-1, 0);
    auto remove = Make<RemoveTrackCommand>(nullptr, &doc);
    EXPECT_EQ(remove->Execute(), S_FALSE);
    EXPECT_EQ(doc.GetTrackCount(), 2);
    EXPECT_EQ(remove->Undo(), S_FALSE);
    EXPECT_EQ(remove->Redo(), S_FALSE);
    TestDocument none;
    EXPECT_EQ(Make<RemoveTrackCommand>(nullptr, &none)->Execute(), S_FALSE);
  }
}

TEST_F(StructureCommands, CopyTrackCopiesTheSettingsTheCloneLeavesOut) {
  TestDocument doc;
  TwoTracks(doc);
  ComPtr<ITrack> source = TrackOf(doc, 1);
  source->SetOutputMask(0x30);
  source->SetInsertChannelMask(1);
  source->SetLfeCutoff(90);
  source->SetLfeFilter(3);
  auto copy = Make<CopyTrackCommand>(nullptr, &doc, 1, 0);
  ASSERT_EQ(doc.GetHistory()->Perform(copy.Get(), 1), S_OK);
  ComPtr<ITrack> made = TrackOf(doc, 0);
  EXPECT_EQ(made.Get(), static_cast<CopyTrackCommand*>(copy.Get())->Copy());
  LONG value = 0;
  made->GetOutputMask(&value);
  EXPECT_EQ(value, 0x30);
  made->GetInsertChannelMask(&value);
  EXPECT_EQ(value, 1);
  made->GetLfeCutoff(&value);
  EXPECT_EQ(value, 90);
  EXPECT_EQ(made->GetLfeFilter(), 3);
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 3000);
  EXPECT_FALSE(LabelOf(doc, 0).empty()) << "the copy gets a label";
  EXPECT_TRUE(doc.IsTrackSelected(0));
  EXPECT_FALSE(doc.IsTrackSelected(1));
}

TEST_F(StructureCommands, SplitStereoTrackIntoLabelledMonoTracks) {
  TestDocument doc;
  Tracks(doc, 2);
  ComPtr<ITrack> voice;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, voice.ReleaseAndGetAddressOf(), -1);
  voice->InsertClip(ClipOf(Shared().other.Get()).Get(), 0, 0);
  voice->SetStart(700);
  MarkerRecord label;
  doc.GetTrackLabel(2, &label);
  std::strcpy(label.name, "Voice");
  doc.Set(&label, 0);
  MarkerRecord cue{};
  cue.type = 1;
  cue.track = doc.TrackIdOfIndex(2);
  cue.start = cue.end = 900;
  std::strcpy(cue.name, "Hit");
  doc.Add(&cue, 0);
  doc.SetTrackGroupId(voice.Get(), 77);
  LONG left = 0, right = 0;
  voice->GetSample(0, 1000, &left);
  voice->GetSample(1, 1000, &right);

  auto split = Make<SplitTrackCommand>(nullptr, &doc, 2);
  ASSERT_EQ(doc.GetHistory()->Perform(split.Get(), 1), S_OK);
  EXPECT_EQ(static_cast<SplitTrackCommand*>(split.Get())->Made(), 2);
  ASSERT_EQ(doc.GetTrackCount(), 4);
  EXPECT_EQ(LabelOf(doc, 2), "Voice - L");
  EXPECT_EQ(LabelOf(doc, 3), "Voice - R");
  for (LONG i = 2; i < 4; ++i) {
    EXPECT_EQ(doc.GetTrackChannels(i), 1);
    EXPECT_EQ(doc.GetTrackExtent(i, -1), 700);
    EXPECT_EQ(doc.GetTrackExtent(i, 0), 1500);
    EXPECT_EQ(doc.GetTrackGroupId(i), 77);
    EXPECT_TRUE(doc.IsTrackSelected(i));
    std::vector<MarkerRecord> markers;
    doc.FindOverlapping(i, &markers, -1, -1, 1);
    ASSERT_EQ(markers.size(), 1u) << "each new track has the cue point";
    EXPECT_EQ(markers[0].start, 900);
  }
  EXPECT_FALSE(doc.IsTrackSelected(1));
  EXPECT_EQ(Default(TrackOf(doc, 2).Get(), kParamPan), -1.0f);
  EXPECT_EQ(Default(TrackOf(doc, 3).Get(), kParamPan), 1.0f);
  LONG value = 0;
  TrackOf(doc, 2)->GetSample(0, 1000, &value);
  EXPECT_EQ(value, left);
  TrackOf(doc, 3)->GetSample(0, 1000, &value);
  EXPECT_EQ(value, right);
  EXPECT_EQ(doc.currentTrack, 2);

  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  ASSERT_EQ(doc.GetTrackCount(), 3);
  EXPECT_EQ(TrackOf(doc, 2).Get(), voice.Get());
  EXPECT_EQ(LabelOf(doc, 2), "Voice");
  EXPECT_TRUE(doc.IsTrackSelected(2));

  // A mono or an empty track is not split.
  EXPECT_EQ(Make<SplitTrackCommand>(nullptr, &doc, 1)->Execute(), S_FALSE);
  ComPtr<ITrack> empty;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, empty.ReleaseAndGetAddressOf(), -1);
  const DocumentState before = TakeState(doc);
  EXPECT_EQ(Make<SplitTrackCommand>(nullptr, &doc, 3)->Execute(), S_FALSE);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
}

TEST_F(StructureCommands, SplitSurroundTrackFollowsTheDisplayOrder) {
  TestDocument doc(44100, 16, true);
  ComPtr<IStreamInstance> surround = MakeInstance(1200, 6, 44100, 16, 21);
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 6, track.ReleaseAndGetAddressOf(), -1);
  track->InsertClip(ClipOf(surround.Get()).Get(), 0, 0);
  MarkerRecord label;
  doc.GetTrackLabel(0, &label);
  std::strcpy(label.name, "Mix");
  doc.Set(&label, 0);
  LONG samples[6] = {};
  for (LONG c = 0; c < 6; ++c) track->GetSample(c, 321, &samples[c]);
  // Shown as L, R, Ls, Rs, C, LFE.
  const LONG order[6] = {0, 1, 4, 5, 2, 3};
  std::copy(order, order + 6, doc.host.displayOrder);

  ASSERT_EQ(doc.GetHistory()->Perform(Make<SplitTrackCommand>(nullptr, &doc, 0).Get(), 1), S_OK);
  ASSERT_EQ(doc.GetTrackCount(), 6);
  const char* names[6] = {"Mix - L", "Mix - R", "Mix - Ls", "Mix - Rs", "Mix - C", "Mix - LFE"};
  for (LONG j = 0; j < 6; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(LabelOf(doc, j), names[j]);
    LONG value = 0;
    TrackOf(doc, j)->GetSample(0, 321, &value);
    EXPECT_EQ(value, samples[order[j]]) << "display position j holds channel order[j]";
  }
  LONG mask = 0;
  TrackOf(doc, 4)->GetOutputMask(&mask);
  EXPECT_EQ(mask, 4);
  EXPECT_EQ(Default(TrackOf(doc, 4).Get(), kParamCenter), 1.0f);
  TrackOf(doc, 5)->GetOutputMask(&mask);
  EXPECT_EQ(mask, 8);
  EXPECT_EQ(Default(TrackOf(doc, 5).Get(), kParamLfe), 1.0f);
  EXPECT_EQ(Default(TrackOf(doc, 2).Get(), kParamPan), -1.0f);
  EXPECT_EQ(Default(TrackOf(doc, 2).Get(), kParamFrontRear), -1.0f);
  EXPECT_EQ(Default(TrackOf(doc, 1).Get(), kParamFrontRear), 1.0f);
  EXPECT_EQ(Default(TrackOf(doc, 3).Get(), kParamPan), 1.0f);
}

TEST_F(StructureCommands, EffectResultsReplaceTheProcessedRanges) {
  {
    // An empty selection on two tracks of different lengths: each track's whole material.
    TestDocument doc;
    TwoTracks(doc);
    TrackOf(doc, 1)->SetStart(1000);
    doc.SetSelection(0, 0, 0);
    auto effect = Make<EffectFileCommand>(
        "Effect", &doc,
        List({{Shared().other.Get(), doc.TrackIdOfIndex(0)}, {Shared().monoMerge.Get(), doc.TrackIdOfIndex(1)}}).Get(), 0);
    ASSERT_EQ(doc.GetHistory()->Perform(effect.Get(), 1), S_OK);
    ASSERT_EQ(Children(effect.Get()), 2);
    EXPECT_EQ(doc.GetTrackExtent(0, 0), 1500);
    EXPECT_EQ(doc.GetTrackExtent(1, -1), 1000);
    EXPECT_EQ(doc.GetTrackExtent(1, 0), 800);
    const auto* command = static_cast<EffectFileCommand*>(effect.Get());
    EXPECT_EQ(command->ResultRange(), (SampleRange{0, 1800}));
    int64_t start = 0, end = 0;
    doc.GetOrderedSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1800);
  }
  ComPtr<IStreamInstance> longer = MakeInstance(6000, 1, 44100, 16, 31);
  ComPtr<IStreamInstance> track8000 = MakeInstance(8000, 1, 44100, 16, 32);
  struct Case {
    const char* name;
    LONG merge;
    bool shortTrack;
    int64_t inserted, deleted, selectionEnd;
  };
  const Case cases[] = {
      {"lengthening", 0, false, 6000, 4000, 7000},
      {"merged into a track ending at 3000", 1, true, 2000, 2000, 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc;
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1);
    track->InsertClip(ClipOf(c.shortTrack ? Shared().mono.Get() : track8000.Get()).Get(), 0, 0);
    doc.SetSelection(1000, 5000, 0);
    auto effect = Make<EffectFileCommand>("Effect", &doc, List({{longer.Get(), doc.TrackIdOfIndex(0)}}).Get(), c.merge);
    ASSERT_EQ(doc.GetHistory()->Perform(effect.Get(), 1), S_OK);
    auto* merge = Child<MergeFileCommand>(effect.Get(), 0);
    ASSERT_NE(merge, nullptr);
    ComPtr<IEditCommand> held(merge);
    auto* insert = Child<InsertEnvelopeRangeCommand>(held.Get(), 1);
    auto* remove = Child<DeleteEnvelopeRangeCommand>(held.Get(), 2);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(insert->Range().start, 1000);
    EXPECT_EQ(insert->Range().Length(), c.inserted);
    EXPECT_EQ(remove->Range().start, 1000);
    EXPECT_EQ(remove->Range().Length(), c.deleted);
    int64_t start = 0, end = 0;
    doc.GetOrderedSelection(&start, &end);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, c.selectionEnd);
    // Undo brings the selection before the run back; Redo selects the new material.
    ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
    doc.GetOrderedSelection(&start, &end);
    EXPECT_EQ(end, 5000);
    ASSERT_EQ(doc.GetHistory()->Redo(), S_OK);
    doc.GetOrderedSelection(&start, &end);
    EXPECT_EQ(end, c.selectionEnd);
  }
  {
    // Results that hold no data change nothing.
    TestDocument doc;
    TwoTracks(doc);
    ComPtr<IStreamInstance> empty = MakeInstance(0, 2);
    const DocumentState before = TakeState(doc);
    auto effect = Make<EffectFileCommand>("Effect", &doc, List({{empty.Get(), doc.TrackIdOfIndex(0)}}).Get(), 0);
    EXPECT_EQ(effect->Execute(), S_FALSE);
    EXPECT_EQ(Children(effect.Get()), 0);
    EXPECT_EQ(Difference(before, TakeState(doc)), "");
  }
}

TEST_F(StructureCommands, ResampleSetsTheFormatAndMovesMarkers) {
  TestDocument doc;
  TwoTracks(doc);
  MarkerRecord cue{};
  cue.type = 1;
  cue.track = doc.TrackIdOfIndex(0);
  cue.start = cue.end = 44100;
  doc.Add(&cue, 0);
  auto resample = Make<ResampleCommand>(nullptr, &doc, 24, 48000);
  ASSERT_EQ(doc.GetHistory()->Perform(resample.Get(), 1), S_OK);
  WORD bits = 0;
  doc.GetMultiTrack()->GetBitsPerSample(&bits);
  EXPECT_EQ(bits, 32) << "the engine keeps more than 16 bits as floats";
  WORD declaredBits = 0;
  DWORD declaredRate = 0;
  doc.GetDeclaredFormat(&declaredBits, &declaredRate);
  EXPECT_EQ(declaredBits, 24);
  EXPECT_EQ(declaredRate, 48000u);
  EXPECT_EQ(doc.GetSampleRate(), 48000u);
  EXPECT_EQ(doc.Markers().back().start, 48000);
  EXPECT_EQ(doc.formatChangeFlags, kFormatChangedRate | kFormatChangedBits);
  EXPECT_EQ(doc.formatRate, 48000u);
  EXPECT_EQ(doc.formatBits, 24);
  EXPECT_EQ(doc.zoomStatusUpdates, 1);

  doc.formatChangeFlags = 0;
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  doc.GetMultiTrack()->GetBitsPerSample(&bits);
  EXPECT_EQ(bits, 16);
  doc.GetDeclaredFormat(&declaredBits, &declaredRate);
  EXPECT_EQ(declaredBits, 16);
  EXPECT_EQ(doc.GetSampleRate(), 44100u);
  EXPECT_EQ(doc.Markers().back().start, 44100);
  EXPECT_EQ(doc.formatChangeFlags, kFormatChangedRate | kFormatChangedBits);
  EXPECT_EQ(doc.formatRate, 44100u);
}

TEST_F(StructureCommands, TrimOfATrackStartingInsideTheSelection) {
  TestDocument doc;
  TwoTracks(doc);
  TrackOf(doc, 1)->SetStart(2000);
  OnlySelected(doc, 1);
  ComPtr<ITrackMixSource> mix;
  TrackOf(doc, 1).As(&mix);
  ComPtr<IEnvelope> level;
  mix->GetEnvelope(kParamVolume, level.ReleaseAndGetAddressOf());
  level->InsertPoint(100, 0.25f);
  doc.SetSelection(1000, 4000, 0);
  auto trim = Make<TrimCommand>("Trim", &doc);
  ASSERT_EQ(doc.GetHistory()->Perform(trim.Get(), 1), S_OK);
  // No head: the tail's point at 3999, its range 4000..5000, then the clip trim.
  ASSERT_EQ(Children(trim.Get()), 3);
  EXPECT_EQ(Child<InsertEnvelopePointCommand>(trim.Get(), 0)->Position(), 3999 - 2000);
  EXPECT_EQ(Child<DeleteEnvelopeRangeCommand>(trim.Get(), 1)->Range(), (SampleRange{2000, 3000}));
  EXPECT_NE(Child<TrimClipCommand>(trim.Get(), 2), nullptr);
  EXPECT_EQ(doc.GetTrackExtent(1, -1), 2000);
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 2000);
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 5000) << "an unselected track keeps its material";
}

std::vector<LONG> AllPeaks(ITrack* track) {
  ComPtr<IPeakReader> reader;
  track->CreatePeakReader(reader.ReleaseAndGetAddressOf(), 1024, 0);
  int64_t start = 0;
  track->GetStart(&start);
  reader->Seek(start);
  std::vector<LONG> all, block(2 * 4096);
  for (;;) {
    LONG got = 0;
    if (reader->ReadPeaks(block.data(), 4096, &got) < 0 || got <= 0) break;
    all.insert(all.end(), block.begin(), block.begin() + 2 * got);
    if (got < 4096) break;
  }
  reader->Close();
  return all;
}

std::set<std::string> TemporaryFiles() {
  PathPair pair;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(GetProgramTempFolder(pair))) {
    names.insert(entry.path().string());
  }
  return names;
}

TEST_F(StructureCommands, RefreshPeakRewritesEveryTrack) {
  TestDocument doc;
  TwoTracks(doc);
  TrackOf(doc, 1)->SetStart(300);
  const DocumentState before = TakeState(doc);
  const std::vector<LONG> peaks0 = AllPeaks(TrackOf(doc, 0).Get());
  const std::vector<LONG> peaks1 = AllPeaks(TrackOf(doc, 1).Get());
  auto refresh = Make<RefreshPeakCommand>(nullptr, &doc);
  ASSERT_EQ(doc.GetHistory()->Perform(refresh.Get(), 1), S_OK);
  EXPECT_EQ(Children(refresh.Get()), 2);
  EXPECT_EQ(Difference(before, TakeState(doc)), "") << "the samples are unchanged";
  EXPECT_EQ(AllPeaks(TrackOf(doc, 0).Get()), peaks0);
  EXPECT_EQ(AllPeaks(TrackOf(doc, 1).Get()), peaks1);
  ASSERT_EQ(doc.host.progressTexts.size(), 2u);
  EXPECT_EQ(doc.host.progressTexts[1], doc.host.LoadText(kStringProcessing) + "   (2/2)");
  EXPECT_EQ(doc.host.progressCloses, 2);

  // A cancel at the second track: nothing changes and the files made so far are gone.
  TestDocument cancelled;
  TwoTracks(cancelled);
  cancelled.host.cancelAtProgress = 2;
  const DocumentState untouched = TakeState(cancelled);
  const std::set<std::string> files = TemporaryFiles();
  EXPECT_EQ(cancelled.GetHistory()->Perform(Make<RefreshPeakCommand>(nullptr, &cancelled).Get(), 1), VS_E_CANCELED);
  EXPECT_EQ(Difference(untouched, TakeState(cancelled), true), "");
  EXPECT_EQ(TemporaryFiles(), files);
  EXPECT_EQ(cancelled.host.progressCloses, 2) << "closed on every path";

  // Empty tracks are passed over; with nothing to rewrite the empty group's result comes back.
  TestDocument empty;
  ComPtr<ITrack> track;
  empty.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  auto nothing = Make<RefreshPeakCommand>(nullptr, &empty);
  EXPECT_EQ(nothing->Execute(), S_OK);
  EXPECT_EQ(Children(nothing.Get()), 0);
  // Rebuilt from a journal it has no document.
  EXPECT_EQ(Make<RefreshPeakCommand>()->Execute(), E_UNEXPECTED);
}

}  // namespace
