// What the RAW writer's settings hold beside their format, the description text, and the logic of
// the two RAW dialogs: the writer's settings page (dialog 2704) and the reader's "Raw File Option"
// layout dialog (dialog 2602). Both show the same controls.
#pragma once

#include <string>

#include "common/stream/form_list.h"
#include "common/wave/wave_format.h"
#include "kernel/errors.h"
#include "modules/raw_format/raw_samples.h"

namespace raw {

struct Settings {
  WaveFormat format;  // 44100 Hz 16-bit stereo PCM when new
  uint32_t headerSize = 0;
  uint32_t footerSize = 0;
  uint16_t dataType = 0;
  uint16_t orderType = 0;

  Settings() { format.SetPcm(44100, 16, 2); }
  Layout SampleLayout() const { return {format.FormatTag(), format.BitsPerSample(), dataType, orderType}; }
};

// The words the texts use; a language library may replace them.
struct Words {
  const char* bits = "bits";
  const char* mono = "mono";
  const char* stereo = "stereo";
  const char* surround = "5.1ch";
};

// "Raw(PCM) 16bits stereo \r\nUnsigned Little endian" and its kin into `buffer`, at most `length`
// characters; returns the characters copied.
unsigned Describe(const Settings& settings, const Words& words, char* buffer, unsigned length);

// The rate list's rates; those above 96000 Hz only when `fastRates`.
int RateCount(bool fastRates);
DWORD RateAt(int index);
// "%d,%03dHz" from 1000 Hz up, "%dHz" below.
std::string RateText(DWORD rate);
// The number a rate text starts with, its first comma removed; 0 when it starts with none.
DWORD ParseRate(const std::string& text);

// The radio buttons of the sample format.
enum FormatButton : int {
  kButtonNone = 0,
  kButton8 = 2707,
  kButton16 = 2708,
  kButtonMulaw = 2709,
  kButtonAlaw = 2710,
  kButton24 = 2711,
  kButton32 = 2712,
};

// The controls both dialogs share, as their logic sees them.
struct LayoutControls {
  FormatButton format = kButtonNone;
  bool wideFormatsEnabled = true;  // 24-bit and 32-bit float buttons
  bool byteOrderEnabled = true;    // "Byte Order" group
  bool dataTypeEnabled = true;     // "Data Type" group
  std::string rateText;            // the rate box
  FormList rates;
  FormList channels;  // "mono", "stereo" and, where offered, "5.1ch"
  bool isSigned = false;
  bool bigEndian = false;
  std::string headerText;
  std::string footerText;

  // Enables the groups as the chosen format button wants them.
  void ChooseFormat(FormatButton button);
  // Tag and bits of the chosen button; the companded tags keep their tag with six channels, the
  // others become extensible, so that a 5.1 A-law or µ-law layout stays companded.
  void ChosenFormat(int channelCount, uint16_t& tag, uint16_t& bits) const;
  int ChosenChannels() const;
};

// Dialog 2704 of the RAW writer's settings page: the format buttons, data type and byte order are
// the user's; rate, channels, header and footer only show the settings.
class WriterPage {
 public:
  WriterPage(Settings* settings, DWORD hostFlags, const Words& words = {});

  void Open();
  HRESULT Exchange(int save);
  LayoutControls& Controls() { return controls_; }

 private:
  Settings* settings_;
  DWORD hostFlags_;
  Words words_;
  LayoutControls controls_;
  bool rateListed_ = true;
};

// The layout the RAW reader is told, and the reader's "Raw File Option" dialog over it.
struct RawLayout {
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint32_t headerSize = 0;
  uint32_t footerSize = 0;
  uint16_t dataType = 0;
  uint16_t orderType = 0;
};

class LayoutDialog {
 public:
  // `tag` is the tag of the reader's file format, 0 when it has none yet.
  LayoutDialog(RawLayout& layout, uint16_t& tag, DWORD hostFlags, const Words& words = {});

  void Open();
  // The rate box lost the focus: its text becomes the rate it starts with, within 2000 … 192000 Hz.
  void RateBoxLeft();
  // OK: stores the controls into the layout and the tag; returns 1. Cancel returns 2.
  int Ok();
  int Cancel() { return 2; }
  LayoutControls& Controls() { return controls_; }

 private:
  RawLayout& layout_;
  uint16_t& tag_;
  DWORD hostFlags_;
  Words words_;
  LayoutControls controls_;
};

}  // namespace raw
