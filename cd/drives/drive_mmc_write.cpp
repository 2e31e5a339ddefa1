// CDriveMMC: the slots of writing, cue sheets and CD-TEXT writing. Until the writing side of the
// class exists they answer as the base class does: nothing is sent and nothing is written.
#include "cd/drives/drive_mmc.h"

uint32_t CDriveMMC::MakeLeadInCueSheet(uint8_t*, CueSheet*, uint32_t) { return 0; }
uint32_t CDriveMMC::MakeLeadOutCueSheet(uint8_t*, CueSheet*, uint32_t) { return 0; }
int32_t CDriveMMC::MakeMediaCatalogCueSheet(uint8_t*, uint8_t*) { return 0; }
int32_t CDriveMMC::MakeISRCCueSheet(uint8_t*, CueSheet*) { return 0; }
uint8_t CDriveMMC::MakeCtlAdrByte(CueSheet*) { return 0; }
int32_t CDriveMMC::MakePreGapCueSheet(uint8_t*, CueSheet*, uint32_t* index1) {
  if (index1) *index1 = 0;
  return 0;
}
uint32_t CDriveMMC::MakeTrackCueSheet(uint8_t*, CueSheet*, uint32_t) { return 0; }
uint32_t CDriveMMC::GetTrackInfoDummy() { return 0; }
uint32_t CDriveMMC::GetWriteParameterModePage(FullWriteParameter*) { return 0; }
uint32_t CDriveMMC::SetWriteParameterModePageOnPart(FullWriteParameter*) { return 0; }
uint32_t CDriveMMC::WriteCdText(CCdTextInfo*, int32_t) { return 0; }
uint32_t CDriveMMC::WriteCdText(CCdTextInfo*) { return 0; }
uint32_t CDriveMMC::GetWriteBlockSize(uint8_t, uint8_t) { return 2352; }
uint32_t CDriveMMC::_WriteCD(uint8_t, uint8_t, uint32_t, uint8_t*, int32_t, int32_t) { return 0; }
uint32_t CDriveMMC::_WriteCD12(uint8_t, uint8_t, uint32_t, uint8_t*, int32_t, int32_t) { return 0; }
uint8_t CDriveMMC::MakeControlByte(CueSheet) { return 0; }
