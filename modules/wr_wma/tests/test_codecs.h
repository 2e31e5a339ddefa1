// A catalogue of test codecs for the Windows Media writer's settings tests: the standard,
// Professional, Lossless and Voice codecs, each with a few formats. The writer reads it through the
// run time's enumerations, so each codec's list comes back one-pass CBR first, then two-pass CBR,
// one-pass VBR and two-pass VBR.
#pragma once

#include <cstdio>

#include "media/wmformat/wm_codec_catalogue.h"
#include "common/wave/wave_format.h"

namespace wma_test {

using vs::media::WmCodec;
using vs::media::WmCodecFormat;
using vs::media::WmGuid;

inline WmCodecFormat Entry(const WmGuid& subtype, DWORD rate, WORD channels, WORD bits, DWORD bitrate, bool vbr = false,
                    bool twoPass = false, const char* text = nullptr) {
  WmCodecFormat f;
  WaveFormat w;
  w.SetPcm(rate, bits, channels);
  f.waveFormat.assign(w.Bytes(), w.Bytes() + 18);
  f.waveFormat[0] = subtype[0];
  f.waveFormat[1] = subtype[1];
  f.waveFormat[12] = 4;  // block align: never 1, which the catalogue drops
  f.bitrate = bitrate;
  f.vbr = vbr;
  f.twoPass = twoPass;
  f.subtype = subtype;
  f.formatType = vs::media::WmFormatWaveFormatEx();
  char description[128];
  std::snprintf(description, sizeof(description), "%u kbps, %u Hz, %u channels, %u bit%s", bitrate / 1000, rate,
                channels, bits, vbr ? " VBR" : "");
  f.description = text ? text : description;
  return f;
}

inline std::vector<WmCodec> TestCodecs() {
  using namespace vs::media;
  WmCodec standard{"Test Standard",
                   {Entry(WmSubtypeStandard(), 44100, 2, 16, 128016), Entry(WmSubtypeStandard(), 44100, 2, 16, 64016),
                    Entry(WmSubtypeStandard(), 22050, 2, 16, 32016), Entry(WmSubtypeStandard(), 22050, 1, 16, 20016),
                    Entry(WmSubtypeStandard(), 32000, 2, 16, 96016), Entry(WmSubtypeStandard(), 44100, 2, 16, 0, true),
                    Entry(WmSubtypeStandard(), 44100, 1, 16, 48016)}};
  WmCodec professional{"Test Professional",
                       {Entry(WmSubtypeProfessional(), 48000, 6, 24, 384000), Entry(WmSubtypeProfessional(), 96000, 6, 24, 768000),
                        Entry(WmSubtypeProfessional(), 44100, 2, 16, 192000),
                        Entry(WmSubtypeProfessional(), 48000, 6, 24, 440000, true, true)}};
  WmCodec lossless{"Test Lossless", {Entry(WmSubtypeLossless(), 44100, 2, 16, 0, true), Entry(WmSubtypeLossless(), 48000, 6, 24, 0, true)}};
  WmCodec voice{"Test Voice",
                {Entry(WmSubtypeVoice(), 8000, 1, 16, 5000, false, false,
                       "A voice format whose description is long enough to need a wider drop-down list")}};
  return {standard, professional, lossless, voice};
}

}  // namespace wma_test
