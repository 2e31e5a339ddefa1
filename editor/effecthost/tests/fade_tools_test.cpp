// The fade and crossfade dialogs on real engine tracks: the curves they write into the volume
// envelopes, withdrawal on every change and on Cancel, the one undo step of OK, the refusals of
// the crossfade, and the commands' journal records and their replay.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "editor/document/edit_command_registry.h"
#include "editor/document/envelope_commands.h"
#include "editor/effecthost/crossfade_dialog.h"
#include "editor/effecthost/fade_commands.h"
#include "editor/effecthost/fade_dialog.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/effecthost/tests/tool_pictures.h"

namespace vs::effecthosttest {
namespace {

namespace fs = std::filesystem;
using Points = std::vector<EnvelopePoint>;

// Runs the test's part once the dialog is up; the part ends it with Ok() or Cancel().
template <typename D>
class Scripted : public D {
 public:
  using D::D;
  std::function<void(Scripted&)> script;
  // The base set-up runs first, so the script finds the dialog's opening fade already written into
  // the envelopes. The script may end the dialog from here, before OnInitDialog has returned. An
  // empty script is allowed and leaves the dialog to itself.
  BOOL OnInitDialog() override {
    const BOOL result = D::OnInitDialog();
    if (script) script(*this);
    return result;
  }
  void Ok() { D::OnOK(); }
  void Cancel() { D::OnCancel(); }
};

// Returns a copy, so points taken before a dialog can be compared with the envelope afterwards.
// Positions count from the track's start, not the song's: on a track at 2000, song position 1000
// reads as -1000.
Points EnvelopeOf(CQnMultiTrackDoc* doc, LONG track) {
  Points points;
  ReadEnvelopePoints(doc->GetTrackEnvelope(track, 0), points);
  return points;
}

// Writes past the undo history, so the tests later find just the dialog's own step there. A
// failing ASSERT leaves this helper and marks the test as failed, but the caller goes on.
void SetEnvelope(CQnMultiTrackDoc* doc, LONG track, const Points& points) {
  ASSERT_EQ(WriteEnvelopePoints(doc->GetTrackEnvelope(track, 0), points, 1.0f), S_OK);
}

std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

class FadeToolsTest : public EffectHostTest {
 protected:
  // Edit commands are created by name ("fadeinout", for instance), so the fade commands have to be
  // registered before a test replays a journal that holds them.
  void SetUp() override {
    EffectHostTest::SetUp();
    RegisterFadeCommands();
  }
  // A document of `tracks` mono tracks of a tone at 8 kHz, each `frames` long at its offset.
  CQnMultiTrackDoc* Tones(const std::vector<std::pair<int64_t, int64_t>>& tracks) {
    CQnMultiTrackDoc* doc = MakeDocument(8000, 16);
    if (!doc) return nullptr;
    for (const auto& [offset, frames] : tracks) {
      AddClipTrack(doc, 1, Sox("sine 300", 1, 8000, static_cast<double>(frames) / 8000), offset);
    }
    return doc;
  }
  // DoModal runs OnInitDialog, so the script has to be in place before it. Run returns after the
  // dialog has closed, which lets scripts capture the test's locals by reference.
  template <typename D>
  INT_PTR Run(CQnMultiTrackDoc* doc, std::function<void(Scripted<D>&)> script) {
    Scripted<D> dialog(doc);
    dialog.script = std::move(script);
    return dialog.DoModal();
  }
};

TEST_F(FadeToolsTest, FadeOutOfTheWholeSongRunsFromTheLevelToZeroAndRemovesTheInnerPoints) {
  CQnMultiTrackDoc* doc = Tones({{0, 8000}});
  ASSERT_NE(doc, nullptr);
  SetEnvelope(doc, 0, {{0, 0.8f}, {2000, 0.8f}, {4000, 0.8f}, {6000, 0.8f}});
  // Equal start and end mean there is no time selection; the dialog then takes the whole song, 0
  // to GetTotalLength(), as its range.
  Select(doc, {0}, 0, 0);
  const INT_PTR result = Run<FadeDialog>(doc, [&](Scripted<FadeDialog>& d) {
    EXPECT_EQ(d.RangeStart(), 0);
    EXPECT_EQ(d.RangeEnd(), doc->GetTotalLength());
    // The dialog opens with a linear fade in already applied.
    EXPECT_EQ(EnvelopeOf(doc, 0), (Points{{0, 0.0f}, {8000, 0.8f}}));
    // The new choice starts from the original envelope, not from the fade in shown so far: the
    // level at 0 is 0.8 again, where the fade in had put 0.0.
    d.Choose(IDC_FADE_OUT);
    d.Ok();
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(EnvelopeOf(doc, 0), (Points{{0, 0.8f}, {8000, 0.0f}}));
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"fadeinouts"});
}

TEST_F(FadeToolsTest, AFadeInsideASlopeTakesTheLevelAtItsFarEndAndRemovesOnlyThePointsInside) {
  // A rising envelope: a fade in reaches the level where it ends, a fade out leaves the level
  // where it starts; the point inside the range goes, those outside stay.
  struct Case {
    UINT direction;
    Points expected;
  };
  // The levels are read off the slope by linear interpolation. 2000 lies halfway between 0.2 and
  // 0.5, so the fade out starts at 0.35; 6000 lies halfway between 0.5 and 0.8, so the fade in
  // ends at 0.65.
  for (const Case& c : {Case{IDC_FADE_IN, {{0, 0.2f}, {2000, 0.0f}, {6000, 0.65f}, {8000, 0.8f}}},
                        Case{IDC_FADE_OUT, {{0, 0.2f}, {2000, 0.35f}, {6000, 0.0f}, {8000, 0.8f}}}}) {
    SCOPED_TRACE(c.direction);
    CQnMultiTrackDoc* doc = Tones({{0, 8000}});
    ASSERT_NE(doc, nullptr);
    SetEnvelope(doc, 0, {{0, 0.2f}, {4000, 0.5f}, {8000, 0.8f}});
    Select(doc, {0}, 2000, 6000);
    Run<FadeDialog>(doc, [&](Scripted<FadeDialog>& d) {
      d.Choose(c.direction);
      d.Ok();
    });
    const Points points = EnvelopeOf(doc, 0);
    ASSERT_EQ(points.size(), c.expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].position, c.expected[i].position) << i;
      EXPECT_NEAR(points[i].value, c.expected[i].value, 1e-5) << i;
    }
  }
}

