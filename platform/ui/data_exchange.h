// Dialog data exchange and validation over a dialog's item handles: one exchange function binds a
// control to a value, in one direction per pass. Loading puts the values into the controls;
// saving reads them back, checks them, and on the first bad one tells the user, puts the focus on
// the control (its text selected) and leaves the remaining values untouched. The dialog wrapper's
// data exchange is built on these.
#pragma once

#include <functional>
#include <string>

#include "ui/dialogs.h"

class VS_PLATFORM_API DataExchange {
 public:
  DataExchange(HWND dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}

  HWND Dialog() const { return dialog_; }
  bool Saving() const { return save_; }
  // A value was refused: the rest of the pass does nothing.
  bool Failed() const { return failed_; }
  // The control the next validation speaks of; null when the dialog has no such item.
  HWND PrepareControl(int id);
  HWND LastControl() const { return last_; }
  // Tells the user `message`, focuses the last control and ends the pass.
  void Fail(const std::string& message);

 private:
  HWND dialog_;
  bool save_;
  bool failed_ = false;
  HWND last_ = nullptr;
};

// The framework's name; its dialogs hand the exchange functions a pointer.
using CDataExchange = DataExchange;

// Edit texts. The number forms refuse what is not a number ("Please enter an integer.").
VS_PLATFORM_API void DDX_Text(DataExchange& dx, int id, std::string& value);
VS_PLATFORM_API void DDX_Text(DataExchange& dx, int id, int& value);
VS_PLATFORM_API void DDX_Text(DataExchange& dx, int id, UINT& value);
VS_PLATFORM_API void DDX_Text(DataExchange& dx, int id, long& value);
VS_PLATFORM_API void DDX_Text(DataExchange& dx, int id, double& value);
// A check box: 0, 1, or 2 for the third state.
VS_PLATFORM_API void DDX_Check(DataExchange& dx, int id, int& value);
// The index of the checked button in the group that starts at `id`; -1 for none.
VS_PLATFORM_API void DDX_Radio(DataExchange& dx, int id, int& value);
// The selected index of a combo or list box; -1 for none.
VS_PLATFORM_API void DDX_CBIndex(DataExchange& dx, int id, int& value);
VS_PLATFORM_API void DDX_LBIndex(DataExchange& dx, int id, int& value);
// A combo box's text: loading selects the entry of that text exactly (or sets the edit's text).
VS_PLATFORM_API void DDX_CBString(DataExchange& dx, int id, std::string& value);

// Checks of the value exchanged just before, when saving.
VS_PLATFORM_API void DDV_MinMaxInt(DataExchange& dx, int value, int minimum, int maximum);
VS_PLATFORM_API void DDV_MinMaxUInt(DataExchange& dx, UINT value, UINT minimum, UINT maximum);
VS_PLATFORM_API void DDV_MinMaxLong(DataExchange& dx, long value, long minimum, long maximum);
VS_PLATFORM_API void DDV_MinMaxDouble(DataExchange& dx, double value, double minimum, double maximum);
// Loading limits the edit to `count` characters; saving refuses a longer text.
VS_PLATFORM_API void DDV_MaxChars(DataExchange& dx, const std::string& value, int count);

// The pointer forms the framework's DoDataExchange uses.
template <typename T>
inline void DDX_Text(CDataExchange* dx, int id, T& value) { DDX_Text(*dx, id, value); }
inline void DDX_Check(CDataExchange* dx, int id, int& value) { DDX_Check(*dx, id, value); }
inline void DDX_Radio(CDataExchange* dx, int id, int& value) { DDX_Radio(*dx, id, value); }
inline void DDX_CBIndex(CDataExchange* dx, int id, int& value) { DDX_CBIndex(*dx, id, value); }
inline void DDX_LBIndex(CDataExchange* dx, int id, int& value) { DDX_LBIndex(*dx, id, value); }
inline void DDX_CBString(CDataExchange* dx, int id, std::string& value) { DDX_CBString(*dx, id, value); }
inline void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum) { DDV_MinMaxInt(*dx, value, minimum, maximum); }
inline void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum) { DDV_MinMaxUInt(*dx, value, minimum, maximum); }
inline void DDV_MinMaxLong(CDataExchange* dx, long value, long minimum, long maximum) { DDV_MinMaxLong(*dx, value, minimum, maximum); }
inline void DDV_MinMaxDouble(CDataExchange* dx, double value, double minimum, double maximum) {
  DDV_MinMaxDouble(*dx, value, minimum, maximum);
}
inline void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count) { DDV_MaxChars(*dx, value, count); }

// One pass of `exchange` over `dialog`; false when a value was refused.
VS_PLATFORM_API bool UpdateDialogData(HWND dialog, bool saveAndValidate, const std::function<void(DataExchange&)>& exchange);
