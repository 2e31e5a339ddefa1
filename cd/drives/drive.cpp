/*
 * Gives the operations of CDrive their default bodies, which a drive class inherits where it does
 * not override them. Nearly all ignore their arguments and return a constant, so a result of 1
 * from here does not mean that an output was filled. CheckVersion and GetBlockSize are the
 * exceptions: they compute their result from the arguments alone and need no drive.
 */
#include "cd/drives/drive.h"

void CDrive::CopySupportFunction(SupportFunction&) {}
uint32_t CDrive::GetAllTocInformationA(int32_t*, int32_t*, AllTocInformation**) { return 0; }
uint32_t CDrive::LockUnlockDrive(int32_t) { return 0; }
CDrive::~CDrive() = default;
uint32_t CDrive::OpenFile(CString, int32_t) { return 0; }
void CDrive::CloseFile() {}
uint32_t CDrive::Inquiry(SCSI_InquiryData*) { return 1; }

// Packs each version into one number, first byte highest, so that a single comparison orders them.
// The result is 1 when the second version is the higher one: 1.2.0 against 1.10.0 compares
// 0x010200 with 0x010A00 and gives 1.
int32_t CDrive::CheckVersion(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint32_t a = (uint32_t{a1} << 16) | (uint32_t{a2} << 8) | a3;
  const uint32_t b = (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
  return a == b ? 0 : (a < b ? 1 : -1);
}

uint32_t CDrive::TestUnitReady() { return 1; }
int32_t CDrive::Rezero() { return 1; }
uint32_t CDrive::ReadDiscInformation(DiscInfomation*) { return 1; }
uint32_t CDrive::ReadTrackInformation(TrackInformation*, int32_t) { return 1; }
uint32_t CDrive::SetWriteParameterModePage(WriteParameter*, CueSheet*) { return 1; }
uint32_t CDrive::SendCueSheet(uint8_t*, CueSheet*, int32_t, CCdTextInfo*) { return 0; }
// Returns null without touching the count, so a caller has to test the pointer before it reads the
// count. The write speeds below behave the same.
uint8_t* CDrive::GetReadSupportSpeed(uint32_t*) { return nullptr; }
uint8_t* CDrive::GetWriteSupportSpeed(uint32_t*) { return nullptr; }
int32_t CDrive::SetReadSpeed(int32_t) { return 1; }
int32_t CDrive::SetWriteSpeed(int32_t) { return 1; }
uint32_t CDrive::ReadCD(uint8_t, uint32_t, uint8_t*, int32_t) { return 0; }
// Reports success although counts and sheet pointer stay as the caller left them; callers should
// initialise them first.
uint32_t CDrive::GetTocInformation(uint32_t*, uint32_t*, int32_t, CueSheet**) { return 1; }
int32_t CDrive::GetTrackCount() { return 1; }

// Bytes per block for a track type. Type 1 and unknown types fall to 2352. CDriveModelGroupA uses
// the result both for the block length it sets in the drive and for its writes, so the two agree.
uint32_t CDrive::GetBlockSize(uint8_t trackType) {
  switch (trackType) {
    case 2:
      return 2048;
    case 3:
    case 4:
    case 5:
      return 2336;
    default:
      return 2352;
  }
}

int32_t CDrive::GetISRC(uint8_t*, int32_t) { return 1; }
int32_t CDrive::GetMediaCatalogNumber(uint8_t*) { return 1; }
int32_t CDrive::GetCurrentPosition(CurrentPosition*) { return 1; }
int32_t CDrive::PreventAllowMedium(uint8_t) { return 0; }
int32_t CDrive::LoadUnload(uint8_t) { return 0; }
int32_t CDrive::StartStopUnit(uint8_t) { return 0; }
void CDrive::GetSupportFunction(SupportFunction*) {}
// The address is not written in spite of the 1, nor is it by the variant below.
uint32_t CDrive::GetNextWritableAdrTAO(uint32_t*) { return 1; }
uint32_t CDrive::GetNextWritableAdrSAO(uint32_t*) { return 1; }
uint32_t CDrive::SynchronizeCache(int32_t) { return 1; }
uint32_t CDrive::WriteCD(uint8_t, uint8_t, uint32_t, uint8_t*, int32_t, int32_t) { return 0; }
uint32_t CDrive::CloseSession(int32_t, int32_t, int32_t) { return 0; }
uint32_t CDrive::RepareCD() { return 0; }

// The one base body that writes through an output pointer; a null `duration` is allowed.
uint32_t CDrive::BlankDisk(int32_t, uint8_t, uint32_t* duration) {
  if (duration) *duration = 0;
  return 0;
}

uint32_t CDrive::GetBlankDiscTime(int32_t*, uint8_t) { return 0; }
uint32_t CDrive::WaitBlankEnd() { return 0; }
int32_t CDrive::IsBarCode() { return 0; }
int32_t CDrive::IsISRC() { return 0; }
int32_t CDrive::IsUPC() { return 0; }
uint32_t CDrive::GetDriveTypeA() { return 0; }
uint32_t CDrive::GetDiscSize(int32_t*, int32_t*) { return 1; }
// Leaves the caller's record as it is. Data given to SetErrorData is dropped, so it cannot be read
// back here.
void CDrive::GetErrorData(SENSE*) {}
void CDrive::SetErrorData(SENSE) {}
uint32_t CDrive::GetReadAbility(uint32_t*, uint32_t*, uint32_t) { return 0; }
uint32_t CDrive::GetReadAbilityEachTrack(uint32_t*, uint32_t*, uint32_t, CueSheet*, int32_t, int32_t, int32_t) { return 0; }
int32_t CDrive::Seek(uint32_t) { return 0; }
int32_t CDrive::GetVolumeSerialNo(uint32_t*) { return 1; }
int32_t CDrive::AudioPlay(uint32_t) { return 0; }
int32_t CDrive::AudioStop() { return 0; }
uint32_t CDrive::SerchGap(CueSheet*) { return 0; }
uint32_t CDrive::ReserveRelease(int32_t) { return 0; }
uint32_t CDrive::ResetTestWriteFlag() { return 0; }
uint32_t CDrive::CheckSupportCommand() { return 0; }
uint32_t CDrive::SetBlockDescriptor(ReadParam&) { return 0; }
uint32_t CDrive::GetReadParameter(ReadParam**, int32_t*, int32_t) { return 0; }
uint32_t CDrive::GetTrackReadParameter(ReadParam&, CueSheet) { return 0; }
uint32_t CDrive::SetDensityCode(uint8_t) { return 1; }
uint32_t CDrive::WriteEndTrackTAO(CueSheet) { return 1; }
uint32_t CDrive::WritePrepareTAO(CueSheet) { return 1; }
uint32_t CDrive::WriteAudioFile(HWND, CString, int32_t, HANDLE) { return 0; }
uint32_t CDrive::WriteAudioFileLR(HWND, CString, CString, int32_t, HANDLE) { return 0; }
uint32_t CDrive::ReadCdText(CCdTextInfo*) { return 0; }
uint32_t CDrive::CdTextWriteTest(CCdTextInfo&) { return 0; }
CString CDrive::GetImageDriveFileName() { return CString(); }
uint32_t CDrive::GetLeadInLeadOutSize() { return 11400; }
int32_t CDrive::GetBurnProofFlagState() { return 0; }
void CDrive::SetBurnProofFlagState(int32_t) {}
