// ASPI, the SCSI programming interface the CD drive library sends its commands through.
//
// "WNASPI32.DLL" loads this library (VsPlatformCd). Host adapters are the Linux SCSI hosts that
// have CD devices, in ascending order, then one adapter for the simulated drives; a target is the
// device's SCSI id. A request is posted: SendASPI32Command returns at once (SS_PENDING) and a layer
// worker runs the command through SG_IO, writes the status and sets the request's event.
//
// The request records keep the published field order; pointers are 64 bits wide here, so the
// records are larger than the published ones and are checked against our own sizeof.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/types.h"

#define VS_CD_API extern "C" __attribute__((visibility("default")))

// Command codes.
inline constexpr BYTE SC_HA_INQUIRY = 0x00;
inline constexpr BYTE SC_GET_DEV_TYPE = 0x01;
inline constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;
inline constexpr BYTE SC_ABORT_SRB = 0x03;
inline constexpr BYTE SC_RESET_DEV = 0x04;
inline constexpr BYTE SC_GET_DISK_INFO = 0x06;

// Request flags.
inline constexpr BYTE SRB_POSTING = 0x01;
inline constexpr BYTE SRB_DIR_IN = 0x08;
inline constexpr BYTE SRB_DIR_OUT = 0x10;
inline constexpr BYTE SRB_EVENT_NOTIFY = 0x40;

// Request statuses.
inline constexpr BYTE SS_PENDING = 0x00;
inline constexpr BYTE SS_COMP = 0x01;
inline constexpr BYTE SS_ABORTED = 0x02;
inline constexpr BYTE SS_ABORT_FAIL = 0x03;
inline constexpr BYTE SS_ERR = 0x04;
inline constexpr BYTE SS_INVALID_CMD = 0x80;
inline constexpr BYTE SS_INVALID_HA = 0x81;
inline constexpr BYTE SS_NO_DEVICE = 0x82;
inline constexpr BYTE SS_INVALID_SRB = 0xE0;
inline constexpr BYTE SS_ILLEGAL_MODE = 0xE2;
inline constexpr BYTE SS_NO_ASPI = 0xE3;
inline constexpr BYTE SS_FAILED_INIT = 0xE4;
inline constexpr BYTE SS_BUFFER_TO_BIG = 0xE6;
inline constexpr BYTE SS_NO_ADAPTERS = 0xE8;

// Host adapter statuses (SRB_HaStat) that say the bus, not the device, failed.
inline constexpr BYTE HASTAT_OK = 0x00;
inline constexpr BYTE HASTAT_TIMEOUT = 0x09;          // timed out before it was processed
inline constexpr BYTE HASTAT_COMMAND_TIMEOUT = 0x0B;  // the command timed out
inline constexpr BYTE HASTAT_SEL_TO = 0x11;           // the device did not answer (it is gone)

// Target status (SRB_TargStat).
inline constexpr BYTE STATUS_CHKCOND = 0x02;

inline constexpr int SENSE_LEN = 32;

struct SRB_Header {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
};
static_assert(sizeof(SRB_Header) == 8);

struct SRB_HAInquiry {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE HA_Count;
  BYTE HA_SCSI_ID;
  BYTE HA_ManagerId[16];
  BYTE HA_Identifier[16];
  BYTE HA_Unique[16];  // byte 3: the number of targets the adapter supports
  WORD HA_Rsvd1;
};
static_assert(sizeof(SRB_HAInquiry) == 60 && offsetof(SRB_HAInquiry, HA_Unique) == 42);

struct SRB_ExecSCSICmd {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target;
  BYTE SRB_Lun;
  WORD SRB_Rsvd1;
  DWORD SRB_BufLen;  // on completion: the bytes transferred
  BYTE* SRB_BufPointer;
  BYTE SRB_SenseLen;
  BYTE SRB_CDBLen;
  BYTE SRB_HaStat;
  BYTE SRB_TargStat;
  void* SRB_PostProc;  // the event handle to set when SRB_EVENT_NOTIFY is given
  BYTE SRB_Rsvd2[20];  // bytes 0-3: the command's time-out in ms (0: none), this layer's use of the field
  BYTE CDBByte[16];
  BYTE SenseArea[SENSE_LEN + 2];
};
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12 && offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 24 && offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 32);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 60 && offsetof(SRB_ExecSCSICmd, SenseArea) == 76);
static_assert(sizeof(SRB_ExecSCSICmd) == 112);

struct SRB_Abort {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};
static_assert(sizeof(SRB_Abort) == 16 && offsetof(SRB_Abort, SRB_ToAbort) == 8);

struct SRB_BusDeviceReset {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target;
  BYTE SRB_Lun;
  BYTE SRB_Rsvd1[12];
  BYTE SRB_HaStat;
  BYTE SRB_TargStat;
  void* SRB_PostProc;
  BYTE SRB_Rsvd2[36];
};
static_assert(offsetof(SRB_BusDeviceReset, SRB_HaStat) == 22 && offsetof(SRB_BusDeviceReset, SRB_PostProc) == 24);
static_assert(sizeof(SRB_BusDeviceReset) == 72);

struct SRB_GetDiskInfo {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target;
  BYTE SRB_Lun;
  BYTE SRB_DriveFlags;
  BYTE SRB_Int13HDriveInfo;
  BYTE SRB_Heads;
  BYTE SRB_Sectors;
  BYTE SRB_Rsvd1[10];
};
static_assert(sizeof(SRB_GetDiskInfo) == 24);

// Bits 15-8 the status (SS_COMP when ready), bits 7-0 the number of host adapters.
VS_CD_API DWORD GetASPI32SupportInfo();
// Takes any of the records above; returns its status (SS_PENDING for a posted request).
VS_CD_API DWORD SendASPI32Command(void* request);
// Bit n set: the device at (adapter, target, lun) is drive letter A + n; 0 when it has none.
VS_CD_API DWORD GetASPI32DriveNameBit(BYTE adapter, BYTE target, BYTE lun);
