/*
 * Runs a modal dialog that edits a DialogChoice, with one dialog procedure for image settings and
 * another for sound settings. RunCompressionDialog passes the address of a working copy as the
 * init parameter. The procedure keeps that pointer in the dialog's user data, fills the controls
 * from it and writes the selections back on OK. The copy reaches the caller's object only when the
 * dialog ends with 1. Controls and tables are tied by position: an item's index in a list is its
 * index in the table that filled it.
 */
#include "quicktime/qt_compression_dialog.h"

#include <iterator>
#include <string>

#include "kernel/modules.h"
#include "kernel/resources.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "user/ui_forwarders.h"

namespace vs::quicktime {
namespace {

// These ids must match the controls in dialog templates 200 (image) and 300 (sound).
constexpr int kCompressors = 201, kQuality = 202;
constexpr int kFormat = 301, kRate = 302, kSize = 303, kChannels = 304;

// The entries must stay in rising order of quality, because ImageProc preselects the last one that
// does not exceed the current value.
const struct {
  const char* name;
  CodecQ quality;
} kQualities[] = {{"Least", codecMinQuality},   {"Low", codecLowQuality},      {"Medium", codecNormalQuality},
                  {"High", codecHighQuality},   {"Best", codecMaxQuality},     {"Lossless", codecLosslessQuality}};
const int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
const int kSizes[] = {8, 16, 24, 32};
const int kChannelCounts[] = {1, 2};

// The text may be a temporary string: SendDlgItemMessage returns only after the control has
// handled the message, so the pointer stays valid long enough.
LRESULT Add(HWND dialog, int id, UINT message, const std::string& text) {
  return SendDlgItemMessage(dialog, id, message, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Adds one item per table value and preselects the one equal to `current`. A value that is not in
// the table selects the first item: a rate of 12000 shows as 8000 Hz, and pressing OK then stores
// that.
template <typename T, size_t N, typename Pick>
void FillCombo(HWND dialog, int id, const T (&values)[N], Pick name, int current) {
  int chosen = 0;
  for (size_t i = 0; i < N; ++i) {
    Add(dialog, id, CB_ADDSTRING, name(values[i]));
    if (static_cast<int>(values[i]) == current) chosen = static_cast<int>(i);
  }
  SendDlgItemMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

// The controls answer a negative value when nothing is selected. That becomes index 0, so callers
// need to check only the upper bound.
int Selected(HWND dialog, int id, UINT message) {
  const LRESULT at = SendDlgItemMessage(dialog, id, message, 0, 0);
  return at < 0 ? 0 : static_cast<int>(at);
}

INT_PTR CALLBACK ImageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer is null until WM_INITDIALOG has stored it, and a dialog can receive other messages
  // before that, which is why the OK branch tests `choice`.
  auto* choice = reinterpret_cast<DialogChoice*>(GetWindowLongPtr(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    choice = reinterpret_cast<DialogChoice*>(lParam);
    int count = 0;
    const CodecEntry* entries = ImageCompressors(&count);
    for (int i = 0; i < count; ++i) {
      Add(dialog, kCompressors, LB_ADDSTRING, entries[i].name);
      // The row index doubles as the table index here and again on OK, so the list box must keep
      // insertion order and must not sort. If no type matches, no row is selected, and OK then
      // takes the first entry.
      if (entries[i].type == choice->spatial.codecType) SendDlgItemMessage(dialog, kCompressors, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    int quality = 0;
    for (size_t i = 0; i < std::size(kQualities); ++i) {
      Add(dialog, kQuality, CB_ADDSTRING, kQualities[i].name);
      // The last entry that passes wins, so a quality between two steps is rounded down to the
      // lower one.
      if (kQualities[i].quality <= choice->spatial.spatialQuality) quality = static_cast<int>(i);
    }
    SendDlgItemMessage(dialog, kQuality, CB_SETCURSEL, static_cast<WPARAM>(quality), 0);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK && choice) {
      int count = 0;
      const CodecEntry* entries = ImageCompressors(&count);
      const int at = Selected(dialog, kCompressors, LB_GETCURSEL);
      if (at < count) choice->spatial.codecType = entries[at].type;
      // The index is capped at the last entry, so it cannot run past the table.
      choice->spatial.spatialQuality = kQualities[std::min<size_t>(static_cast<size_t>(Selected(dialog, kQuality, CB_GETCURSEL)), std::size(kQualities) - 1)].quality;
    }
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK SoundProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* choice = reinterpret_cast<DialogChoice*>(GetWindowLongPtr(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    choice = reinterpret_cast<DialogChoice*>(lParam);
    int count = 0;
    const CodecEntry* entries = SoundCompressors(&count);
    int chosen = 0;
    for (int i = 0; i < count; ++i) {
      Add(dialog, kFormat, CB_ADDSTRING, entries[i].name);
      if (entries[i].type == choice->soundFormat) chosen = i;
    }
    SendDlgItemMessage(dialog, kFormat, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    // The shift drops the fraction of the 16.16 rate, so 44100 << 16 is compared as 44100.
    FillCombo(dialog, kRate, kRates, [](int r) { return std::to_string(r) + " Hz"; }, static_cast<int>(choice->soundRate >> 16));
    FillCombo(dialog, kSize, kSizes, [](int s) { return std::to_string(s) + " bit"; }, choice->soundSize);
    FillCombo(dialog, kChannels, kChannelCounts, [](int c) { return std::string(c == 1 ? "Mono" : "Stereo"); }, choice->soundChannels);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK && choice) {
      int count = 0;
      const CodecEntry* entries = SoundCompressors(&count);
      // A format that was not in the list had the first entry preselected, so OK replaces it with
      // that entry unless the user picks another.
      choice->soundFormat = entries[std::min(Selected(dialog, kFormat, CB_GETCURSEL), count - 1)].type;
      choice->soundRate = static_cast<UnsignedFixed>(kRates[std::min<size_t>(static_cast<size_t>(Selected(dialog, kRate, CB_GETCURSEL)), std::size(kRates) - 1)]) << 16;
      choice->soundSize = static_cast<int16_t>(kSizes[std::min<size_t>(static_cast<size_t>(Selected(dialog, kSize, CB_GETCURSEL)), std::size(kSizes) - 1)]);
      choice->soundChannels = static_cast<int16_t>(kChannelCounts[std::min<size_t>(static_cast<size_t>(Selected(dialog, kChannels, CB_GETCURSEL)), 1)]);
    }
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

// Only the address matters: it lies inside this module and is used to find the module whose
// resources hold the dialog templates.
const int kAnchor = 0;

}  // namespace

bool RunCompressionDialog(bool image, DialogChoice& choice) {
  DialogChoice edited = choice;
  const INT_PTR result = DialogBoxParam(ModuleHandleFromAddress(&kAnchor), MAKEINTRESOURCE(image ? 200 : 300), nullptr,
                                        image ? &ImageProc : &SoundProc, reinterpret_cast<LPARAM>(&edited));
  // Cancel gives 0 and a dialog that could not be created gives -1, so anything other than 1
  // leaves `choice` untouched.
  if (result != 1) return false;
  choice = edited;
  return true;
}

}  // namespace vs::quicktime
