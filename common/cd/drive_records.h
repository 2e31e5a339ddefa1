// Records that cross the CD drive library's interface and that its callers fill themselves: one
// track of a table of contents or cue sheet, how a kind of track is read, and a device's identity.
// Plain structures with natural alignment; their layout is fixed, since image files store a CueSheet
// byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

// One track. Addresses are logical block addresses (block 0 = 00:02:00).
struct CueSheet {
  uint8_t session;    // 1-based
  uint8_t track;
  uint8_t index;      // 1 for every track the library produces
  uint8_t trackType;  // 1 audio, 2 data Mode 1, 3 data Mode 2; 4 and 5 further Mode 2 forms
  uint8_t reserved;
  int32_t copyPermitted;  // CONTROL bit 1
  int32_t fourChannel;    // CONTROL bit 3
  int32_t preEmphasis;    // CONTROL bit 0
  uint8_t isrc[13];       // 12 characters and a zero; all zero when not read
  uint32_t preGap;
  uint32_t reserved2;
  uint8_t startMSF[3];    // M, S, F of startAddress + 150, plain numbers
  uint32_t startAddress;
  uint32_t length;
  uint32_t tail;          // blocks at the end that are not recorded
};
static_assert(sizeof(CueSheet) == 60);
static_assert(offsetof(CueSheet, trackType) == 3 && offsetof(CueSheet, reserved) == 4);
static_assert(offsetof(CueSheet, copyPermitted) == 8 && offsetof(CueSheet, fourChannel) == 12);
static_assert(offsetof(CueSheet, preEmphasis) == 16 && offsetof(CueSheet, isrc) == 20);
static_assert(offsetof(CueSheet, preGap) == 36 && offsetof(CueSheet, reserved2) == 40);
static_assert(offsetof(CueSheet, startMSF) == 44 && offsetof(CueSheet, startAddress) == 48);
static_assert(offsetof(CueSheet, length) == 52 && offsetof(CueSheet, tail) == 56);

// How one kind of track is read.
struct ReadParam {
  uint32_t command;      // 0xBE READ CD, 0x28 READ(10), 0x08 READ(6), 0xD8 vendor audio read; 0 none
  uint8_t density;       // density code sent with the block descriptor
  uint32_t blockLength;  // bytes
  uint8_t reserved;
  uint8_t probeIndex;    // how the parameters were found
};
static_assert(sizeof(ReadParam) == 16);
static_assert(offsetof(ReadParam, density) == 4 && offsetof(ReadParam, blockLength) == 8);
static_assert(offsetof(ReadParam, reserved) == 12 && offsetof(ReadParam, probeIndex) == 13);

// Identification of one device. The texts keep the device's trailing blanks.
struct SCSI_InquiryData {
  uint8_t driveIndex;  // drive letter as an index (0 = A); 0xFF when there is none
  uint8_t reserved[3];
  int32_t hostAdapter;
  int32_t target;
  uint8_t deviceType;  // INQUIRY byte 0 bits 4-0 (5 = CD/DVD device)
  char vendor[9];      // INQUIRY bytes 8-15, zero-terminated
  char product[17];    // INQUIRY bytes 16-31
  char revision[5];    // INQUIRY bytes 32-35
};
static_assert(sizeof(SCSI_InquiryData) == 44);
static_assert(offsetof(SCSI_InquiryData, hostAdapter) == 4 && offsetof(SCSI_InquiryData, target) == 8);
static_assert(offsetof(SCSI_InquiryData, deviceType) == 12 && offsetof(SCSI_InquiryData, vendor) == 13);
static_assert(offsetof(SCSI_InquiryData, product) == 22 && offsetof(SCSI_InquiryData, revision) == 39);
