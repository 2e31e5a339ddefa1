// Edit controls, single-line (QLineEdit) and multi-line (QPlainTextEdit). Positions in messages
// are byte offsets into the control's UTF-8 text, as its text is read with WM_GETTEXT.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include "ui/control_base.h"
#include "ui/control_classes.h"
#include "user/ui_forwarders.h"

namespace vs::ui {

namespace {

// Starting limit of a single-line edit; EM_LIMITTEXT can replace it.
constexpr int kDefaultLimit = 30000;

// Wraps one of two Qt widgets, chosen once from ES_MULTILINE. Qt counts in UTF-16 units while
// messages count in UTF-8 bytes, so positions are converted with Utf8Offset and Utf16Position on
// the way. Text changes arrive in Changed, which notifies the parent and uses user_ to tell the
// user's edits from the program's.
class Edit : public Control {
 public:
  Edit(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    const LONG style = Style();
    limit_ = (style & ES_MULTILINE) ? 0x7FFFFFFE : kDefaultLimit;
    Qt::Alignment align = (style & ES_RIGHT) ? Qt::AlignRight : (style & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    const QString text = FromUtf8(WindowTextOf(hwnd));
    if (style & ES_MULTILINE) {
      auto* edit = new QPlainTextEdit();
      multi_ = edit;
      // Either horizontal scrolling style turns wrapping off; without them lines wrap at the
      // widget's width.
      edit->setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                   : QPlainTextEdit::WidgetWidth);
      edit->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      edit->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      edit->setFrameShape(QFrame::NoFrame);
      edit->setPlainText(text);
      edit->setReadOnly(style & ES_READONLY);
      Embed(edit);
      // Connected after the initial text is set, so creating the control sends no change
      // notifications.
      connect(edit, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
    } else {
      auto* edit = new QLineEdit();
      single_ = edit;
      edit->setFrame(false);
      edit->setAlignment(align | Qt::AlignVCenter);
      // Set before the text, so an initial text beyond the limit is cut.
      edit->setMaxLength(limit_);
      edit->setText(text);
      edit->setReadOnly(style & ES_READONLY);
      if (style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
      Embed(edit);
      connect(edit, &QLineEdit::textChanged, this, [this] { Changed(); });
    }
    widget_->setFocusPolicy(Qt::StrongFocus);
    widget_->setContextMenuPolicy(Qt::NoContextMenu);
    modified_ = false;
  }

  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_SETTEXT: {
        DefWindowProc(hwnd_, message, wParam, lParam);
        const QString text = FromUtf8(reinterpret_cast<const char*>(lParam));
        // A multi-line edit changed by WM_SETTEXT does not notify; a single-line one does.
        if (multi_) {
          Silently(silent_, [&] { multi_->setPlainText(text); });
        } else {
          // Qt signals textChanged only when the text differs, so setting the same text again
          // notifies nobody.
          single_->setText(text);
        }
        // Text set by the program counts as unmodified, whatever the user had typed before.
        modified_ = false;
        return TRUE;
      }
      case WM_GETTEXT:
        return CopyOut(ToUtf8(Text()), reinterpret_cast<char*>(lParam), wParam);
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(ToUtf8(Text()).size());
      case EM_GETSEL: {
        auto [start, end] = Selection();
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        // The packed result has 16 bits for each end, so a selection starting at 70000 reports
        // 65535 here; the DWORDs behind the pointers carry the full offsets.
        return MAKELONG(std::min(start, 0xFFFF), std::min(end, 0xFFFF));
      }
      case EM_SETSEL:
        SetSelection(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
      case EM_REPLACESEL: {
        const QString text = FromUtf8(reinterpret_cast<const char*>(lParam));
        if (single_) single_->insert(text);
        if (multi_) multi_->insertPlainText(text);
        return 0;
      }
      case EM_GETMODIFY:
        return modified_ ? TRUE : FALSE;
      case EM_SETMODIFY:
        modified_ = wParam != 0;
        return 0;
      case EM_LIMITTEXT:
        limit_ = wParam == 0 ? (multi_ ? 0x7FFFFFFE : 0x7FFFFFFE) : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        if (single_) single_->setMaxLength(std::min(limit_, 0x7FFFFFFE));
        return 0;
      case EM_GETLIMITTEXT:
        return limit_;
      case EM_SETREADONLY: {
        LONG style = Style();
        style = wParam ? (style | ES_READONLY) : (style & ~ES_READONLY);
        // The style bit has to follow the widget's state, because Typed and the choice of colours
        // in eventFilter read it from there.
        SetWindowLongPtr(hwnd_, GWL_STYLE, style);
        if (single_) single_->setReadOnly(wParam != 0);
        if (multi_) multi_->setReadOnly(wParam != 0);
        return TRUE;
      }
      case EM_SETPASSWORDCHAR:
        if (single_) single_->setEchoMode(wParam ? QLineEdit::Password : QLineEdit::Normal);
        return 0;
      case EM_CANUNDO:
        return (single_ ? single_->isUndoAvailable() : multi_->document()->isUndoAvailable()) ? TRUE : FALSE;
      case EM_UNDO:
      case WM_UNDO:
        // While user_ is nonzero, Changed marks the text as modified. Cut, paste and clear below
        // do the same.
        ++user_;
        if (single_) single_->undo();
        if (multi_) multi_->undo();
        --user_;
        return TRUE;
      case EM_EMPTYUNDOBUFFER:
        if (multi_) multi_->document()->clearUndoRedoStacks();
        if (single_) {
          const QString text = single_->text();
          // QLineEdit drops its undo history when its text is set, so setting the same text
          // empties it. This is done silently because nothing changes for the parent.
          Silently(silent_, [&] { single_->setText(text); });
        }
        return 0;
      case WM_CUT:
        ++user_;
        if (single_) single_->cut();
        if (multi_) multi_->cut();
        --user_;
        return 0;
      case WM_COPY:
        if (single_) single_->copy();
        if (multi_) multi_->copy();
        return 0;
      case WM_PASTE:
        ++user_;
        if (single_) single_->paste();
        if (multi_) multi_->paste();
        --user_;
        return 0;
      case WM_CLEAR:
        ++user_;
        if (single_) single_->del();
        if (multi_) multi_->textCursor().removeSelectedText();
        --user_;
        return 0;
      case EM_GETLINECOUNT:
        // A line is a text block, ended by a line break; one that wraps on screen still counts
        // once.
        return multi_ ? multi_->document()->blockCount() : 1;
      case EM_LINEINDEX: {
        if (!multi_) return 0;
        int line = static_cast<int>(wParam);
        // A negative line means the one with the caret.
        if (line < 0) line = multi_->textCursor().blockNumber();
        QTextBlock block = multi_->document()->findBlockByNumber(line);
        if (!block.isValid()) return -1;
        return Utf8Offset(Text(), block.position());
      }
      case EM_LINEFROMCHAR: {
        if (!multi_) return 0;
        int position = static_cast<int>(wParam) < 0 ? multi_->textCursor().position()
                                                    : Utf16Position(Text(), static_cast<int>(wParam));
        return multi_->document()->findBlock(position).blockNumber();
      }
      case EM_LINELENGTH: {
        if (!multi_) return static_cast<LRESULT>(ToUtf8(Text()).size());
        // wParam is a character position, not a line number, and any position within the line will
        // do: in "ab\ncde" position 4 gives 3. The result is in bytes.
        int position = Utf16Position(Text(), static_cast<int>(wParam));
        return static_cast<LRESULT>(multi_->document()->findBlock(position).text().toUtf8().size());
      }
      case EM_GETLINE: {
        // The first WORD of the buffer holds its size; the line is copied without a terminator.
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer) return 0;
        // The size is read before the copy overwrites it, and through memcpy since a char buffer
        // need not be aligned for a WORD. With a size of 4, "hello" is returned as "hell" and 4.
        WORD size = 0;
        std::memcpy(&size, buffer, sizeof(size));
        QString line = single_ ? single_->text() : multi_->document()->findBlockByNumber(static_cast<int>(wParam)).text();
        const std::string bytes = ToUtf8(line);
        const size_t n = std::min<size_t>(bytes.size(), size);
        std::memcpy(buffer, bytes.data(), n);
        return static_cast<LRESULT>(n);
      }
      case EM_SCROLLCARET:
        if (multi_) multi_->ensureCursorVisible();
        return TRUE;
      case WM_SETFOCUS:
        Control::Proc(message, wParam, lParam);
        Command(EN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        Control::Proc(message, wParam, lParam);
        // A single-line edit drops its selection when the focus leaves; a multi-line one keeps it.
        if (single_) single_->deselect();
        Command(EN_KILLFOCUS);
        return 0;
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Colours are applied just before each paint, so a change of the enabled or read-only state
    // shows at the next one. Read-only and disabled edits use the message for statics.
    if (event->type() == QEvent::Paint && watched == WidgetToColor()) {
      ApplyColors((Style() & ES_READONLY) || !IsWindowEnabled(hwnd_) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                  widget_);
    }
    return Control::eventFilter(watched, event);
  }

 protected:
  bool TakesKey(int vk) const override { return Control::TakesKey(vk); }
  bool RoutesMouseWhenSubclassed() const override { return true; }

  // Return and tab are text only in a multi-line edit, and escape never is. The other control
  // codes are backspace and Ctrl+A, C, V, X and Z.
  bool TakesChar(unsigned ch) const override {
    if (ch == 0x0D) return multi_ != nullptr;
    if (ch == 0x09) return multi_ != nullptr;
    if (ch == 0x1B) return false;
    return ch >= 0x20 || ch == 0x08 || ch == 0x01 || ch == 0x03 || ch == 0x16 || ch == 0x18 || ch == 0x1A;
  }

  // A multi-line edit claims all keys, but gives that claim up for tab, escape and, without
  // ES_WANTRETURN, return, so the dialog can use them. With no message to look at, the general
  // claim stands.
  LRESULT DialogCode(const MSG* msg) const override {
    LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    if (multi_) {
      code |= DLGC_WANTALLKEYS;
      if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR)) {
        const auto key = msg->wParam;
        if (key == VK_TAB || key == VK_ESCAPE || (key == VK_RETURN && !(Style() & ES_WANTRETURN))) {
          code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
        }
      }
    }
    return code;
  }

