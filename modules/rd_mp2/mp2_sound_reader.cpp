/*
 * Supplies the file type's text and makes the named but still unopened Mp2SoundFile that the base
 * reader parses.
 */
#include "modules/rd_mp2/mp2_sound_reader.h"

namespace mp2_text {
LocalizedString& Filter() {
  static LocalizedString filter(3301, "MPEG Audio Layer II Files (*.mp2)");
  return filter;
}
}  // namespace mp2_text

HRESULT Mp2SoundReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  StreamRef<IStreamFile> file(new Mp2SoundFile());
  file->SetFileName(path);
  *parser = file;
  return S_OK;
}
