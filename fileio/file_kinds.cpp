#include "fileio/file_kinds.h"

#include "fileio/stream_access.h"

namespace fileio {

namespace {

constexpr StreamId kBlank;

const StreamClassInfo* ClassRecord(const StreamId& id) {
  IStreamManager* manager = Manager();
  return manager && !id.IsBlank() ? manager->FindClassInfo(id.lo, id.hi) : nullptr;
}

std::string Text(const char* text) { return text ? text : ""; }

// A type is named after the module that does its job in the list: the reader in the lists of
// what opens, the writer in those of what is written.
FileTypeRecord TypeOf(const KindModules& kind, const StreamClassInfo* reader, const StreamClassInfo* writer,
                      bool byWriter = false) {
  FileTypeRecord type;
  type.code = kind.kind;
  if (reader) type.flags |= kFileTypeReadable;
  if (writer) type.flags |= kFileTypeWritable;
  if (kind.multichannel) type.flags |= kFileTypeMultichannel;
  const StreamClassInfo* named = (byWriter && writer) || !reader ? writer : reader;
  type.description = Text(named->description);
  type.extensions = Text(named->extensions);
  if (writer && !reader) type.extensions = Text(writer->extensions);
  return type;
}

}  // namespace

const std::vector<KindModules>& Kinds() {
  static const std::vector<KindModules> kinds = {
      {kFileKindProject4, StreamId("VNVLSR  "), kBlank, true, ""},
      {kFileKindWave, StreamId("VNWAVR  "), StreamId("VNWAVW  "), true, "Wave_Format"},
      {kFileKindAiff, StreamId("VNAIFR  "), StreamId("VNAIFW  "), true, "AIFF_Format"},
      {kFileKindAu, StreamId("VNAUR   "), StreamId("VNAUW   "), true, "Au_Format"},
      {kFileKindRaw, StreamId("VNRAWR  "), StreamId("VNRAWW  "), true, "RAW_Format"},
      // MPEG audio layer II through the program's own decoder; it is written by the encoder filter.
      {kFileKindMp2, StreamId("VNMP2R  "), kBlank, false, ""},
      // This system writes no MP3 and reads no Ogg Vorbis.
      {kFileKindMp3, StreamId("VNMP3R  "), kBlank, false, ""},
      // CD tracks are read from the disc and never written as such.
      {kFileKindCdTrack, StreamId("VNCDAR  "), kBlank, false, ""},
      // The container keeps its format in "MediaType"; no codec here writes more than 2 channels.
      {kFileKindWma, StreamId("VNWMAR  "), StreamId("VNWMAW  "), false, ""},
      {kFileKindOgg, kBlank, StreamId("VNOGGW  "), true, ""},
      // Coded formats that ask the chain for their own PCM.
      {kFileKindDss, StreamId("VNDSSR  "), StreamId("VNDSSW  "), false, ""},
      {kFileKindIcRecorder, kBlank, StreamId("VNRPXW  "), false, ""},
      // The sound of video files; tried last, since it takes only files with a video stream.
      {kFileKindVideo, StreamId("VNVIDR  "), kBlank, true, ""},
  };
  return kinds;
}

const KindModules* FindKind(LONG kind) {
  if (kind == kFileKindProject1 || kind == kFileKindProject2) kind = kFileKindProject4;
  for (const KindModules& entry : Kinds()) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

LONG KindOfReader(uint64_t classId) {
  for (const KindModules& entry : Kinds()) {
    if (entry.reader.Value() == classId) return entry.kind;
  }
  return kFileKindNone;
}

LONG ProjectKind(LONG generation) {
  switch (generation) {
    case 1: return kFileKindProject1;
    case 2: return kFileKindProject2;
    default: return kFileKindProject4;
  }
}

std::vector<FileTypeRecord> ReadableTypes() {
  std::vector<FileTypeRecord> types;
  for (const KindModules& kind : Kinds()) {
    if (const StreamClassInfo* reader = ClassRecord(kind.reader)) types.push_back(TypeOf(kind, reader, ClassRecord(kind.writer)));
  }
  return types;
}

std::vector<FileTypeRecord> WritableTypes(bool multichannel) {
  std::vector<FileTypeRecord> types;
  for (const KindModules& kind : Kinds()) {
    const StreamClassInfo* reader = ClassRecord(kind.reader);
    const StreamClassInfo* writer = ClassRecord(kind.writer);
    if (kind.kind == kFileKindProject4 && reader) {
      // The document writes its projects itself, in each generation; the first two hold no 5.1.
      FileTypeRecord project = TypeOf(kind, reader, nullptr);
      project.flags |= kFileTypeWritable;
      types.push_back(project);
      if (!multichannel) {
        for (const auto& [code, suffix] : {std::pair{kFileKindProject2, " (V2)"}, std::pair{kFileKindProject1, " (V1)"}}) {
          FileTypeRecord older = project;
          older.code = code;
          older.flags &= ~kFileTypeMultichannel;
          older.description += suffix;
          types.push_back(older);
        }
      }
      continue;
    }
    if (!writer) continue;
    if (multichannel && !kind.multichannel) continue;
    types.push_back(TypeOf(kind, reader, writer, true));
  }
  return types;
}

}  // namespace fileio
