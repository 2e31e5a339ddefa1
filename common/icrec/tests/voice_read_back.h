// A voice file as the layer's codec library reads it back: its PCM and the codec's format.
#pragma once

#include <string>
#include <vector>

#include "media/krucodec/kru_codec.h"

struct VoiceReadBack {
  std::vector<uint8_t> pcm;
  int rate = 0, channels = 0, bits = 0, code = 0;
};

// Empty when the codec refuses the file.
inline VoiceReadBack ReadVoiceBack(const std::string& path) {
  VoiceReadBack back;
  CKruInstance instance("");
  CKruClass* found = nullptr;
  instance.GetClassInterface(CKruInstance::kReaderKind, &found);
  auto* reader = static_cast<CKruReader*>(found);
  if (!reader || reader->OpenExisting(path.c_str(), -1) != 0) return back;
  CodecFormatDesc format;
  reader->GetCodecFormat(&format);
  back.rate = format.sampleRate;
  back.channels = format.channels;
  back.bits = format.bitsPerSample;
  back.code = format.codecCode;
  reader->ReadPcm(&back.pcm);
  return back;
}
