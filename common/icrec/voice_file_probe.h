// Whether a file is an IC recorder voice file that a recording can be appended to: its magic, its
// header, the index found by its marker, and a walk from chunk to chunk that keeps inside the file.
// Every length comes from the file and is bounded by its size; the walk is bounded in steps.
#pragma once

class VoiceFileProbe {
 public:
  bool Probe(const char* path) const;
};