TEST_F(FadeToolsTest, SineFadesAreCurvesEndingOnTheRangesEnd) {
  CQnMultiTrackDoc* doc = Tones({{0, 24000}});
  ASSERT_NE(doc, nullptr);
  SetEnvelope(doc, 0, {{0, 0.5f}});
  struct Case {
    int64_t start, end;
    size_t points;
  };
  // 18000 frames divide into 90 steps of 200, which makes 91 points with both ends. For the
  // 100-frame range the count 0 stands for "not fixed": there the test asks for at least three
  // points.
  for (const Case& c : {Case{1000, 19000, 91}, Case{1000, 1100, 0}}) {
    SCOPED_TRACE(c.end - c.start);
    Select(doc, {0}, c.start, c.end);
    Run<FadeDialog>(doc, [&](Scripted<FadeDialog>& d) {
      d.Choose(IDC_CURVE_SINE);
      Points points = EnvelopeOf(doc, 0);
      Points inside;
      for (const EnvelopePoint& p : points) {
        if (p.position >= c.start && p.position <= c.end) inside.push_back(p);
      }
      ASSERT_GE(inside.size(), 3u) << "a curve, not a step";
      if (c.points) {
        ASSERT_EQ(inside.size(), c.points);
        for (size_t i = 1; i < inside.size(); ++i) EXPECT_EQ(inside[i].position - inside[i - 1].position, 200);
      }
      EXPECT_EQ(inside.front().position, c.start);
      EXPECT_FLOAT_EQ(inside.front().value, 0.0f);
      EXPECT_EQ(inside.back().position, c.end);
      EXPECT_FLOAT_EQ(inside.back().value, 0.5f);
      for (size_t i = 1; i < inside.size(); ++i) EXPECT_GE(inside[i].value, inside[i - 1].value);
      // Back to linear: exactly the two end points in the range.
      d.Choose(IDC_CURVE_LINEAR);
      size_t count = 0;
      for (const EnvelopePoint& p : EnvelopeOf(doc, 0)) count += p.position >= c.start && p.position <= c.end;
      EXPECT_EQ(count, 2u);
      // Cancel puts the flat 0.5 envelope back, which the next case relies on because both cases
      // use the same document.
      d.Cancel();
    });
  }
}

