// The WAV writer's settings page "VNMAVWS ": what its dialog offers (format tags, coded subtypes,
// rates, depths, channels and the extensible-header box), how it fills them from the container and
// how it writes the user's choice back. The controls are kept here as plain state, which the dialog
// shows and changes.
#pragma once

#include <string>
#include <vector>

#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/writer_settings_page.h"
#include "modules/wav_writer/wave_settings.h"

inline constexpr StreamId kClassWaveSettingsPage("VNMAVWS ");

// The module's words for one and two channels (strings 522 and 523).
LocalizedString& MonoWord();
LocalizedString& StereoWord();

struct PageControl {
  bool enabled = true;
  bool shown = true;
};

struct PageList : PageControl {
  std::vector<std::string> texts;
  std::vector<DWORD> data;
  int selected = -1;

  void Clear() {
    texts.clear();
    data.clear();
    selected = -1;
  }
  void Add(std::string text, DWORD value) {
    texts.push_back(std::move(text));
    data.push_back(value);
  }
  // The last item holding `value`, or -1.
  int Find(DWORD value) const;
  bool HasSelection() const { return selected >= 0 && selected < static_cast<int>(data.size()); }
  DWORD Selected() const { return HasSelection() ? data[selected] : 0; }
  void SetShown(bool on) { enabled = shown = on; }
};

class WaveSettingsPage;

// The page's dialog (504), bound by the module that shows it; the logic works without one.
class WavePageDialog {
 public:
  virtual ~WavePageDialog() = default;
  // Creates the page's dialog as a child of `parent`.
  virtual HWND Create(WaveSettingsPage& page, HWND parent) = 0;
  // The controls from the page's state, and the user's choices into it.
  virtual void Show(WaveSettingsPage& page) = 0;
  virtual void Read(WaveSettingsPage& page) = 0;
};
void SetWavePageDialog(WavePageDialog* dialog);

class WaveSettingsPage final : public WriterSettingsPage {
 public:
  WaveSettingsPage();

  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  // With a dialog open, 1 first reads the controls and both end by showing the state again.
  HRESULT Exchange(LONG save) override;

  // What the dialog's notifications do: a new format tag, a new rate or depth, a click on the box.
  void FormatChanged();
  void RateOrDepthChanged();
  void CheckBoxClicked(bool checked);

  PageList formats;   // 513: one item per tag
  PageList subtypes;  // 512: one item per coded format (its copy in subtypeFormats)
  std::vector<std::vector<BYTE>> subtypeFormats;
  PageList rates;     // 516
  PageList depths;    // 517
  PageList channels;  // 518
  PageControl subtypeLabel, rateLabel, depthLabel, channelLabel;  // 515, 524, 525, 526
  PageControl pcmLabel{false, false};                              // 527
  PageControl checkBox{false, false};                              // 529
  bool checked = false;
  int rememberedCheck = 0;
  // The open dialog, and whether the dialog's own notification is running (it reads and shows).
  HWND window = nullptr;
  bool inCommand = false;

 protected:
  StreamId ClassId() const override { return kClassWaveSettingsPage; }
  StreamId ContainerClassId() const override { return kClassWaveSettings; }

 private:
  HRESULT ExchangeControls(LONG save);
  WaveSettings* Wave() const { return static_cast<WaveSettings*>(Container()); }
  bool CheckBoxAllowed() const;
  void UpdateSubtypes();
  void UpdateCheckBox();
  bool OffersCodecs() const;
};
