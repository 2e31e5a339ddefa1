// The disc-writing library's interfaces, created through its one export CreateDiscWriter.
//
// IDiscWriter is one burning interface in four versions: versions 1 and 2 are version 4 cut short
// (IDiscWriter1 with slots 0-66, IDiscWriter2 adding 67-69), versions 3 and 4 have all 72 slots
// (IDiscWriter). Slot k means the same operation in every version that has it. Each version keeps its
// own contexts and drive list: a context opened through one version is unknown to the others.
// IPzPassThrough forwards each slot to one call of the disc-writing kit (cd/pz_kit.h).
//
// Results of the IDiscWriter slots from 3 on are small codes, not HRESULTs: 0 success, 3 failure, 4 a
// required pointer is null, 10 a job still runs, 24 a job was stopped, 25 unknown context, 26 drive
// not found, and the others each slot names. Initialize gives 1028 when the kit is ready. Texts are
// UTF-8, except CD-TEXT lists, which are bytes in their block's code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "com/unknown.h"

// Host adapter in bits 24-31, target 16-23, unit 8-15 and drive letter 0-7; -1 is the context's
// current drive. A letter byte 'A' to 'Z' selects by letter, any other by adapter, target and unit.
using DriveId = int32_t;
// Take adapter 1, target 2, unit 0 and no letter: the value is 0x01020000. With drive D it is
// 0x01020044, and because 0x44 is a letter the three upper bytes no longer decide. -1 has the
// letter byte 0xFF, which is no letter, so it cannot be mistaken for a drive chosen by letter. An
// adapter number of 128 or more makes the value negative, so test for the current drive with == -1
// and not with < 0.
inline constexpr DriveId kCurrentDrive = -1;

// Codes of the results and outputs.
namespace disc_writer {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFailed = 3;
inline constexpr int32_t kNullPointer = 4;
inline constexpr int32_t kRunning = 10;
// LockDrive also answers 14 when it refuses, so the meaning of this value depends on the slot that
// returned it.
inline constexpr int32_t kNotReady = 14;
inline constexpr int32_t kStopped = 24;
inline constexpr int32_t kUnknownContext = 25;
inline constexpr int32_t kNoDrive = 26;
// Success of Initialize is not kOk. A caller that tests its result against 0, as for the other
// slots, would take a ready kit for a failure.
inline constexpr int32_t kReady = 1028;
inline constexpr int32_t kEmptyList = 1;        // SetCdText, RecordTrackList; a missing strategy feature
inline constexpr int32_t kNoSpace = 8;          // the image's volume has too little room
inline constexpr int32_t kWrongMedium = 9;      // not blank (track list), not a CD-R or CD-RW (Video CD)
inline constexpr int32_t kCommandFailed = 12;   // SendCommand
inline constexpr int32_t kDiscInfoFailed = 13;  // the kit's disc information; the unit error of a reset
// The limit kMaxPathLength counts bytes of UTF-8, not characters: 128 two-byte characters make 256
// bytes and are over it, while 255 ASCII characters are not. The longest path and its terminator
// need 256 bytes, which fit in kNameBytes.
inline constexpr int32_t kPathTooLong = 16;
// Two unrelated causes share 18, so a caller has to know whether it was ripping or handing over a
// file before it can word a message.
inline constexpr int32_t kBadFile = 18;         // a file the kit's check refuses; a failed ripping thread
// FAT32 keeps a file's size in 32 bits, so 4,294,967,295 bytes is its ceiling. With 2048-byte
// sectors, an image of 2,097,152 sectors is one byte over it, however much room the volume has.
// That is why this is a separate code from kNoSpace.
inline constexpr int32_t kTooLargeForFat = 32;
// The longest source path the slots take, in bytes.
inline constexpr size_t kMaxPathLength = 255;

// MediumCode.
inline constexpr int32_t kMediumCdRom = 513, kMediumCdR = 514, kMediumCdRw = 515, kMediumDvdR = 516,
                         kMediumDvdRom = 517, kMediumDvdRam = 518, kMediumDvdRw = 519, kMediumDvdPlusRw = 521,
                         kMediumDvdPlusR = 528, kMediumDvdPlusRDl = 532, kMediumDvdRDl = 533, kMediumNone = 544;
// DiscState.
inline constexpr int32_t kDiscClosed = 769, kDiscOpen = 770, kDiscUnknown = 771, kDiscBlank = 772;

// A speed list of GetSpeedLists: at most 32 values and the closing -1. Its CD and DVD outputs each
// hold three such lists, one after another.
inline constexpr int kSpeedListLength = 33;
// The name buffer of LockDrive, and the paths the slots keep.
inline constexpr int kNameBytes = 260;
}  // namespace disc_writer

