// The drive library's own records: error data, what a drive model supports, the decoded answers of
// READ TRACK INFORMATION and READ DISC INFORMATION, one full-TOC descriptor, what a write is to set
// up, and the current position. Plain structures with natural alignment in a fixed field order;
// image files store a DiscInfomation byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cd/drive_records.h"

// Error data of the last failure.
struct SENSE {
  uint8_t opcode;        // the failed command's opcode; 0 for a library code (0x80 on the image drive)
  uint8_t responseCode;  // sense byte 0
  uint8_t senseKey;      // sense byte 2, or the transport's status
  uint8_t asc;           // sense byte 12, or a library code
  uint8_t ascq;          // sense byte 13
  uint8_t information[3];
};
static_assert(sizeof(SENSE) == 8 && offsetof(SENSE, asc) == 3 && offsetof(SENSE, information) == 5);

// What a drive model supports; members 1 to 14 are filled from the keys of the same names.
struct SupportFunction {
  int32_t reserved0;
  int32_t SessionAtOnce;
  int32_t TrackAtOnce;
  int32_t MultisessionCopyTest;
  int32_t MultisessionSAO;
  int32_t FirstAudioSAOOnly;
  int32_t TestWriteReset;
  int32_t ReadCommand;
  int32_t TocBCD;
  int32_t CdText;
  int32_t ReadMax;     // speed multiples; 0 = the medium is not written
  int32_t RWriteMax;
  int32_t RWWriteMax;
  int32_t WaitBlank;
  int32_t BurnProof;
  int32_t reserved15;
};
static_assert(sizeof(SupportFunction) == 64 && offsetof(SupportFunction, ReadMax) == 40);

struct TrackInformation {
  uint8_t session;
  int32_t damage;
  int32_t copy;
  int32_t trackMode;  // 4 bits
  int32_t rt;
  int32_t blank;
  int32_t packet;
  int32_t fp;
  uint8_t dataMode;   // 4 bits
  int32_t nextWritableValid;
  uint32_t trackStart;
  uint32_t nextWritable;
  uint32_t freeBlocks;
  uint32_t fixedPacketSize;
  uint32_t trackSize;
};
static_assert(sizeof(TrackInformation) == 60);
static_assert(offsetof(TrackInformation, dataMode) == 32 && offsetof(TrackInformation, nextWritableValid) == 36);
static_assert(offsetof(TrackInformation, trackStart) == 40 && offsetof(TrackInformation, trackSize) == 56);

struct DiscInfomation {
  int32_t erasable;
  uint8_t lastSessionState;  // 0 empty, 1 incomplete, 3 complete
  uint8_t discStatus;        // 0 empty, 1 incomplete, 2 complete
  uint8_t firstTrack;
  uint8_t sessionCount;
  uint8_t firstTrackInLastSession;
  uint8_t lastTrackInLastSession;
  int32_t discIdValid;
  uint32_t discId;
  int32_t leadInStart;        // of the last session
  int32_t lastLeadOutStart;   // last possible
  uint8_t barCode[8];
  uint8_t reserved[8];
};
static_assert(sizeof(DiscInfomation) == 44);
static_assert(offsetof(DiscInfomation, lastSessionState) == 4 && offsetof(DiscInfomation, lastTrackInLastSession) == 9);
static_assert(offsetof(DiscInfomation, discIdValid) == 12 && offsetof(DiscInfomation, discId) == 16);
static_assert(offsetof(DiscInfomation, leadInStart) == 20 && offsetof(DiscInfomation, lastLeadOutStart) == 24);
static_assert(offsetof(DiscInfomation, barCode) == 28 && offsetof(DiscInfomation, reserved) == 36);

// One descriptor of the full TOC.
struct AllTocInformation {
  uint8_t point;
  uint8_t session;
  uint8_t adr;
  uint8_t control;
  uint8_t point2;
  uint8_t min, sec, frame;
  uint8_t pmin, psec, pframe;
  uint8_t reserved;
  uint32_t reserved2;
  uint8_t zero;
  uint8_t reserved3[3];
};
static_assert(sizeof(AllTocInformation) == 20 && offsetof(AllTocInformation, reserved2) == 12);
static_assert(offsetof(AllTocInformation, zero) == 16);

struct WriteParameter {
  int32_t testWrite;
  uint8_t writeType;     // 1 track at once, 2 session at once, 3 raw
  uint8_t multiSession;  // nonzero: further sessions may follow
  int32_t copy;
  int32_t fourChannel;
  int32_t preEmphasis;
  uint8_t dataType;       // 1 audio, 2 Mode 1, others Mode 2
  uint8_t dataBlockType;  // chosen by the operation
  int32_t reserved[3];
};
static_assert(sizeof(WriteParameter) == 36);
static_assert(offsetof(WriteParameter, multiSession) == 5 && offsetof(WriteParameter, copy) == 8);
static_assert(offsetof(WriteParameter, dataType) == 20 && offsetof(WriteParameter, reserved) == 24);

// The write parameters page (page 0x05) field by field.
struct FullWriteParameter {
  int32_t testWrite;
  uint8_t writeType;
  uint8_t multiSession;  // the page's 2-bit field
  int32_t fixedPacket;
  int32_t copy;
  uint8_t trackMode;
  uint8_t dataBlockType;
  uint8_t hostApplicationCode;
  uint8_t sessionFormat;
  uint32_t packetSize;
  uint16_t audioPauseLength;
  uint8_t catalogIsrc[32];  // page bytes 16-47
};

// The Q-channel position; no drive of the library fills it.
struct CurrentPosition {
  uint8_t adrControl;
  uint8_t track;
  uint8_t index;
  uint8_t reserved;
  int32_t absoluteAddress;
  int32_t relativeAddress;
};
static_assert(sizeof(CurrentPosition) == 12);

// The speeds of the capabilities page, in KB/s; 0 where the page does not reach.
struct SpeedState {
  int32_t maxRead;
  int32_t currentRead;
  int32_t maxWrite;
  int32_t currentWrite;
};
static_assert(sizeof(SpeedState) == 16);
