// The document's long jobs over the real filters, commands and effect host: the mixdown, the
// bounce, Mix Tracks to New, the sample type conversion, the effect commands and their checks,
// Ruler Units, Split Waveform and the envelope edit mode.
#include <gtest/gtest.h>

#include <QTimer>
#include <cfenv>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "common/registry/settings_store.h"
#include "editor/document/tests/document_jobs_fixture.h"
#include "editor/document/track_graph.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/plugin_host_dialog.h"
#include "effects/interfaces/gain_params.h"
#include "kernel/float_control.h"
#include "ui/framework/wnd.h"

namespace vs::documentjobstest {
namespace {

// The failure code MixdownToStreams returns once the progress is cancelled. The cast is needed
// because the top bit is set, which makes the unsigned literal too large for a signed HRESULT.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);

// ---- mixdown, bounce, Mix Tracks to New, sample type ----

TEST_F(DocumentJobsTest, MixdownOfTwoStereoTracksAtUnityIsTheExactSumAndACancelRecordsNothing) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  // Each track holds 4410 frames of two 16-bit channels, a tenth of a second or 17640 bytes. With
  // opposite signs, a mixdown that loses one track or its sign cannot reach 700.
  const std::vector<BYTE> a = Constant(2, 4410, 1000), b = Constant(2, 4410, -300);
  AddClipTrack(doc, 2, a);
  AddClipTrack(doc, 2, b);
  Select(doc, {0, 1}, 0, 0);
  ComPtr<IEnumStreamInstance> list;
  WAVEFORMATEX format{};
  ASSERT_EQ(doc->MixdownToStreams(list.ReleaseAndGetAddressOf(), &format, 1), S_OK);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  const std::vector<int16_t> mixed = Samples16(FirstInstanceBytes(list.Get()));
  ASSERT_EQ(mixed.size(), 2u * 4410u);
  // 1000 + (-300) = 700 in each of the 8820 samples. The comparison is exact, so rounding or added
  // noise in the mix fails here.
  for (size_t i = 0; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 700) << i;

  // The flag stays set for the rest of the test, so the successful mixdown has to come first.
  app_->host.cancelProgress = TRUE;
  ComPtr<IEnumStreamInstance> none;
  // Counted while the first mixdown's list is still held, so whatever files that list keeps are on
  // both sides of the comparison.
  const size_t files = TempFileCount();
  EXPECT_EQ(doc->MixdownToStreams(none.ReleaseAndGetAddressOf(), &format, 1), kCancelled);
  EXPECT_FALSE(none);
  EXPECT_EQ(TempFileCount(), files) << "the cancelled mixdown's files are gone";
  EXPECT_TRUE(UndoClasses(doc).empty());
}

TEST_F(DocumentJobsTest, AMixdownOfOneTrackAtUnityIsItsMaterialSampleForSample) {
  for (const WORD bits : {16, 24}) {
    SCOPED_TRACE(bits);
    std::vector<BYTE> data;
    CQnMultiTrackDoc* doc = NoiseDocument(bits, &data);
    ASSERT_NE(doc, nullptr);
    ComPtr<IEnumStreamInstance> list;
    WAVEFORMATEX format{};
    ASSERT_EQ(doc->MixdownToStreams(list.ReleaseAndGetAddressOf(), &format, 1), S_OK);
    // 24-bit material is held, and mixed down, as floats.
    EXPECT_EQ(format.wBitsPerSample, bits == 24 ? 32 : bits);
    // The whole buffers are compared, so a missing or extra frame fails as well as a changed one.
    // For 24 bits `data` has to hold the 32-bit form that the mixdown delivers.
    EXPECT_TRUE(FirstInstanceBytes(list.Get()) == data);
  }
}

TEST_F(DocumentJobsTest, AMixdownFollowsTheVolumeEnvelopeOnlyWhileReadAutomationIsOn) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Constant(2, 4410, 1000));
  IEnvelope* volume = doc->GetTrackEnvelope(0, 0);
  ASSERT_NE(volume, nullptr);
  // Two points of 0.5 on the first and last of the 4410 frames (0 and 4409) make the envelope
  // flat, so one expected value holds for the whole mixdown.
  ASSERT_GE(volume->AddPoint(0, 0.5f), 0);
  ASSERT_GE(volume->AddPoint(4409, 0.5f), 0);
  Select(doc, {0}, 0, 0);
  for (const BOOL automation : {FALSE, TRUE}) {
    SCOPED_TRACE(automation);
    app_->mainFrame.automationRead = automation;
    ComPtr<IEnumStreamInstance> list;
    WAVEFORMATEX format{};
    ASSERT_EQ(doc->MixdownToStreams(list.ReleaseAndGetAddressOf(), &format, 1), S_OK);
    const std::vector<int16_t> mixed = Samples16(FirstInstanceBytes(list.Get()));
    ASSERT_EQ(mixed.size(), 2u * 4410u);
    const int16_t expected = automation ? 500 : 1000;
    // With automation on, 1000 * 0.5 = 500; with it off the envelope is ignored and 1000 remains.
    // The tolerance of 1 leaves room for rounding.
    for (size_t i = 0; i < mixed.size(); ++i) ASSERT_NEAR(mixed[i], expected, 1) << i;
  }
}

