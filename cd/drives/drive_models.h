// The per-model drive classes: MMC drives whose families need single operations of their own, told
// apart by their product lists, each filling its support record for the drive's id.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cd/drives/drive_mmc.h"
#include "cd/drives/raw_session.h"

namespace drivelib {

// Points at the product texts of one model; the order of the texts gives the ids. With a count of
// 0 ModelId finds nothing and returns 0. Index 0 of kModelProducts belongs to no class, and
// ModelId refuses it.
struct ModelProducts {
  const char* const* texts;
  int32_t count;
};
// Index 1 to 28: the product list of CDriveModel01 to CDriveModel28.
VS_DRIVELIB_API extern const ModelProducts kModelProducts[29];
// The product text CDriveModelGroupA knows its drives by; no drive reports a text that long.
VS_DRIVELIB_API extern const char* const kGroupAMarker;
// The 1-based id of the product in the model's list (exact comparison), 0 for none.
VS_DRIVELIB_API int32_t ModelId(int32_t model, const CString& product);
// The class of a command type, created for the device; a plain CDriveMMC for the types no class has.
VS_DRIVELIB_API CDrive* CreateModelDrive(int32_t commandType, int32_t hostAdapter, int32_t target);

}  // namespace drivelib

// The per-maker base of the group A recorders, driven through their vendor command set.
class VS_DRIVELIB_API CDriveModelGroupA : public CDriveMMC {
 public:
  CDriveModelGroupA();
  // CreateModelDrive uses this for command type 1. CDriveModel02 also runs it as its base, so what
  // it sets up applies to both classes.
  CDriveModelGroupA(int32_t hostAdapter, int32_t target);
  uint32_t ReadDiscInformation(DiscInfomation* info) override;
  uint32_t ReadTrackInformation(TrackInformation* info, int32_t track) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  int32_t SetReadSpeed(int32_t speed) override;
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t GetTocInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t readIsrc, CueSheet** sheets) override;
  uint32_t GetNextWritableAdrTAO(uint32_t* address) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t ResetTestWriteFlag() override;
  uint32_t SetDensityCode(uint8_t trackType) override;
  // The sheet arrives as a copy, so assignments to its fields do not reach the sheet of the
  // caller.
  uint32_t WriteEndTrackTAO(CueSheet sheet) override;
  uint32_t WritePrepareTAO(CueSheet sheet) override;
  uint8_t* SetReadSuportSpeed(uint32_t* count) override;
  uint8_t* SetWriteSuportSpeed(uint32_t* count) override;
  // CDriveModel02 calls this before it applies its own row and speed table, so those later steps
  // may replace what is set here.
  void SetSupportFunction() override;
  uint32_t GetMechanicalState() override;
  int32_t SetSpeedCommand(uint32_t code) override;

  // The media class: 0 blank, 1 pressed, 2 another disc, 3 recordable with a readable PMA (4 when
  // the drive does not answer, with result 0).
  uint32_t CheckMediaType(int32_t* media);
  // The tracks the PMA lists, with their sessions.
  uint32_t GetPmaInformation(uint32_t* trackCount, uint32_t* sessionCount, int32_t unused, CueSheet** sheets);
  uint32_t SetCloseSessionPMA(int32_t test);
  uint32_t PreviewWritePage(int32_t test);
  uint32_t WriteMethodPage(uint8_t method, uint16_t value);
  uint32_t SetLimit(uint32_t start, uint32_t blocks);
  uint32_t OpcExecution(int32_t flag);
  uint32_t ClearSubCode();
  uint32_t MakeProgramAreaParam(uint8_t control, uint8_t value);
  uint32_t MakeISRCParam(CueSheet* track);
  uint32_t MakeMediaCatalogParam(CueSheet* first, uint8_t* catalog);
  // The lead-in table of `count` tracks from `first`: a new block of count * 5 + 18 bytes.
  uint8_t* MakeLeadInParam(CueSheet* first, int32_t count, int32_t* length);
  // Rows of speed code, read speed and write speed, the last used row with code 0xFF.
  void SetSpeedTable(const uint8_t (*rows)[3], int32_t count);

 protected:
  // Fixes the table at 32 rows of 3 bytes, 96 bytes within each object. The class is exported, so
  // another value changes the object size, and modules that create the class or derive from it
  // have to be rebuilt.
  static constexpr int32_t kSpeedRows = 32;
  // Protected, unlike the helpers below, so that a derived class such as CDriveModel02, which
  // replaces SetWriteSuportSpeed, can reach the rows. They are all zero in a new object.
  uint8_t speedTable_[kSpeedRows][3] = {};
  // The number of rows in use, 0 in a new object and at most kSpeedRows, since more would run past
  // the array.
  int32_t speedCount_ = 0;

 private:
  // The bytes go into the vector of the caller, which frees them by itself, so there is no buffer
  // to release on any path.
  uint32_t ReadPma(std::vector<uint8_t>& pma);
  int32_t SetSpeed(bool write, int32_t speed);
  uint32_t SubCode(uint8_t track, uint8_t* block, uint16_t length);
  uint32_t IndexParam(CueSheet* track, uint8_t index);
  // Takes the same first track and count as MakeLeadInParam, whose block for 12 tracks is 12 * 5 +
  // 18 = 78 bytes.
  uint32_t LeadInParam(CueSheet* first, int32_t count);
  uint32_t TrackLimits(CueSheet* track);
};

