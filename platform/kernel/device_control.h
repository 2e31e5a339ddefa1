// Device controls of the CD-ROM class: the records and codes callers send through DeviceIoControl
// on a "\\.\X:" handle. The layer library that serves devices registers the handler; until then
// every control fails with ERROR_INVALID_FUNCTION.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/types.h"

#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400u
#define IOCTL_STORAGE_GET_MEDIA_TYPES_EX 0x002D0C04u
#define IOCTL_CDROM_READ_TOC 0x00024000u
#define IOCTL_CDROM_READ_TOC_EX 0x00024054u
#define IOCTL_CDROM_RAW_READ 0x0002403Eu
#define IOCTL_SCSI_GET_ADDRESS 0x00041018u
#define IOCTL_SCSI_GET_INQUIRY_DATA 0x0004100Cu
#define FSCTL_DISMOUNT_VOLUME 0x00090020u
// The CD filter's private codes: a pass-through request, and READ TOC format 5.
#define IOCTL_CD_FILTER_READ_CD_TEXT 0x80006000u
#define IOCTL_CD_FILTER_PASS_THROUGH 0x80006004u

#define CDROM_READ_TOC_EX_FORMAT_CDTEXT 5
#define MEDIA_CURRENTLY_MOUNTED 0x80000000u

struct STORAGE_PROPERTY_QUERY {
  DWORD PropertyId;  // 0 the standard device property
  DWORD QueryType;   // 0 the standard query
  BYTE AdditionalParameters[4];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);

struct STORAGE_DEVICE_DESCRIPTOR {
  DWORD Version;
  DWORD Size;
  BYTE DeviceType;
  BYTE DeviceTypeModifier;
  BYTE RemovableMedia;
  BYTE CommandQueueing;
  DWORD VendorIdOffset;  // from the start of the record; 0 none
  DWORD ProductIdOffset;
  DWORD ProductRevisionOffset;
  DWORD SerialNumberOffset;
  DWORD BusType;
  DWORD RawPropertiesLength;
  BYTE RawDeviceProperties[4];
};
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40);

struct TRACK_DATA {
  BYTE Reserved;
  BYTE ControlAdr;  // control in the low nibble, ADR in the high
  BYTE TrackNumber;
  BYTE Reserved1;
  BYTE Address[4];  // 0, M, S, F
};
static_assert(sizeof(TRACK_DATA) == 8);

struct CDROM_TOC {
  BYTE Length[2];  // big-endian, bytes after this field
  BYTE FirstTrack;
  BYTE LastTrack;
  TRACK_DATA TrackData[100];
};
static_assert(sizeof(CDROM_TOC) == 804);

struct CDROM_READ_TOC_EX {
  BYTE FormatMsf;  // format in bits 0-3, MSF in bit 7
  BYTE SessionTrack;
  BYTE Reserved2;
  BYTE Reserved3;
};
static_assert(sizeof(CDROM_READ_TOC_EX) == 4);

enum TRACK_MODE_TYPE : uint32_t { YellowMode2 = 0, XAForm2 = 1, CDDA = 2 };

struct RAW_READ_INFO {
  int64_t DiskOffset;  // sector x 2048
  DWORD SectorCount;
  TRACK_MODE_TYPE TrackMode;
};
static_assert(sizeof(RAW_READ_INFO) == 16);

struct DEVICE_MEDIA_INFO {
  int64_t Cylinders;
  DWORD MediaType;
  DWORD TracksPerCylinder;
  DWORD SectorsPerTrack;
  DWORD BytesPerSector;
  DWORD NumberMediaSides;
  DWORD MediaCharacteristics;
};
static_assert(sizeof(DEVICE_MEDIA_INFO) == 32);

struct GET_MEDIA_TYPES {
  DWORD DeviceType;
  DWORD MediaInfoCount;
  DEVICE_MEDIA_INFO MediaInfo[1];
};
static_assert(sizeof(GET_MEDIA_TYPES) == 40 && offsetof(GET_MEDIA_TYPES, MediaInfo) == 8);

// Request of the CD filter's pass-through control: a SCSI pass-through record, room for sense,
// then the data. Input and output are the same block.
struct CD_PASS_THROUGH_REQUEST {
  uint16_t length;
  uint8_t scsiStatus;
  uint8_t pathId;
  uint8_t targetId;
  uint8_t lun;
  uint8_t cdbLength;
  uint8_t senseLength;
  uint8_t dataIn;  // 1 in, 0 out or none
  uint8_t reserved[3];
  uint32_t dataLength;
  uint32_t timeOut;  // seconds
  uint32_t dataOffset;  // 76 with data, else 0
  uint32_t senseOffset;  // 44
  uint8_t cdb[16];
  uint8_t sense[32];
};
static_assert(sizeof(CD_PASS_THROUGH_REQUEST) == 76);
static_assert(offsetof(CD_PASS_THROUGH_REQUEST, cdbLength) == 6 && offsetof(CD_PASS_THROUGH_REQUEST, dataIn) == 8);
static_assert(offsetof(CD_PASS_THROUGH_REQUEST, dataLength) == 12 && offsetof(CD_PASS_THROUGH_REQUEST, timeOut) == 16);
static_assert(offsetof(CD_PASS_THROUGH_REQUEST, dataOffset) == 20 && offsetof(CD_PASS_THROUGH_REQUEST, senseOffset) == 24);
static_assert(offsetof(CD_PASS_THROUGH_REQUEST, cdb) == 28 && offsetof(CD_PASS_THROUGH_REQUEST, sense) == 44);

namespace vs::kernel {
using DeviceControlHandler = BOOL (*)(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                      LPDWORD returned);
// Returns the handler it replaces.
VS_PLATFORM_API DeviceControlHandler SetDeviceControlHandler(DeviceControlHandler handler);
}  // namespace vs::kernel

VS_API BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED overlapped);