// {6FCD3797-95B0-48F2-A563-5D1CA1BEFABF}
inline constexpr IID IID_IDiscWriter1 = {0x6FCD3797, 0x95B0, 0x48F2, {0xA5, 0x63, 0x5D, 0x1C, 0xA1, 0xBE, 0xFA, 0xBF}};
// {3272BE2B-AD6E-403F-A43A-8617454F5A70}
inline constexpr IID IID_IDiscWriter2 = {0x3272BE2B, 0xAD6E, 0x403F, {0xA4, 0x3A, 0x86, 0x17, 0x45, 0x4F, 0x5A, 0x70}};
// {F0A4EADA-9EB1-4BC4-960B-DEC61C11091D}
inline constexpr IID IID_IDiscWriter3 = {0xF0A4EADA, 0x9EB1, 0x4BC4, {0x96, 0x0B, 0xDE, 0xC6, 0x1C, 0x11, 0x09, 0x1D}};
// {B239276A-3CE4-4608-A4D6-6D78B107A5DA}
inline constexpr IID IID_IDiscWriter4 = {0xB239276A, 0x3CE4, 0x4608, {0xA4, 0xD6, 0x6D, 0x78, 0xB1, 0x07, 0xA5, 0xDA}};
// {EBEEE4BB-2203-4EC0-A8D7-1D06CD60DE41}
inline constexpr IID IID_IPzPassThrough = {0xEBEEE4BB, 0x2203, 0x4EC0, {0xA8, 0xD7, 0x1D, 0x06, 0xCD, 0x60, 0xDE, 0x41}};

// Version 1: slots 0-66. QueryInterface answers only the object's own version's IID.
class IDiscWriter1 : public IUnknown {
 public:
  // 3-7: the kit's call log, its start and end, contexts.
  virtual int32_t SetCallLog(int32_t mode, const char* path) = 0;
  // Compare the result with kReady (1028). The small codes of the slots after it do not signal
  // success here.
  virtual int32_t Initialize(uint32_t* version) = 0;
  virtual int32_t Terminate() = 0;
  // The number stored here is the key that the later slots take first. It means something only to
  // the interface version that issued it, so keep the two together: the same number passed to
  // another version's object is answered there with 25, or finds a different context that happens
  // to have that number.
  virtual int32_t OpenContext(int32_t* context) = 0;
  virtual int32_t CloseContext(int32_t context) = 0;

  // 8-21: drives, media, discs, images and tracks.
  virtual int32_t GetDriveInfo(int32_t context, DriveId* drive, int32_t* medium, char* name, int32_t* ready) = 0;
  // Drives are passed by address in this interface. kCurrentDrive is a constant and its address
  // does not convert to DriveId*, so a caller who wants the current drive needs a variable of its
  // own set to -1.
  virtual int32_t GetMediumTypes(int32_t context, DriveId* drive, int32_t* codes, int32_t* addressWord,
                                 int32_t ignored1, int32_t ignored2) = 0;
  // `cdLists` and `dvdLists` each need 3 * 33 = 99 values, or 396 bytes. The lists begin at
  // elements 0, 33 and 66, whatever their real lengths. Read each from its own start up to its -1:
  // a list of 5 speeds closes at its element 5, and what follows up to element 32 is not part of
  // it.
  virtual int32_t GetSpeedLists(int32_t context, DriveId* drive, int32_t* cdLists, int32_t* dvdLists,
                                int32_t* features) = 0;
  // No buffer length is passed, so the slot cannot tell when `speeds` is too small. The caller has
  // to supply the agreed size.
  virtual int32_t GetWriteSpeeds(int32_t context, DriveId* drive, int32_t* speeds) = 0;
  virtual int32_t GetReadyStatus(int32_t context, DriveId* drive) = 0;
  // The return value says only whether the query worked; the disc's condition is in the outputs.
  // An open disc and a closed one both come with kOk and differ in `state`, 770 against 769.
  virtual int32_t GetDiscStatus(int32_t context, DriveId* drive, int32_t* state, int32_t* content, int32_t* erasable,
                                int32_t* tracks, int32_t* usedSectors, int32_t* freeSectors) = 0;
  virtual int32_t GetMediumInfo(int32_t context, DriveId* drive, int32_t* medium, int32_t* kitFlag,
                                int32_t* lastTrackFlag, int32_t* mediumAgain, int32_t* ignored) = 0;
  // The speed comes back through `speed`. The return value is a result code and must not be used
  // as a speed, though both are plain int32_t and the compiler accepts the mix-up.
  virtual int32_t GetNearestWriteSpeed(int32_t context, DriveId* drive, int32_t wanted, int32_t* speed) = 0;
  virtual int32_t GetDvdContent(int32_t context, DriveId* drive, int32_t* code, int32_t* ignored) = 0;
  // An image file is named by its path and no drive is involved, yet the context is still an
  // argument, so the caller needs an open one even to inspect a file.
  virtual int32_t GetImageInfo(int32_t context, const char* path, int32_t* content, int32_t* tracks,
                               int32_t* sectors) = 0;
  virtual int32_t GetImageInfoEx(int32_t context, const char* path, int32_t* content, int32_t* tracks,
                                 int32_t* sectors, int32_t* medium, int32_t* mediumAgain) = 0;
  // There is no drive argument, so the disc that `track` belongs to can be found only through the
  // context. To ask about another drive, that drive has to become the context's own first.
  virtual int32_t GetTrackInfo(int32_t context, int32_t track, int32_t* session, int32_t* kind, int32_t* pregap,
                               int32_t* start, int32_t* length) = 0;
  // The CD-TEXT lines of the disc, CR LF after each; every buffer holds `textBytes` bytes, and what
  // does not fit is cut, always terminated. `required` must not be null.
  virtual int32_t GetDiscText(int32_t context, const void* required, char* titles, char* performers,
                              char* composers, int32_t textBytes) = 0;
  // One `textBytes` covers six buffers, so with unequal buffers pass the size of the smallest.
  // Each line costs two bytes beyond its text and the terminator one more: the titles "Intro" and
  // "Finale" take 7 + 8 + 1 = 16 bytes, and with 15 the end would be cut.
  virtual int32_t GetDiscTextEx(int32_t context, const void* required, char* titles, char* performers,
                                char* composers, char* jpTitles, char* jpPerformers, char* jpComposers,
                                int32_t textBytes) = 0;