// Serves command type 12. Blanking, writing, the next addresses and the disc size are its own,
// while SendCueSheet stays that of CDriveMMC. The class adds no data members, so any state its
// operations share has to sit in the base.
class VS_DRIVELIB_API CDriveModel01 : public CDriveMMC {
 public:
  // Does not apply the row of model 1; SetSupportFunction has to be called once the product is
  // known.
  CDriveModel01();
  CDriveModel01(int32_t hostAdapter, int32_t target);
  // Virtual and public, so the record can be rebuilt through a base pointer. The constructor that
  // takes a device has already called it once.
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  // Replaces WriteCD and leaves _WriteCD inherited. CDriveModel10, 11, 12, 14, 15, 18 and 21 do it
  // the other way round, so a change to the inherited WriteCD reaches those classes but not this
  // one.
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteEndTrackTAO(CueSheet sheet) override;
  uint32_t GetNextWritableAdrTAO(uint32_t* address) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
  uint32_t ResetTestWriteFlag() override;
  // The classes that replace this entry replace MakeLeadOutCueSheet too: CDriveModel01, 07, 13 and
  // 17. Treat the two as a pair, since they describe the two ends of the same sheet.
  uint32_t MakeLeadInCueSheet(uint8_t* entry, CueSheet* first, uint32_t address) override;
  uint32_t MakeLeadOutCueSheet(uint8_t* entry, CueSheet* last, uint32_t leadOut) override;
  uint32_t WriteCdText(CCdTextInfo* text) override;
};