TEST_F(DocumentJobsTest, BounceKeepsCueAndLoopUnderTheNewTrackAndTheLabelNameAndUndoesInOneStep) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> source = Constant(2, 8000, 2000);
  AddClipTrack(doc, 2, source, 500);
  SetVolume(doc, 0, 0.5f);
  MarkerCollection& markers = doc->Markers();
  MarkerRecord label;
  // The track has no label yet, so this must answer false. The same record then gets its name and
  // goes to Set.
  ASSERT_FALSE(markers.GetTrackLabel(0, &label));
  std::snprintf(label.name, sizeof(label.name), "%s", "Voice");
  markers.Set(&label);
  // Markers are bound to the track's id, not to its index. The bounce puts a track with another id
  // at index 0, so the cue and the loop must be bound again to stay with it.
  const LONG oldId = doc->GetTrackId(0);
  MarkerRecord cue;
  cue.type = 1, cue.track = oldId, cue.start = cue.end = 1000;
  markers.Add(&cue, 0);
  MarkerRecord loop;
  loop.type = 4, loop.track = oldId, loop.start = 1200, loop.end = 3000;
  markers.Add(&loop, 0);

  doc->BounceTrack(0);
  EXPECT_EQ(app_->host.errors, std::vector<HRESULT>{});
  ASSERT_EQ(UndoClasses(doc).size(), 1u);
  const LONG newId = doc->GetTrackId(0);
  EXPECT_NE(newId, oldId);
  EXPECT_EQ(doc->GetTrackExtent(0, -1), 500) << "the new track stands where the old one started";
  const std::vector<int16_t> bounced = Samples16(TrackBytes(doc, 0));
  ASSERT_EQ(bounced.size(), 2u * 8000u);
  // Index 100 is the left sample of frame 50: 2000 * 0.5 = 1000.
  EXPECT_NEAR(bounced[100], 1000, 1) << "the volume is in the samples";
  // The volume has to return to 1 because it is now part of the samples. Left at 0.5 it would
  // apply twice, and 2000 would play as 500.
  EXPECT_FLOAT_EQ(Volume(doc, 0), 1.0f);
  std::vector<MarkerRecord> bound;
  markers.FindOverlapping(0, &bound, 0, -1, -1);
  int cues = 0, loops = 0;
  for (const MarkerRecord& record : bound) {
    // Each comparison adds 0 or 1, so a marker that was copied twice fails the counts below just
    // as a lost one does.
    cues += record.type == 1 && record.start == 1000;
    loops += record.type == 4 && record.start == 1200 && record.end == 3000;
  }
  EXPECT_EQ(cues, 1);
  EXPECT_EQ(loops, 1);
  MarkerRecord newLabel;
  ASSERT_TRUE(markers.GetTrackLabel(0, &newLabel));
  EXPECT_STREQ(newLabel.name, "Voice");

  doc->OnEditUndo();
  // The single undo has to bring back the id, the samples and the volume together, since they were
  // recorded as one step.
  EXPECT_EQ(doc->GetTrackId(0), oldId);
  EXPECT_EQ(TrackBytes(doc, 0), source);
  EXPECT_FLOAT_EQ(Volume(doc, 0), 0.5f);
}