  // 22-33: tray, reservations, the drive lock, erase, copies and images.
  virtual int32_t Eject(int32_t context, DriveId* drive, int32_t action) = 0;
  // ReserveVolume, LockDrive and Reserve each take a `mode`. The values 4, 8 and 16 are documented
  // for LockDrive alone, so do not carry them over to the other two.
  virtual int32_t ReserveVolume(int32_t context, DriveId* drive, int32_t mode) = 0;
  // `drive`'s first character names the drive; `name` (kNameBytes) holds the caller's program name and
  // receives the holder's when refused. Mode 4 take, 8 release, 16 query; 0 done, 14 refused.
  virtual int32_t LockDrive(int32_t ignored, const char* drive, int32_t mode, char* name) = 0;
  virtual int32_t Reserve(int32_t context, DriveId* drive, int32_t mode) = 0;
  virtual int32_t EraseDisc(int32_t context, DriveId* drive, int32_t mode) = 0;
  // The target comes before the source, and both have the same type, so the compiler does not
  // notice a swap. The drive to be written goes first, here and in CopyDiscEx.
  virtual int32_t CopyDisc(int32_t context, DriveId* target, DriveId* source, uint32_t flags, int32_t speed) = 0;
  // Here `path` is the file to be written. In RecordImage and RecordFileList, just below, the
  // parameter of the same name is the file to be read.
  virtual int32_t DiscToImage(int32_t context, DriveId* source, const char* path, uint32_t flags) = 0;
  virtual int32_t RecordImage(int32_t context, DriveId* target, const char* path, uint32_t flags,
                              int32_t speed) = 0;
  virtual int32_t RecordFileList(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                 int32_t speed) = 0;
  // The fourth argument is the speed, where CopyDisc has its flags there. When changing a call
  // from one form to the other, move the speed as well: a speed left in the place of the flags
  // still compiles.
  virtual int32_t CopyDiscEx(int32_t context, DriveId* target, DriveId* source, int32_t speed) = 0;
  virtual int32_t RecordImageEx(int32_t context, DriveId* target, const char* path, int32_t speed) = 0;
  // This form keeps `flags`, unlike CopyDiscEx and RecordImageEx, so its parameter list is the
  // same as that of RecordFileList. Only the name, and with it the slot, tells the two calls
  // apart.
  virtual int32_t RecordFileListEx(int32_t context, DriveId* target, const char* path, uint32_t flags,
                                   int32_t speed) = 0;

