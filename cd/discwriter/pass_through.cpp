/*
 * Exposes the kit's C functions as methods of a reference-counted COM-style object. Apart from the
 * LogLine formatting and two fixed error answers, each kit method hands its arguments on in the
 * same order and returns the kit's code unchanged. Handles for drives, inputs, images and file
 * systems therefore belong to the caller, who passes them from one call to the next and closes
 * them. The object itself owns only its reference count and one COM initialisation, which end
 * together at the last Release.
 */
#include "cd/discwriter/pass_through.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "cd/pz_kit.h"
#include "com/apartment.h"

namespace discwriter {

namespace {

// Holds nothing but its count: it neither locks nor touches the IDiscWriter versions' state.
class PassThrough final : public IPzPassThrough {
 public:
  // SUCCEEDED also accepts S_FALSE, returned when the thread already has COM, because that call
  // needs its own CoUninitialize too. A failed call, such as one on a thread with another
  // apartment model, must not be balanced.
  PassThrough() : comInitialized_(SUCCEEDED(CoInitialize(nullptr))) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IPzPassThrough) {
      *object = static_cast<IPzPassThrough*>(this);
      // The pointer handed out carries its own reference, which the caller gives back with
      // Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The decrement and its result are one atomic step, so a single thread sees zero. The local
    // copy is needed because refs_ is gone after the delete.
    const ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
  }

