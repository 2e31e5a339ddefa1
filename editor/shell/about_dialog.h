// The About box (Help > About): the product, its version, the disc-writing engine's version, and
// the credits of the libraries the program is built on, scrolled in a pane.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "editor/kit/cd_tool_hooks.h"
#include "ui/framework/dialog.h"

namespace credits {
// The pane's scroll range ends here: the part of the credits below the pane.
int RangeMax(int dialogHeight, int clientHeight);
// The position a scroll code asks for, within 0..RangeMax; `current` when there is nothing to scroll
// or the code moves nothing.
int NewPosition(UINT code, int trackPos, int current, int clientHeight, int dialogHeight);
}  // namespace credits

// A plain child window holding the credits dialog at its top-left corner, scrolled vertically.
class CreditsPane : public CWnd {
 public:
  CreditsPane();
  ~CreditsPane() override;
  BOOL Create(const RECT& rect, CWnd* parent, UINT id);
  CDialog* Credits() const { return credits_.get(); }
  // Sets the credits dialog in place of the built one (tests, before Create).
  void UseCredits(UINT templateId) { templateId_ = templateId; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  void OnVScroll(UINT code, UINT pos, HWND bar);

 private:
  int DialogHeight() const;
  std::unique_ptr<CDialog> credits_;
  UINT templateId_;

  DECLARE_MESSAGE_MAP()
};

class AboutDialog : public CDialog {
 public:
  explicit AboutDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  CreditsPane& Pane() { return pane_; }

 private:
  CreditsPane pane_;
};

// "%d.%d.%d.%d" of the file's fixed version; false without version information.
bool GetFileVersionText(const char* path, std::string& text);
// Appends the disc-writing engine's version to `text`; unchanged when the burn module is missing.
void GetWritingEngineVersionText(std::string& text);
// Whether the disc-writing library lies beside the program with readable version information.
bool IsDiscWriterInstalled(const std::string& programFolder);