  // 34-42: data discs and file-system images.
  virtual int32_t BeginFileSystem(int32_t context, DriveId* drive, const char* labels, int32_t importSession,
                                  uint32_t options, int32_t buffers, int32_t ignored) = 0;
  // BeginFileSystem hands out no handle. What is being built is known by the context alone, so the
  // Add, Record and image slots that follow must be given the same context, and they belong
  // between the Begin and this End.
  virtual int32_t EndFileSystem(int32_t context) = 0;
  virtual int32_t AddDirectory(int32_t context, const char* discPath) = 0;
  // The place on the disc comes first and the file on the computer second. Both are plain strings,
  // so a swap compiles.
  virtual int32_t AddFile(int32_t context, const char* discPath, const char* sourceFile) = 0;
  virtual int32_t SetBootImage(int32_t context, const char* imageFile, int32_t emulation) = 0;
  // No drive is passed, because BeginFileSystem already received it. The drive therefore has to be
  // right when building starts and cannot be changed in this call.
  virtual int32_t RecordFileSystem(int32_t context, uint32_t flags, int32_t speed, int32_t* sectors) = 0;
  virtual int32_t FileSystemToImage(int32_t context, const char* imagePath, int32_t* sectors) = 0;
  // Unlike FileSystemToImage and FileSystemToHardDiskImage, this slot is given a drive of its own:
  // its content comes from that drive and not from files added to the context.
  virtual int32_t DriveToImage(int32_t context, DriveId* drive, const char* imagePath, int32_t* sectors) = 0;
  virtual int32_t FileSystemToHardDiskImage(int32_t context, const char* imagePath, int32_t* sectors) = 0;

  // 43-49: audio track lists and CD-TEXT.
  virtual int32_t BeginTrackList(int32_t context, DriveId* drive) = 0;
  virtual int32_t EndTrackList(int32_t context) = 0;
  // No track number is passed, so a track's place on the disc can follow only from the order of
  // the calls. `sectors` is an output; audio CDs play 75 sectors a second, so a track of three
  // minutes comes to 13,500.
  virtual int32_t AddTrack(int32_t context, const char* path, int32_t pregap, int32_t* sectors) = 0;
  // The lists are bytes in the code page of their CD-TEXT block, so UTF-8 text must be converted
  // before this call, while paths in the same interface stay UTF-8. `reserved` sits between the
  // context and the lists and must not be left out.
  virtual int32_t SetCdText(int32_t context, int32_t reserved, const char* titles, const char* performers,
                            const char* composers) = 0;
  // The three added lists have the same types as the first three but another code page. Passing
  // them in the wrong group compiles and gives unreadable text on players.
  virtual int32_t SetCdTextEx(int32_t context, int32_t reserved, const char* titles, const char* performers,
                              const char* composers, const char* jpTitles, const char* jpPerformers,
                              const char* jpComposers) = 0;
  // Two refusals have codes of their own: 1 for an empty list and 9 for a disc that is not blank.
  // Neither means that the recording itself failed, so a caller can report them without treating
  // the disc as spoiled.
  virtual int32_t RecordTrackList(int32_t context, uint32_t flags, int32_t speed) = 0;
  // Drive and file are both arguments here, so one file can be recorded without first giving them
  // to BeginTrackList and AddTrack.
  virtual int32_t RecordAudioFile(int32_t context, DriveId* drive, const char* path, uint32_t flags,
                                  int32_t speed) = 0;

  // 50-54: Video CD and ripping.
  virtual int32_t BeginVideoCd(int32_t context, DriveId* drive, const char* workPath, int32_t ignored) = 0;
  // As with file systems and track lists, the context stands for the Video CD being built, and
  // this End belongs to the BeginVideoCd made with the same context.
  virtual int32_t EndVideoCd(int32_t context) = 0;
  virtual int32_t AddVideoCdTrack(int32_t context, const char* mpegPath, int32_t* sectors) = 0;
  // The drive is the one given to BeginVideoCd. A medium other than CD-R or CD-RW is answered with
  // 9, the code that RecordTrackList uses for a disc that is not blank.
  virtual int32_t RecordVideoCd(int32_t context, uint32_t flags, int32_t speed) = 0;
  virtual int32_t ReadTrackToWave(int32_t context, DriveId* drive, int32_t track, const char* wavPath,
                                  int32_t* ignoredOut) = 0;

