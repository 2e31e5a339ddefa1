// The two fixed strips left of the track strips: the master strip (the document's master volume,
// grouping of all tracks, the program output's meters with peak-hold texts) and, without ASIO, the
// input strip (the recording level, mono or stereo recording, input monitoring, the input meters).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "editor/tools/mixer/mixer_strip.h"

class CQnControlView;

enum MasterStripPart : int { kMasterGroupAll = 2, kMasterFader = 3, kMasterValue = 4 };
enum InputStripPart : int { kInputStereo = 2, kInputMono = 3, kInputFader = 4, kInputMonitor = 5 };

class MasterStrip : public MixerStrip {
 public:
  enum class Kind { Stereo, Surround, AsioStereo, AsioSurround };
  MasterStrip(MixerView* view, Kind kind);
  ~MasterStrip() override;

  virtual void DrawMeterChannel(HDC dc, int channel, LONG held);
  virtual void ClearPeaks();
  // The output channel meter `index` shows: the display order in 5.1 documents.
  virtual int MapMeterChannel(int index);
  // Re-reads the master volume into the fader and the value text.
  void ReloadVolume();
  // Returns whether the meters are at rest.
  bool UpdateMeters(HDC dc, CQnControlView* controller, bool active);
  // The control surface's master fader: clamped, redrawn when moved.
  void SetFaderValue(LONG level);

  void CreateParts() override;
  void Update() override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  BOOL OnSetCursor(UINT hitTest) override;
  void EndDrag() override;
  void DrawContents(HDC dc, const RECT& clip) override;
  UINT GetToolTipId(int part) override;
  POINT GetOrigin() override;
  void OnPartDrag(UINT flags, int x, int y) override;
  void OnPartPressed(UINT flags, int x, int y) override;
  void OnPartReleased(UINT flags, int x, int y) override;
  void OnTextCommand(int code) override;

  int Channels() const { return channels_; }
  const SkinTextPart& PeakText(int channel) const { return peaks_[static_cast<size_t>(channel)]; }
  const std::string& LabelText(int channel) const { return labels_[static_cast<size_t>(channel)]; }

  SkinSliderPart fader;
  SkinButtonPart groupAll;
  SkinTextPart value;

 private:
  bool Surround() const { return kind_ == Kind::Surround || kind_ == Kind::AsioSurround; }
  void SetValueText(int volume);
  void FinishDrag();
  void PushMasterCommand(LONG newVolume, LONG oldVolume, bool execute);

  Kind kind_;
  std::array<SkinTextPart, 6> peaks_;
  std::array<LONG, 6> held_{};
  std::array<std::string, 6> labels_;
  LONG dragStartVolume_ = 10000;
  int channels_ = 2;
};

class StereoMasterStrip final : public MasterStrip {
 public:
  explicit StereoMasterStrip(MixerView* view) : MasterStrip(view, Kind::Stereo) {}
};
class SurroundMasterStrip final : public MasterStrip {
 public:
  explicit SurroundMasterStrip(MixerView* view) : MasterStrip(view, Kind::Surround) {}
};
class AsioStereoMasterStrip final : public MasterStrip {
 public:
  explicit AsioStereoMasterStrip(MixerView* view) : MasterStrip(view, Kind::AsioStereo) {}
};
class AsioSurroundMasterStrip final : public MasterStrip {
 public:
  explicit AsioSurroundMasterStrip(MixerView* view) : MasterStrip(view, Kind::AsioSurround) {}
};

class InputStrip : public MixerStrip {
 public:
  InputStrip(MixerView* view, bool surround);
  ~InputStrip() override;

  virtual void DrawMeterChannel(HDC dc, int channel, LONG held);
  // The fader to the level within its limits; the controller takes it.
  void SetRecordLevel(int level);
  // Mono (1) or stereo (2) recording, for the document or as the program default.
  void SetRecordChannels(int count);
  int RecordChannels() const;
  bool UpdateMeters(HDC dc, CQnControlView* controller, bool active);
  void ClearPeaks();

  void CreateParts() override;
  void Update() override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  BOOL OnSetCursor(UINT hitTest) override;
  void DrawContents(HDC dc, const RECT& clip) override;
  UINT GetToolTipId(int part) override;
  POINT GetOrigin() override;
  void OnPartDrag(UINT flags, int x, int y) override;
  void OnPartPressed(UINT flags, int x, int y) override;
  void OnPartReleased(UINT flags, int x, int y) override;
  void OnTextCommand(int) override {}

  int MeterChannels() const { return meterChannels_; }
  const SkinTextPart& PeakText(int channel) const { return peaks_[static_cast<size_t>(channel)]; }
  bool FaderEnabled() const { return faderEnabled_; }

  SkinSliderPart fader;
  SkinButtonPart stereoButton, monoButton, monitorButton;

 private:
  bool surround_;
  std::array<SkinTextPart, 2> peaks_;
  std::array<LONG, 6> held_{};
  int meterChannels_ = 0;
  bool faderEnabled_ = true;
};

class StereoInputStrip final : public InputStrip {
 public:
  explicit StereoInputStrip(MixerView* view) : InputStrip(view, false) {}
};
class SurroundInputStrip final : public InputStrip {
 public:
  explicit SurroundInputStrip(MixerView* view) : InputStrip(view, true) {}
};

