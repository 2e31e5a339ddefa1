// The Generate dialogs (FM tone, tone, silence, noise): the generator's page on a tab, the length to
// generate in seconds, milliseconds or samples, Preview through the playback device, and OK, which
// renders the sound into every selected track as one undoable insert. The last parameters (as the
// preset "(UnTitled)") and the last length and unit are kept per generator.
#pragma once

#include <memory>
#include <string>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/effecthost/skinned_effect_dialog.h"

class CQnMultiTrackDoc;
class GeneratorWorker;
struct EffectTableEntry;
struct IMultiTrack;

class GeneratorDialog : public SkinnedEffectDialog {
 public:
  static constexpr UINT kTemplate = 166;
  enum Control : UINT {
    kTab = 5335,
    kFrame = 180,
    kLengthLabel = 193,
    kLength = 5354,
    kUnit = 5355,
    kPreview = 171,
    kHelp = 173,
  };
  enum LengthUnit : int { kSeconds = 0, kMilliseconds = 1, kSamples = 2 };

  explicit GeneratorDialog(CWnd* parent = nullptr);
  ~GeneratorDialog() override;

  // The generator's creation failure, E_OUTOFMEMORY without a worker, else the creation's result;
  // the dialog's own outcome is not returned.
  HRESULT Run(const EffectTableEntry& row, CQnMultiTrackDoc* document, HWND owner);
  // SetLength of the command's parameter interface; E_FAIL for another command.
  HRESULT SetGeneratorLength(LONG commandId, int64_t length);

  // Conversions at the document's rate, one channel; a sample count below 1 becomes 1.
  static int64_t LengthToSamples(int unit, double value, DWORD rate, WORD bits);
  static double SamplesToLength(int unit, int64_t samples, DWORD rate, WORD bits);
  // The text the length field shows for a value in the unit.
  static std::string FormatLength(int unit, double value);

  int64_t Length() const { return length_; }
  int Unit() const { return unit_; }
  GeneratorWorker* Worker() const { return worker_.get(); }
  IBaseFilter* Generator() const { return generator_.Get(); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnPreview();
  void OnHelp();
  void OnSelchangeUnit();
  void OnKillfocusLength();
  void OnSelchangeTab(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  std::string Section() const;
  void LoadLengthSettings();
  void SaveLengthSettings();
  void ShowLength(int unit, double value);
  int64_t ReadLength();
  void EnableButtons(bool enable);
  bool IsSilence() const;

  LONG commandId_ = 0;
  std::string dll_;
  CLSID clsid_{};
  std::string caption_;
  CQnMultiTrackDoc* document_ = nullptr;
  HWND owner_ = nullptr;
  IMultiTrack* multitrack_ = nullptr;
  vs::com::ComPtr<IBaseFilter> generator_;
  HMODULE module_ = nullptr;
  int64_t selectionStart_ = 0;
  int64_t selectionEnd_ = 0;
  int64_t selectionLength_ = 0;
  DWORD rate_ = 44100;
  WORD bits_ = 16;
  int64_t length_ = 1;
  int unit_ = kSeconds;
  bool stopRequested_ = false;
  std::unique_ptr<GeneratorWorker> worker_;
};