// Serves command type 4 and is the one model class derived from the group A class and not directly
// from CDriveMMC, so a change to the group A commands reaches this model too. It replaces the list
// of write speeds but not that of read speeds, which comes from the group A version.
class VS_DRIVELIB_API CDriveModel02 : public CDriveModelGroupA {
 public:
  CDriveModel02();
  CDriveModel02(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint8_t* SetWriteSuportSpeed(uint32_t* count) override;
};

// Serves command type 9. It is the only class here with a ReadCD of its own. SAO addresses come
// from its own function, TAO addresses from CDriveMMC.
class VS_DRIVELIB_API CDriveModel03 : public CDriveMMC {
 public:
  CDriveModel03();
  CDriveModel03(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count) override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
};

// Serves command type 14. It is the only class here that replaces both WriteCD and _WriteCD. Both
// are public, so callers may enter by either, and a change to one has to be checked against the
// other.
class VS_DRIVELIB_API CDriveModel04 : public CDriveMMC {
 public:
  CDriveModel04();
  CDriveModel04(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
};

// Serves command type 20. SendCueSheet, WriteCD and SynchronizeCache work around one raw_ and
// belong together: the sheet has to be sent before the first block, and the cache synchronized
// after the last. The support rows of this model switch SessionAtOnce off.
class VS_DRIVELIB_API CDriveModel05 : public CDriveMMC {
 public:
  CDriveModel05();
  CDriveModel05(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  // Takes a full parameter set where SetWriteParameterModePage takes a WriteParameter and a sheet.
  // Both are replaced here, so a rule of the drive for this page has to be kept in both.
  uint32_t SetWriteParameterModePageOnPart(FullWriteParameter* parameter) override;
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;

 private:
  // The cue sheet of the session being written, from SendCueSheet to SynchronizeCache.
  drivelib::RawSession raw_;
};

// Serves command type 26. It keeps a raw_ like CDriveModel05, and adds a remembered write type and
// a CloseSession of its own. SetWriteParameterModePage has to come before any use of
// lastWriteType_, which otherwise still holds its initial 1.
class VS_DRIVELIB_API CDriveModel06 : public CDriveMMC {
 public:
  CDriveModel06();
  CDriveModel06(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t SetWriteParameterModePageOnPart(FullWriteParameter* parameter) override;
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;

 private:
  // The cue sheet of the session being written, from SendCueSheet to SynchronizeCache.
  drivelib::RawSession raw_;
  // The write type last given to SetWriteParameterModePage.
  uint8_t lastWriteType_ = 1;
};

// Serves command type 11. It replaces the blank time but not BlankDisk, so the blank command
// itself is the inherited one. WriteCD also comes from CDriveMMC, although the end of a track and
// SynchronizeCache are its own.
class VS_DRIVELIB_API CDriveModel07 : public CDriveMMC {
 public:
  CDriveModel07();
  CDriveModel07(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteEndTrackTAO(CueSheet sheet) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
  uint32_t ResetTestWriteFlag() override;
  uint32_t MakeLeadInCueSheet(uint8_t* entry, CueSheet* first, uint32_t address) override;
  uint32_t MakeLeadOutCueSheet(uint8_t* entry, CueSheet* last, uint32_t leadOut) override;
};

// Serves command type 13. It differs from CDriveMMC in its support record alone; the commands are
// the inherited ones.
class VS_DRIVELIB_API CDriveModel08 : public CDriveMMC {
 public:
  CDriveModel08();
  CDriveModel08(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
};

// Serves command type 2. It builds a vendor cue sheet and has operations of its own for the
// lead-in and the lead-out, whose sizes it keeps in the object. Blanking runs through the
// inherited BlankDisk, with only the time replaced.
class VS_DRIVELIB_API CDriveModel09 : public CDriveMMC {
 public:
  CDriveModel09();
  CDriveModel09(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  // Track entries of this sheet take 20 bytes against 8 in the MMC cue sheet, so a buffer sized
  // for 8 would overrun: ten such entries need 200 bytes and not 80.
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  int32_t MakeMediaCatalogCueSheet(uint8_t* entries, uint8_t* catalog) override;
  int32_t MakeISRCCueSheet(uint8_t* entries, CueSheet* track) override;
  // The 20-byte entry of the vendor cue sheet.
  uint32_t MakeTrackCueSheet(uint8_t* entry, CueSheet* track, uint32_t index1) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t GetAllTocInformation(int32_t* count, int32_t* lastSession, AllTocInformation** entries) override;
  using CDriveMMC::GetLeadInLeadOutSize;
  // The blocks the drive takes for the lead-in and the lead-out of the next session.
  uint32_t GetLeadInLeadOutSize(uint32_t* leadIn, uint32_t* leadOut);
  // Feeds the lead-in (0) or the lead-out as zero blocks at address 0.
  uint32_t WriteLeadInLeadOut(uint32_t leadOut);

 private:
  // Both sizes are 0 in a new object, so they say nothing about a disc until they have been
  // fetched.
  uint32_t leadInSize_ = 0;
  uint32_t leadOutSize_ = 0;
};

// Serves command type 3. This class and CDriveModel12 are the two that replace WaitBlankEnd, and
// also the two whose rows set WaitBlank to 1, so the member and the override have to be looked at
// together when either changes.
class VS_DRIVELIB_API CDriveModel10 : public CDriveMMC {
 public:
  CDriveModel10();
  CDriveModel10(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  // SetReadSpeed remains that of CDriveMMC, so the two directions run through different code.
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t WaitBlankEnd() override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
};

// Serves command type 23. Both constructors bind the transport again through BindTwelveByte.
// Blanking, the write page, the SAO address and CD-TEXT are its own; CloseSession and the TAO
// address are inherited.
class VS_DRIVELIB_API CDriveModel11 : public CDriveMMC {
 public:
  CDriveModel11();
  CDriveModel11(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t WriteCdText(CCdTextInfo* text) override;
};

// Serves command type 27. It replaces the same operations as CDriveModel10 and WriteCdText on top,
// yet derives from CDriveMMC and not from that class, so a change made in CDriveModel10 does not
// carry over.
class VS_DRIVELIB_API CDriveModel12 : public CDriveMMC {
 public:
  CDriveModel12();
  CDriveModel12(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t WaitBlankEnd() override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t WriteCdText(CCdTextInfo* text) override;
};

// Serves command type 18. It replaces what CDriveModel01 does except the TAO address,
// ResetTestWriteFlag and WriteCdText, and its constructors keep the transport binding of the base.
class VS_DRIVELIB_API CDriveModel13 : public CDriveMMC {
 public:
  CDriveModel13();
  CDriveModel13(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteEndTrackTAO(CueSheet sheet) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
  uint32_t MakeLeadInCueSheet(uint8_t* entry, CueSheet* first, uint32_t address) override;
  uint32_t MakeLeadOutCueSheet(uint8_t* entry, CueSheet* last, uint32_t leadOut) override;
};

// Serves command type 24. SynchronizeCache and CloseSession are inherited, so after blocks written
// by its own _WriteCD a session still ends with the steps of CDriveMMC.
class VS_DRIVELIB_API CDriveModel14 : public CDriveMMC {
 public:
  CDriveModel14();
  CDriveModel14(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
};

// Serves command type 22. Both constructors bind the transport again. The write page and the cue
// sheet are inherited, while _WriteCD, SynchronizeCache and WriteCdText are its own.
class VS_DRIVELIB_API CDriveModel15 : public CDriveMMC {
 public:
  CDriveModel15();
  CDriveModel15(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteCdText(CCdTextInfo* text) override;
};

// Serves command type 6. Writing uses the inherited functions; only blanking, closing a session
// and resetting the test-write flag are its own.
class VS_DRIVELIB_API CDriveModel16 : public CDriveMMC {
 public:
  CDriveModel16();
  CDriveModel16(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t ResetTestWriteFlag() override;
};

// Serves command type 8. It replaces the write path almost whole, from the page and each kind of
// cue-sheet entry to the blocks and the closing, so changes to CDriveMMC there mostly do not reach
// it. It resembles the group A class with its speed table but does not derive from it.
class VS_DRIVELIB_API CDriveModel17 : public CDriveMMC {
 public:
  CDriveModel17();
  CDriveModel17(int32_t hostAdapter, int32_t target);
  // For a listed product of model 17 ApplyModelSupport also switches on the kUpc and kIsrc
  // capabilities, which it does for no other model.
  void SetSupportFunction() override;
  uint32_t ReadDiscInformation(DiscInfomation* info) override;
  uint32_t ReadTrackInformation(TrackInformation* info, int32_t track) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  int32_t SetReadSpeed(int32_t speed) override;
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t GetNextWritableAdrTAO(uint32_t* address) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t RepareCD() override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
  uint32_t ResetTestWriteFlag() override;
  uint32_t WriteEndTrackTAO(CueSheet sheet) override;
  uint32_t WritePrepareTAO(CueSheet sheet) override;
  uint32_t MakeLeadInCueSheet(uint8_t* entry, CueSheet* first, uint32_t address) override;
  uint32_t MakeLeadOutCueSheet(uint8_t* entry, CueSheet* last, uint32_t leadOut) override;
  int32_t MakeMediaCatalogCueSheet(uint8_t* entries, uint8_t* catalog) override;
  int32_t MakeISRCCueSheet(uint8_t* entries, CueSheet* track) override;
  // The position is a pointer here and a plain value in MakeTrackCueSheet, so a pre-gap entry made
  // first can pass a changed position on to the track entry.
  int32_t MakePreGapCueSheet(uint8_t* entry, CueSheet* track, uint32_t* index1) override;
  uint32_t MakeTrackCueSheet(uint8_t* entry, CueSheet* track, uint32_t index1) override;
  uint8_t* SetReadSuportSpeed(uint32_t* count) override;
  uint8_t* SetWriteSuportSpeed(uint32_t* count) override;
  uint32_t GetMechanicalState() override;
  int32_t SetSpeedCommand(uint32_t code) override;
  uint32_t WriteCdText(CCdTextInfo* text) override;
  // The size depends on the data type and the write type together, so a value obtained for one
  // pair must not be reused after either changes.
  uint32_t GetWriteBlockSize(uint8_t dataType, uint8_t writeType) override;