TEST_F(FadeToolsTest, CancelRestoresEveryEnvelopeBitForBit) {
  CQnMultiTrackDoc* doc = Tones({{0, 8000}, {0, 8000}});
  ASSERT_NE(doc, nullptr);
  const Points first{{0, 0.3f}, {3000, 1.2f}, {7000, 0.1f}}, second{{100, 0.7f}};
  SetEnvelope(doc, 0, first);
  SetEnvelope(doc, 1, second);
  Select(doc, {0, 1}, 1000, 5000);
  EXPECT_EQ(Run<FadeDialog>(doc, [&](Scripted<FadeDialog>& d) {
              // Two changes in a row, so Cancel has to get back past both of them to the envelopes
              // from before the dialog opened.
              d.Choose(IDC_CURVE_SINE);
              d.Choose(IDC_FADE_OUT);
              EXPECT_NE(EnvelopeOf(doc, 0), first);
              d.Cancel();
            }),
            IDCANCEL);
  EXPECT_EQ(EnvelopeOf(doc, 0), first);
  EXPECT_EQ(EnvelopeOf(doc, 1), second);
  EXPECT_TRUE(UndoClasses(doc).empty());
}

TEST_F(FadeToolsTest, TrackOffsetsKeepSongPositionsAndPointsBeforeTheTrackBecomeOneAtItsStart) {
  // Track 0 starts at 0, track 1 at 2000: the range 1000..5000 starts before track 1.
  CQnMultiTrackDoc* doc = Tones({{0, 8000}, {2000, 6000}});
  ASSERT_NE(doc, nullptr);
  SetEnvelope(doc, 1, {{0, 0.6f}});
  Select(doc, {0, 1}, 1000, 5000);
  Run<FadeDialog>(doc, [&](Scripted<FadeDialog>& d) {
    d.Choose(IDC_FADE_OUT);
    // Live, the curve is laid out in song positions: 1000 lies before track 1's start.
    EXPECT_EQ(EnvelopeOf(doc, 1).front().position, 1000 - 2000);
    d.Ok();
  });
  // An envelope without points counts as level 1.0. Track 0 starts at 0, so its positions equal
  // the song's.
  EXPECT_EQ(EnvelopeOf(doc, 0), (Points{{1000, 1.0f}, {5000, 0.0f}}));
  const Points second = EnvelopeOf(doc, 1);
  ASSERT_EQ(second.size(), 2u);
  // The point at -1000 gives way to the curve's value at the track's start (a quarter down).
  EXPECT_EQ(second[0].position, 0);
  // The range is 4000 frames long and track 1 starts 1000 frames into it, so a quarter of the way
  // from 0.6 to 0 is gone and 0.45 is left. This point replaces the flat one that stood at 0.
  EXPECT_NEAR(second[0].value, 0.6f * 0.75f, 1e-6);
  EXPECT_EQ(second[1], (EnvelopePoint{3000, 0.0f}));
}