TEST_F(DocumentJobsTest, MixTracksToNewAtHalfMasterVolumeMakesAQuieterDocumentAndLeavesTheSource) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> source = Constant(2, 4410, 8000);
  AddClipTrack(doc, 2, source);
  Select(doc, {0}, 0, 0);
  // 5000 halves the level here: 8000 in the source becomes 4000 in the created document.
  doc->SetMasterVolume(5000);
  doc->OnMixTracksToNew();
  EXPECT_EQ(app_->host.errors, std::vector<HRESULT>{});
  CQnMultiTrackDoc* created = NewestDocument();
  ASSERT_NE(created, nullptr);
  // NewestDocument takes the last document of the template, which would be the source itself if no
  // new one had been made.
  ASSERT_NE(created, doc);
  ASSERT_GE(created->GetTrackCount(), 1);
  const std::vector<int16_t> mixed = Samples16(TrackBytes(created, 0));
  ASSERT_EQ(mixed.size(), 2u * 4410u);
  // The step of 37 is odd, so the interleaved samples checked alternate between left and right: 0,
  // 37, 74 and so on.
  for (size_t i = 0; i < mixed.size(); i += 37) ASSERT_NEAR(mixed[i], 4000, 1) << i;
  EXPECT_EQ(UndoClasses(created).size(), 1u);
  EXPECT_EQ(TrackBytes(doc, 0), source);
  EXPECT_TRUE(UndoClasses(doc).empty());
}

TEST_F(DocumentJobsTest, SampleTypeIsOneResamplingStepThatRescalesAndUndoesBitForBit) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> source = Sox("sine 440", 2, 44100, 0.5);
  AddClipTrack(doc, 2, source);
  MarkerRecord cue;
  // A quarter of a second is frame 11025 at 44100 Hz. After the conversion it must be 11025 *
  // 48000 / 44100 = 12000.
  cue.type = 1, cue.track = -1, cue.start = cue.end = 44100 / 4;
  doc->Markers().Add(&cue, 0);

  // S_FALSE is a success code, so a caller has to compare with S_OK to learn whether anything was
  // converted.
  EXPECT_EQ(doc->ConvertSampleType(44100, 16, 8), S_FALSE) << "unchanged values record nothing";
  EXPECT_TRUE(UndoClasses(doc).empty());
  ASSERT_EQ(doc->ConvertSampleType(48000, 16, 8), S_OK);
  ASSERT_EQ(UndoClasses(doc).size(), 1u);
  EXPECT_EQ(doc->GetSampleRate(), 48000u);
  // Half a second is 22050 frames at the old rate and 24000 at the new one. The tolerance of 48
  // frames is one millisecond.
  EXPECT_NEAR(static_cast<double>(doc->GetTrackExtent(0, 0)), 24000.0, 48.0);
  std::vector<MarkerRecord> cues;
  doc->Markers().FindOverlapping(-1, &cues, 0, -1, 1);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].start, 12000);

  doc->OnEditUndo();
  EXPECT_EQ(doc->GetSampleRate(), 44100u);
  // Resampling back from 48000 would not in general give the same bytes, so the undo has to
  // restore the old material itself.
  EXPECT_EQ(TrackBytes(doc, 0), source);
}

// ---- the effect commands ----

