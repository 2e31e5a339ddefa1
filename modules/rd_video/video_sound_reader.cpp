/*
 * Supplies the video reader's localized file filter and a new VideoSoundFile, already given its
 * path, for each parser requested.
 */
#include "modules/rd_video/video_sound_reader.h"

namespace video_text {
LocalizedString& Filter() {
  static LocalizedString filter(3201, "Video Files (*.avi;*.mov;*.mpg;*.mp4)");
  return filter;
}
}  // namespace video_text

HRESULT VideoSoundReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  StreamRef<IStreamFile> file(new VideoSoundFile());
  file->SetFileName(path);
  *parser = file;
  return S_OK;
}
