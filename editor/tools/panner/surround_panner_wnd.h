// The surround panner window: the 5.1 placement of one track of a multichannel document. A square
// field with a handle for the left-right and front-rear position (under one of five constraints),
// six speaker switches for the track's output channels, and sliders with typed values for the centre
// level, the LFE level and the LFE cutoff. Pan moves go through the multitrack view's control edit
// session, levels through the document's commands, each gesture one undoable step; the switches
// write the output mask directly. It hides itself for stereo documents.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/skin_parts.h"
#include "editor/kit/tool_window_hooks.h"
#include "editor/tools/panner/panner_level_edit.h"
#include "editor/tools/panner/surround_pan_geometry.h"
#include "ui/framework/view.h"

class CQnMultiTrackDoc;
class CQnMultiTrackView;
class ControlEditSession;

// Part ids, the order Tab follows.
enum PannerPart : int {
  kPannerTrackLabel = 0,
  kPannerConstraintLabel = 1,
  kPannerFrontLeft = 2,
  kPannerCentre = 3,
  kPannerFrontRight = 4,
  kPannerHandle = 5,
  kPannerSurroundLeft = 6,
  kPannerSurroundRight = 7,
  kPannerLfe = 10,
  kPannerPartCount = 15,
};

inline constexpr UINT kCommandConstraintFirst = 2033;  // .. 2038
inline constexpr UINT kCommandResetPan = 2039;
inline constexpr UINT kCommandTrackList = 2040;
inline constexpr UINT kCommandTrackFirst = 2041;  // .. 2050
inline constexpr int kMenuTracksShown = 9;

// A typed value field: the edit's text is brought into the field's range before it is taken.
class PannerValuePart : public SkinTextPart {
 public:
  // 100, 200, or 0 for the cutoff.
  int maximum = 100;
  int ValidateEdit() override;
};

class CQnSurroundPannerWnd : public CView, public SurroundPannerHost, public SkinPartTarget {
  DECLARE_DYNCREATE(CQnSurroundPannerWnd)
 public:
  CQnSurroundPannerWnd();
  ~CQnSurroundPannerWnd() override;
  BOOL Create(CFrameWnd* frame);

  // ---- what the program calls ----
  void SetTrack(CDocument* document, LONG track, BOOL force) override;
  void SetTrack(CQnMultiTrackDoc* document, LONG track, BOOL force);
  void SetPosition(int64_t position);
  void EnableParts(int flag);
  CWnd* Window() override { return this; }
  CDocument* BoundDocument() override;
  LONG ShownTrack() override { return track_; }
  bool IsEditing() override { return panSession_ != nullptr; }
  void MoveTo(int64_t position) override { SetPosition(position); }
  void Follow(LONG track, int64_t position, void* source) override;

  // ---- state, for the tests ----
  const SurroundPanGeometry& Geometry() const { return geometry_; }
  uint32_t Speakers() const { return speakers_; }
  bool IsEnabled(int part) const { return enabled_[static_cast<size_t>(part)]; }
  int FocusPart() const { return focusPart_; }
  void SetFocusPart(int part) { focusPart_ = part; }
  SkinSliderPart& Slider(int id);
  PannerValuePart& Value(int id);
  const std::string& TrackLabel() const { return trackLabel_.Text(); }
  const std::string& ConstraintLabel() const { return constraintLabel_.Text(); }
  bool HasLevelEdit() const { return levelEdit_ && levelEdit_->IsOpen(); }
  RECT PartRect(int id) const;
  // The track menu's items (text, command), as ShowTrackMenu builds it.
  std::vector<std::pair<std::string, UINT>> TrackMenuItems() const;

  // ---- handlers, also driven by the tests ----
  int OnPartKeyDown(UINT key, UINT repeat, UINT flags);
  int OnPartKeyUp(UINT key, UINT repeat, UINT flags);
  void OnValueEdited(int id);
  void SetConstraint(int constraint);
  void ResetPan();
  bool CanReset();
  void FlipSwitch(int part);
  void PaintField(HDC dc, const RECT& clip);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDraw(CDC*) override {}
  void OnNotify(int code) override { OnValueEdited(code); }

 private:
  SkinPart* Part(int id) const { return parts_[static_cast<size_t>(id)]; }
  bool IsSlider(int id) const { return id == 8 || id == 11 || id == 13; }
  bool IsSwitch(int id) const;
  uint32_t SwitchBit(int id) const;
  int HitPart(POINT p, int* code) const;
  CQnMultiTrackView* MultiTrackView() const;
  ControlEditSession* ViewSession() const;
  void OpenPanEdit();
  void ClosePanEdit();
  void ApplyHandle();
  void MoveHandle(POINT wanted);
  void UpdateCenterLevel();
  void UpdateLfeLevel();
  void UpdateLfeCutoff();
  void BeginLevelEdit(int id);
  void PreviewLevel(int id);
  void FinishLevel(int id);
  void CancelLevelEdit();
  void ShowTrackMenu();
  void ShowConstraintMenu();
  void DropClickOn(int label);
  void RedrawRegion(const RECT& rect);
  void DrawParts(HDC dc, const RECT& rect);
  void DrawFocus(HDC dc);
  RECT FocusRect() const;
  void InvalidatePart(int id);
  void Report(HRESULT code);
  void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void SetTipFor(int part);
  bool FrameVisible() const;
  int64_t CursorPosition() const;

  ControlEditSession* panSession_ = nullptr;
  BOOL panIdle_ = TRUE;
  std::unique_ptr<PannerLevelEdit> levelEdit_;
  SurroundPanGeometry geometry_{0, 0};
  uint32_t speakers_ = 0;
  CQnMultiTrackDoc* document_ = nullptr;
  LONG track_ = -1;
  SkinTextPart trackLabel_, constraintLabel_;
  std::array<SkinButtonPart, 6> switches_;  // FL, C, FR, SL, SR, LFE
  SkinButtonPart handle_;
  SkinSliderPart centreSlider_, cutoffSlider_, lfeSlider_;
  PannerValuePart centreValue_, cutoffValue_, lfeValue_;
  std::array<SkinPart*, kPannerPartCount> parts_{};
  std::array<bool, kPannerPartCount> enabled_{};
  HWND toolTip_ = nullptr;
  std::string tipText_;
  int pressedPart_ = -1;
  int tipPart_ = -1;
  int focusPart_ = -1;
  int hoverPart_ = -1;
  int hoverCode_ = 0;
  POINT grab_{};
  int pendingKeys_ = 0;
  bool leftDown_ = false;
};

class CQnSurroundPannerFrame : public CQnMiniFrame {
  DECLARE_DYNCREATE(CQnSurroundPannerFrame)
 public:
  BOOL Create(CWnd* parent);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Registers the panner's creation hook with the main frame's tool windows.
void InstallSurroundPanner();