TEST_F(DocumentJobsTest, TheEnablingTableFollowsTheModeTheDocumentTypeAndTheSelection) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 2, Constant(2, 4410, 100));
  // From 100 to 101 is one sample. The recorder behind Enabled starts at -1 and is compared with
  // TRUE, so a command that gets no Enable call counts as disabled too.
  Select(doc, {0}, 100, 101);
  EXPECT_FALSE(Enabled(doc, 2012));
  EXPECT_FALSE(Enabled(doc, 2013));
  EXPECT_FALSE(Enabled(doc, 2014));
  EXPECT_TRUE(Enabled(doc, 2000)) << "a one-sample selection still takes Gain";
  Select(doc, {0}, 100, 2000);
  for (UINT id : {2000u, 2012u, 2013u, 2014u, 2018u, 2019u, 1047u, 34000u}) EXPECT_TRUE(Enabled(doc, id)) << id;
  // A nonzero running command disables every id in the list below, its own included, although the
  // selection has not changed.
  doc->SetRunningCommand(2012);
  for (UINT id : {2000u, 2003u, 2012u, 2014u, 2018u, 2019u, 2026u, 1097u, 1117u, 1122u, 1047u, 34000u, 36000u, 38000u})
    EXPECT_FALSE(Enabled(doc, id)) << id;
  // Cleared first, so that the refusals below come from the channel mode and not from a running
  // command.
  doc->SetRunningCommand(0);
  doc->SetOutputChannelMode(1);
  for (UINT id : {1047u, 34000u, 36000u, 38000u}) EXPECT_FALSE(Enabled(doc, id)) << id;
  EXPECT_TRUE(Enabled(doc, 2000)) << "built-in effects stay in a 5.1 document";
}

TEST_F(DocumentJobsTest, GainThroughItsCommandIsOneUndoStepUnderItsNameAndMasksTheFloatingPointExceptions) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> source = Constant(1, 22050, 1000);
  AddClipTrack(doc, 1, source);
  Select(doc, {0}, 0, 0);
  MenuWindow menu({{2000, "Ga&in..."}, {2026, "FFT E&Q..."}});
  app_->host.mainWindow = menu.hwnd;
  // The object registers itself as the effect services and clears that registration when
  // destroyed, so it has to live through the whole OnEffectCommand call.
  EffectServices services(progress_->hwnd);
  LONG runningDuring = -1;
  // Armed before the command because OnEffectCommand does not return until its dialog has closed.
  // The timer fires in the dialog's message loop, while the locals captured by reference still
  // exist.
  WhenDialogRuns([&](HWND dialog) {
    runningDuring = doc->GetRunningCommand();
    auto* host = dynamic_cast<PluginHostDialog*>(CWnd::FromHandlePermanent(dialog));
    ASSERT_NE(host, nullptr);
    ComPtr<IGainParams> gain;
    ASSERT_EQ(host->Filter()->QueryInterface(IID_IGainParams, gain.ReleaseAndGetVoidAddressOf()), S_OK);
    // The gain is a percentage: 200 turns 1000 into 2000.
    gain->SetGain(200.0f);
    // An effect that unmasked an exception, as some do.
    _controlfp(_MCW_EM & ~_EM_UNDERFLOW, _MCW_EM);
    ::PostMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  doc->OnEffectCommand(2000);
  EXPECT_EQ(runningDuring, 2000);
  EXPECT_EQ(doc->GetRunningCommand(), 0);
  EXPECT_STREQ(EffectTable::GetEntry(0)->displayName, "Gain");
  // _controlfp(0, 0) changes nothing and returns the current control word. The dialog callback
  // cleared the underflow mask bit, so a full mask here shows that the command set it again.
  EXPECT_EQ(_controlfp(0, 0) & _MCW_EM, _MCW_EM);
  ASSERT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  const std::vector<int16_t> out = Samples16(TrackBytes(doc, 0));
  ASSERT_EQ(out.size(), 22050u);
  EXPECT_NEAR(out[1000], 2000, 2);
  doc->OnEditUndo();
  EXPECT_EQ(TrackBytes(doc, 0), source);
  // The & of the menu shortcut and the trailing dots are both dropped from the name.
  EXPECT_EQ(EffectDisplayName("FFT E&Q..."), "FFT EQ");
}

TEST_F(DocumentJobsTest, AGeneratorThroughItsCommandIsOneUndoStep) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  const std::vector<BYTE> source = Constant(1, 22050, 1000);
  AddClipTrack(doc, 1, source);
  Select(doc, {0}, 1000, 5000);
  EffectServices services(progress_->hwnd);
  WhenDialogRuns([&](HWND dialog) { ::PostMessage(dialog, WM_COMMAND, IDOK, 0); });
  doc->OnEffectCommand(2021);
  ASSERT_EQ(UndoClasses(doc).size(), 1u);
  const std::vector<int16_t> out = Samples16(TrackBytes(doc, 0));
  ASSERT_GE(out.size(), 5000u);
  // Frame 2000 lies inside the selection from 1000 to 5000 and frame 10 before it, so the first
  // must be silenced and the second kept.
  EXPECT_EQ(out[2000], 0) << "silence over the selection";
  EXPECT_EQ(out[10], 1000);
  doc->OnEditUndo();
  EXPECT_EQ(TrackBytes(doc, 0), source);
}