  // The operations this class adds, in slot order (106 to 113).
  virtual uint32_t SetWriteParameters(int32_t nextSession);
  virtual uint32_t SetMasteringInformation(int32_t testWrite, int32_t second, int32_t unused);
  virtual int32_t SetWriteMethod(uint32_t writeType, uint8_t dataType);
  // The 112-byte disc-information block that ends the cue sheet.
  virtual void MakeDiscInfoCueSheet(uint8_t* out, char* unused1, char* unused2, char* unused3, char* unused4);
  // Declaration order fixes the slots of these functions in the virtual table. A new one belongs
  // after the last; inserted here it would shift the slots behind it and break modules built
  // against the present layout.
  virtual int32_t Caching();
  virtual uint32_t SelectTrackInformationPage(uint32_t track);
  virtual uint32_t SetWriteBlockLength(uint8_t dataType);
  virtual uint32_t SetSectorBlockSize(uint8_t dataType, uint8_t unused);

 private:
  // A vendor page by MODE SENSE(6), changed by `edit` and sent back when it says so: 1, 0, 25 (0
  // for the speed page), 38 or 44.
  uint32_t OnPage(uint8_t code, uint8_t length, const std::function<bool(std::span<uint8_t> page)>& edit,
                  bool speedPage = false);
  int32_t SetSpeed(bool write, int32_t speed);
  uint32_t NextWritable(uint32_t* address, bool sao);

