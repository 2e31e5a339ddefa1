// The Properties dialogs: every track's label, mixer values and offset, the master volume and the
// reference video with Apply (template 137), or one track from its header (template 167). Both edit
// the snapshot of one "changeproperty" command and leave one undo step "Properties" when closed.
#pragma once

#include <memory>
#include <string>

#include "editor/view/property_fields.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackView;

// What the dialogs show besides the snapshot, and what they refresh after an Apply.
class PropertiesTarget {
 public:
  virtual ~PropertiesTarget() = default;
  virtual EditDocument* Document() = 0;
  virtual std::string DocumentPath() = 0;
  // The format name and the attribute text of the file format record the document was opened with.
  virtual std::string FormatName() = 0;
  virtual std::string AttributeText() = 0;
  // The document's display unit word.
  virtual UINT TimeUnit() = 0;
  // The codec the video track misses, empty when none is missing.
  virtual std::string MissingVideoCodec() { return {}; }
  // After a successful Apply: the selection again, scroll bars, repaints, the mixer and, when the
  // command reported a change, the analysis window.
  virtual void AfterApply(LONG changeFlag) = 0;
};

// A target over the multitrack view and its document.
std::unique_ptr<PropertiesTarget> MakeViewPropertiesTarget(CQnMultiTrackView* view);

class PropertiesDialogBase : public CDialog, protected PropertyFieldTexts {
 public:
  PropertiesDialogBase(UINT dialog, CWnd* parent);
  ~PropertiesDialogBase() override;
  // The view whose document is edited and the track shown first.
  void SetView(CQnMultiTrackView* view, LONG track);
  void SetTarget(PropertiesTarget* target, LONG track);

  LONG CurrentTrack() const { return track_; }
  PropertiesSession* Session() { return session_.get(); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSpinDelta(UINT id, NMHDR* header, LRESULT* result);
  void OnValueChange(UINT id);
  void OnUnitChange();
  void OnLfeClicked();
  void OnDestroy();

  // Reads back, then applies; false keeps the dialog open.
  bool ReadAndApply();
  bool ReadBackFields();
  bool ApplyChanges();
  virtual void ShowValues();
  virtual void SetupTrackIndependent() {}
  virtual void AfterApplied() {}
  UINT OffsetUnit();
  bool VideoEditable();

  std::string Text(UINT id) override;
  void SetText(UINT id, const std::string& text) override;
  int Check(UINT id) override;
  void SetCheck(UINT id, int on) override;

  UINT dialog_;
  PropertiesTarget* target_ = nullptr;
  std::unique_ptr<PropertiesTarget> ownTarget_;
  std::unique_ptr<PropertiesSession> session_;
  LONG track_ = 0;
  DWORD rate_ = 0;
  bool surround_ = false;
  bool showing_ = false;
  DECLARE_MESSAGE_MAP()
};

class PropertiesDialog : public PropertiesDialogBase {
 public:
  static constexpr UINT kHelpTopic = 306;
  explicit PropertiesDialog(CWnd* parent = nullptr) : PropertiesDialogBase(kPropertiesDialogAll, parent) {}

 protected:
  BOOL OnInitDialog() override;
  void ShowValues() override;
  void AfterApplied() override;
  void OnTrackChange();
  void OnApply();
  void OnBrowse();
  void OnHelp();
  void OnFieldKillFocus();
  void OnSelectAll();
  LRESULT OnMeasureItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class TrackPropertiesDialog : public PropertiesDialogBase {
 public:
  explicit TrackPropertiesDialog(CWnd* parent = nullptr) : PropertiesDialogBase(kPropertiesDialogTrack, parent) {}

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  DECLARE_MESSAGE_MAP()
};