TEST_F(DocumentJobsTest, TheChecksRefuseWithTheirMessages) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Constant(1, 4410, 100));
  AddClipTrack(doc, 2, Constant(2, 4410, 100));
  Select(doc, {0, 1}, 0, 0);
  // No dialog answer is armed here: the command has to stop at the message box, before it opens a
  // dialog.
  doc->OnEffectCommand(1122);
  EXPECT_EQ(app_->host.messageBoxes, std::vector<UINT>{20492});
  // Messages accumulate and the list is compared as a whole, so it is emptied before the next
  // check.
  app_->host.messageBoxes.clear();
  Select(doc, {0}, 0, 0);
  EXPECT_FALSE(doc->CheckSingleTrack(1123)) << "stereo to mono on a mono track";
  EXPECT_EQ(app_->host.messageBoxes, std::vector<UINT>{20491});

  // A mono profile, then Remove Noise on the stereo track.
  const std::string folder = CQnMultiTrackDoc::NoiseProfileFolder();
  std::filesystem::create_directories(folder);
  {
    // The inner block closes the stream, and so flushes the file, before the profile is checked.
    std::ofstream ini(folder + "/setting.ini");
    ini << "[streamproperty]\r\nCh=1\r\nFs=44100\r\n";
  }
  app_->host.messageBoxes.clear();
  Select(doc, {1}, 0, 0);
  EXPECT_FALSE(doc->CheckNoiseProfile(2032));
  EXPECT_EQ(app_->host.messageBoxes, std::vector<UINT>{20495});
  app_->host.messageBoxes.clear();
  Select(doc, {0}, 0, 0);
  // The message list is not cleared after this call, so the next comparison also proves that an
  // accepted profile shows no message.
  EXPECT_TRUE(doc->CheckNoiseProfile(2032));
  {
    std::ofstream ini(folder + "/setting.ini");
    // The channel count still fits the mono track; the rate is not a plain number. The refusal is
    // therefore 20496, not the 20495 of a profile that does not match.
    ini << "[StreamProperty]\nCh=1\nFs=44.1k\n";
  }
  EXPECT_FALSE(doc->CheckNoiseProfile(2032));
  EXPECT_EQ(app_->host.messageBoxes, std::vector<UINT>{20496});
  std::filesystem::remove(folder + "/setting.ini");
  app_->host.messageBoxes.clear();
  // With the profile gone, 2031 is still accepted and 2032 is refused, because only the second of
  // these two needs an existing profile.
  EXPECT_TRUE(doc->CheckNoiseProfile(2031));
  EXPECT_FALSE(doc->CheckNoiseProfile(2032));
  EXPECT_EQ(app_->host.messageBoxes, std::vector<UINT>{20494});
}

