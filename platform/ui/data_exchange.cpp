/*
 * Copies values between a dialog's controls and the caller's variables, and checks them on the way
 * back. UpdateDialogData runs the caller's function once with a DataExchange, whose Saving() gives
 * the direction: true reads the controls, false fills them. The DDX functions find their control
 * through PrepareControl, which also records it as the last one. The DDV checks and Fail act on
 * that record, so a check must directly follow the exchange of its value. After the first failure
 * the remaining exchanges and checks do nothing.
 */
#include "ui/data_exchange.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// A missing control is recorded as null too. The exchange then leaves its value alone without
// failing, and a later Fail shows its message but moves no focus.
HWND DataExchange::PrepareControl(int id) {
  last_ = GetDlgItem(dialog_, id);
  return last_;
}

void DataExchange::Fail(const std::string& message) {
  if (failed_) return;
  // Set before the message box, which runs its own message loop, so a nested call returns at once.
  failed_ = true;
  MessageBoxA(dialog_, message.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
  if (last_) {
    SetFocus(last_);
    // Selects the whole text, so that typing replaces the rejected entry.
    SendMessage(last_, EM_SETSEL, 0, -1);
  }
}

namespace {

// The extra character is for the terminator that GetWindowText writes: "abc" needs a buffer of 4
// and is then cut back to 3.
std::string ItemText(HWND control) {
  int length = GetWindowTextLength(control);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  GetWindowText(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Whole-text integer in [minimum, maximum] of long long; false when it is not one.
bool ParseInteger(const std::string& text, long long minimum, long long maximum, long long& out) {
  std::string t = Trimmed(text);
  if (t.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(t.c_str(), &end, 10);
  // "12x" stops at the x and is refused, as is text without digits, where end stays at the start.
  // out is written only on success.
  if (errno != 0 || *end != 0 || value < minimum || value > maximum) return false;
  out = value;
  return true;
}

// The format must match T, since value goes through variable arguments. The limits must fit T, so
// that the final cast loses nothing.
template <typename T>
void ExchangeInteger(DataExchange& dx, int id, T& value, long long minimum, long long maximum, const char* format) {
  if (dx.Failed()) return;
  HWND control = dx.PrepareControl(id);
  if (!control) return;
  if (!dx.Saving()) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    SetWindowText(control, text);
    return;
  }
  long long parsed = 0;
  if (!ParseInteger(ItemText(control), minimum, maximum, parsed)) {
    dx.Fail("Please enter an integer.");
    return;
  }
  value = static_cast<T>(parsed);
}

void Range(DataExchange& dx, bool inside, const std::string& low, const std::string& high, bool integer) {
  if (!dx.Saving() || dx.Failed() || inside) return;
  dx.Fail(std::string("Please enter ") + (integer ? "an integer" : "a number") + " between " + low + " and " + high +
          ".");
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

void DDX_Text(DataExchange& dx, int id, std::string& value) {
  if (dx.Failed()) return;
  HWND control = dx.PrepareControl(id);
  if (!control) return;
  if (dx.Saving()) value = ItemText(control);
  else SetWindowText(control, value.c_str());
}

void DDX_Text(DataExchange& dx, int id, int& value) { ExchangeInteger(dx, id, value, INT32_MIN, INT32_MAX, "%d"); }
// The lower limit of 0 refuses "-1", which the cast would otherwise turn into 4294967295.
void DDX_Text(DataExchange& dx, int id, UINT& value) { ExchangeInteger(dx, id, value, 0, UINT32_MAX, "%u"); }
void DDX_Text(DataExchange& dx, int id, long& value) { ExchangeInteger(dx, id, value, LONG_MIN, LONG_MAX, "%ld"); }

void DDX_Text(DataExchange& dx, int id, double& value) {
  if (dx.Failed()) return;
  HWND control = dx.PrepareControl(id);
  if (!control) return;
  if (!dx.Saving()) {
    SetWindowText(control, Number(value).c_str());
    return;
  }
  std::string text = Trimmed(ItemText(control));
  char* end = nullptr;
  errno = 0;
  double parsed = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  // The empty test must come first, because end is still null then. isfinite refuses "inf" and
  // "nan", which strtod accepts.
  if (text.empty() || errno == ERANGE || *end != 0 || !std::isfinite(parsed)) {
    dx.Fail("Please enter a number.");
    return;
  }
  value = parsed;
}

void DDX_Check(DataExchange& dx, int id, int& value) {
  if (dx.Failed()) return;
  HWND control = dx.PrepareControl(id);
  if (!control) return;
  // The states are 0 unchecked, 1 checked and 2 indeterminate; filling with another value, such as
  // 3, shows unchecked.
  if (dx.Saving()) value = static_cast<int>(SendMessage(control, BM_GETCHECK, 0, 0));
  else SendMessage(control, BM_SETCHECK, value < 0 || value > 2 ? 0 : value, 0);
}

// The value is a zero-based index among the group's radio buttons: 1 when the second is checked,
// -1 when none is. Filling with -1 clears them all.
void DDX_Radio(DataExchange& dx, int id, int& value) {
  if (dx.Failed()) return;
  HWND first = dx.PrepareControl(id);
  if (!first) return;
  // The group runs from the first button to the next control that starts a group. Disabled and
  // hidden buttons keep their index, so the walk goes over the controls in template order.
  std::vector<HWND> buttons;
  HWND control = first;
  // The first button normally has WS_GROUP itself, so the test comes after stepping to the next
  // control. Other kinds of control in between take no index.
  do {
    LONG_PTR style = GetWindowLongPtr(control, GWL_STYLE);
    UINT kind = static_cast<UINT>(style & BS_TYPEMASK);
    if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) buttons.push_back(control);
    control = GetWindow(control, GW_HWNDNEXT);
  } while (control && !(GetWindowLongPtr(control, GWL_STYLE) & WS_GROUP));
  if (dx.Saving()) {
    value = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (SendMessage(buttons[i], BM_GETCHECK, 0, 0) == BST_CHECKED) value = static_cast<int>(i);
  } else {
    for (std::size_t i = 0; i < buttons.size(); ++i)
      SendMessage(buttons[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : 0, 0);
  }
}

// No selection is -1 in both directions: CB_GETCURSEL returns it, and CB_SETCURSEL clears the
// selection when given it.
void DDX_CBIndex(DataExchange& dx, int id, int& value) {
  if (dx.Failed()) return;
  HWND control = dx.PrepareControl(id);
  if (!control) return;
  if (dx.Saving()) value = static_cast<int>(SendMessage(control, CB_GETCURSEL, 0, 0));
  else SendMessage(control, CB_SETCURSEL, value, 0);
}

void DDX_LBIndex(DataExchange& dx, int id, int& value) {
  if (dx.Failed()) return;
  HWND control = dx.PrepareControl(id);
  if (!control) return;
  if (dx.Saving()) value = static_cast<int>(SendMessage(control, LB_GETCURSEL, 0, 0));
  else SendMessage(control, LB_SETCURSEL, value, 0);
}

void DDX_CBString(DataExchange& dx, int id, std::string& value) {
  if (dx.Failed()) return;
  HWND control = dx.PrepareControl(id);
  if (!control) return;
  if (dx.Saving()) {
    LRESULT index = SendMessage(control, CB_GETCURSEL, 0, 0);
    // A selected list item goes before the control's own text, which is used only when nothing is
    // selected.
    if (index >= 0) {
      LRESULT length = SendMessage(control, CB_GETLBTEXTLEN, index, 0);
      std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
      SendMessage(control, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
      text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
      value = text;
    } else {
      value = ItemText(control);
    }
    return;
  }
  // Starting at -1 searches the whole list. The match ignores case, so "red" selects an item
  // "Red".
  LRESULT index = SendMessage(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
  if (index >= 0) SendMessage(control, CB_SETCURSEL, index, 0);
  else SetWindowText(control, value.c_str());
}

// Both limits are allowed: with 1 and 10, the value 10 passes and 11 brings up the message.
void DDV_MinMaxInt(DataExchange& dx, int value, int minimum, int maximum) {
  Range(dx, value >= minimum && value <= maximum, std::to_string(minimum), std::to_string(maximum), true);
}

void DDV_MinMaxUInt(DataExchange& dx, UINT value, UINT minimum, UINT maximum) {
  Range(dx, value >= minimum && value <= maximum, std::to_string(minimum), std::to_string(maximum), true);
}

void DDV_MinMaxLong(DataExchange& dx, long value, long minimum, long maximum) {
  Range(dx, value >= minimum && value <= maximum, std::to_string(minimum), std::to_string(maximum), true);
}

// Number prints a limit of 0.5 as "0.5", where std::to_string would give "0.500000".
void DDV_MinMaxDouble(DataExchange& dx, double value, double minimum, double maximum) {
  Range(dx, value >= minimum && value <= maximum, Number(minimum), Number(maximum), false);
}

// Filling limits what the user can type. EM_LIMITTEXT does not shorten text set by the program, so
// the length, in bytes, is checked again when saving.
void DDV_MaxChars(DataExchange& dx, const std::string& value, int count) {
  if (dx.Failed()) return;
  if (!dx.Saving()) {
    if (HWND control = dx.LastControl()) SendMessage(control, EM_LIMITTEXT, count, 0);
    return;
  }
  if (static_cast<int>(value.size()) > count)
    dx.Fail("Please enter no more than " + std::to_string(count) + " characters.");
}

// Values stored before a failure stay changed, so after false the caller's variables may be partly
// updated.
bool UpdateDialogData(HWND dialog, bool saveAndValidate, const std::function<void(DataExchange&)>& exchange) {
  DataExchange dx(dialog, saveAndValidate);
  exchange(dx);
  return !dx.Failed();
}
