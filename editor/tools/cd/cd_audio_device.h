// One CD drive opened as the MCI "cdaudio" device: whether it is a CD drive that plays audio, its
// name from the storage stack, and the disc's table of contents in milliseconds.
#pragma once

#include <string>
#include <vector>

#include "editor/tools/cd/aspi_drive_scanner.h"
#include "editor/tools/cd/cd_track.h"
#include "kernel/errors.h"
#include "kernel/types.h"

// MCI errors are reported as this base with the MCI code in the low word.
inline constexpr HRESULT kCdMciResultBase = static_cast<HRESULT>(0x83F20000u);

class CdAudioDevice {
 public:
  CdAudioDevice() = default;
  virtual ~CdAudioDevice();
  CdAudioDevice(const CdAudioDevice&) = delete;
  CdAudioDevice& operator=(const CdAudioDevice&) = delete;

  // MCI close when open; 0 when not. The drive letter stays.
  virtual HRESULT Close();
  // Closes first when open; opens the drive of `letter` (0: the first CD drive).
  virtual HRESULT Open(char letter);
  // Reads the table of contents into the tracks; E_FAIL when not open. The tracks stored before a
  // failing step stay stored.
  virtual HRESULT ReadToc();
  // "vendor product revision" as the device stores them; empty when not open or unnamed.
  virtual std::string GetDriveDescription();
  virtual char GetDriveLetter() const { return driveLetter_; }
  // The number of tracks MCI reports; 0 when not open or on error.
  virtual int GetTrackCount();
  // The stored track at a 0-based index; null outside the stored ones.
  virtual const CdTrack* GetTrack(int index) const;
  virtual bool IsCdRomDrive() const;
  virtual bool CanEject();
  virtual int IsOpen() const { return static_cast<int>(mciDevice_); }
  virtual bool CanPlay();

  const std::vector<CdTrack>& Tracks() const { return tracks_; }

 private:
  bool Capability(DWORD item);

  std::vector<CdTrack> tracks_;
  AspiDriveScanner scanner_;
  char driveLetter_ = 0;
  uint16_t mciDevice_ = 0;
};
