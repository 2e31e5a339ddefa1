// The CD drives an ASPI manager lists, with their INQUIRY names. Only systems outside the NT family
// have to ask ASPI for a drive's name; on NT the storage stack answers, and the scanner loads
// nothing and holds no record.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/types.h"

struct AspiDriveRecord {
  int32_t driveNumber = 255;  // 0 = A:; 255 when ASPI gave no letter
  uint8_t hostAdapter = 0, target = 0, lun = 0;
  char vendor[9] = {};
  char product[17] = {};
  char revision[5] = {};
};

class AspiDriveScanner {
 public:
  AspiDriveScanner();
  ~AspiDriveScanner();
  AspiDriveScanner(const AspiDriveScanner&) = delete;
  AspiDriveScanner& operator=(const AspiDriveScanner&) = delete;

  bool IsNt() const { return isNt_; }
  int AdapterCount() const { return adapterCount_; }
  // False on NT: ASPI is never loaded there.
  bool Load();
  void Unload();
  // "vendor product revision" of the first record with the letter, at most `size` characters with
  // the terminator; E_FAIL when no record has it.
  HRESULT GetDriveDescription(char letter, char* out, int size) const;

 private:
  bool isNt_ = true;
  int adapterCount_ = -1;
  std::vector<AspiDriveRecord> drives_;
};
