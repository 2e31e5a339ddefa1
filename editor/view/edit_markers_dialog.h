// The Edit Markers dialog (template 134): one cue point, section or loop's name and position typed
// in the Marker List's unit, a range given as start and end, start and length or end and length.
// The headless half checks the fields; the dialog works on a copy of the marker's record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_host.h"
#include "editor/view/master_preview.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackView;
struct IMultiTrack;

enum MarkerRangeField { kRangeStart = 0, kRangeEnd = 1, kRangeLength = 2, kRangeNone = -1 };

// Where the focus is: a range field, Cancel or Help, another control of the dialog, or elsewhere.
inline constexpr int kRangeFocusCancelOrHelp = 3;
inline constexpr int kRangeFocusOwn = 4;
inline constexpr int kRangeFocusOutside = 5;
// Positions are 32-bit sample counts.
inline constexpr int64_t kRangeLimit = int64_t{1} << 32;

class MarkerRangeWindow {
 public:
  virtual std::string Text(int field) = 0;
  virtual void SetText(int field, const std::string& text) = 0;
  virtual bool Modified(int field) = 0;
  virtual void SetModified(int field, bool modified) = 0;
  virtual int Focus() = 0;
  virtual void FocusField(int field) = 0;
  virtual void Beep() = 0;

 protected:
  ~MarkerRangeWindow() = default;
};

class MarkerRangeFields {
 public:
  MarkerRecord record{};
  DWORD sampleRate = 0;
  UINT unit = 8;
  double frameRate = 30.0;
  // 0 start/end, 1 start/length, 2 end/length.
  int mode = 0;

  bool IsCue() const { return (record.type & 0xFF) == 1; }
  void ShowValues(MarkerRangeWindow& window);
  // The field's check when it loses the focus (and before OK and a preview); true when valid.
  bool Validate(MarkerRangeWindow& window, int field);

 private:
  // The position a text gives against the current value: -1 unreadable.
  int64_t Parse(const std::string& text, int64_t current);
  int64_t Current(int field) const;
  void Refuse(MarkerRangeWindow& window, int field);
  // 1 valid with the new range, 0 a refusal (told), -1 a quiet stop while the user is typing.
  int CheckRange(MarkerRangeWindow& window, int field, int64_t* start, int64_t* end);
};

// What the engine had selected before a preview replaced it: its tracks and its range.
struct EngineSelection {
  bool saved = false;
  std::vector<LONG> tracks;
  int64_t start = 0, end = 0;
};

class EditMarkersDialog : public CDialog, private MarkerRangeWindow {
 public:
  static constexpr UINT kTemplate = 134;
  // The message the preview's own controller posts to the dialog; others' messages carry another
  // cookie and are ignored.
  static constexpr UINT kPreviewMessage = 0x8000 + 0x134;
  explicit EditMarkersDialog(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}
  ~EditMarkersDialog() override;
  bool Previewing() const { return previewing_; }

  // The caller's inputs; the record is edited in place and read back after OK.
  MarkerRecord record{};
  CQnMultiTrackView* view = nullptr;
  // The track's 1-based number shown without a view; 0 all tracks.
  LONG trackNumber = -1;
  DWORD sampleRate = 0;
  UINT unit = 8;
  double frameRate = 30.0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy();
  void OnPreview();
  LRESULT OnPreviewMessage(WPARAM code, LPARAM cookie);
  void OnModeChange();
  void OnUnitChange();
  void OnStartKillFocus() { fields_.Validate(*this, kRangeStart); }
  void OnEndKillFocus() { fields_.Validate(*this, kRangeEnd); }
  void OnLengthKillFocus() { fields_.Validate(*this, kRangeLength); }
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyMode();
  std::string Text(int field) override;
  void SetText(int field, const std::string& text) override;
  bool Modified(int field) override;
  void SetModified(int field, bool modified) override;
  int Focus() override;
  void FocusField(int field) override;
  void Beep() override;

  IMultiTrack* MultiTrack() const;
  // The end of a running preview: the controller stopped and released, the engine's selection
  // given back; the controller's Stop result.
  HRESULT StopPreview();
  void RestoreLoopMode();
  void SaveEngineSelection();
  void RestoreEngineSelection();

  MarkerRangeFields fields_;
  MasterPreview preview_;
  bool previewing_ = false;
  LONG savedLoopMode_ = 0;
  bool loopModeRead_ = false;
  EngineSelection before_;
};
