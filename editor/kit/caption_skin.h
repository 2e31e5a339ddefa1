// The skinned caption and borders of a tool window or dialog: the parts cut from a frame picture,
// their layout, hit testing, painting, and the mouse tracking that moves, sizes and presses buttons
// instead of the system's non-client handling. The owner routes its non-client messages here.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "editor/kit/skin_image.h"
#include "ui/framework/wnd.h"

class CaptionSkin {
 public:
  // Part indices: 0..7 corners and edges, 8..19 buttons, 16 the caption, 20 none.
  enum Part : int {
    kTopLeft = 0,
    kTopRight = 1,
    kBottomRight = 2,
    kBottomLeft = 3,
    kTopEdge = 4,
    kRightEdge = 5,
    kBottomEdge = 6,
    kLeftEdge = 7,
    kMaximizePart = 8,
    kMinimizePart = 9,
    kRestorePart = 10,
    kClosePart = 11,
    kRollUpPart = 12,
    kModeAPart = 13,
    kModeBPart = 14,
    kHelpPart = 15,
    kCaptionPart = 16,
    kCancelPart = 19,
    kNoPart = 20,
  };
  static constexpr int kPartCount = 20;
  // Button flags.
  enum Button : UINT {
    kCloseButton = 1,
    kCancelButton = 2,
    kMaximizeButton = 4,
    kMinimizeButton = 8,
    kHelpButton = 16,
    kRollUpButton = 32,
    kModeAButton = 64,
    kModeBButton = 128,
  };
  // The hit code of a press on the cancel button.
  static constexpr LRESULT kHitCancel = 22;

  // One laid-out button: its part, the part whose image it draws, and its cell.
  struct ButtonCell {
    int part;
    int imagePart;
    int left;
    int width;   // cell width
    int height;  // image height
  };

  CaptionSkin();
  ~CaptionSkin();
  CaptionSkin(const CaptionSkin&) = delete;
  CaptionSkin& operator=(const CaptionSkin&) = delete;

  // Loads the parts of picture `name` from the skin folder and measures the borders from them.
  void Attach(const char* pictureName, UINT flags);
  // The parts from the picture at `pathWithoutExtension`; a missing picture leaves them all absent.
  void LoadImages(const std::string& pathWithoutExtension);
  void SetOwner(CWnd* owner) { owner_ = owner; }
  CWnd* Owner() const { return owner_; }
  // The owner is resized around the client's window rectangle.
  void SetClient(CWnd* client);
  CWnd* Client() const { return client_; }
  void SetFlags(UINT flags) { flags_ = flags; }
  UINT Flags() const { return flags_; }
  // Left, top (the caption height), right, bottom.
  RECT GetBorders() const { return RECT{left_, caption_, right_, bottom_}; }
  void SetTrackSizes(int minWidth, int minHeight, int maxWidth, int maxHeight);
  void GetTrackSizes(SIZE* minimum, SIZE* maximum) const;
  const SkinImage* PartImage(int part) const;

  void Paint(int shownPressed);
  BOOL OnNcCalcSize(BOOL calcValid, NCCALCSIZE_PARAMS* params);
  BOOL OnNcActivate(BOOL active);
  LRESULT OnNcHitTest(POINT screen);
  void OnNcLButtonDblClk();
  // True when the message is eaten.
  BOOL PreTranslateMessage(MSG* msg);
  void ToggleRollUp();
  void SetRolledUp(bool on);
  bool IsRolledUp() const { return rolledUp_; }
  // The height the frame had before it was rolled up (0 when it never was).
  int UnrolledHeight() const { return unrolled_.bottom - unrolled_.top; }
  bool IsActive() const { return active_ != FALSE; }

  // Sets the hot part; the owner's window rectangle is measured on the screen.
  LRESULT HitTestPart(POINT screen);

  // ---- the window-free core; `window` and the point share one coordinate system ----
  LRESULT HitTestPartIn(const RECT& window, POINT point, bool iconic);
  // Buttons from right to left for a window `width` wide.
  std::vector<ButtonCell> LayoutButtons(int width, bool iconic, bool maximized) const;
  // Where the title is written in a window `width` wide (window coordinates).
  RECT TitleRect(int width) const;
  // The owner's rectangle while an edge or corner drag moved the pointer by `delta`.
  RECT TrackedRect(const RECT& start, POINT delta, int pressedPart, SIZE workArea) const;
  // Minimum and maximum, negatives of the maximum replaced by the work area.
  SIZE MaximumSize(SIZE workArea) const;

  int HotPart() const { return hot_; }
  int PressedPart() const { return pressed_; }
  bool IsTracking() const { return tracking_; }
  LRESULT TrackKind() const { return trackKind_; }

  // The press, move and release of a tracked drag, in screen coordinates.
  void BeginTrack(LRESULT hit, POINT screen);
  void Track(LRESULT hit, POINT screen);
  bool EndTrack();

 private:
  bool Sizable(SIZE workArea, bool horizontal) const;
  SIZE WorkArea() const;
  int PartWidth(int part) const;
  int PartHeight(int part) const;
  void DrawFrame(HDC dc, int width, int height) const;
  void DrawTitle(HDC dc, int width) const;
  void DrawButtons(HDC dc, int width, int shownPressed) const;
  bool OwnerIconic() const;
  bool OwnerMaximized() const;
  void FocusClient();

  int hot_ = kNoPart;
  int pressed_ = kNoPart;
  bool rolledUp_ = false;
  UINT flags_ = kCloseButton;
  std::array<std::unique_ptr<SkinImage>, kPartCount> parts_;
  int caption_ = 0;
  int bottom_ = 0;
  int left_ = 0;
  int right_ = 0;
  BOOL active_ = FALSE;
  CFont* font_ = nullptr;
  int maxWidth_ = -1;
  int maxHeight_ = -1;
  int minWidth_ = 128;
  int minHeight_ = 128;
  bool tracking_ = false;
  POINT trackStart_{};
  RECT trackRect_{};
  LRESULT trackKind_ = 0;
  POINT moveOffset_{};
  RECT unrolled_{};
  CWnd* owner_ = nullptr;
  CWnd* client_ = nullptr;
};