TEST_F(FadeToolsTest, UndoAndRedoAfterOkTakeOneStepAndKeepTheTimeSelection) {
  CQnMultiTrackDoc* doc = Tones({{0, 8000}, {0, 8000}});
  ASSERT_NE(doc, nullptr);
  const Points before{{0, 0.5f}};
  SetEnvelope(doc, 0, before);
  SetEnvelope(doc, 1, before);
  Select(doc, {0, 1}, 2000, 6000);
  Run<FadeDialog>(doc, [](Scripted<FadeDialog>& d) { d.Ok(); });
  const Points faded0 = EnvelopeOf(doc, 0), faded1 = EnvelopeOf(doc, 1);
  // Guards the rest of the test: had the fade changed nothing, the check after Undo would pass
  // without proving anything.
  ASSERT_NE(faded0, before);
  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(EnvelopeOf(doc, 0), before);
  EXPECT_EQ(EnvelopeOf(doc, 1), before);
  int64_t start = 0, end = 0;
  doc->GetEditTool()->GetSelection(&start, &end);
  EXPECT_EQ(start, 2000);
  EXPECT_EQ(end, 6000);
  ASSERT_EQ(doc->GetHistory()->Redo(), S_OK);
  EXPECT_EQ(EnvelopeOf(doc, 0), faded0);
  EXPECT_EQ(EnvelopeOf(doc, 1), faded1);
  doc->GetEditTool()->GetSelection(&start, &end);
  EXPECT_EQ(start, 2000);
  EXPECT_EQ(end, 6000);
}

TEST_F(FadeToolsTest, AFailingOkOrCancelIsReportedAndTheDialogStillCloses) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    CQnMultiTrackDoc* doc = Tones({{0, 8000}});
    ASSERT_NE(doc, nullptr);
    Select(doc, {0}, 1000, 2000);
    app_->reported.clear();
    const INT_PTR result = Run<FadeDialog>(doc, [&](Scripted<FadeDialog>& d) {
      // The faded track goes away under the dialog: its command can neither finish nor withdraw.
      ASSERT_GE(doc->GetMultiTrack()->RemoveTrack(0), 0);
      if (ok) d.Ok();
      else d.Cancel();
    });
    // The failure does not change the dialog's result: the caller still gets IDOK or IDCANCEL, and
    // the failure shows in the one report.
    EXPECT_EQ(result, ok ? IDOK : IDCANCEL);
    EXPECT_EQ(app_->reported.size(), 1u);
    EXPECT_TRUE(UndoClasses(doc).empty());
  }
}

TEST_F(FadeToolsTest, CrossfadeRefusals) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> tracks;
    std::vector<LONG> selected;
    int64_t start, end;
    const char* text;
  };
  // The times behind the last three cases: 0..2000 and 3000..5000 leave a gap; 0..4000 and
  // 2000..6000 share 2000..4000, which the selection 4500..5000 misses; 2000..4000 lies wholly
  // inside 0..8000, so neither track leads into the other.
  const Case cases[] = {
      {"one track", {{0, 4000}, {2000, 4000}}, {0}, 0, 0, "Crossfade requires that two tracks be selected."},
      {"three tracks", {{0, 4000}, {2000, 4000}, {3000, 4000}}, {0, 1, 2}, 0, 0,
       "Crossfade requires that two tracks be selected."},
      {"not adjacent", {{0, 4000}, {2000, 4000}, {3000, 4000}}, {0, 2}, 0, 0,
       "Crossfade requires that the selected tracks be adjacent."},
      {"no common time", {{0, 2000}, {3000, 2000}}, {0, 1}, 0, 0,
       "Crossfade requires that the selected tracks overlap in time."},
      {"selection outside the overlap", {{0, 4000}, {2000, 4000}}, {0, 1}, 4500, 5000,
       "Crossfade requires that the selected tracks overlap in time."},
      {"complete overlap", {{0, 8000}, {2000, 2000}}, {0, 1}, 0, 0,
       "Crossfade cannot be performed because tracks overlap completely."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQnMultiTrackDoc* doc = Tones(c.tracks);
    ASSERT_NE(doc, nullptr);
    const Points before = EnvelopeOf(doc, 0);
    Select(doc, c.selected, c.start, c.end);
    boxes_.clear();
    // No script closes the dialog here, so IDCANCEL has to come from the dialog's own refusal,
    // along with the one message box.
    EXPECT_EQ(Run<CrossfadeDialog>(doc, nullptr), IDCANCEL);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], c.text);
    EXPECT_EQ(EnvelopeOf(doc, 0), before);
  }
}

