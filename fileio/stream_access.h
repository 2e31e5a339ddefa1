// The stream manager as the file helper reaches it: the process's manager (started by the
// application), its functions object, and small typed helpers over its objects.
#pragma once

#include <string>
#include <vector>

#include "common/stream/held.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_writer.h"

namespace fileio {

// Null while the stream manager is not initialised.
IStreamManager* Manager();

template <class T>
vs::Held<T> Create(const StreamId& id) {
  vs::Held<T> object;
  IStreamManager* manager = Manager();
  if (!manager || FAILED(manager->CreateObject(id.lo, id.hi, object.Out()))) object.Take();
  return object;
}

template <class T>
vs::Held<T> Query(IStreamObject* object, const StreamId& id) {
  vs::Held<T> found;
  if (!object || FAILED(object->QueryInterface(id.lo, id.hi, found.Out()))) found.Take();
  return found;
}

// The reader of class `id` (blank: by the file) for `path`.
HRESULT OpenReader(const char* path, const StreamId& id, vs::Held<IStreamReader>& out);
HRESULT OpenWriter(const char* path, const StreamId& id, vs::Held<IStreamWriter>& out);

// Attribute reads that answer false when nobody knows the key.
bool IntAttribute(IStreamObject* object, const char* key, LONG& value);
bool TextAttribute(IStreamObject* object, const char* key, std::string& value);
bool BytesAttribute(IStreamObject* object, const char* key, std::vector<BYTE>& value);

}  // namespace fileio
