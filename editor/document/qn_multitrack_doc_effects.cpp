// The Effects, Special, Tools and Plugins commands of the document: whether each may run now, the
// checks it asks first, the effect table row with its display name, the running-command mark, the
// effect host's dialog that does the work, and the refresh afterwards. Also Ruler Units and Split
// Waveform, whose dialogs live elsewhere too.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/format/temp_files.h"
#include "common/registry/settings_store.h"
#include "editor/document/document_resource.h"
#include "editor/document/effect_runner_links.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/worker_support.h"
#include "editor/kit/plugin_list.h"
#include "editor/document/ruler_units_dialog.h"
#include "editor/viewmodel/view_inputs.h"
#include "kernel/errors.h"
#include "kernel/float_control.h"
#include "kernel/profile.h"
#include "kernel/tempfiles.h"
#include "ui/menus.h"

namespace {

constexpr UINT kStringChannelsMismatch = 20491;
constexpr UINT kStringSeveralTracks = 20492;
constexpr UINT kStringNoiseStereoOrMono = 20493;
constexpr UINT kStringProfileFirst = 20494;
constexpr UINT kStringProfileChannels = 20495;
constexpr UINT kStringProfileRate = 20496;
constexpr UINT kStringProfileSurround = 20498;
// The first of four consecutive text ids, in the order of kFramePresets: entry i has the text with
// this id plus i.
constexpr UINT kStringFramePresetFirst = 20265;
constexpr unsigned int kAllFloatExceptions = 0x8001F;

// The path OnEffectCommand takes for a command. kNoise and kSingleTrack end in the same table
// runner as kTable but ask a check of their own first.
enum class Runner { kTable, kGenerator, kFftEq, kReverse, kMute, kNoise, kSingleTrack };

// Ties a menu command to its path and to its row in the effect host's table. A row of -1 marks
// Reverse and Mute, whose path uses no row.
struct EffectCommand {
  UINT id;
  Runner runner;
  int row;
};

// The rows do not follow the order of this list, so a new command needs its row given explicitly.
// Filter, for example, has row 8 though it stands between Mute and Compressor.
constexpr EffectCommand kEffectCommands[] = {
    {kCommandGain, Runner::kTable, 0},
    {kCommandDcOffset, Runner::kTable, 1},
    {kCommandNormalize, Runner::kTable, 2},
    {kCommandReverse, Runner::kReverse, -1},
    {kCommandSmoothing, Runner::kTable, 3},
    {kCommandMute, Runner::kMute, -1},
    {kCommandFilter, Runner::kTable, 8},
    {kCommandCompressor, Runner::kTable, 15},
    {kCommandDelay, Runner::kTable, 9},
    {kCommandReverb, Runner::kTable, 10},
    {kCommandPitchShift, Runner::kTable, 11},
    {kCommandTimeStretch, Runner::kTable, 12},
    {kCommandModulator, Runner::kTable, 13},
    {kCommandLoFi, Runner::kTable, 14},
    {kCommandFmTone, Runner::kGenerator, 22},
    {kCommandSimpleTone, Runner::kGenerator, 25},
    {kCommandSilence, Runner::kGenerator, 24},
    {kCommandNoise, Runner::kGenerator, 23},
    {kCommandGraphicEq10, Runner::kTable, 4},
    {kCommandGraphicEq20, Runner::kTable, 5},
    {kCommandParametricEq, Runner::kTable, 6},
    {kCommandFftEq, Runner::kFftEq, 7},
    {kCommandNoiseGate, Runner::kTable, 16},
    {kCommandHissNoise, Runner::kTable, 17},
    {kCommandHumNoise, Runner::kTable, 18},
    {kCommandCrackleNoise, Runner::kTable, 19},
    {kCommandNoiseProfile, Runner::kNoise, 20},
    {kCommandRemoveNoise, Runner::kNoise, 21},
    {kCommandMonoToStereo, Runner::kSingleTrack, 26},
    {kCommandStereoToMono, Runner::kSingleTrack, 27},
    {kCommandRemoveVocals, Runner::kSingleTrack, 28},
    {kCommandReversePhase, Runner::kSingleTrack, 29},
    {kCommandChannelNormalize, Runner::kSingleTrack, 30},
};

// Returns null for an id that is not in the table, which OnEffectCommand takes as nothing to do.
const EffectCommand* FindEffectCommand(UINT id) {
  for (const EffectCommand& command : kEffectCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

// The popup of the main menu that holds the command: its parent menu and its position there.
bool FindPopupOf(HMENU menu, UINT id, HMENU* parent, int* position) {
  // A null menu counts as having no items, so the search ends with false instead of failing.
  const int count = menu ? GetMenuItemCount(menu) : 0;
  for (int i = 0; i < count; ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (!sub) continue;
    const int items = GetMenuItemCount(sub);
    for (int j = 0; j < items; ++j) {
      // Entries that open a further popup are passed over, as they have no command id to compare.
      // The answer is the place of the popup within its parent, not the place of the command
      // within the popup.
      if (!GetSubMenu(sub, j) && GetMenuItemID(sub, j) == id) {
        *parent = menu;
        *position = i;
        return true;
      }
    }
    // Goes one level deeper when the command is not directly in this popup. The outputs are
    // written just when it is found.
    if (FindPopupOf(sub, id, parent, position)) return true;
  }
  return false;
}

// The whole number a profile value holds; false for an empty or partly numeric text.
bool ParseProfileNumber(const char* text, long* value) {
  if (!text || !text[0]) return false;
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  // The number must reach to the end of the text: "44100" is accepted and "44100 Hz" is not.
  return end && *end == 0;
}

// A frame rate offered by name. The bit marks the preset within the time unit value, above the
// bits of the time and amplitude units.
struct FramePreset {
  const char* name;
  double rate;
  DWORD bit;
};
constexpr FramePreset kFramePresets[] = {
    {"Film 24", 24.0, 1u << 16}, {"PAL 25", 25.0, 1u << 17}, {"NTSC 29.97", 29.97, 1u << 18}, {"NTSC 30", 30.0, 1u << 19}};

std::string LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

}  // namespace

// ---- the effect host's dialogs, and the runners of the VST plug-in and effect chain dialogs ----

namespace {

// Gives a reference to one static pointer, so the setter and the getter share it. It is created on
// first use, which makes it independent of the order in which other statics are set up.
DocumentEffectDialogs*& DialogsSlot() {
  static DocumentEffectDialogs* dialogs = nullptr;
  return dialogs;
}

VstPluginRunner& VstRunnerSlot() {
  static VstPluginRunner runner;
  return runner;
}

EffectChainRunner& ChainRunnerSlot() {
  static EffectChainRunner runner;
  return runner;
}

}  // namespace

// The pointer is stored without taking ownership: the dialogs have to stay alive until another
// pointer or null is set.
void SetDocumentEffectDialogs(DocumentEffectDialogs* dialogs) { DialogsSlot() = dialogs; }
DocumentEffectDialogs* GetDocumentEffectDialogs() { return DialogsSlot(); }

void SetVstPluginRunner(VstPluginRunner runner) { VstRunnerSlot() = std::move(runner); }
void SetEffectChainRunner(EffectChainRunner runner) { ChainRunnerSlot() = std::move(runner); }

// A runner that has been set goes before the effect host's dialogs. With neither, the answer is
// E_NOTIMPL, which OnPluginCommand reports to the user.
HRESULT RunVstPlugin(const VstPluginEntry& entry, CQnMultiTrackDoc* document, HWND main) {
  if (VstRunnerSlot()) return VstRunnerSlot()(entry, document, main);
  DocumentEffectDialogs* dialogs = DialogsSlot();
  return dialogs ? dialogs->RunVstPlugin(entry, document, main) : E_NOTIMPL;
}

// Follows the same order as RunVstPlugin: the runner first, then the dialogs, then E_NOTIMPL.
HRESULT RunEffectChain(CQnMultiTrackDoc* document, HWND main) {
  if (ChainRunnerSlot()) return ChainRunnerSlot()(document, main);
  DocumentEffectDialogs* dialogs = DialogsSlot();
  return dialogs ? dialogs->RunEffectChain(document, main) : E_NOTIMPL;
}

// ---- enabling ----

void CQnMultiTrackDoc::OnUpdateEffectCommand(CCmdUI* ui) {
  const UINT id = ui->m_nID;
  BOOL enable = FALSE;
  // Generators do not go through CanRunEffectCommand. They need a track, a document that is not
  // busy, and neither of the two handle modes.
  if (id >= kCommandFirstGenerator && id <= kCommandLastGenerator) {
    MultiTrackViewLink* view = GetMultiTrackView();
    enable = !IsBusy() && GetTrackCount() >= 1 && !(view && view->GetEditMode() != 0) &&
             runningCommand_ != kCommandFadeHandles && runningCommand_ != kCommandEnvelopeHandles;
  } else if (id == kCommandEffectChain || id >= kFirstDirectXPluginCommand) {
    // The effect chain and the plug-ins are not available in channel mode 1, on top of the common
    // test.
    enable = GetChannelMode() != 1 && CanRunEffectCommand(id);
  } else {
    enable = CanRunEffectCommand(id);
  }
  ui->Enable(enable);
  // The popups "E&qualizer", "&Noise Reduction" and "&Generate" follow their commands.
  if (id >= kCommandFirstGenerator && id <= kCommandLastEffect) {
    EditHost* host = GetHost();
    HMENU menu = host ? ::GetMenu(host->GetMainWindow()) : nullptr;
    HMENU parent = nullptr;
    int position = 0;
    // A popup is not addressed by a command id, so it is enabled through its parent menu and its
    // position there.
    if (FindPopupOf(menu, id, &parent, &position))
      EnableMenuItem(parent, static_cast<UINT>(position), MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
  }
}

// ---- the checks ----

namespace {

// Gives the number of selected tracks and the index of the first one. The index is -1 when none is
// selected.
LONG CountSelected(WaveEditTool* tool, LONG tracks, LONG* first) {
  LONG count = 0;
  *first = -1;
  for (LONG t = 0; t < tracks; ++t) {
    if (!tool->IsTrackSelected(t)) continue;
    if (*first < 0) *first = t;
    ++count;
  }
  return count;
}

}  // namespace

BOOL CQnMultiTrackDoc::CheckSingleTrack(UINT id) {
  EditHost* host = GetHost();
  LONG track = -1;
  // The index found while counting is the track whose channels are examined below.
  if (CountSelected(tool_.get(), GetTrackCount(), &track) > 1) {
    if (host) host->MessageBoxById(kStringSeveralTracks, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  if (!CheckWholeTracksForEffect(kStringEffectCaption)) return FALSE;
  const WORD channels = GetTrackChannels(track);
  // Mono to stereo needs 1 channel; stereo to mono and the removal of vocals need 2. The other
  // single-track commands accept any number.
  const bool matches = id == kCommandMonoToStereo                                  ? channels == 1
                       : (id == kCommandStereoToMono || id == kCommandRemoveVocals) ? channels == 2
                                                                                    : true;
  if (!matches) {
    if (host) host->MessageBoxById(kStringChannelsMismatch, MB_OK | MB_ICONWARNING);
    return FALSE;
  }
  return TRUE;
}

std::string CQnMultiTrackDoc::NoiseProfileFolder() {
  PathPair pair;
  // Trailing separators are stripped so that exactly one stands before the folder name: "C:\Temp\"
  // and "C:\Temp" lead to the same path.
  std::string folder = GetProgramTempFolder(pair) ? GetProgramTempFolder(pair) : "";
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder + "/VsSSpectralSubtraction";
}

// Serves both noise commands. Taking a profile needs one suitable track and the folder; removing
// noise also needs a stored profile whose channels and sample rate fit the document. Each refusal
// shows its own message.
BOOL CQnMultiTrackDoc::CheckNoiseProfile(UINT id) {
  EditHost* host = GetHost();
  // Shows the message and returns FALSE, so a failed check can be left in one statement.
  auto refuse = [host](UINT text) {
    if (host) host->MessageBoxById(text, MB_OK | MB_ICONWARNING);
    return FALSE;
  };
  LONG track = -1;
  if (CountSelected(tool_.get(), GetTrackCount(), &track) > 1) return refuse(kStringSeveralTracks);
  const WORD channels = GetTrackChannels(track);
  if (channels == 6) return refuse(kStringNoiseStereoOrMono);
  // The profile is read from and written to this folder: a link or another user's folder is not ours.
  const std::string folder = NoiseProfileFolder();
  // GetLastError has to be read directly after the call, before another system call can change it.
  if (!vs::kernel::EnsurePrivateFolder(folder.c_str()) && GetLastError() == ERROR_ACCESS_DENIED)
    return refuse(IDS_NO_FOLDER_PERMISSION);
  // Taking a profile ends here, as there need not be an earlier one to compare with.
  if (id == kCommandNoiseProfile) return TRUE;
  const std::string settings = folder + "/setting.ini";
  // Tested before the values are read. A missing file would otherwise yield the empty default
  // below and be reported as a wrong channel count.
  if (!std::ifstream(settings).good()) return refuse(kStringProfileFirst);
  char text[33] = {};
  long value = 0;
  GetPrivateProfileStringA("StreamProperty", "Ch", "", text, sizeof(text) - 1, settings.c_str());
  // The default is an empty text, which ParseProfileNumber rejects, so a missing entry is refused
  // just like a different count.
  if (!ParseProfileNumber(text, &value) || value != static_cast<long>(channels)) return refuse(kStringProfileChannels);
  GetPrivateProfileStringA("StreamProperty", "Fs", "", text, sizeof(text) - 1, settings.c_str());
  // The rates must be equal: a profile taken at 44100 is refused in a document at 48000.
  if (!ParseProfileNumber(text, &value) || value != static_cast<long>(GetSampleRate())) return refuse(kStringProfileRate);
  if (GetChannelMode() == 1) return refuse(kStringProfileSurround);
  if (channels == 1) {
    vs::com::ComPtr<ITrack> engineTrack = Track(track);
    float pan = 0;
    // A mono track has to stand in the centre. If the track or its pan cannot be obtained, this
    // test does not refuse.
    if (engineTrack && engineTrack->GetPan(&pan) >= 0 && pan != 0.0f) return refuse(kStringProfileSurround);
  }
  return TRUE;
}

// ---- the runners ----

void CQnMultiTrackDoc::FinishEffect(HRESULT result, bool report) {
  // The same constant is passed as value and mask, so just the exception bits of the control word
  // are set. It is done after each effect, as the code that ran may have left them changed.
  _controlfp(kAllFloatExceptions, kAllFloatExceptions);
  if (result < 0 && report) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
  }
  // The view is refreshed after a failure too.
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RefreshAll();
}

HWND CQnMultiTrackDoc::MainWindow() {
  EditHost* host = GetHost();
  return host ? host->GetMainWindow() : nullptr;
}

EffectTableEntry* CQnMultiTrackDoc::NamedEffectRow(int row) {
  DocumentEffectDialogs* dialogs = DialogsSlot();
  // Returns null without dialogs. The runners rely on this: once they hold a row, they use
  // DialogsSlot() without testing it again.
  return dialogs ? dialogs->NamedEffectRow(row, ::GetMenu(MainWindow())) : nullptr;
}

void CQnMultiTrackDoc::RunTableEffect(int row) {
  if (!CheckWholeTracksForEffect(kStringEffectCaption)) return;
  EffectTableEntry* entry = NamedEffectRow(row);
  if (!entry) return;
  DocumentEffectDialogs* dialogs = DialogsSlot();
  // The host is told the channel mode before the dialog opens.
  if (EditHost* host = GetHost()) host->SetNewSurroundMode(GetChannelMode());
  HRESULT result = S_OK;
  {
    // The mark is kept in a block of its own, so it is gone before FinishEffect reports an error
    // or refreshes the view.
    RunningCommandGuard running(this, static_cast<LONG>(dialogs->RowCommand(*entry)));
    result = dialogs->RunTableEffect(*entry, this, MainWindow());
  }
  FinishEffect(result, true);
}

// Like RunTableEffect but without the whole-track check and without telling the host the channel
// mode.
void CQnMultiTrackDoc::RunGenerator(int row) {
  EffectTableEntry* entry = NamedEffectRow(row);
  if (!entry) return;
  DocumentEffectDialogs* dialogs = DialogsSlot();
  HRESULT result = S_OK;
  {
    RunningCommandGuard running(this, static_cast<LONG>(dialogs->RowCommand(*entry)));
    result = dialogs->RunGenerator(*entry, this, MainWindow());
  }
  FinishEffect(result, true);
}

void CQnMultiTrackDoc::RunFftEq(int row) {
  EffectTableEntry* entry = NamedEffectRow(row);
  if (!entry) return;
  if (EditHost* host = GetHost()) host->SetNewSurroundMode(GetChannelMode());
  // This path sets no running-command mark around the dialog. DialogsSlot() cannot be null here,
  // because a row was found.
  FinishEffect(DialogsSlot()->RunFftEq(*entry, this, MainWindow()), true);
}

// Reverse and Mute have no table row, so the dialogs are tested here directly, and the menu
// command itself serves as the running mark.
void CQnMultiTrackDoc::RunTrackJob(bool reverse) {
  DocumentEffectDialogs* dialogs = DialogsSlot();
  if (!dialogs || !CheckWholeTracksForEffect(kStringEffectCaption)) return;
  HRESULT result = S_OK;
  {
    RunningCommandGuard running(this, reverse ? kCommandReverse : kCommandMute);
    result = dialogs->RunTrackJob(reverse, this);
  }
  FinishEffect(result, true);
}

void CQnMultiTrackDoc::OnEffectCommand(UINT id) {
  // Handled before the edit mode is tested, so the commands for the two handle modes still get
  // through while one of those modes is on.
  if (id == kCommandFadeHandles || id == kCommandEnvelopeHandles) {
    OnEnvelopeMode(id);
    return;
  }
  if (id == kCommandMixToNewTrack) {
    OnMixTracksToNew();
    return;
  }
  if (id == kCommandSampleType) {
    OnSampleType();
    return;
  }
  // The commands dealt with above are not in the table; any other unknown id ends at the next
  // test.
  const EffectCommand* command = FindEffectCommand(id);
  // The edit mode locks every other effect, also when a command arrives past its disabled item.
  if (!command || runningCommand_ == kCommandFadeHandles || runningCommand_ == kCommandEnvelopeHandles || IsBusy())
    return;
  switch (command->runner) {
    case Runner::kTable:
      RunTableEffect(command->row);
      break;
    case Runner::kGenerator:
      RunGenerator(command->row);
      break;
    case Runner::kFftEq:
      RunFftEq(command->row);
      break;
    case Runner::kReverse:
    case Runner::kMute:
      RunTrackJob(command->runner == Runner::kReverse);
      break;
    case Runner::kNoise:
      // The noise checks run first. RunTableEffect then adds the whole-track check it makes for
      // each effect.
      if (CheckNoiseProfile(id)) RunTableEffect(command->row);
      break;
    case Runner::kSingleTrack:
      if (CheckSingleTrack(id)) RunTableEffect(command->row);
      break;
  }
}

void CQnMultiTrackDoc::OnPluginCommand(UINT id) {
  if (GetChannelMode() == 1 || !CanRunEffectCommand(id) || !CheckWholeTracksForEffect(kStringEffectCaption)) return;
  MainFrameLink* frame = MainFrame();
  // The three plug-in kinds have consecutive id ranges, DirectX lowest and DMO highest, so they
  // are tested from the top. The id kFirstVstPluginCommand + 3 gives list 1 and index 3.
  const int list = id >= kFirstDmoPluginCommand ? 2 : id >= kFirstVstPluginCommand ? 1 : 0;
  const UINT base = list == 2 ? kFirstDmoPluginCommand : list == 1 ? kFirstVstPluginCommand : kFirstDirectXPluginCommand;
  const PluginRecord* record = frame ? frame->GetPluginRecord(list, static_cast<int>(id - base)) : nullptr;
  if (!record) return;
  DocumentEffectDialogs* dialogs = DialogsSlot();
  // Stays in place when no dialogs are set or the record is of none of the three types, and leads
  // to the message below.
  HRESULT result = E_NOTIMPL;
  // The type of the record itself decides which runner is used, not the list it came from.
  if (const auto* dx = dynamic_cast<const DxPluginInfo*>(record)) {
    if (dialogs) result = dialogs->RunDxPlugin(*dx, this, MainWindow());
  } else if (const auto* vst = dynamic_cast<const VstPluginEntry*>(record)) {
    result = RunVstPlugin(*vst, this, MainWindow());
  } else if (const auto* dmo = dynamic_cast<const DmoPluginEntry*>(record)) {
    if (dialogs) result = dialogs->RunDmoPlugin(*dmo, this, MainWindow());
  }
  _controlfp(kAllFloatExceptions, kAllFloatExceptions);
  // A success refreshes the view and E_NOTIMPL is reported. Other failures pass without a message
  // from here.
  if (result >= 0) {
    if (MultiTrackViewLink* view = GetMultiTrackView()) view->RefreshAll();
  } else if (result == E_NOTIMPL) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
  }
}

void CQnMultiTrackDoc::OnEffectChain() {
  if (GetChannelMode() == 1 || !CanRunEffectCommand(kCommandEffectChain) || !CheckWholeTracksForEffect(kStringEffectCaption)) return;
  // The result is treated as for a single plug-in: refresh on success, and a message for E_NOTIMPL
  // alone.
  const HRESULT result = RunEffectChain(this, MainWindow());
  _controlfp(kAllFloatExceptions, kAllFloatExceptions);
  if (result >= 0) {
    if (MultiTrackViewLink* view = GetMultiTrackView()) view->RefreshAll();
  } else if (result == E_NOTIMPL) {
    if (EditHost* host = GetHost()) host->ReportError(result, MB_ICONWARNING);
  }
}

void CQnMultiTrackDoc::OnFadeTool(UINT id) {
  if (!CanRunEffectCommand(id)) return;
  MultiTrackViewLink* view = GetMultiTrackView();
  // The volume envelope is switched on before the dialog opens. Its command is sent just when the
  // option is off.
  if (view && !GetViewOption(kOptionVolumeEnvelope)) view->SendCommand(kOptionVolumeEnvelope);
  if (DocumentEffectDialogs* dialogs = DialogsSlot()) dialogs->RunFadeDialog(id != kCommandFade, this);
  if (view) view->RepaintTrackPanes();
}

void CQnMultiTrackDoc::OnSplitWaveform() {
  if (!CanRunEffectCommand(kCommandSplitWaveform)) return;
  // Declared before the dialog runs, so it lasts until this method returns.
  DisplayFreezeGuard freeze(this);
  if (DocumentEffectDialogs* dialogs = DialogsSlot()) dialogs->RunSplitWaveform(this);
}

// ---- Ruler Units ----

void CQnMultiTrackDoc::OnRulerUnits() {
  // The unit value packs three choices: the time unit in the low bits, the amplitude unit in bits
  // 8 to 15 and a frame rate preset in bits 16 to 19. The method unpacks it for the dialog and
  // packs the answer again.
  DWORD unit = header_.Get32(ProjectHeader::kTimeUnit);
  const double fps = header_.GetDouble(ProjectHeader::kFramesPerSecond);
  RulerUnitsDialog dialog;
  static constexpr DWORD kTimeBits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
  // Five is the choice when none of the first five bits is set, so the loop does not test the
  // sixth.
  dialog.timeUnit = 5;
  for (int i = 0; i < 5; ++i) {
    if (unit & kTimeBits[i]) {
      dialog.timeUnit = i;
      break;
    }
  }
  const DWORD amplitude = (unit >> 8) & 0xFF;
  // The dialog's order is not the order of the bits: 0x08 is choice 2, and 0x04 or anything
  // unlisted is choice 3. A unit of 0x0804 thus shows time choice 2 and amplitude choice 2.
  dialog.amplitudeUnit = amplitude == 0x01 ? 0 : amplitude == 0x02 ? 1 : amplitude == 0x08 ? 2 : 3;
  // With 32-bit samples just the amplitude choices 0 and 2 are kept; another one falls back to 0.
  if (GetBitsPerSample() == 32) {
    dialog.floatData = 1;
    if (dialog.amplitudeUnit != 0 && dialog.amplitudeUnit != 2) dialog.amplitudeUnit = 0;
  }
  dialog.frameRateText.clear();
  for (int i = 0; i < 4; ++i) {
    if (unit & kFramePresets[i].bit) {
      dialog.frameRateText = LoadText(kStringFramePresetFirst + static_cast<UINT>(i));
      // The built-in name stands in when the text cannot be loaded.
      if (dialog.frameRateText.empty()) dialog.frameRateText = kFramePresets[i].name;
      break;
    }
  }
  // No preset is set, so the stored rate is shown as a number: 12.5 becomes "12.500" and 15
  // becomes "15".
  if (dialog.frameRateText.empty()) {
    char text[64];
    if (fps != std::floor(fps)) std::snprintf(text, sizeof(text), "%.3f", fps);
    else std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(fps));
    dialog.frameRateText = text;
  }
  MultiTrackViewLink* view = GetMultiTrackView();
  dialog.viewLocked = view && view->GetEditMode() != 0 ? 1 : 0;
  // Up to here just the dialog was filled, so leaving it without OK changes nothing.
  if (dialog.DoModal() != IDOK) return;
  static constexpr DWORD kAmplitudeBits[] = {0x01, 0x02, 0x08, 0x04};
  // Choices outside the tables become 0, which keeps the two lookups below within their arrays.
  const int time = dialog.timeUnit < 0 || dialog.timeUnit > 5 ? 0 : dialog.timeUnit;
  const int amp = dialog.amplitudeUnit < 0 || dialog.amplitudeUnit > 3 ? 0 : dialog.amplitudeUnit;
  // Built anew, so no old preset bit remains. Time choice 3 with amplitude choice 2 gives 0x08 and
  // 0x08 shifted by 8, together 0x0808.
  unit = kTimeBits[time] | (kAmplitudeBits[amp] << 8);
  double rate = 0;
  bool preset = false;
  for (const FramePreset& p : kFramePresets) {
    if (dialog.frameRateText == p.name) {
      rate = p.rate;
      unit |= p.bit;
      preset = true;
    }
  }
  // A rate that matches no preset name is read as a number and sets no preset bit, so the next
  // opening shows it from the stored value.
  if (!preset) rate = std::atof(dialog.frameRateText.c_str());
  SetTimeUnit(unit, rate);
}

// Stores unit and rate in three places: this document's header, the application's default header
// and the saved settings. After that the view and the main frame are brought up to date.
void CQnMultiTrackDoc::SetTimeUnit(DWORD unit, double framesPerSecond) {
  header_.Set32(ProjectHeader::kTimeUnit, unit);
  header_.SetDouble(ProjectHeader::kFramesPerSecond, framesPerSecond);
  DocumentAppLink* app = App();
  if (BYTE* defaults = app ? app->GetDefaultHeader() : nullptr) {
    // The defaults are a raw block owned by the application. They are copied into a header object,
    // changed there and written back whole, so the other fields keep their values.
    ProjectHeader updated;
    updated.CopyFrom(defaults);
    updated.Set32(ProjectHeader::kTimeUnit, unit);
    updated.SetDouble(ProjectHeader::kFramesPerSecond, framesPerSecond);
    std::memcpy(defaults, updated.Data(), ProjectHeader::kBytes);
  }
  WriteSettingInt("Settings", "Unit", static_cast<LONG>(unit));
  char text[64];
  // Written as text with three decimals: 29.97 is stored as "29.970".
  std::snprintf(text, sizeof(text), "%.3f", framesPerSecond);
  WriteSettingString("Settings", "UnitFrames", text);
  if (MultiTrackViewLink* view = GetMultiTrackView()) {
    view->TimeCounterSetUnitAndRate(unit, framesPerSecond);
    // The second argument tells the column about the sample format: -1 for signed samples and 1
    // for others.
    view->TrackValueColumnSetFormat(unit, FileInfoRecord::Read(fileInfo_).signedSamples ? -1 : 1);
    view->RecalcLayout();
    view->RefreshAll();
  }
  if (MainFrameLink* frame = MainFrame()) {
    frame->SelectionControlRefresh();
    frame->MarkerListSetTypeFilter(this, unit);
  }
}