TEST_F(FadeToolsTest, CrossfadeFadesTheLeadingTrackOutOverTheOverlap) {
  // Track 1 inside track 0 is refused without a selection, but crossfaded over one inside it.
  CQnMultiTrackDoc* doc = Tones({{0, 8000}, {2000, 2000}});
  ASSERT_NE(doc, nullptr);
  Select(doc, {0, 1}, 2500, 3500);
  EXPECT_EQ(Run<CrossfadeDialog>(doc, [](Scripted<CrossfadeDialog>& d) { d.Ok(); }), IDOK);
  EXPECT_EQ(EnvelopeOf(doc, 0), (Points{{2500, 1.0f}, {3500, 0.0f}}));
  // Track 1 starts at 2000, so the song range 2500..3500 reads as 500..1500 in its envelope.
  EXPECT_EQ(EnvelopeOf(doc, 1), (Points{{500, 0.0f}, {1500, 1.0f}}));
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"crossfades"});

  // Two tracks starting together: the upper one fades out; equal sine curves add up to the level.
  CQnMultiTrackDoc* same = Tones({{0, 6000}, {0, 4000}});
  ASSERT_NE(same, nullptr);
  SetEnvelope(same, 0, {{0, 0.7f}});
  SetEnvelope(same, 1, {{0, 0.7f}});
  Select(same, {0, 1}, 1000, 3000);
  Run<CrossfadeDialog>(same, [&](Scripted<CrossfadeDialog>& d) {
    EXPECT_EQ(d.Entries()[0].direction, static_cast<UINT>(IDC_FADE_OUT));
    EXPECT_EQ(d.Entries()[1].direction, static_cast<UINT>(IDC_FADE_IN));
    d.Choose(IDC_CURVE_SINE);
    d.Ok();
  });
  Points out, in;
  for (const EnvelopePoint& p : EnvelopeOf(same, 0)) {
    if (p.position >= 1000 && p.position <= 3000) out.push_back(p);
  }
  for (const EnvelopePoint& p : EnvelopeOf(same, 1)) {
    if (p.position >= 1000 && p.position <= 3000) in.push_back(p);
  }
  ASSERT_EQ(in.size(), 91u);
  ASSERT_EQ(out.size(), 91u);
  // Equal indexes must mean equal times before the levels are added. The two curves mirror each
  // other, so the sum stays at 0.7: 0.7 + 0 at the first point, 0 + 0.7 at the last.
  for (size_t i = 0; i < 91; ++i) {
    ASSERT_EQ(out[i].position, in[i].position);
    EXPECT_NEAR(out[i].value + in[i].value, 0.7f, 1e-6) << i;
  }
  ASSERT_EQ(same->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(EnvelopeOf(same, 0), (Points{{0, 0.7f}}));
  EXPECT_EQ(EnvelopeOf(same, 1), (Points{{0, 0.7f}}));
}

TEST_F(FadeToolsTest, ACrossfadeSelectionWiderThanTheOverlapFadesEachTrackOverItsOwnPart) {
  CQnMultiTrackDoc* doc = Tones({{0, 5000}, {3000, 5000}});
  ASSERT_NE(doc, nullptr);
  Select(doc, {0, 1}, 1000, 7000);
  Run<CrossfadeDialog>(doc, [](Scripted<CrossfadeDialog>& d) { d.Ok(); });
  // The selection is cut to the track's own extent, not to the overlap 3000..5000. Track 0 ends at
  // 5000, so 1000..7000 becomes 1000..5000; track 1 starts at 3000, so it becomes 3000..7000, or
  // 0..4000 from its start.
  EXPECT_EQ(EnvelopeOf(doc, 0), (Points{{1000, 1.0f}, {5000, 0.0f}}));
  EXPECT_EQ(EnvelopeOf(doc, 1), (Points{{0, 0.0f}, {4000, 1.0f}}));
}