  // 55-66: progress, stop, errors, raw commands and reserved slots.
  // `request` 0x2000000 stops the running job.
  virtual int32_t GetProgress(int32_t context, uint32_t request, int32_t* done, int32_t* total) = 0;
  // The outputs hold SCSI sense data, one small number in each int32_t. Sense key 2 with `asc`
  // 0x3A, for example, means that no medium is present. Read the three together, since `ascq` only
  // refines `asc`, and `asc` is what narrows down the broad sense key.
  virtual int32_t ResetDriveAfterError(int32_t context, DriveId* drive, int32_t* command, int32_t* senseKey,
                                       int32_t* asc, int32_t* ascq) = 0;
  // A call finds its method by position. Without this entry SendCommand would move from slot 58 to
  // 57, and a client built against the present table would reach the wrong method.
  virtual int32_t Reserved57(int32_t context) = 0;
  // Each length stands before its pointer, the reverse of IPzPassThrough::Command, which also
  // takes the direction before the data. To read one 2048-byte sector with READ(10), `cdbLength`
  // is 10 and `dataLength` 2048. A command that fails gives 12, and the sense outputs then tell
  // why.
  virtual int32_t SendCommand(int32_t context, DriveId* drive, int32_t cdbLength, const uint8_t* cdb,
                              int32_t dataLength, void* data, int32_t direction, int32_t timeout, int32_t* senseKey,
                              int32_t* asc, int32_t* ascq) = 0;
  // The parameters have no names but their number and types are part of the slot's calling
  // contract. Besides the context this one takes five values, and the later reserved slots take
  // from two to seven, so they cannot share one declaration.
  virtual int32_t Reserved59(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual int32_t Reserved60(int32_t context, int32_t, int32_t) = 0;
  virtual int32_t Reserved61(int32_t context, int32_t, int32_t) = 0;
  virtual int32_t Reserved62(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual int32_t Reserved63(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual int32_t Reserved64(int32_t context, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual int32_t Reserved65(int32_t context, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  // This is the last slot of version 1. A method added after it would take 67 and push
  // AddDirectoryEx, and every slot behind that, out of place in the later versions.
  virtual int32_t Reserved66(int32_t context, int32_t, int32_t) = 0;

 protected:
  // Protected, so that an object cannot be deleted through the interface and has to be given up
  // with Release. It is also not virtual on purpose of layout: a virtual destructor would occupy
  // entries of the method table, and slot 67 would no longer be the first one of version 2.
  ~IDiscWriter1() = default;
};

// Version 2: adds slots 67-69.
class IDiscWriter2 : public IDiscWriter1 {
 public:
  // AddDirectory, hidden when the source folder is.
  virtual int32_t AddDirectoryEx(int32_t context, const char* discPath, const char* sourceFolder) = 0;
  // This slot and the ones after it add outputs to the result code. Check the code before reading
  // them.
  virtual int32_t SetPowerRec(int32_t context, DriveId* drive, int32_t value, int32_t* out1, int32_t* out2) = 0;
  virtual int32_t SetVariRec(int32_t context, DriveId* drive, int32_t value1, int32_t value2, int32_t* out1,
                             int32_t* out2, int32_t* out3) = 0;

 protected:
  ~IDiscWriter2() = default;
};

// Versions 3 and 4: all 72 slots.
class IDiscWriter : public IDiscWriter2 {
 public:
  // A drive without the strategy feature is answered with 1, the value that means an empty list in
  // SetCdText and RecordTrackList. Treat it as "not supported" here.
  virtual int32_t SetAutoStrategy(int32_t context, DriveId* drive, int32_t value1, int32_t value2, int32_t value3,
                                  int32_t* out1, int32_t* out2) = 0;
  virtual int32_t CheckAutoStrategy(int32_t context, DriveId* drive, int32_t value, int32_t* out1, char* text,
                                    int32_t* out2, int32_t* out3) = 0;

 protected:
  ~IDiscWriter() = default;
};

using PzPassSectorSource = int32_t (*)(void* context, int32_t operation, void* buffer, int32_t bufferBytes,
                                       int32_t* length);
using PzPassWalkVisit = int32_t (*)(void* context, const char* path, int32_t isFolder);
using PzPassConsoleHandler = int32_t (*)(int32_t event);

// Version 5: the kit's calls one by one, with the kit's arguments and results, under no lock of the
// library and touching none of IDiscWriter's state. Slots 70 and 71 answer 22.
class IPzPassThrough : public IUnknown {
 public:
  // The numbering starts again at 3 with other methods: slot 3 is SetCallLog in IDiscWriter but
  // Initialize here, and slot 4 is Initialize there but Terminate here. Neither interface may be
  // cast to the other. The results differ too, so do not compare them with the disc_writer
  // constants.
  virtual int32_t Initialize(int32_t options, char* version, int32_t* windowsVersion, void* reserved1,
                             void* reserved2) = 0;                                                     // 3
  virtual int32_t Terminate() = 0;                                                                     // 4
  virtual int32_t ScanDrives(int32_t* count, char* names) = 0;                                         // 5
  // The handle stored here is what later calls take as `drive`; it is not a DriveId and the two
  // cannot be exchanged, though both are 32 bits wide. Give each one back with ReleaseDriveHandle.
  // Command is an exception and takes the drive's name.
  virtual int32_t GetDriveHandle(const char* name, uint32_t* handle) = 0;                              // 6
  virtual int32_t ReleaseDriveHandle(uint32_t handle) = 0;                                             // 7
  virtual int32_t Command(const char* drive, const uint8_t* cdb, int32_t cdbLength, int32_t direction, void* data,
                          int32_t dataLength, int32_t timeout) = 0;                                    // 8
  virtual int32_t DriveDescr(uint32_t drive, int32_t* adapter, int32_t* target, int32_t* unit, int32_t* addressWord,
                             int32_t* capabilities, int32_t* features, int32_t* bufferKb, char* vendor, char* product,
                             char* revision, char* description, char* text1, char* text2) = 0;         // 9
  virtual int32_t GetReadyStatus(uint32_t drive) = 0;                                                  // 10
  virtual int32_t Eject(uint32_t drive, int32_t value) = 0;                                            // 11
  virtual int32_t Reserve(uint32_t drive, int32_t mode) = 0;                                           // 12
  virtual int32_t ResetDrive(uint32_t drive, int32_t flags) = 0;                                       // 13
  virtual int32_t GetDiscBasicInfo(uint32_t drive, int32_t* medium, int32_t* blank, int32_t* status,
                                   int32_t* freeSectors, char* mediumText) = 0;                        // 14
  // `cdTextBytes` is the size of `cdText` alone. It stands four parameters after its buffer, and
  // `catalog`, the other text output, has no size argument.
  virtual int32_t GetDiscAdvancedInfo(uint32_t drive, int32_t* sessions, int32_t* tracks, int32_t* capacity,
                                      int32_t* readSpeeds, int32_t* writeSpeeds, char* cdText, int32_t* dvdKind,
                                      int32_t* discAtOnce, int32_t cdTextBytes, char* catalog, int32_t* readSpeed,
                                      int32_t* writeSpeed, void* reserved) = 0;                        // 15
  virtual int32_t GetDiscSessionInfo(uint32_t drive, int32_t index, int32_t* firstTrack, int32_t* count,
                                     int32_t* flags) = 0;                                              // 16
  virtual int32_t GetDiscTrackInfo(uint32_t drive, int32_t index, int32_t* start, int32_t* length, int32_t* pregap,
                                   char* cdText, int32_t* flags, int32_t cdTextBytes) = 0;             // 17
  virtual int32_t DIInfo(const char* path, int32_t* medium, int32_t* sessions, int32_t* tracks, char* cdText,
                         int32_t cdTextBytes, void* reserved) = 0;                                     // 18
  virtual int32_t GetDISessionInfo(const char* path, int32_t index, int32_t* firstTrack, int32_t* count,
                                   int32_t* flags) = 0;                                                // 19
  virtual int32_t GetDITrackInfo(const char* path, int32_t index, int32_t* start, int32_t* length, int32_t* pregap,
                                 char* cdText, int32_t* flags, int32_t cdTextBytes, int32_t* blockSize) = 0;  // 20
  virtual int32_t GetSectorsOpen(uint32_t* reader, uint32_t drive, int32_t kind, uint32_t flags,
                                 int32_t reserved) = 0;                                                // 21
  // The buffer must hold `count` sectors of the size chosen when the reader was opened, and no
  // byte size is passed to check it. Sixteen sectors need 32,768 bytes at 2048 each, but 37,632 as
  // raw CD sectors of 2352.
  virtual int32_t GetSectors(uint32_t reader, int32_t first, int32_t count, void* buffer) = 0;         // 22
  virtual int32_t GetSectorsClose(uint32_t reader) = 0;                                                // 23
  // The several Open calls for inputs differ in where the data comes from, but each stores the
  // same kind of handle. From there on InputStart, Record, InputEnd and InputClose work alike, so
  // code that drives a recording need not know the source.
  virtual int32_t InputFSOpen(uint32_t* input, void* reserved, int32_t* total, uint32_t fileSystem,
                              int32_t method) = 0;                                                     // 24
  virtual int32_t InputDriveOpen(uint32_t* input, void* reserved, int32_t* total, uint32_t drive, uint32_t flags,
                                 int32_t reserved2) = 0;                                               // 25
  virtual int32_t InputDIOpen(uint32_t* input, void* reserved, int32_t* total, const char* path,
                              int32_t flags) = 0;                                                      // 26
  virtual int32_t InputListOpen(uint32_t* input, int32_t reserved, int32_t type, void* reserved2,
                                const char* cdText) = 0;                                               // 27
  virtual int32_t InputListAdd(uint32_t input, void* reserved, int32_t* total, const char* path, int32_t sourceKind,
                               int32_t blockSize, int32_t pregap, int32_t kind, void* reserved2,
                               const char* cdText) = 0;                                                // 28
  // `context` is handed to `source` with each call. Whatever it points to has to stay valid as
  // long as the input may still ask for sectors, not just until this call returns.
  virtual int32_t InputListAddCallBack(uint32_t input, void* reserved, int32_t* total, void* context,
                                       PzPassSectorSource source, int32_t sectors, int32_t blockSize, int32_t pregap,
                                       int32_t kind, void* reserved2, const char* cdText,
                                       int32_t reserved3) = 0;                                         // 29
  virtual int32_t InputVCDOpen(uint32_t* input) = 0;                                                   // 30
  virtual int32_t InputVCDAdd(uint32_t input, void* reserved, int32_t* sectors, const char* path) = 0;  // 31
  virtual int32_t InputVCDAddCallBack(uint32_t input, void* reserved, int32_t* sectors, void* context,
                                      PzPassSectorSource source, int32_t count) = 0;                   // 32
  virtual int32_t InputStart(uint32_t input, int32_t buffers) = 0;                                     // 33
  virtual int32_t InputEnd(uint32_t input) = 0;                                                        // 34
  virtual int32_t InputClose(uint32_t input) = 0;                                                      // 35
  virtual int32_t Record(uint32_t drive, uint32_t input, int32_t speed, int32_t mode) = 0;             // 36
  virtual int32_t DI(const char* path, uint32_t* image, uint32_t input, int32_t mode) = 0;             // 37
  virtual int32_t StreamInitialize(void*, void*, void*, void*, void*, void*, void*) = 0;               // 38
  virtual int32_t StreamTerminate(void*, void*) = 0;                                                   // 39
  virtual int32_t StreamFileOpen(void*, void*, void*, void*, void*) = 0;                               // 40
  virtual int32_t StreamFileWrite(void*, void*, void*, void*) = 0;                                     // 41
  virtual int32_t StreamFileClose(void*, void*) = 0;                                                   // 42
  virtual int32_t EraseDisc(uint32_t drive, int32_t speed, int32_t type) = 0;                          // 43
  virtual int32_t FSInit(uint32_t* fileSystem) = 0;                                                    // 44
  virtual int32_t FSEnd(uint32_t fileSystem) = 0;                                                      // 45
  virtual int32_t FSNewDir(uint32_t fileSystem, const char* path, int64_t time, int32_t flags,
                           void* reserved) = 0;                                                        // 46
  // The size is split in two, the high half first: a file of 5 GiB is 0x140000000 bytes, passed as
  // `sizeHigh` 1 and `sizeLow` 0x40000000. Swapping the halves compiles and describes a file of a
  // wholly different size.
  virtual int32_t FSNewFile(uint32_t fileSystem, const char* path, const char* source, int64_t created,
                            int64_t modified, uint32_t sizeHigh, uint32_t sizeLow, int32_t flags, void* reserved,
                            void* reserved2) = 0;                                                      // 47
  // Eleven strings of one type follow the handle, most without a name, so only their position
  // separates them. Count them when changing a call.
  virtual int32_t FSSetStrings(uint32_t fileSystem, const char* label, const char* text2, const char* text3,
                               const char* text4, const char*, const char*, const char*, const char*, const char*,
                               const char*, const char*) = 0;                                          // 48
  virtual int32_t FSElTorito(uint32_t fileSystem, int32_t emulation, const char* image, int32_t platform,
                             int32_t reserved) = 0;                                                    // 49
  virtual int32_t FSInfo(uint32_t fileSystem, int32_t* files, int32_t* folders, int64_t* bytes) = 0;   // 50
  virtual int32_t FSScan(uint32_t fileSystem, const char* path, PzPassWalkVisit visit, void* context,
                         int32_t flags) = 0;                                                           // 51
  virtual int32_t FSErase(uint32_t fileSystem, const char* path) = 0;                                  // 52
  virtual int32_t FSRename(uint32_t fileSystem, const char* path, const char* newName) = 0;            // 53
  virtual int32_t FSSort(uint32_t fileSystem) = 0;                                                     // 54
  virtual int32_t FSLoadExisting(uint32_t fileSystem, uint32_t drive, int32_t session, int32_t flags) = 0;  // 55
  virtual int32_t FSCompute(uint32_t fileSystem, uint32_t drive, int32_t layout) = 0;                  // 56
  virtual int32_t InputComoVa(uint32_t input, int32_t* position, int32_t* total, void* reserved) = 0;  // 57
  virtual int32_t ComoVa(uint32_t handle, int32_t* reserved, int32_t* position, int32_t* total, void* reserved2,
                         void* reserved3) = 0;                                                         // 58
  virtual int32_t Stop(uint32_t handle) = 0;                                                           // 59
  virtual int32_t DescribeError(uint32_t handle, int32_t code, int32_t reserved, char* text) = 0;      // 60
  virtual int32_t PartFileName(char* out, const char* text, int32_t number, int32_t part) = 0;         // 61
  virtual int32_t DICheck(const char* path, int32_t* medium, int32_t* sectors, void* reserved) = 0;    // 62
  virtual int32_t DIDelete(const char* path) = 0;                                                      // 63
  // The open FILE crosses the library's boundary, so both sides must use the same C runtime; a
  // FILE made by one runtime means nothing to another.
  virtual int32_t DescrWriteText(FILE* file, const char* name, const char* value) = 0;                 // 64
  virtual int32_t DescrReadText(FILE* file, const char* name, char* value) = 0;                        // 65
  virtual int32_t DescrWriteDecimal(FILE* file, const char* name, int32_t value) = 0;                  // 66
  virtual int32_t DescrWriteHex(FILE* file, const char* name, uint32_t value) = 0;                     // 67
  virtual int32_t DescrReadNumber(FILE* file, const char* name, int32_t* value) = 0;                   // 68
  virtual int32_t DescrWriteHeader(FILE* file) = 0;                                                    // 69
  // This slot and the next hold their numbers so that AudioInfo stays at 72.
  virtual int32_t Unused70() = 0;                                                                      // 70
  virtual int32_t Unused71() = 0;                                                                      // 71
  // For CD audio, 44,100 samples of 2 channels and 16 bits give a `blockAlign` of 4 and 176,400
  // bytes a second, which is 75 sectors of 2352. A `dataSize` of 17,640,000 is thus 100 seconds or
  // 7,500 sectors.
  virtual int32_t AudioInfo(const char* path, int32_t* formatTag, int32_t* channels, int32_t* sampleRate,
                            int32_t* bitsPerSample, int32_t* blockAlign, int32_t* bytesPerSecond, int64_t* dataOffset,
                            int64_t* dataSize, int32_t* sectors, int32_t* cdAudio, void* reserved) = 0;  // 72
  virtual int32_t WAVWriteOpen(uint32_t* handle, const char* path, int32_t replace, int32_t reserved) = 0;  // 73
  virtual int32_t WAVWrite(uint32_t handle, const void* data, uint32_t bytes) = 0;                     // 74
  virtual int32_t WAVWriteClose(uint32_t handle) = 0;                                                  // 75
  virtual int32_t WindowsVersion(int32_t* code, char* name) = 0;                                       // 76
  virtual int32_t FileCheck(const char* path) = 0;                                                     // 77
  virtual int32_t WalkFolder(const char* folder, PzPassWalkVisit visit, void* context, int32_t flags) = 0;  // 78
  virtual int32_t SystemValue(uint16_t* value) = 0;                                                    // 79
  virtual int32_t Wait(uint32_t ms) = 0;                                                               // 80
  virtual int32_t WaitDispatching(uint32_t ms) = 0;                                                    // 81
  // One line of at most 1024 bytes, formatted as printf does.
  virtual int32_t LogLine(const char* path, const char* format, ...) = 0;                              // 82
  // The handler receives just the event number and no context pointer, so state it needs has to be
  // reachable from a plain function.
  virtual int32_t SetConsoleHandler(PzPassConsoleHandler handler) = 0;                                 // 83
  virtual int32_t LogSwitch(int32_t mode, const char* file) = 0;                                       // 84

 protected:
  ~IPzPassThrough() = default;
};

// The library's export: a new object of the IID's version with one reference, and 0; an unknown
// IID gives E_NOINTERFACE, no memory E_OUTOFMEMORY, each with a null pointer.
using CreateDiscWriterProc = HRESULT (*)(const IID* iid, void** object);
// The lookup compares names exactly, so this text must match the exported symbol letter for
// letter. Cast the address found to CreateDiscWriterProc, and release the object it creates once
// for the reference it comes with.
inline constexpr char kCreateDiscWriterName[] = "CreateDiscWriter";
