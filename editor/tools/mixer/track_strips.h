// The mixer's track strips: a track's number and name, mute, solo, record arm, lead, group and
// collapse buttons, its volume fader with the decibel value, and a pan slider (stereo documents) or a
// surround field with a puck (5.1 documents). Under ASIO a strip also meters the track, names its
// output and switches an empty track between mono and stereo. Fader, pan and puck gestures go through
// the multitrack view's control edit session, one undoable edit each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "editor/tools/mixer/mixer_strip.h"
#include "engine/core/track_interfaces.h"

class CCmdUI;

// Part indices of a track strip.
enum TrackStripPart : int {
  kStripCollapse = 0,
  kStripName = 1,
  kStripLead = 2,
  kStripGroup = 3,
  kStripMute = 4,
  kStripSolo = 5,
  kStripRecordArm = 6,
  kStripPan = 7,  // the pan slider, or the puck in 5.1 documents
  kStripFader = 8,
  kStripValue = 9,
  kStripStereoSwitch = 10,  // ASIO only
  kStripOutputName = 11,    // ASIO only
};

// Track flags the strips read.
inline constexpr LONG kFlagMuted = 2, kFlagSoloed = 4, kFlagArmed = 16, kFlagCollapsed = 32, kFlagWrites = 128;

// The surround field of the 5.1 strips, strip coordinates.
inline constexpr RECT kSurroundField{4, 130, 68, 194};

// The puck: a button whose image rectangle is one pixel larger and which takes only the arrow keys.
class SurroundPuckPart : public SkinButtonPart {
 public:
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void GetFocusRect(RECT* rect) const override;
};

class TrackStrip : public MixerStrip {
 public:
  struct Look {
    int collapsedImage;
    bool surround;
    bool asio;
    POINT faderAt;
    int faderHeight;
    int faderTravel;
  };
  TrackStrip(MixerView* view, int image, ITrack* track, int trackIndex, const Look& look);
  ~TrackStrip() override;

  // Shows the pan or surround values at a sample position.
  virtual void SetPosition(int64_t position);
  virtual void OnUpdateOutputCommand(CCmdUI* cmdUI);
  virtual void OnOutputCommand(UINT id);
  // Returns whether the meters are at rest.
  virtual bool UpdateMeters(HDC dc, bool active);
  virtual int GetCollapsedImage() { return look_.collapsedImage; }
  // The fader from the track's volume at the play position (or the selection's end).
  void RefreshFader();

  void CreateParts() override;
  void Update() override;
  int HitTest(POINT point, int* part) override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  int OnKeyUp(UINT key, UINT repeat, UINT flags) override;
  int OnLButtonDblClk(UINT flags, int x, int y) override;
  BOOL OnSetCursor(UINT hitTest) override;
  RECT GetRect() override;
  SIZE GetSize() override;
  void EndDrag() override;
  void DrawContents(HDC dc, const RECT& clip) override;
  UINT GetToolTipId(int part) override;
  POINT GetOrigin() override;
  void OnPartDrag(UINT flags, int x, int y) override;
  void OnPartPressed(UINT flags, int x, int y) override;
  void OnPartReleased(UINT flags, int x, int y) override;
  void OnPartRReleased(UINT flags, int x, int y) override;
  void OnTextCommand(int code) override;

  int TrackIndex() const { return trackIndex_; }
  bool IsCollapsed() const;
  WORD Channels() const { return channels_; }
  bool HasOpenEdit() const { return editMode_ != 0; }
  // The meters the strip draws (ASIO strips only: one per channel), and the level one holds.
  int MeterCount() const;
  LONG HeldLevel(int meter) const { return meter >= 0 && meter < 6 ? held_[static_cast<size_t>(meter)] : 0; }
  // The output menu's items (text, command): outputs, or pairs of them for a stereo track; none
  // without an ASIO device or for a six-channel track.
  std::vector<std::pair<std::string, UINT>> OutputMenuItems() const;

  SkinSliderPart fader;
  SkinButtonPart mute, solo, recordArm, collapse, group, lead;
  SkinTextPart name, value;
  SkinSliderPart pan;
  SurroundPuckPart puck;
  SkinButtonPart stereoSwitch;
  SkinTextPart outputName;

 protected:
  bool Flag(LONG bit) const;
  bool IsSixChannel() const { return look_.asio && look_.surround && channels_ >= 6; }
  bool RefusesPart(int part) const;
  void SetValueText(int gain);
  void ApplyFader();
  void ApplyPan();
  void BeginFaderEdit();
  void BeginPanEdit();
  void EndEdit();
  void CancelGesture();
  // The puck's top-left for the values, clamped to the field; and back.
  POINT PuckPlace(float leftRight, float frontRear) const;
  void MovePuck(POINT topLeft);
  void ApplyPuck();
  void CentrePuck();
  void DrawField(HDC dc);
  void RedrawField();
  void OpenOutputMenu();
  void RefreshOutputName();
  std::string OutputText(int output) const;
  void PickLayoutImage();
  void DrawMeterChannel(HDC dc, int channel, LONG held);
  // The view's transport idleness, to split a gesture when it changes.
  bool TransportIdle() const;
  void FollowView();
  void NotifyMixing(bool withSender);

  vs::com::ComPtr<ITrack> track_;
  int trackIndex_;
  WORD channels_ = 1;
  Look look_;
  // 0 none, 1 volume, 2 pan (slider or puck).
  int editMode_ = 0;
  POINT grab_{};
  std::array<LONG, 6> held_{};
};

class StereoTrackStrip final : public TrackStrip {
 public:
  StereoTrackStrip(MixerView* view, ITrack* track, int trackIndex);
};
class SurroundTrackStrip final : public TrackStrip {
 public:
  SurroundTrackStrip(MixerView* view, ITrack* track, int trackIndex);
};
class AsioTrackStrip : public TrackStrip {
 public:
  using TrackStrip::TrackStrip;
};
class AsioStereoTrackStrip final : public AsioTrackStrip {
 public:
  AsioStereoTrackStrip(MixerView* view, ITrack* track, int trackIndex);
};
class AsioSurroundTrackStrip final : public AsioTrackStrip {
 public:
  AsioSurroundTrackStrip(MixerView* view, ITrack* track, int trackIndex);
};

// The ASIO device's output names (at most 20 listed), and the menu text of an output (mono) or of the
// pair starting at it (stereo).
std::vector<std::string> AsioOutputNames();
std::string OutputMenuText(const std::vector<std::string>& names, int output, bool stereo);