  int32_t Initialize(int32_t options, char* version, int32_t* windowsVersion, void* reserved1, void* reserved2) override {
    return PzInitialize(options, version, windowsVersion, reserved1, reserved2);
  }
  // The destructor does not call this, so releasing the object leaves the kit initialised until
  // the caller terminates it.
  int32_t Terminate() override {
    return PzTerminate();
  }
  int32_t ScanDrives(int32_t* count, char* names) override {
    return PzScanDrives(count, names);
  }
  // The handle written here is what the drive methods below take; the object keeps no list of
  // handles, so each needs its own ReleaseDriveHandle.
  int32_t GetDriveHandle(const char* name, uint32_t* handle) override {
    return PzGetDriveHandle(name, handle);
  }
  int32_t ReleaseDriveHandle(uint32_t handle) override {
    return PzReleaseDriveHandle(handle);
  }
  // Takes the drive as text, unlike the neighbouring methods that take a handle.
  int32_t Command(const char* drive, const uint8_t* cdb, int32_t cdbLength, int32_t direction, void* data, int32_t dataLength, int32_t timeout) override {
    return PzCommand(drive, cdb, cdbLength, direction, data, dataLength, timeout);
  }
  int32_t DriveDescr(uint32_t drive, int32_t* adapter, int32_t* target, int32_t* unit, int32_t* addressWord, int32_t* capabilities, int32_t* features, int32_t* bufferKb, char* vendor, char* product, char* revision, char* description, char* text1, char* text2) override {
    return PzDriveDescr(drive, adapter, target, unit, addressWord, capabilities, features, bufferKb, vendor, product, revision, description, text1, text2);
  }
  int32_t GetReadyStatus(uint32_t drive) override {
    return PzGetReadyStatus(drive);
  }
  int32_t Eject(uint32_t drive, int32_t value) override {
    return PzEject(drive, value);
  }
  int32_t Reserve(uint32_t drive, int32_t mode) override {
    return PzReserve(drive, mode);
  }
  int32_t ResetDrive(uint32_t drive, int32_t flags) override {
    return PzResetDrive(drive, flags);
  }
  // The medium comes back as a bit mask, which MediumCodeOf turns into an interface code.
  int32_t GetDiscBasicInfo(uint32_t drive, int32_t* medium, int32_t* blank, int32_t* status, int32_t* freeSectors, char* mediumText) override {
    return PzGetDiscBasicInfo(drive, medium, blank, status, freeSectors, mediumText);
  }
  // Outputs that are not wanted may be null: PickSpeed asks for the two speed lists alone. The
  // many int32_t pointers make a swapped pair invisible to the compiler, so keep the order exact.
  int32_t GetDiscAdvancedInfo(uint32_t drive, int32_t* sessions, int32_t* tracks, int32_t* capacity, int32_t* readSpeeds, int32_t* writeSpeeds, char* cdText, int32_t* dvdKind, int32_t* discAtOnce, int32_t cdTextBytes, char* catalog, int32_t* readSpeed, int32_t* writeSpeed, void* reserved) override {
    return PzGetDiscAdvancedInfo(drive, sessions, tracks, capacity, readSpeeds, writeSpeeds, cdText, dvdKind, discAtOnce, cdTextBytes, catalog, readSpeed, writeSpeed, reserved);
  }
  int32_t GetDiscSessionInfo(uint32_t drive, int32_t index, int32_t* firstTrack, int32_t* count, int32_t* flags) override {
    return PzGetDiscSessionInfo(drive, index, firstTrack, count, flags);
  }
  int32_t GetDiscTrackInfo(uint32_t drive, int32_t index, int32_t* start, int32_t* length, int32_t* pregap, char* cdText, int32_t* flags, int32_t cdTextBytes) override {
    return PzGetDiscTrackInfo(drive, index, start, length, pregap, cdText, flags, cdTextBytes);
  }
  int32_t DIInfo(const char* path, int32_t* medium, int32_t* sessions, int32_t* tracks, char* cdText, int32_t cdTextBytes, void* reserved) override {
    return PzDIInfo(path, medium, sessions, tracks, cdText, cdTextBytes, reserved);
  }
  int32_t GetDISessionInfo(const char* path, int32_t index, int32_t* firstTrack, int32_t* count, int32_t* flags) override {
    return PzGetDISessionInfo(path, index, firstTrack, count, flags);
  }
  int32_t GetDITrackInfo(const char* path, int32_t index, int32_t* start, int32_t* length, int32_t* pregap, char* cdText, int32_t* flags, int32_t cdTextBytes, int32_t* blockSize) override {
    return PzGetDITrackInfo(path, index, start, length, pregap, cdText, flags, cdTextBytes, blockSize);
  }
  // Writes the reader handle that GetSectors and GetSectorsClose take; it is separate from the
  // drive handle passed in.
  int32_t GetSectorsOpen(uint32_t* reader, uint32_t drive, int32_t kind, uint32_t flags, int32_t reserved) override {
    return PzGetSectorsOpen(reader, drive, kind, flags, reserved);
  }
  int32_t GetSectors(uint32_t reader, int32_t first, int32_t count, void* buffer) override {
    return PzGetSectors(reader, first, count, buffer);
  }
  int32_t GetSectorsClose(uint32_t reader) override {
    return PzGetSectorsClose(reader);
  }
  // One of several openers that write an input handle for InputStart, Record, DI and InputClose.
  // The file system is the handle FSInit wrote, so it must be built first.
  int32_t InputFSOpen(uint32_t* input, void* reserved, int32_t* total, uint32_t fileSystem, int32_t method) override {
    return PzInputFSOpen(input, reserved, total, fileSystem, method);
  }
  int32_t InputDriveOpen(uint32_t* input, void* reserved, int32_t* total, uint32_t drive, uint32_t flags, int32_t reserved2) override {
    return PzInputDriveOpen(input, reserved, total, drive, flags, reserved2);
  }
  int32_t InputDIOpen(uint32_t* input, void* reserved, int32_t* total, const char* path, int32_t flags) override {
    return PzInputDIOpen(input, reserved, total, path, flags);
  }
  // Opens an input without a total; InputListAdd and InputListAddCallBack report one as items are
  // added.
  int32_t InputListOpen(uint32_t* input, int32_t reserved, int32_t type, void* reserved2, const char* cdText) override {
    return PzInputListOpen(input, reserved, type, reserved2, cdText);
  }
  int32_t InputListAdd(uint32_t input, void* reserved, int32_t* total, const char* path, int32_t sourceKind, int32_t blockSize, int32_t pregap, int32_t kind, void* reserved2, const char* cdText) override {
    return PzInputListAdd(input, reserved, total, path, sourceKind, blockSize, pregap, kind, reserved2, cdText);
  }
  // The source function and its context go to the kit as they are. This object neither copies nor
  // keeps the context alive, so the caller has to hold it for as long as the kit may call back.
  int32_t InputListAddCallBack(uint32_t input, void* reserved, int32_t* total, void* context, PzPassSectorSource source, int32_t sectors, int32_t blockSize, int32_t pregap, int32_t kind, void* reserved2, const char* cdText, int32_t reserved3) override {
    return PzInputListAddCallBack(input, reserved, total, context, source, sectors, blockSize, pregap, kind, reserved2, cdText, reserved3);
  }
  int32_t InputVCDOpen(uint32_t* input) override {
    return PzInputVCDOpen(input);
  }
  int32_t InputVCDAdd(uint32_t input, void* reserved, int32_t* sectors, const char* path) override {
    return PzInputVCDAdd(input, reserved, sectors, path);
  }
  int32_t InputVCDAddCallBack(uint32_t input, void* reserved, int32_t* sectors, void* context, PzPassSectorSource source, int32_t count) override {
    return PzInputVCDAddCallBack(input, reserved, sectors, context, source, count);
  }
  int32_t InputStart(uint32_t input, int32_t buffers) override {
    return PzInputStart(input, buffers);
  }
  int32_t InputEnd(uint32_t input) override {
    return PzInputEnd(input);
  }
  int32_t InputClose(uint32_t input) override {
    return PzInputClose(input);
  }
  // Progress of a recording is asked through ComoVa with the drive handle, as JobRuns does.
  int32_t Record(uint32_t drive, uint32_t input, int32_t speed, int32_t mode) override {
    return PzRecord(drive, input, speed, mode);
  }
  // Writes an image handle, and for image jobs JobRuns passes that handle to ComoVa in place of
  // the drive's.
  int32_t DI(const char* path, uint32_t* image, uint32_t input, int32_t mode) override {
    return PzDI(path, image, input, mode);
  }
  // The stream methods carry untyped pointers by position, so the compiler cannot catch a wrong
  // order or a wrong kind of pointer.
  int32_t StreamInitialize(void* a0, void* a1, void* a2, void* a3, void* a4, void* a5, void* a6) override {
    return PzStreamInitialize(a0, a1, a2, a3, a4, a5, a6);
  }
  int32_t StreamTerminate(void* a0, void* a1) override {
    return PzStreamTerminate(a0, a1);
  }
  int32_t StreamFileOpen(void* a0, void* a1, void* a2, void* a3, void* a4) override {
    return PzStreamFileOpen(a0, a1, a2, a3, a4);
  }
  int32_t StreamFileWrite(void* a0, void* a1, void* a2, void* a3) override {
    return PzStreamFileWrite(a0, a1, a2, a3);
  }
  int32_t StreamFileClose(void* a0, void* a1) override {
    return PzStreamFileClose(a0, a1);
  }
  int32_t EraseDisc(uint32_t drive, int32_t speed, int32_t type) override {
    return PzEraseDisc(drive, speed, type);
  }
  // Writes the file-system handle that the other FS methods take, up to FSEnd.
  int32_t FSInit(uint32_t* fileSystem) override {
    return PzFSInit(fileSystem);
  }
  int32_t FSEnd(uint32_t fileSystem) override {
    return PzFSEnd(fileSystem);
  }
  int32_t FSNewDir(uint32_t fileSystem, const char* path, int64_t time, int32_t flags, void* reserved) override {
    return PzFSNewDir(fileSystem, path, time, flags, reserved);
  }
  // The size travels as two halves with the high one first: 5 GiB is high 1 and low 0x40000000.
  // Both are uint32_t, so exchanging them would still compile.
  int32_t FSNewFile(uint32_t fileSystem, const char* path, const char* source, int64_t created, int64_t modified, uint32_t sizeHigh, uint32_t sizeLow, int32_t flags, void* reserved, void* reserved2) override {
    return PzFSNewFile(fileSystem, path, source, created, modified, sizeHigh, sizeLow, flags, reserved, reserved2);
  }
  // Eleven strings of one type follow the handle, so only their position tells them apart.
  int32_t FSSetStrings(uint32_t fileSystem, const char* label, const char* text2, const char* text3, const char* text4, const char* a5, const char* a6, const char* a7, const char* a8, const char* a9, const char* a10, const char* a11) override {
    return PzFSSetStrings(fileSystem, label, text2, text3, text4, a5, a6, a7, a8, a9, a10, a11);
  }
  int32_t FSElTorito(uint32_t fileSystem, int32_t emulation, const char* image, int32_t platform, int32_t reserved) override {
    return PzFSElTorito(fileSystem, emulation, image, platform, reserved);
  }
  int32_t FSInfo(uint32_t fileSystem, int32_t* files, int32_t* folders, int64_t* bytes) override {
    return PzFSInfo(fileSystem, files, folders, bytes);
  }
  int32_t FSScan(uint32_t fileSystem, const char* path, PzPassWalkVisit visit, void* context, int32_t flags) override {
    return PzFSScan(fileSystem, path, visit, context, flags);
  }
  int32_t FSErase(uint32_t fileSystem, const char* path) override {
    return PzFSErase(fileSystem, path);
  }
  int32_t FSRename(uint32_t fileSystem, const char* path, const char* newName) override {
    return PzFSRename(fileSystem, path, newName);
  }
  int32_t FSSort(uint32_t fileSystem) override {
    return PzFSSort(fileSystem);
  }
  int32_t FSLoadExisting(uint32_t fileSystem, uint32_t drive, int32_t session, int32_t flags) override {
    return PzFSLoadExisting(fileSystem, drive, session, flags);
  }
  int32_t FSCompute(uint32_t fileSystem, uint32_t drive, int32_t layout) override {
    return PzFSCompute(fileSystem, drive, layout);
  }
  // Asks about an input handle, whereas ComoVa takes the drive or image handle of a job.
  int32_t InputComoVa(uint32_t input, int32_t* position, int32_t* total, void* reserved) override {
    return PzInputComoVa(input, position, total, reserved);
  }
  int32_t ComoVa(uint32_t handle, int32_t* reserved, int32_t* position, int32_t* total, void* reserved2, void* reserved3) override {
    return PzComoVa(handle, reserved, position, total, reserved2, reserved3);
  }
  int32_t Stop(uint32_t handle) override {
    return PzStop(handle);
  }
  // No buffer size is passed, so the caller must supply enough room; ReadErrorText uses
  // kPzTextBytes.
  int32_t DescribeError(uint32_t handle, int32_t code, int32_t reserved, char* text) override {
    return PzDescribeError(handle, code, reserved, text);
  }
  int32_t PartFileName(char* out, const char* text, int32_t number, int32_t part) override {
    return PzPartFileName(out, text, number, part);
  }
  int32_t DICheck(const char* path, int32_t* medium, int32_t* sectors, void* reserved) override {
    return PzDICheck(path, medium, sectors, reserved);
  }
  int32_t DIDelete(const char* path) override {
    return PzDIDelete(path);
  }
  // The Descr methods work on a stream the caller opened and still has to close. A FILE pointer is
  // valid only within the C runtime that created it, so caller and kit must share one.
  int32_t DescrWriteText(FILE* file, const char* name, const char* value) override {
    return PzDescrWriteText(file, name, value);
  }
  int32_t DescrReadText(FILE* file, const char* name, char* value) override {
    return PzDescrReadText(file, name, value);
  }
  int32_t DescrWriteDecimal(FILE* file, const char* name, int32_t value) override {
    return PzDescrWriteDecimal(file, name, value);
  }
  int32_t DescrWriteHex(FILE* file, const char* name, uint32_t value) override {
    return PzDescrWriteHex(file, name, value);
  }
  int32_t DescrReadNumber(FILE* file, const char* name, int32_t* value) override {
    return PzDescrReadNumber(file, name, value);
  }
  int32_t DescrWriteHeader(FILE* file) override {
    return PzDescrWriteHeader(file);
  }
  // Holds position 70, counted from zero with QueryInterface first, and the next method holds 71.
  // Removing either would move every later method in the table and break callers built against the
  // interface. No kit function is called; the answer is a fixed error code.
  int32_t Unused70() override { return PZ_PARAMETER_ERROR; }
  int32_t Unused71() override { return PZ_PARAMETER_ERROR; }
  // Offset and size of the audio data are 64-bit, while the sector count stays 32-bit.
  int32_t AudioInfo(const char* path, int32_t* formatTag, int32_t* channels, int32_t* sampleRate, int32_t* bitsPerSample, int32_t* blockAlign, int32_t* bytesPerSecond, int64_t* dataOffset, int64_t* dataSize, int32_t* sectors, int32_t* cdAudio, void* reserved) override {
    return PzAudioInfo(path, formatTag, channels, sampleRate, bitsPerSample, blockAlign, bytesPerSecond, dataOffset, dataSize, sectors, cdAudio, reserved);
  }
  // Writes the handle that WAVWrite and WAVWriteClose take; this object does not close it on
  // destruction.
  int32_t WAVWriteOpen(uint32_t* handle, const char* path, int32_t replace, int32_t reserved) override {
    return PzWAVWriteOpen(handle, path, replace, reserved);
  }
  int32_t WAVWrite(uint32_t handle, const void* data, uint32_t bytes) override {
    return PzWAVWrite(handle, data, bytes);
  }
  int32_t WAVWriteClose(uint32_t handle) override {
    return PzWAVWriteClose(handle);
  }
  int32_t WindowsVersion(int32_t* code, char* name) override {
    return PzWindowsVersion(code, name);
  }
  int32_t FileCheck(const char* path) override {
    return PzFileCheck(path);
  }
  // Uses the same visitor type as FSScan, so one callback can serve a folder on disk and a file
  // system being built.
  int32_t WalkFolder(const char* folder, PzPassWalkVisit visit, void* context, int32_t flags) override {
    return PzWalkFolder(folder, visit, context, flags);
  }
  int32_t SystemValue(uint16_t* value) override {
    return PzSystemValue(value);
  }
  int32_t Wait(uint32_t ms) override {
    return PzWait(ms);
  }
  int32_t WaitDispatching(uint32_t ms) override {
    return PzWaitDispatching(ms);
  }
  // The object does not remember the handler, so releasing it does not withdraw the handler; the
  // function must outlive its registration.
  int32_t SetConsoleHandler(PzPassConsoleHandler handler) override {
    return PzSetConsoleHandler(handler);
  }
  int32_t LogSwitch(int32_t mode, const char* file) override {
    return PzLogSwitch(mode, file);
  }
  // Variable arguments cannot be handed straight to another variadic function, so the line is
  // formatted here first.
  int32_t LogLine(const char* path, const char* format, ...) override {
    // Checked before formatting because vsnprintf has no defined result for a null format.
    if (!format) return PZ_PARAMETER_ERROR;
    char line[1024];
    va_list values;
    va_start(values, format);
    // The output is cut to the buffer and still terminated: a text of 2000 characters keeps its
    // first 1023.
    std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    // The finished text goes in as an argument, not as the format. Otherwise "%d%% done" with 50
    // would become "50% done" and its percent sign would be interpreted a second time.
    return PzLogLine(path, "%s", line);
  }

 private:
  // Private, so outside code cannot delete the object or place it on the stack and has to go
  // through Release. COM counts initialisations per thread, so the last Release belongs on the
  // thread that created the object.
  ~PassThrough() {
    if (comInitialized_) CoUninitialize();
  }

  // Starts at one for the creator, which is why CreatePassThrough does not call AddRef.
  std::atomic<ULONG> refs_{1};
  // Fixed at construction, so the destructor balances exactly what the constructor obtained.
  const bool comInitialized_;
};

}  // namespace

// Each call makes a separate object whose first reference the caller owns. The result is null when
// memory runs out, since nothrow replaces the exception, and has to be tested before use.
IPzPassThrough* CreatePassThrough() { return new (std::nothrow) PassThrough(); }

}  // namespace discwriter
