// The track property and mixing commands: one track's mix settings copied onto another, the
// document's properties (video file, master volume, every track's properties), the master volume,
// one mix value of a track and a track's LFE cut-off. None of them touches audio.
#pragma once

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_command.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/track_interfaces.h"

inline constexpr HRESULT VS_E_VIDEO_FILE_MISSING = static_cast<HRESULT>(0x83E800C9u);

// A mix value in its stored form: rounded to six decimals, × 10000 (× −10000 for the front-rear
// balance, index 2) and truncated. Project files and journals hold this form.
LONG StoredMixValue(LONG index, float value);
float MixValueFromStored(LONG index, LONG stored);

// The stored snapshot of one track's properties: 344 bytes.
struct TrackPropertyEntry {
  MarkerRecord label;  // type 0, the track's name
  LONG mix[kParamCount] = {};
  LONG cutoffFrequency = 0;
  LONG cutoffSwitch = 0;
  int64_t startPosition = 0;
  TrackProperties trackIds;
  LONG muted = 0;

  static constexpr size_t kSize = 344;
  // The entry's fields at `at`; the label's track is stored as the track's index.
  void Walk(RecordFields& fields, size_t at);
};

// One track's entry with the document and the track's index.
class TrackPropertyRecord {
 public:
  TrackPropertyEntry entry;
  EditDocument* document = nullptr;
  LONG track = -1;
  // The mix values as Fill read them: written back whole while the entry still holds their stored
  // form, so that taking a snapshot back restores the exact values.
  float exact[kParamCount] = {};
  bool exactKnown = false;

  HRESULT Fill(EditDocument* owner, LONG index);
  // Compares with the track and, unless `compareOnly`, writes every property that differs.
  // S_OK when something differs (compare) or was written, S_FALSE when nothing differs.
  HRESULT Apply(bool compareOnly);
};

class TrackPropertyCommand final : public FixedRecordCommand<EditCommand, 960> {
  DECLARE_EDIT_COMMAND_TYPE()
  TrackPropertyCommand() = default;
  explicit TrackPropertyCommand(EditDocument* document) : document_(document) {}
  // Takes the source track's mix values, cut-off and ids for the target track at `target`.
  HRESULT SetFromTrack(LONG target, ITrack* source);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Redo(); }
  HRESULT LoadRecord(IEditJournal* journal) override;
  void WalkFields(RecordFields& fields) override;

 private:
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  TrackPropertyRecord new_;
  TrackPropertyRecord old_;
  LONG track_ = -1;
};

class ChangePropertyCommand final : public EditCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  struct State {
    std::string videoPath;
    LONG masterVolume = 10000;
    std::vector<TrackPropertyRecord> tracks;
  };

  ChangePropertyCommand() = default;
  // The document's current state becomes both the new and the old state; the creator edits the new one.
  ChangePropertyCommand(const char* caption, EditDocument* document);

  STDMETHODIMP Execute() override { return Redo(); }
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  HRESULT RecordSize(DWORD* size) override;

  State& NewState() { return new_; }
  LONG Changed() const { return changed_; }
  static constexpr DWORD kFixedSize = 872;

 private:
  HRESULT Capture(State& state);
  // The video path, the master volume, the count and one entry per track.
  static void WalkState(RecordFields& fields, State& state);
  // S_OK when something changed, S_FALSE when nothing did.
  HRESULT ApplyState(State& state);

  State new_;
  EditDocument* document_ = nullptr;
  State old_;
  LONG changed_ = 0;
};

class ChangeMasterVolumeCommand final : public FixedRecordCommand<EditCommand, 268> {
  DECLARE_EDIT_COMMAND_TYPE()
  ChangeMasterVolumeCommand() = default;
  ChangeMasterVolumeCommand(const char* caption, EditDocument* document, LONG newVolume, LONG oldVolume)
      : FixedRecordCommand(caption), document_(document), new_(newVolume), old_(oldVolume) {}
  STDMETHODIMP Execute() override { return Redo(); }
  STDMETHODIMP Redo() override { return Set(new_); }
  STDMETHODIMP Undo() override { return Set(old_); }
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

 private:
  HRESULT Set(LONG volume);
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  LONG new_ = 10000;
  LONG old_ = 10000;
};

class ChangeMixingParamCommand final : public FixedRecordCommand<EditCommand, 276> {
  DECLARE_EDIT_COMMAND_TYPE()
  ChangeMixingParamCommand() = default;
  ChangeMixingParamCommand(const char* caption, EditDocument* document, LONG track, LONG mixIndex, float newValue,
                           float oldValue)
      : FixedRecordCommand(caption),
        document_(document),
        track_(track),
        index_(mixIndex),
        new_(newValue),
        old_(oldValue) {}
  STDMETHODIMP Execute() override { return Redo(); }
  STDMETHODIMP Redo() override { return Set(new_); }
  STDMETHODIMP Undo() override { return Set(old_); }
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

 private:
  HRESULT Set(float value);
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  LONG track_ = -1;
  LONG index_ = 0;
  float new_ = 0;
  float old_ = 0;
};

class ChangeCutoffFreqParamCommand final : public FixedRecordCommand<EditCommand, 280> {
  DECLARE_EDIT_COMMAND_TYPE()
  ChangeCutoffFreqParamCommand() = default;
  ChangeCutoffFreqParamCommand(const char* caption, EditDocument* document, LONG track, LONG newFrequency,
                               LONG oldFrequency, LONG newSwitch, LONG oldSwitch)
      : FixedRecordCommand(caption),
        document_(document),
        track_(track),
        newFrequency_(newFrequency),
        oldFrequency_(oldFrequency),
        newSwitch_(newSwitch),
        oldSwitch_(oldSwitch) {}
  STDMETHODIMP Execute() override { return Redo(); }
  STDMETHODIMP Redo() override { return Set(newFrequency_, newSwitch_); }
  STDMETHODIMP Undo() override { return Set(oldFrequency_, oldSwitch_); }
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

 private:
  HRESULT Set(LONG frequency, LONG on);
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  LONG track_ = -1;
  LONG newFrequency_ = 0;
  LONG oldFrequency_ = 0;
  LONG newSwitch_ = 1;
  LONG oldSwitch_ = 1;
};
