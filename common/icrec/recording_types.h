// The four recording types of IC recorder voice files: the PCM the writer hands the codec library
// and the codec a new file is made with.
#pragma once

#include <cstdint>

struct RecordingType {
  int32_t code;
  const char* name;
  int32_t rate;
  int16_t channels;
  const char* codecName;
};

inline constexpr RecordingType kRecordingTypes[] = {
    {36, "ST", 44100, 2, "ZQV OPH S1"},
    {40, "STLP", 44100, 2, "ZQV OPH S1"},
    {42, "SP", 16000, 1, "ZQV RZMA"},
    {44, "LP", 8000, 1, "ZQV RZMA"},
};

inline const RecordingType* FindRecordingType(int32_t code) {
  for (const RecordingType& type : kRecordingTypes) {
    if (type.code == code) return &type;
  }
  return nullptr;
}
