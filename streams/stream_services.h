// What the functions object and the class enumerator need of the running stream manager.
#pragma once

#include <string>

#include "common/stream/genre_manager.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_object.h"

class StreamServices {
 public:
  // Null before initialisation.
  virtual IStreamManager* Manager() = 0;
  virtual GenreManager* Genres() = 0;
  // The folder of VsStreams' file, with a trailing separator.
  virtual std::string OwnFolder() = 0;
  // Gives a new reader or writer (`kind` is its category) its file, through the kind's AttachFile.
  virtual HRESULT AttachFile(IStreamObject* object, const StreamId& kind, const char* path) = 0;
  // A new profile with count 1, its base key set when `key` is not null.
  virtual HRESULT CreateRegProfile(const char* key, IStreamProfile** out) = 0;

 protected:
  ~StreamServices() = default;
};
