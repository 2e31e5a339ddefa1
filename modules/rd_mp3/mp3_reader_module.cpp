// VsRdMp3: one class, the MP3 reader.
#include <span>

#include "modules/rd_mp3/mp3_stream_reader.h"
#include "modules/skeleton/stream_module.h"

namespace {

// The reader answers to its mp3PRO id as well.
HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  const StreamId id(idLo, idHi);
  // The mp3PRO id is replaced by the two halves of kClassMp3Reader, so the shared helper gets a
  // requested id that equals the class id. Other ids go through unchanged.
  if (id == kClassMp3ProReader) return CreateStreamObject<Mp3StreamReader>(kClassMp3Reader, kClassMp3Reader.lo, kClassMp3Reader.hi, out);
  return CreateStreamObject<Mp3StreamReader>(kClassMp3Reader, idLo, idHi, out);
}

StreamClassInfo reader = MakeClassRecord(230, kClassMp3Reader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream mp3/mp3PRO Reader", "", "mp3;rmp",
                                         "mp3/mp3PRO Files (*.mp3;*.rmp)");

// Only addresses and a count are taken here, so the span is right even when the strings in their
// own source file are constructed later than this definition.
std::span<LocalizedString* const> Strings() {
  size_t count = 0;
  LocalizedString* const* all = mp3_text::All(&count);
  return {all, count};
}

const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 117, 100, Strings(), false,
                                        &mp3_text::Filter()};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
