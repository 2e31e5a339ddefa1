// The edit box a skinned text part opens over itself. Enter asks the part to validate and accept
// the text, Escape and losing the focus close it without accepting, and Tab does nothing. The
// object deletes itself with its window and tells the part.
#pragma once

#include "ui/framework/dialog.h"

class SkinTextPart;

class SkinTextEdit : public CEdit {
 public:
  explicit SkinTextEdit(SkinTextPart* part) : part_(part) {}
  // Creates it visible over `rect` of `owner`, with `font` and the keyboard focus; on failure the
  // object is deleted and null answered.
  static SkinTextEdit* Open(SkinTextPart* part, HWND owner, const RECT& rect, HFONT font, const char* text);

  BOOL PreTranslateMessage(MSG* msg) override;
  bool Closing() const { return closing_; }
  // The part went first.
  void Orphan() { part_ = nullptr; }
  void Close();

 protected:
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKillFocus(CWnd* next);
  void PostNcDestroy() override;

 private:
  SkinTextPart* part_;
  bool closing_ = false;

  DECLARE_MESSAGE_MAP()
};
