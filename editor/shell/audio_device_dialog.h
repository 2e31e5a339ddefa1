// The Audio Device Settings dialog: playback and recording through an ASIO driver, or through
// WaveOut or DirectSound and WaveIn. Its two pages are modeless children shown in one place; it
// writes the "Settings" values the engine reads when it opens its devices, and tells the engine
// directly only about the ASIO driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/devices/asio_interfaces.h"
#include "com/com_ptr.h"
#include "ui/framework/dialog.h"

// The WaveOut/DirectSound page. Its values are loaded from the settings when it is made.
class AudioDeviceWavePage : public CDialog {
 public:
  AudioDeviceWavePage();

  // 1 after the values were written; 0 when a field failed its check (the range message was
  // shown and the field keeps the focus).
  int Apply();

  int directSound = 0;
  std::string dsDevice;
  double dsBuffer = 0.5;
  int dsExtensible = 1;
  std::string woDevice;
  double woBuffer = 0.2;
  int woCount = 5;
  int woExtensible = 1;
  std::string wiDevice;
  double wiBuffer = 2.0;
  int wiOffset = 0;
  int wiExtensible = 1;
  int outFormat = 16;  // of the chosen API
  int inFormat = 16;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // Inside the dialog, Enter and Escape belong to the dialog that holds the page.
  void OnOK() override {}
  void OnCancel() override {}

 protected:
  void OnWaveOut();
  void OnDirectSound();
  DECLARE_MESSAGE_MAP()

 private:
  enum Section { kWaveOut = 0, kDirectSound = 1, kRecording = 2 };
  // One section between the members and the controls; FALSE when a value was refused.
  BOOL Exchange(Section section, BOOL save);
  void FillDevices(Section section);
  std::string ChosenDevice(int list) const;
  void ShowCountControls(bool show);

  Section section_ = kWaveOut;
};

// The ASIO page: the driver, its clock source, buffer size and output pairs, on the live engine.
class AudioDeviceAsioPage : public CDialog {
 public:
  AudioDeviceAsioPage();
  ~AudioDeviceAsioPage() override;

  // 1 stores the choices (OK), 0 puts the engine back on the stored driver (Cancel); 1 on
  // success, 0 when the dialog must stay open.
  int Save(int store);
  // Loads the selected driver again, as when the page is shown after the other one.
  void LoadDriver();

  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // The output list's pair numbers, by row.
  const std::vector<int>& Pairs() const { return pairs_; }
  int MarkedRow() const { return marked_; }

 protected:
  void OnDriverChange();
  void OnClockChange();
  void OnRateChange();
  void OnControlPanel();
  void OnMoveUp();
  void OnMoveDown();
  DECLARE_MESSAGE_MAP()

 private:
  void EnableDriverControls(BOOL enable);
  void ShowError(HRESULT code);
  void FillRates(IAsioDevice* device, LONG keep);
  void FillClocks(IAsioDevice* device, const std::string& keep);
  void FillBuffers(LONG keepBytes);
  void FillOutputs(IAsioDevice* device);
  void AttachStreams(IAsioDevice* device);
  void Refresh();
  void Swap(int a, int b);
  void MarkRow(int row);
  std::string ComboText(int id) const;
  LONG SelectedData(int id) const;

  vs::com::ComPtr<IUnknown> render_;
  vs::com::ComPtr<IUnknown> capture_;
  std::vector<int> pairs_;
  std::vector<std::string> portNames_;
  int marked_ = 0;
  bool filling_ = false;
};

class AudioDeviceDialog : public CDialog {
 public:
  explicit AudioDeviceDialog(CWnd* parent = nullptr);
  ~AudioDeviceDialog() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;

  int asioUse = 0;
  AudioDeviceWavePage* WavePage() const { return wave_.get(); }
  AudioDeviceAsioPage* AsioPage() const { return asio_.get(); }

 protected:
  void OnUseAsio();
  void OnHelpCommand();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowPage();
  void Place(CDialog& page, UINT templateId);

  std::unique_ptr<AudioDeviceWavePage> wave_;
  std::unique_ptr<AudioDeviceAsioPage> asio_;
};

// What a confirmed dialog's switch change does to every open document: each track loses flag 16.
void ClearThirdTrackFlagsOfAllDocuments();
// Every open document redraws its tracks.
void RedrawTracksOfAllDocuments();