  // Delivering a character can notify the parent, which may destroy the control; user_ is then
  // left alone.
  void DeliverTyped(unsigned ch, LPARAM lParam) {
    ++user_;
    DeliverChar(ch, lParam);
    if (!Retired()) --user_;
  }

 public:
  // Gets every WM_CHAR, and each WM_KEYDOWN except F1, from EditProc. Characters are filtered by
  // style and limit and end here; keys go on to the base class.
  LRESULT Typed(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR) {
      unsigned ch = static_cast<unsigned>(wParam);
      const LONG style = Style();
      if (ch >= 0x20) {
        // Applies to typed characters only: pasted text does not pass through here.
        if ((style & ES_NUMBER) && (ch < '0' || ch > '9')) {
          MessageBeep(0);
          return 0;
        }
        QChar c(static_cast<char16_t>(ch));
        if (style & ES_UPPERCASE) ch = c.toUpper().unicode();
        if (style & ES_LOWERCASE) ch = c.toLower().unicode();
        // Tested only for printable characters, so backspace still works in a full edit.
        if (AtLimit()) {
          Command(EN_MAXTEXT);
          return 0;
        }
      }
      // A read-only edit still accepts Ctrl+C and Ctrl+A, which change nothing.
      if (!(style & ES_READONLY) || ch == 0x03 || ch == 0x01) {
        if (TakesChar(ch)) DeliverTyped(ch, lParam);
      }
      return 0;
    }
    // Keys that edit (Delete) are the user's changes too.
    ++user_;
    LRESULT result = Control::Proc(message, wParam, lParam);
    if (!Retired()) --user_;
    return result;
  }

