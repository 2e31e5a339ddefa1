/*
 * Converts the three edit fields between text and sample counts and keeps start, end and length
 * consistent. GetUnitFlags settles the unit, ShowValue writes a field, and CommitField parses the
 * two fields of the edit mode, derives the third and shows all three again. shown_ holds the exact
 * samples behind each text; a field whose modified flag is clear is answered from it without
 * parsing. sampleRate and frameRate must be current before values are shown or parsed.
 */
#include "editor/view/selection_fields.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "editor/kit/time_text.h"

// Bits are tested upwards, so 0x06 gives index 1, while 0x20 or 0 gives 5.
int FormatIndexOfUnit(UINT unit) {
  for (int i = 0; i < 5; ++i) {
    if (unit & (1u << i)) return i;
  }
  return 5;
}

namespace {

// Whether a plain number field holds nothing but its number: an integer for samples, a decimal for
// seconds, milliseconds and frames. The clock formats are checked by their own parser.
bool IsPlainNumberText(const std::string& text, int index) {
  // The text must hold a non-blank character: substr would throw on a blank one, so ParseField
  // turns those away first.
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  const std::string t = text.substr(first, last - first + 1);
  if (index == 3) return t.find_first_not_of("0123456789") == std::string::npos;
  char* stop = nullptr;
  const double value = std::strtod(t.c_str(), &stop);
  // Rejects trailing characters, as in "12x", and the "inf" and "nan" that strtod accepts.
  return stop && *stop == '\0' && std::isfinite(value) && value >= 0;
}

}  // namespace

UINT SelectionFields::GetUnitFlags(SelectionFieldWindow& window, UINT documentUnit) {
  // lastUnit_ starts at -1, which no UINT widens to, so the first call takes the document's unit.
  // With unit 0x101 unchanged and list index 2 picked, the answer is 0x104: the low byte is
  // replaced, the upper bits stay.
  if (static_cast<int64_t>(documentUnit) == lastUnit_) {
    const int index = window.FormatIndex();
    if (index >= 0 && index < 6) return (1u << index) | (documentUnit & ~0xFFu);
    return documentUnit;
  }
  lastUnit_ = documentUnit;
  return documentUnit;
}

void SelectionFields::ShowValue(SelectionFieldWindow& window, int field, UINT unit, int64_t value) {
  const int index = FormatIndexOfUnit(unit);
  std::string text;
  // Without an audio format every field is empty, samples too.
  if (sampleRate != 0) FormatTimeValue(text, sampleRate, 1u << index, frameRate, value);
  if (window.Text(field) != text) window.SetText(field, text);
  window.SelectFormat(index);
  window.SetModified(field, false);
  shown_[field] = value;
}

int64_t SelectionFields::ParseField(SelectionFieldWindow& window, int field, UINT unit) {
  // Time text can be rounded, so parsing an untouched field could shift its value by some samples.
  if (!window.Modified(field)) return shown_[field];
  if (sampleRate == 0) return 0;
  const int index = FormatIndexOfUnit(unit);
  const std::string text = window.Text(field);
  // An empty field is no position.
  if (text.find_first_not_of(" \t") == std::string::npos) return -1;
  if (index >= 1 && index <= 4 && !IsPlainNumberText(text, index)) return -1;
  const int64_t value = ParseTimeByUnit(text.c_str(), sampleRate, 1u << index, frameRate, shown_[field]);
  // A rejected text keeps its modified flag and leaves shown_ as it was.
  if (value < 0) return -1;
  if (index == 0) {
    std::string normal;
    FormatTimeValue(normal, sampleRate, 1u, frameRate, value);
    window.SetText(field, normal);
  }
  window.SetModified(field, false);
  shown_[field] = value;
  return value;
}

bool SelectionFields::CommitField(SelectionFieldWindow& window, UINT unit, int field, int64_t total, int64_t* startOut,
                                  int64_t* endOut) {
  (void)field;
  const int mode = window.Mode();
  const int focus = window.Focus();
  auto valid = [&](int64_t v) { return v >= 0 && v <= total; };
  int bad = -1;
  int64_t start = 0, end = 0, length = 0;
  // Whether the focus stays in one of the mode's own pair: then an unfinished entry waits.
  auto focusIn = [&](int a, int b) { return focus == a || focus == b; };

  if (mode == 0) {
    start = ParseField(window, kFieldStart, unit);
    if (!valid(start)) bad = kFieldStart;
    if (bad < 0) {
      end = ParseField(window, kFieldEnd, unit);
      if (!valid(end)) bad = kFieldEnd;
    }
    if (bad < 0 && end < start) {
      if (focusIn(kFieldStart, kFieldEnd)) {
        // ParseField may have cleared the flag; setting it again makes the next commit read this
        // field's text instead of shown_.
        window.SetModified(focus, true);
        return false;
      }
      // With the focus elsewhere, 500 to 200 is taken as 200 to 500.
      std::swap(start, end);
    }
    if (bad < 0) {
      length = end - start;
      if (!valid(length)) bad = kFieldEnd;
    }
  } else if (mode == 1) {
    start = ParseField(window, kFieldStart, unit);
    if (!valid(start)) bad = kFieldStart;
    if (bad < 0) {
      length = ParseField(window, kFieldLength, unit);
      if (!valid(length)) bad = kFieldLength;
    }
    if (bad < 0) {
      end = start + length;
      // Both parts can be in range and their sum not: 800 plus 300 gives 1100 in a total of 1000.
      if (!valid(end)) {
        if (focusIn(kFieldStart, kFieldLength)) {
          window.SetModified(focus, true);
          return false;
        }
        bad = kFieldLength;
      }
    }
  } else {
    end = ParseField(window, kFieldEnd, unit);
    if (!valid(end)) bad = kFieldEnd;
    if (bad < 0) {
      length = ParseField(window, kFieldLength, unit);
      if (!valid(length)) bad = kFieldLength;
    }
    if (bad < 0) {
      start = end - length;
      if (!valid(start)) {
        if (focusIn(kFieldEnd, kFieldLength)) {
          window.SetModified(focus, true);
          return false;
        }
        bad = kFieldLength;
      }
    }
  }

  if (bad >= 0) {
    // With the focus outside the window, the entry is refused without a beep and the focus is not
    // pulled back.
    if (focus != kFocusOutside) {
      window.Beep();
      window.FocusField(bad);
      window.SetModified(bad, true);
    }
    return false;
  }
  // Reached with all three values in range; the outputs are written on this path alone.
  ShowValue(window, kFieldStart, unit, start);
  ShowValue(window, kFieldEnd, unit, end);
  ShowValue(window, kFieldLength, unit, length);
  *startOut = start;
  *endOut = end;
  return true;
}