TEST_F(DocumentJobsTest, AMissingEffectLibraryIsReportedAndRecordsNothing) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Constant(1, 4410, 100));
  Select(doc, {0}, 0, 0);
  EffectServices services(progress_->hwnd);
  doc->OnEffectCommand(2023);  // the 10 band equalizer is not shipped
  EXPECT_EQ(doc->GetRunningCommand(), 0);
  EXPECT_TRUE(UndoClasses(doc).empty());
  const std::vector<HRESULT> reported = app_->host.errors;
  // Stops the test before back() is called on an empty vector, which would be undefined.
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), REGDB_E_CLASSNOTREG);
}

// ---- Ruler Units and Split Waveform ----

TEST_F(DocumentJobsTest, RulerUnitsStoresPresetsWithTheirBitAndOtherRatesAsNumbers) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  // Each row is the typed text, its frame rate and its preset bit. 1u << 18 is 0x40000, within the
  // 0xF0000 mask tested below; 12.5 leaves those four bits zero.
  for (const auto& [text, rate, preset] :
       std::vector<std::tuple<std::string, double, DWORD>>{{"NTSC 29.97", 29.97, 1u << 18}, {"12.5", 12.5, 0}}) {
    // `text` is copied explicitly because it is a structured binding, which a C++17 lambda cannot
    // capture by name.
    WhenDialogRuns([&, text = text](HWND dialog) {
      ::SetDlgItemTextA(dialog, 5095, text.c_str());
      ::PostMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    doc->OnRulerUnits();
    const DWORD unit = doc->Header().Get32(ProjectHeader::kTimeUnit);
    EXPECT_DOUBLE_EQ(doc->Header().GetDouble(ProjectHeader::kFramesPerSecond), rate) << text;
    EXPECT_EQ(unit & 0xF0000u, preset) << text;
    EXPECT_EQ(ReadSettingInt("Settings", "Unit", -1), static_cast<LONG>(unit));
    std::string frames;
    ReadSettingString("Settings", "UnitFrames", "", frames);
    char expected[32];
    // The setting has three decimals: "29.970" and "12.500".
    std::snprintf(expected, sizeof(expected), "%.3f", rate);
    EXPECT_EQ(frames, expected);
    // The Marker List takes the new unit.
    ASSERT_FALSE(app_->mainFrame.log.calls.empty());
    // The log is not cleared between passes; the unit in the entry tells this pass's call from the
    // previous one.
    EXPECT_EQ(app_->mainFrame.log.calls.back(), "markerlist:unit:" + std::to_string(unit));
  }
}

TEST_F(DocumentJobsTest, SplitWaveformAtCuePointsWithoutCuePointsAsksForThemAndShowsTheWizardAgain) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Constant(1, 44100, 100));
  Select(doc, {0}, 0, 0);
  WriteSettingInt("Settings", "DivideBasisType", 0);
  int wizards = 0;
  // Kept in a std::function so that the handler can hand itself to WhenDialogRuns again for the
  // second wizard.
  std::function<void(HWND)> answer = [&](HWND dialog) {
    ++wizards;
    if (wizards == 1) {
      // The cue point basis, by its own button: the ids of the group are not in order.
      for (int id : {5130, 5137}) ::SendDlgItemMessageA(dialog, id, BM_SETCHECK, BST_UNCHECKED, 0);
      ::SendDlgItemMessageA(dialog, 5297, BM_SETCHECK, BST_CHECKED, 0);
      ::PostMessage(dialog, WM_COMMAND, IDOK, 0);
      // IDOK was only posted, so the first wizard is still the active window here. Passing it as
      // `skip` keeps the handler from answering it twice.
      WhenDialogRuns(answer, dialog);
    } else {
      ::PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    }
  };
  WhenDialogRuns(answer);
  doc->OnSplitWaveform();
  EXPECT_EQ(wizards, 2);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().find("Place cue points"), std::string::npos) << boxes_.back();
}

}  // namespace
}  // namespace vs::documentjobstest