  // Rows of speed code, read speed and write speed.
  uint8_t speedTable_[50][3] = {};
  // The number of rows of speedTable_ in use, 0 in a new object and at most 50.
  int32_t speedCount_ = 0;
};

// Serves command type 19. The constructor that takes a device binds the transport again only for
// some ids, and a listed product gets burnProof_ 1. SynchronizeCache and CloseSession stay with
// CDriveMMC.
class VS_DRIVELIB_API CDriveModel18 : public CDriveMMC {
 public:
  CDriveModel18();
  CDriveModel18(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  int32_t SetWriteSpeed(int32_t speed) override;
  // Switches buffer-underrun-free recording on (1) or off in the write parameters page.
  uint32_t SetBurnProofFlag(int32_t flag);
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t ResetTestWriteFlag() override;
  uint32_t WriteCdText(CCdTextInfo* text) override;
};

// Serves command type 10. Write speed and blanking are the only commands of its own; the write
// page, the cue sheet and the writing are inherited.
class VS_DRIVELIB_API CDriveModel19 : public CDriveMMC {
 public:
  CDriveModel19();
  CDriveModel19(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  int32_t SetWriteSpeed(int32_t speed) override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
};

// Serves command type 16. It replaces SendCueSheet and WriteCD as CDriveModel05 does but has no
// RawSession and inherits SynchronizeCache, so nothing declared here holds the sheet between the
// calls.
class VS_DRIVELIB_API CDriveModel20 : public CDriveMMC {
 public:
  CDriveModel20();
  CDriveModel20(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
  uint32_t ResetTestWriteFlag() override;
};

// Serves command type 29. It replaces the same operations as CDriveModel18 apart from the SAO
// address, which is inherited. ApplyModelSupport sets burnProof_ for model 18 but not for this
// one, where the earlier value stays.
class VS_DRIVELIB_API CDriveModel21 : public CDriveMMC {
 public:
  CDriveModel21();
  CDriveModel21(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  int32_t SetWriteSpeed(int32_t speed) override;
  // Switches buffer-underrun-free recording on (1) or off in the write parameters page.
  uint32_t SetBurnProofFlag(int32_t flag);
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t _WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t ResetTestWriteFlag() override;
  uint32_t WriteCdText(CCdTextInfo* text) override;
};

// Serves command type 17. Like CDriveModel08 it has only a support record of its own.
class VS_DRIVELIB_API CDriveModel22 : public CDriveMMC {
 public:
  CDriveModel22();
  CDriveModel22(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
};

// Serves command type 15. It replaces BlankDisk without GetBlankDiscTime, the reverse of
// CDriveModel07 and CDriveModel09, so the time comes from CDriveMMC while the command is its own.
class VS_DRIVELIB_API CDriveModel23 : public CDriveMMC {
 public:
  CDriveModel23();
  CDriveModel23(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  // Both arguments come by reference, so the check can adjust the sheet and the read parameters of
  // the caller.
  uint32_t CheckReadCDDAFormat(CueSheet& sheet, ReadParam& parameter) override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
};

// Serves command type 28. It replaces the same operations as CDriveModel27 apart from the read
// check. Writing is inherited, but SynchronizeCache, which follows it, is not.
class VS_DRIVELIB_API CDriveModel24 : public CDriveMMC {
 public:
  CDriveModel24();
  CDriveModel24(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
};

// Serves command type 25. As in CDriveModel05 and CDriveModel06, SendCueSheet, WriteCD and
// SynchronizeCache depend on one raw_ and have to run in that order. The support rows give
// SessionAtOnce to ids 1 to 4 and take it from id 5, so one set of functions serves both kinds of
// drive.
class VS_DRIVELIB_API CDriveModel25 : public CDriveMMC {
 public:
  CDriveModel25();
  CDriveModel25(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SetWriteParameterModePage(WriteParameter* parameter, CueSheet* sheet) override;
  uint32_t SetWriteParameterModePageOnPart(FullWriteParameter* parameter) override;
  uint32_t SendCueSheet(uint8_t* catalogNumber, CueSheet* sheets, int32_t count, CCdTextInfo* text) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;

 private:
  // The cue sheet of the session being written, from SendCueSheet to SynchronizeCache.
  drivelib::RawSession raw_;
};

// Serves command type 7. It writes and closes sessions by its own functions, but SynchronizeCache
// between the two is that of CDriveMMC.
class VS_DRIVELIB_API CDriveModel26 : public CDriveMMC {
 public:
  CDriveModel26();
  CDriveModel26(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t WriteCD(uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data, int32_t count, int32_t flag) override;
  uint32_t CloseSession(int32_t skip, int32_t multiSession, int32_t trackOnly) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
};

// Serves command type 5. Writing itself is inherited; the read check, blanking, SynchronizeCache
// and the disc size are its own.
class VS_DRIVELIB_API CDriveModel27 : public CDriveMMC {
 public:
  CDriveModel27();
  CDriveModel27(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  // This is the check for CD reading, while CDriveModel23 replaces the one for CDDA; the CDDA
  // check stays inherited here.
  uint32_t CheckReadCDFormat(CueSheet& sheet, ReadParam& parameter) override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t SynchronizeCache(int32_t immediate) override;
  uint32_t GetDiscSize(int32_t* used, int32_t* free) override;
};

// Serves command type 21. Apart from blanking and its time, only the SAO address is its own; TAO
// addresses come from CDriveMMC.
class VS_DRIVELIB_API CDriveModel28 : public CDriveMMC {
 public:
  CDriveModel28();
  CDriveModel28(int32_t hostAdapter, int32_t target);
  void SetSupportFunction() override;
  uint32_t BlankDisk(int32_t unused, uint8_t blankType, uint32_t* estimate) override;
  uint32_t GetBlankDiscTime(int32_t* seconds, uint8_t blankType) override;
  uint32_t GetNextWritableAdrSAO(uint32_t* address) override;
};