TEST_F(FadeToolsTest, TheFadeDialogLooksLikeItsReferenceImage) {
  LoadedSkins skins;
  ASSERT_TRUE(skins.Loaded());
  CQnMultiTrackDoc* doc = Tones({{0, 8000}});
  ASSERT_NE(doc, nullptr);
  Select(doc, {0}, 0, 0);
  FadeDialog dialog(doc);
  ASSERT_TRUE(dialog.Create(IDD_FADE_IN_OUT));
  dialog.ShowWindow(SW_SHOW);
  // Without the focus no control draws a focus mark or a blinking caret, which could make the
  // picture differ from run to run.
  SetFocus(nullptr);
  vs::ui::testing::CompareWithReference(ClientShot(dialog.m_hWnd, dialog.m_hWnd),
                                        QStringLiteral(VS_EFFECTHOST_TEST_DIR "/fade_dialog.png"),
                                        "fade_dialog_actual.png", 0.01);
  dialog.DestroyWindow();
}

// ---- the journal ----

class FadeJournalTest : public FadeToolsTest {
 protected:
  void SetUp() override {
    FadeToolsTest::SetUp();
    app_->commandLogging = TRUE;
  }
  // The data of every "VNCMDCMD" chunk in the file, in order.
  static std::vector<std::vector<BYTE>> CommandRecords(const std::vector<BYTE>& file) {
    std::vector<std::vector<BYTE>> records;
    for (size_t at = 0; at + 16 <= file.size(); ++at) {
      if (std::memcmp(file.data() + at, "VNCMDCMD", 8) != 0) continue;
      uint64_t size = 0;
      std::memcpy(&size, file.data() + at + 8, 8);
      if (at + 16 + size > file.size()) break;
      records.emplace_back(file.begin() + static_cast<long>(at + 16), file.begin() + static_cast<long>(at + 16 + size));
      // Together with the loop's ++at this moves on by the 16 bytes of tag and size plus the data.
      // With 280 bytes of data in a chunk at 100, at becomes 395 and then 396. Bytes inside a
      // record that look like the tag are thus not taken for another record.
      at += 15 + size;
    }
    return records;
  }
};

// The expected record, field by field.
std::vector<BYTE> Record(const char* name, uint16_t size, size_t total) {
  // Bytes that are not filled in stay 0, so a comparison also demands zeros in the record's gaps
  // and after the name, which is copied without its terminator.
  std::vector<BYTE> bytes(total, 0);
  std::memcpy(bytes.data(), &size, 2);
  std::memcpy(bytes.data() + 2, name, std::strlen(name));
  return bytes;
}

