// The private folder of one burn job: made exclusively (mode 0700) in the program's temporary
// folder, so that nothing planted beside it is ever written, burnt or deleted. It knows the files
// the job made in it and removes them and itself when the job ends.
#pragma once

#include <string>
#include <vector>

#include "kernel/types.h"

class CdTempFolder {
 public:
  CdTempFolder() = default;
  ~CdTempFolder() { Remove(); }
  CdTempFolder(const CdTempFolder&) = delete;
  CdTempFolder& operator=(const CdTempFolder&) = delete;

  // A new folder; the HRESULT of the system error when none can be made.
  HRESULT Create();
  bool Made() const { return !path_.empty(); }
  // With the trailing separator.
  const std::string& Path() const { return path_; }

  // "VnW0001.wav", "VnW0002.wav" ... : the name the divide filter and the conversions give track n.
  std::string TrackPath(int number) const;
  // Creates the track's file exclusively, never through a link; the HRESULT of the system error.
  HRESULT CreateTrackFile(int number, std::string* path);
  // Takes the files the divide filter wrote: true when exactly tracks 1..count exist as regular
  // files and nothing else is numbered after them.
  bool AdoptRenderedTracks(int count);
  const std::vector<std::string>& Files() const { return files_; }

  // Deletes the files the job made and the folder, on a thread of its own.
  void Remove();
  // Until every folder removed so far is gone.
  static void WaitForRemovals();

 private:
  std::string path_;
  std::vector<std::string> files_;
};
