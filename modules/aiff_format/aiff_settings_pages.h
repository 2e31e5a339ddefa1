// The AIFF writer's settings description and page (dialog 2514) and the AIFF reader's channel
// page (dialog 2410), as their logic sees them. Their Configure buttons edit the speaker tables
// through the channel-assign settings objects.
#pragma once

#include <string>

#include "common/stream/channel_assign.h"
#include "common/stream/form_list.h"
#include "common/stream/stream_profile.h"
#include "common/wave/wave_format.h"
#include "kernel/errors.h"

inline constexpr char kAiffWriterSection[] = "AiffWriter";
inline constexpr char kAiffReaderSection[] = "AiffReader";

// The module's words for one and two channels (strings 2502 and 2503).
struct AiffWords {
  const char* mono = "mono";
  const char* stereo = "stereo";
};

// Whether a format counts as float in the AIFF modules: IEEE float, or extensible with 32 valid bits.
bool AiffCountsAsFloat(const WaveFormat& format);

// "AIFF PCM %dHz %dbit %s" with the channel text of the format; returns the characters copied.
unsigned DescribeAiff(const WaveFormat& format, IStreamProfile* profile, const AiffWords& words, char* buffer,
                      unsigned length);

// The 15 rates and 5 depths the writer offers (32 meaning float).
inline constexpr DWORD kAiffRates[15] = {8000,  11025, 12000, 16000, 22050,  24000,  32000, 44100,
                                         48000, 64000, 88200, 96000, 128000, 176400, 192000};
inline constexpr WORD kAiffDepths[5] = {8, 16, 20, 24, 32};

class AiffWriterPage {
 public:
  // `format` is the settings container's format; `source` the sound the writer will get.
  AiffWriterPage(WaveFormat* format, const WaveFormat& source, DWORD hostKind, DWORD hostFlags, IStreamProfile* profile,
                 const AiffWords& words = {});

  void Open();
  HRESULT Exchange(int save);
  // The user picks another channel count.
  void ChannelChosen(int index);
  // Configure: edits the table of the chosen count with `dialog` ("V CAOS  "), shown with `owner`.
  void Configure(IChannelAssignSetting& dialog, HWND__* owner);

  FormList format;    // 2505
  FormList rates;     // 2508
  FormList depths;    // 2510
  FormList channels;  // 2515
  bool speakerShown = false;     // 2516 and 2517
  std::string speakerText;       // 2517
  bool configureShown = false;   // 2518
  bool configureEnabled = false;

 private:
  void UpdateSpeakerText();

  WaveFormat* format_;
  WaveFormat source_;
  DWORD hostKind_;
  DWORD hostFlags_;
  IStreamProfile* profile_;
  AiffWords words_;
};

class AiffReaderPage {
 public:
  explicit AiffReaderPage(IStreamProfile* profile) : profile_(profile) {}

  // Exchange(0): the counts 3 to 6, 6 chosen.
  void Open();
  void ChannelChosen(int index);
  // Configure: edits the table of the chosen count with `dialog` ("V CAIS  ").
  void Configure(IChannelAssignSetting& dialog, HWND__* owner);

  FormList channels;  // 2411
  std::string speakerText;  // 2414

 private:
  void UpdateSpeakerText();
  IStreamProfile* profile_;
};