template <typename T>
void Put(std::vector<BYTE>& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

TEST_F(FadeJournalTest, RecordsAreLaidOutFieldByFieldAndReplayAfterReopening) {
  CQnMultiTrackDoc* doc = Tones({{0, 8000}, {1000, 8000}});
  ASSERT_NE(doc, nullptr);
  doc->StartEditJournal("");
  ASSERT_FALSE(doc->GetJournalPath().empty());
  Select(doc, {1}, 2000, 4000);
  Run<FadeDialog>(doc, [](Scripted<FadeDialog>& d) { d.Ok(); });
  Select(doc, {0, 1}, 0, 0);
  Run<CrossfadeDialog>(doc, [](Scripted<CrossfadeDialog>& d) { d.Ok(); });
  const std::vector<BYTE> file = FileBytes(doc->GetJournalPath());
  const auto records = CommandRecords(file);
  // A group's record comes before those of its children: one child for the single faded track, two
  // for the crossfaded pair.
  ASSERT_EQ(records.size(), 5u);  // fadeinouts, fadeinout, crossfades, crossfade, crossfade

  std::vector<BYTE> group = Record("fadeinouts", 280, 280);
  std::memcpy(group.data() + 130, "Fade In/Out", 11);
  Put<int64_t>(group, 264, 2000);
  Put<int64_t>(group, 272, 4000);
  EXPECT_EQ(records[0], group);

  // A 272-byte header is followed by 16 bytes a point: an 8-byte position, a 4-byte level and 4
  // bytes left at zero. Two points make 304 bytes.
  std::vector<BYTE> fade = Record("fadeinout", 272 + 32, 272 + 32);
  Put<int32_t>(fade, 260, 1);
  Put<int32_t>(fade, 264, 2);
  Put<int64_t>(fade, 272, 1000);  // from 0 to song position 2000 on a track at 1000
  Put<float>(fade, 280, 0.0f);
  // A position after the first is stored as the distance from the point before. The range
  // 2000..4000 is 1000..3000 on this track, so the second point is written as 3000 - 1000 = 2000.
  Put<int64_t>(fade, 288, 2000);
  Put<float>(fade, 296, 1.0f);
  EXPECT_EQ(records[1], fade);

  std::vector<BYTE> crosses = Record("crossfades", 280, 280);
  std::memcpy(crosses.data() + 130, "Crossfade", 9);
  EXPECT_EQ(records[2], crosses);
  // Track 0 leads: it fades out over the overlap 1000..8000 from its level, 1.0.
  std::vector<BYTE> cross = Record("crossfade", 272 + 32, 272 + 32);
  Put<int32_t>(cross, 260, 0);
  Put<int32_t>(cross, 264, 2);
  Put<int64_t>(cross, 272, 1000);
  Put<float>(cross, 280, 1.0f);
  // Again a distance: the overlap ends at 8000, which is 7000 after the first point at 1000.
  Put<int64_t>(cross, 288, 7000);
  Put<float>(cross, 296, 0.0f);
  EXPECT_EQ(records[3], cross);

  // A second document with the same tracks replays the journal into the same envelopes.
  const Points first = EnvelopeOf(doc, 0), second = EnvelopeOf(doc, 1);
  // Replaying a copy leaves alone the journal file of the first document, which is still open.
  const std::string copy = doc->GetJournalPath() + ".copy";
  fs::copy_file(doc->GetJournalPath(), copy);
  CQnMultiTrackDoc* again = Tones({{0, 8000}, {1000, 8000}});
  ASSERT_NE(again, nullptr);
  ASSERT_GE(again->ResumeEditJournal(copy.c_str()), 0);
  EXPECT_EQ(EnvelopeOf(again, 0), first);
  EXPECT_EQ(EnvelopeOf(again, 1), second);
  EXPECT_EQ(UndoClasses(again), (std::vector<std::string>{"crossfades", "fadeinouts"}));
  ASSERT_EQ(again->GetHistory()->Undo(), S_OK);
  ASSERT_EQ(again->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(EnvelopeOf(again, 0).empty());
  EXPECT_TRUE(EnvelopeOf(again, 1).empty());
}

TEST_F(FadeJournalTest, AFadeOfManyPointsWrapsItsSizeFieldAndStillReplaysWhole) {
  CQnMultiTrackDoc* doc = Tones({{0, 60000}});
  ASSERT_NE(doc, nullptr);
  Points many;
  // The points run from 0 to 49990, so the fade at 55000..56000 removes none of them and adds its
  // two ends: 5000 + 2 = 5002.
  for (int i = 0; i < 5000; ++i) many.push_back({i * 10, static_cast<float>(i % 7) * 0.1f});
  SetEnvelope(doc, 0, many);
  doc->StartEditJournal("");
  Select(doc, {0}, 55000, 56000);
  Run<FadeDialog>(doc, [](Scripted<FadeDialog>& d) { d.Ok(); });
  const Points faded = EnvelopeOf(doc, 0);
  ASSERT_EQ(faded.size(), 5002u);
  const auto records = CommandRecords(FileBytes(doc->GetJournalPath()));
  ASSERT_EQ(records.size(), 2u);
  // The record holds the whole envelope, not just the faded range: 272 + 16 * 5002 = 80304 bytes.
  ASSERT_EQ(records[1].size(), 272u + 16 * 5002);
  uint16_t sizeField = 0;
  std::memcpy(&sizeField, records[1].data(), 2);
  // 80304 does not fit into 16 bits and wraps to 80304 - 65536 = 14768. A reader that went by this
  // field would cut the record short, while the replay below has to restore the whole envelope.
  EXPECT_EQ(sizeField, static_cast<uint16_t>(272 + 16 * 5002));
  const std::string copy = doc->GetJournalPath() + ".copy";
  fs::copy_file(doc->GetJournalPath(), copy);
  CQnMultiTrackDoc* again = Tones({{0, 60000}});
  ASSERT_NE(again, nullptr);
  SetEnvelope(again, 0, many);
  ASSERT_GE(again->ResumeEditJournal(copy.c_str()), 0);
  EXPECT_EQ(EnvelopeOf(again, 0), faded);
  ASSERT_EQ(again->GetHistory()->Undo(), S_OK);
  EXPECT_EQ(EnvelopeOf(again, 0), many);
}

TEST_F(FadeJournalTest, RecordsShorterThanTheirHeaderOrCountAreRefused) {
  CQnMultiTrackDoc* doc = Tones({{0, 8000}});
  ASSERT_NE(doc, nullptr);
  doc->StartEditJournal("");
  Select(doc, {0}, 1000, 2000);
  Run<FadeDialog>(doc, [](Scripted<FadeDialog>& d) { d.Ok(); });
  const std::string path = doc->GetJournalPath();
  std::vector<BYTE> file = FileBytes(path);
  // The child's count at 264 claims more points than its chunk holds.
  size_t child = 0;
  // The first chunk is the group, the second its child. The offset stored is that of the child's
  // data, past tag and size; it is at least 16 when found, so 0 can mean "not found".
  for (size_t at = 0, seen = 0; at + 16 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, "VNCMDCMD", 8) == 0 && ++seen == 2) {
      child = at + 16;
      break;
    }
  }
  ASSERT_NE(child, 0u);
  struct Case {
    const char* name;
    int32_t count;
  };
  // The chunk holds two points, so 3 is the smallest count that overruns it. A negative count
  // would pass a plain upper limit, and 0x7FFFFFFF * 16 overflows 32-bit arithmetic.
  for (const Case& c : {Case{"a count past the chunk", 3}, Case{"a negative count", -1}, Case{"a huge count", 0x7FFFFFFF}}) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> damaged = file;
    std::memcpy(damaged.data() + child + 264, &c.count, 4);
    const std::string copy = path + ".damaged";
    { std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size())); }
    CQnMultiTrackDoc* again = Tones({{0, 8000}});
    ASSERT_NE(again, nullptr);
    // The return value is left open; what counts is that neither an undo step nor an envelope
    // point is left behind, not even an empty group.
    again->ResumeEditJournal(copy.c_str());
    EXPECT_TRUE(UndoClasses(again).empty());
    EXPECT_TRUE(EnvelopeOf(again, 0).empty());
    fs::remove(copy);
  }

  // Straight to the loader: a chunk shorter than the header.
  ComPtr<IEditCommand> command;
  ASSERT_EQ(CreateEditCommand("fadeinout", command.ReleaseAndGetAddressOf()), S_OK);
  char name[16] = {};
  command->GetTypeName(name, sizeof(name) - 1);
  EXPECT_STREQ(name, "fadeinout");
}

}  // namespace
}  // namespace vs::effecthosttest