 private:
  QWidget* WidgetToColor() const { return widget_.data(); }

  QString Text() const { return single_ ? single_->text() : multi_ ? multi_->toPlainText() : QString(); }

  // Counts UTF-16 units, not bytes. A selection lifts the limit because typing replaces it.
  // QPlainTextEdit has no maximum length of its own, so for multi-line edits this test is what
  // stops typing.
  bool AtLimit() const {
    const QString text = Text();
    bool selection = single_ ? single_->hasSelectedText() : multi_->textCursor().hasSelection();
    return !selection && static_cast<int>(text.size()) >= limit_;
  }

  // Gives byte offsets with start not above end; without a selection both are the caret. With the
  // caret behind a lone "é", position 1 becomes 2.
  std::pair<int, int> Selection() const {
    const QString text = Text();
    int start = 0, end = 0;
    if (single_) {
      if (single_->hasSelectedText()) {
        start = single_->selectionStart();
        end = start + static_cast<int>(single_->selectedText().size());
      } else {
        start = end = single_->cursorPosition();
      }
    } else if (multi_) {
      QTextCursor cursor = multi_->textCursor();
      start = cursor.selectionStart();
      end = cursor.selectionEnd();
    }
    return {Utf8Offset(text, start), Utf8Offset(text, end)};
  }

