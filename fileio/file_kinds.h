// Which stream module serves which file kind, and the type records built from the stream manager's
// class records of each kind's reader and writer.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "common/stream/stream_id.h"

namespace fileio {

struct KindModules {
  LONG kind;
  StreamId reader;  // blank: none
  StreamId writer;  // blank: none
  bool multichannel;
  // The writer container's format attribute. Empty for containers that hold no wave format (the
  // coded formats): the save then leaves the container's settings as they are, and the writer
  // asks the chain for the format it takes through "SetDstFormat".
  const char* formatKey;
};

// The kinds the helper serves, in list order; project files appear once, as kind 20.
const std::vector<KindModules>& Kinds();
// Null for a kind the helper doesn't serve (the project generations 0 and 1 map to 20).
const KindModules* FindKind(LONG kind);
// The kind of a reader class, or -1.
LONG KindOfReader(uint64_t classId);
// Project generations 1, 2 and 4 are kinds 0, 1 and 20.
LONG ProjectKind(LONG generation);

// One record per kind whose reader is registered.
std::vector<FileTypeRecord> ReadableTypes();
// One per kind whose writer is registered, with the project generations for the document to write
// itself (generations 1 and 2 only for a document without 5.1); with `multichannel` only the kinds
// that hold six channels.
std::vector<FileTypeRecord> WritableTypes(bool multichannel);

}  // namespace fileio