  void SetSelection(int start, int end) {
    const QString text = Text();
    const int length = static_cast<int>(text.size());
    // start -1 removes the selection; end -1 selects to the end.
    int from = start < 0 ? -1 : Utf16Position(text, start);
    int to = end < 0 ? length : Utf16Position(text, end);
    if (single_) {
      if (from < 0) {
        single_->deselect();
      } else if (to < from) {
        // A negative length selects backwards: from 5 to 2 it is -3, which leaves the caret at 2.
        single_->setSelection(from, to - from);
      } else {
        single_->setSelection(from, to - from);
      }
    } else if (multi_) {
      QTextCursor cursor = multi_->textCursor();
      if (from < 0) {
        cursor.clearSelection();
      } else {
        cursor.setPosition(from);
        // Moving with KeepAnchor leaves the other end at from, which creates the selection.
        cursor.setPosition(to, QTextCursor::KeepAnchor);
      }
      multi_->setTextCursor(cursor);
    }
  }

  // Does nothing during silent changes. EN_CHANGE follows only if the Command for EN_UPDATE
  // returned true.
  void Changed() {
    if (silent_) return;
    if (user_) modified_ = true;
    // The platform reports the change to come, then the change.
    if (!Command(EN_UPDATE)) return;
    Command(EN_CHANGE);
  }

  // One of these two is set at creation, according to ES_MULTILINE. Both turn null if Qt deletes
  // the widget.
  QPointer<QLineEdit> single_;
  QPointer<QPlainTextEdit> multi_;
  int limit_;
  bool modified_ = false;
  // A counter and not a flag, so that nested user actions keep it nonzero until the outermost one
  // ends.
  int user_ = 0;
};

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Typing is taken here because the filters and the user_ count are in Typed; F1 goes the
  // ordinary way.
  if (message == WM_CHAR || (message == WM_KEYDOWN && wParam != VK_F1)) {
    if (auto* edit = dynamic_cast<Edit*>(ControlOf(hwnd))) return edit->Typed(message, wParam, lParam);
  }
  return ControlWindowProc<Edit>(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterEditClass() { RegisterClassOf(WC_EDIT, &EditProc); }

}  // namespace vs::ui
