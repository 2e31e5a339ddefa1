// The per-model drive classes: construction, the support records of their ids and the class table.
#include "cd/drives/drive_models.h"

#include <new>

namespace drivelib {

namespace {

// One range of ids of a model and what its support record becomes; -1 leaves a value as the MMC
// class left it. `cdTextFrom` names the revision from which the drive writes CD-TEXT.
struct SupportRow {
  // Ids count from 1 and both ends belong to the range, so {10, 5, 8} covers products 5, 6, 7 and
  // 8 of model 10. A product outside all ranges of its model gets no values.
  int32_t model, first, last;
  // The order must match the members array in ApplyModelSupport: index 0 is SessionAtOnce, 7 is
  // CdText, 8 to 10 are ReadMax, RWriteMax and RWWriteMax, and 14 and 15 go to capabilities_. A 0
  // is a real value and switches a feature off; only a negative number leaves the member alone.
  int32_t values[16];  // the record's members 1-3 and 5-14 in their order, then the two writer flags
  const char* cdTextFrom;
};

// The ranges of one model do not overlap, so the search can stop at the first hit and the order of
// the rows carries no meaning. Rows with a cdTextFrom revision all hold 0 for CdText, which the
// revision check may raise to 1. Rows with RWWriteMax 0 hold -1 for the CD-RW flag, so that flag
// stays as the MMC class set it. The row {8, 1, 1}, for example, has ReadMax 24, RWriteMax 8,
// RWWriteMax 0 and CD-TEXT only from 10J.
const SupportRow kSupportRows[] = {
    {1, 1, 1, {1, 1, -1, -1, 1, -1, -1, 1, 24, 4, 4, -1, -1, -1, 1, 1}, nullptr},
    {1, 2, 2, {1, 1, -1, -1, 1, -1, -1, 1, 32, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {2, 1, 1, {1, 1, 1, 1, 1, 1, 1, -1, 12, 4, 4, -1, -1, -1, 1, 1}, nullptr},
    {3, 1, 1, {1, 1, -1, 1, 1, -1, -1, -1, 8, 4, 2, -1, -1, -1, 1, 1}, nullptr},
    {4, 1, 2, {1, 1, 1, 1, 1, 1, -1, -1, 16, 4, 4, -1, -1, -1, 1, 1}, nullptr},
    {4, 3, 3, {1, 1, 1, 1, 1, 1, -1, -1, 16, 6, 4, -1, -1, -1, 1, 1}, nullptr},
    {4, 4, 5, {1, 1, 1, 1, 1, 1, -1, -1, 24, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {5, 1, 2, {0, 1, 0, 0, 1, -1, -1, -1, 24, 4, 4, -1, -1, -1, 1, 1}, nullptr},
    {5, 3, 3, {0, 1, 0, 0, 1, -1, -1, -1, 24, 4, 2, -1, -1, -1, 1, 1}, nullptr},
    {6, 1, 1, {0, 1, 0, 0, 1, -1, -1, -1, 34, 4, 4, -1, -1, -1, 1, 1}, nullptr},
    {6, 2, 3, {0, 1, 0, 0, 1, -1, -1, -1, 32, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {7, 1, 1, {1, 1, -1, -1, 1, -1, -1, 1, 20, 4, 0, -1, -1, -1, -1, 1}, nullptr},
    {7, 2, 2, {1, 1, -1, -1, 1, -1, -1, 1, 24, 4, 2, -1, -1, -1, 1, 1}, nullptr},
    {7, 3, 3, {1, 1, -1, -1, 1, -1, -1, 0, 24, 4, 2, -1, -1, -1, 1, 1}, nullptr},
    {8, 1, 1, {1, 1, -1, 1, 1, 1, -1, 0, 24, 8, 0, -1, -1, -1, -1, 1}, "10J"},
    {8, 2, 2, {1, 1, -1, 1, 1, 1, -1, 1, 32, 8, 8, -1, -1, -1, 1, 1}, nullptr},
    {9, 1, 1, {-1, 1, -1, -1, 1, -1, -1, -1, 6, 2, 2, -1, -1, -1, 1, 1}, nullptr},
    {10, 1, 4, {1, 1, 1, 1, 1, 1, -1, 1, 20, 4, 4, 1, -1, -1, 1, 1}, nullptr},
    {10, 5, 8, {1, 1, 1, 1, 1, 1, -1, 1, 20, 6, 4, 1, -1, 1, 1, 1}, nullptr},
    {10, 9, 11, {1, 1, 1, 1, 1, 1, -1, 1, 32, 6, 4, 1, -1, 1, 1, 1}, nullptr},
    {10, 12, 16, {1, 1, 1, 1, 1, 1, -1, -1, 20, 4, 4, 1, -1, -1, 1, 1}, nullptr},
    {10, 17, 19, {1, 1, 1, 1, 1, 1, -1, 1, 6, 4, 4, 1, -1, -1, 1, 1}, nullptr},
    {11, 1, 2, {1, 1, -1, 1, 1, 1, -1, 1, 32, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {12, 1, 3, {1, 1, 1, 1, 1, 1, -1, 1, 32, 12, 10, 1, 2, 1, 1, 1}, nullptr},
    {12, 4, 4, {1, 1, 1, 1, 1, 1, -1, 1, 32, 8, 4, 1, -1, 1, 1, 1}, nullptr},
    {12, 5, 6, {1, 1, 1, 1, 1, 1, -1, 1, 32, 8, 8, 1, -1, 1, 1, 1}, nullptr},
    {13, 1, 1, {1, 1, 1, 1, 1, -1, -1, 0, 8, 4, 2, -1, -1, -1, 1, 1}, nullptr},
    {13, 2, 2, {1, 1, 1, 1, 1, -1, -1, 1, 8, 12, 10, -1, -1, -1, 1, 1}, nullptr},
    {14, 1, 1, {1, 1, 1, 1, 1, 1, -1, 1, 24, 8, 8, -1, -1, 1, 1, 1}, nullptr},
    {15, 1, 2, {1, 1, -1, 1, 1, 1, -1, 1, 24, 6, 4, -1, -1, -1, 1, 1}, nullptr},
    {16, 1, 1, {1, 1, 1, 1, 1, -1, -1, -1, 20, 4, 4, -1, -1, -1, 1, 1}, nullptr},
    {17, 1, 1, {1, 1, 1, -1, 1, -1, -1, 1, 8, 4, 0, -1, -1, -1, -1, 1}, nullptr},
    {18, 1, 2, {1, 1, 1, 1, 1, -1, -1, 1, 32, 12, 4, -1, 1, 1, 1, 1}, nullptr},
    {18, 3, 7, {1, 1, 1, 1, 1, -1, -1, 1, 32, 12, 10, -1, 1, 1, 1, 1}, nullptr},
    {18, 8, 14, {1, 1, 1, 1, 1, -1, -1, 1, 40, 16, 10, -1, 1, 1, 1, 1}, nullptr},
    {18, 15, 16, {1, 1, 1, 1, 1, -1, -1, 1, 32, 16, 10, -1, 1, 1, 1, 1}, nullptr},
    {18, 17, 17, {1, 1, 1, 1, 1, -1, -1, 1, 32, 8, 8, -1, 1, 1, 1, 1}, nullptr},
    {19, 1, 1, {1, 1, -1, 1, 1, -1, -1, 1, 20, 8, 2, -1, -1, -1, 1, 1}, nullptr},
    {19, 2, 2, {1, 1, -1, 1, 1, -1, -1, 1, 32, 12, 4, -1, -1, -1, 1, 1}, nullptr},
    {20, 1, 1, {1, 1, -1, 1, 1, 1, -1, -1, 20, 4, 0, -1, -1, -1, -1, 1}, nullptr},
    {20, 2, 2, {1, 1, -1, 1, 1, 1, -1, 1, 20, 8, 0, -1, -1, -1, -1, 1}, nullptr},
    {20, 3, 3, {1, 1, -1, 1, 1, 1, -1, 1, 32, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {20, 4, 4, {1, 1, -1, 1, 1, 1, -1, 1, 32, 8, 8, -1, -1, -1, 1, 1}, nullptr},
    {21, 1, 3, {1, 1, 1, 1, 1, -1, -1, 1, 40, 16, 10, -1, -1, -1, 1, 1}, nullptr},
    {22, 1, 1, {1, 1, -1, 1, 1, -1, -1, -1, 20, 8, 0, -1, -1, -1, -1, 1}, nullptr},
    {23, 1, 3, {1, 1, -1, 1, 1, 1, -1, 1, 24, 4, 2, -1, -1, -1, 1, 1}, nullptr},
    {24, 1, 1, {1, 1, 1, 1, 1, -1, 1, 1, 32, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {25, 1, 4, {1, 1, 0, 0, 1, -1, -1, -1, 24, 4, 4, -1, -1, -1, 1, 1}, nullptr},
    {25, 5, 5, {0, 1, 0, 0, 1, -1, -1, -1, 24, 4, 2, -1, -1, -1, 1, 1}, nullptr},
    {26, 1, 1, {1, 1, 1, 1, 1, -1, -1, 0, 20, 4, 4, -1, -1, -1, 1, 1}, "120"},
    {26, 2, 2, {1, 1, 1, 1, 1, -1, -1, 0, 20, 4, 4, -1, -1, -1, 1, 1}, "123"},
    {26, 3, 3, {1, 1, 1, 1, 1, -1, -1, 0, 20, 4, 4, -1, -1, -1, 1, 1}, "100"},
    {26, 4, 8, {1, 1, 1, 1, 1, -1, -1, 1, 24, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {27, 1, 1, {1, 1, 1, 1, 1, 1, 1, 0, 20, 4, 2, -1, -1, -1, 1, 1}, "102"},
    {27, 2, 2, {1, 1, 1, 1, 1, 1, 1, -1, 12, 4, 0, -1, -1, -1, -1, 1}, nullptr},
    {27, 3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 20, 8, 2, -1, -1, -1, 1, 1}, nullptr},
    {27, 4, 4, {1, 1, 1, 1, 1, 1, 1, -1, 20, 8, 0, -1, -1, -1, -1, 1}, nullptr},
    {27, 5, 5, {1, 1, 1, 1, 1, 1, 1, 1, 32, 12, 4, -1, -1, -1, 1, 1}, nullptr},
    {27, 6, 6, {1, 1, 1, 1, 1, 1, 1, 1, 32, 8, 4, -1, -1, -1, 1, 1}, nullptr},
    {28, 1, 1, {1, 1, -1, 1, 1, 1, -1, 1, 32, 4, 4, -1, -1, -1, 1, 1}, nullptr},
};

}  // namespace

// The position in the product list is the id, so the order of the list matters: a product inserted
// in the middle would shift the later ids away from their rows in kSupportRows and from the id
// tests in ApplyModelSupport and CDriveModel18. A model outside 1 to 28 gives 0 before the table
// is indexed, and of two equal texts the first wins.
int32_t ModelId(int32_t model, const CString& product) {
  if (model < 1 || model > 28) return 0;
  const ModelProducts& list = kModelProducts[model];
  for (int32_t i = 0; i < list.count; ++i) {
    if (product == list.texts[i]) return i + 1;
  }
  return 0;
}

// Command types and class numbers run independently: type 2 gives CDriveModel09, type 12 gives
// CDriveModel01, and only 25 is the same number on both sides. Values outside 1 to 29, with 0 and
// negatives, take the default. The caller owns the object and has to expect null, because the
// allocation reports exhausted memory that way instead of throwing.
CDrive* CreateModelDrive(int32_t commandType, int32_t hostAdapter, int32_t target) {
  switch (commandType) {
    case 1:
      return new (std::nothrow) CDriveModelGroupA(hostAdapter, target);
    case 2:
      return new (std::nothrow) CDriveModel09(hostAdapter, target);
    case 3:
      return new (std::nothrow) CDriveModel10(hostAdapter, target);
    case 4:
      return new (std::nothrow) CDriveModel02(hostAdapter, target);
    case 5:
      return new (std::nothrow) CDriveModel27(hostAdapter, target);
    case 6:
      return new (std::nothrow) CDriveModel16(hostAdapter, target);
    case 7:
      return new (std::nothrow) CDriveModel26(hostAdapter, target);
    case 8:
      return new (std::nothrow) CDriveModel17(hostAdapter, target);
    case 9:
      return new (std::nothrow) CDriveModel03(hostAdapter, target);
    case 10:
      return new (std::nothrow) CDriveModel19(hostAdapter, target);
    case 11:
      return new (std::nothrow) CDriveModel07(hostAdapter, target);
    case 12:
      return new (std::nothrow) CDriveModel01(hostAdapter, target);
    case 13:
      return new (std::nothrow) CDriveModel08(hostAdapter, target);
    case 14:
      return new (std::nothrow) CDriveModel04(hostAdapter, target);
    case 15:
      return new (std::nothrow) CDriveModel23(hostAdapter, target);
    case 16:
      return new (std::nothrow) CDriveModel20(hostAdapter, target);
    case 17:
      return new (std::nothrow) CDriveModel22(hostAdapter, target);
    case 18:
      return new (std::nothrow) CDriveModel13(hostAdapter, target);
    case 19:
      return new (std::nothrow) CDriveModel18(hostAdapter, target);
    case 20:
      return new (std::nothrow) CDriveModel05(hostAdapter, target);
    case 21:
      return new (std::nothrow) CDriveModel28(hostAdapter, target);
    case 22:
      return new (std::nothrow) CDriveModel15(hostAdapter, target);
    case 23:
      return new (std::nothrow) CDriveModel11(hostAdapter, target);
    case 24:
      return new (std::nothrow) CDriveModel14(hostAdapter, target);
    case 25:
      return new (std::nothrow) CDriveModel25(hostAdapter, target);
    case 26:
      return new (std::nothrow) CDriveModel06(hostAdapter, target);
    case 27:
      return new (std::nothrow) CDriveModel12(hostAdapter, target);
    case 28:
      return new (std::nothrow) CDriveModel24(hostAdapter, target);
    case 29:
      return new (std::nothrow) CDriveModel21(hostAdapter, target);
    default:
      return new (std::nothrow) CDriveMMC(hostAdapter, target);
  }
}

}  // namespace drivelib

// Lays the row of the model over the support record the MMC class has filled. It needs product_ to
// be set already, since the id comes from it; a product that is not in the list returns at once
// and leaves everything unchanged, burnProof_ included. For model 12 and id 2 the row {12, 1, 3}
// sets ReadMax 32, RWriteMax 12 and RWWriteMax 10, leaves TocBCD alone, and burnProof_ ends as 2.
void CDriveMMC::ApplyModelSupport(int32_t model) {
  const int32_t id = drivelib::ModelId(model, product_);
  if (id == 0) return;
  for (const auto& row : drivelib::kSupportRows) {
    if (row.model != model || id < row.first || id > row.last) continue;
    // Index i here takes values[i] of the row, so a new member has to go to the same place in
    // both, with the loop bound and the two flag indexes behind it moved along.
    int32_t* members[14] = {&support_.SessionAtOnce, &support_.TrackAtOnce, &support_.MultisessionCopyTest,
                            &support_.MultisessionSAO, &support_.TestWriteReset, &support_.ReadCommand,
                            &support_.TocBCD, &support_.CdText, &support_.ReadMax, &support_.RWriteMax,
                            &support_.RWWriteMax, &support_.WaitBlank, &support_.BurnProof, &support_.reserved15};
    for (int i = 0; i < 14; ++i) {
      if (row.values[i] >= 0) *members[i] = row.values[i];
    }
    // The writer flags are bytes in capabilities_ and not members of support_, so they are handled
    // apart from the loop. The test for -1 has to precede the cast, which would turn it into 255.
    if (row.values[14] >= 0) capabilities_[kWritesCdRw] = static_cast<uint8_t>(row.values[14]);
    if (row.values[15] >= 0) capabilities_[kWritesCdR] = static_cast<uint8_t>(row.values[15]);
    if (row.cdTextFrom) {
      // The revision's characters 1, 3 and 4 against the required ones, from a fresh INQUIRY.
      SCSI_InquiryData data{};
      // The qualified call goes straight to the MMC version, whatever a derived class overrides.
      // When it does not return 1, CdText keeps the 0 of the row, so a drive that gives no answer
      // counts as one without CD-TEXT.
      if (CDriveMMC::Inquiry(&data) == 1) {
        const char* r = data.revision;
        const char* need = row.cdTextFrom;
        // The second character of the revision is skipped, so 1.23 is compared as 1, 2, 3 with a
        // cdTextFrom of 123. The casts keep characters above 127 from turning negative. A result
        // of 0 or more counts as new enough.
        if (CheckVersion(static_cast<uint8_t>(need[0]), static_cast<uint8_t>(need[1]), static_cast<uint8_t>(need[2]),
                         static_cast<uint8_t>(r[0]), static_cast<uint8_t>(r[2]), static_cast<uint8_t>(r[3])) >= 0) {
          support_.CdText = 1;
        }
      }
    }
    break;
  }
  // This runs after the row and only for a product found in the list. The ids split as in the
  // table: 1 to 3 get BurnProof 2 and burnProof_ 2, while 4 to 6 keep both values.
  if (model == 12 && id <= 3) burnProof_ = 2;
  if (model == 18) burnProof_ = 1;
  if (model == 17) capabilities_[kUpc] = capabilities_[kIsrc] = 1;
}

// Binds the transport anew to the same adapter and target, with 1 as the last argument. The
// constructors that take a device call it last, after the support record is complete. The classes
// here that use it all override WriteCdText as well.
void CDriveMMC::BindTwelveByte() { transport_.Bind(hostAdapter_, target_, 1); }


// Without a device the binding uses the adapter and target the base constructor left, and no row
// is applied.
CDriveModel01::CDriveModel01() { BindTwelveByte(); }

// The base constructor has to run first, because the product it identified decides the id. Inside
// a constructor a virtual call would stop at this class anyway; the qualified name makes that
// visible.
CDriveModel01::CDriveModel01(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel01::SetSupportFunction();
  BindTwelveByte();
}

// The MMC version runs first because the -1 entries of the row keep what it set; the classes below
// follow the same order, apart from CDriveModel02 with its group A base and CDriveModel21. Id 1
// gets ReadMax 24 and RWriteMax 4, id 2 gets 32 and 8.
void CDriveModel01::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(1);
}

CDriveModel02::CDriveModel02() = default;

CDriveModel02::CDriveModel02(int32_t hostAdapter, int32_t target) : CDriveModelGroupA(hostAdapter, target) {
  CDriveModel02::SetSupportFunction();
}

// Works in three layers whose order matters: the group A record, the row of model 2, then a speed
// table for the one product that row covers. An unlisted product keeps what the group A version
// set.
void CDriveModel02::SetSupportFunction() {
  CDriveModelGroupA::SetSupportFunction();
  ApplyModelSupport(2);
  if (drivelib::ModelId(2, product_) == 1) {
    // Each row is speed code, read speed and write speed. The 12 and 4 of the rows coded 255 agree
    // with ReadMax 12 and RWriteMax 4 in the support row, so a change to one has to be made in the
    // other too.
    static const uint8_t kSpeeds[3][3] = {{0, 1, 1}, {255, 12, 4}, {255, 12, 4}};
    SetSpeedTable(kSpeeds, 3);
  }
}

CDriveModel03::CDriveModel03() = default;

CDriveModel03::CDriveModel03(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel03::SetSupportFunction();
}

// The listed product gets MultisessionSAO, while MultisessionCopyTest and CdText stay as the MMC
// class left them.
void CDriveModel03::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(3);
}

CDriveModel04::CDriveModel04() = default;

CDriveModel04::CDriveModel04(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel04::SetSupportFunction();
}

// RWriteMax grows with the id: 4 for ids 1 and 2, 6 for id 3, 8 for ids 4 and 5. RWWriteMax is 4
// throughout.
void CDriveModel04::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(4);
}

CDriveModel05::CDriveModel05() = default;

CDriveModel05::CDriveModel05(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel05::SetSupportFunction();
}

// The rows of model 5 switch SessionAtOnce and both multisession members off with 0. Id 3 differs
// from ids 1 and 2 only in RWWriteMax, 2 against 4.
void CDriveModel05::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(5);
}

CDriveModel06::CDriveModel06() = default;

CDriveModel06::CDriveModel06(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel06::SetSupportFunction();
}

// As with model 5, the rows force SessionAtOnce, MultisessionCopyTest and MultisessionSAO to 0,
// whatever the MMC class set before.
void CDriveModel06::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(6);
}

CDriveModel07::CDriveModel07() = default;

CDriveModel07::CDriveModel07(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel07::SetSupportFunction();
}

// Ids 2 and 3 have the same speeds, but id 3 gets CdText 0, so the two cannot share a row.
void CDriveModel07::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(7);
}

CDriveModel08::CDriveModel08() = default;

CDriveModel08::CDriveModel08(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel08::SetSupportFunction();
}

// Id 1 costs a further INQUIRY, because its CD-TEXT depends on the revision; the row of id 2 sets
// CdText to 1 outright.
void CDriveModel08::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(8);
}

CDriveModel09::CDriveModel09() = default;

CDriveModel09::CDriveModel09(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel09::SetSupportFunction();
}

// This row is the only one that leaves SessionAtOnce as the MMC class set it.
void CDriveModel09::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(9);
}

CDriveModel10::CDriveModel10() = default;

CDriveModel10::CDriveModel10(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel10::SetSupportFunction();
}

// Nineteen ids fall into five ranges. All of them set WaitBlank; ids 12 to 16 leave CdText alone
// where the others set it to 1.
void CDriveModel10::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(10);
}

CDriveModel11::CDriveModel11() { BindTwelveByte(); }

CDriveModel11::CDriveModel11(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel11::SetSupportFunction();
  BindTwelveByte();
}

void CDriveModel11::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(11);
}

CDriveModel12::CDriveModel12() { BindTwelveByte(); }

CDriveModel12::CDriveModel12(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel12::SetSupportFunction();
  BindTwelveByte();
}

// Ids 5 and 6 differ from id 4 only in RWWriteMax, 8 against 4.
void CDriveModel12::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(12);
}

CDriveModel13::CDriveModel13() = default;

CDriveModel13::CDriveModel13(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel13::SetSupportFunction();
}

// Id 1 gets CdText 0 with no revision to lift it, id 2 gets 1.
void CDriveModel13::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(13);
}

CDriveModel14::CDriveModel14() = default;

CDriveModel14::CDriveModel14(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel14::SetSupportFunction();
}

void CDriveModel14::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(14);
}

CDriveModel15::CDriveModel15() { BindTwelveByte(); }

CDriveModel15::CDriveModel15(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel15::SetSupportFunction();
  BindTwelveByte();
}

void CDriveModel15::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(15);
}

CDriveModel16::CDriveModel16() = default;

CDriveModel16::CDriveModel16(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel16::SetSupportFunction();
}

void CDriveModel16::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(16);
}


// There is no binding here: without a device there is no product to test, and the choice in the
// constructor below depends on the id.
CDriveModel18::CDriveModel18() = default;

CDriveModel18::CDriveModel18(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel18::SetSupportFunction();
  const int32_t id = drivelib::ModelId(18, product_);
  // ApplyModelSupport keeps its id to itself, so it is looked up again. Ids 1, 3, 5, 15 and 17 and
  // unlisted products keep the binding of the base constructor. The chosen ids cut across the
  // table, where 3 to 7 share one row, so this choice could not become a row value without
  // splitting rows.
  if (id == 2 || id == 4 || (id >= 6 && id <= 14) || id == 16) BindTwelveByte();
}

// Calling this again later renews the record but does not repeat the binding choice of the
// constructor.
void CDriveModel18::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(18);
}

CDriveModel19::CDriveModel19() = default;

CDriveModel19::CDriveModel19(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel19::SetSupportFunction();
}

void CDriveModel19::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(19);
}

CDriveModel20::CDriveModel20() = default;

CDriveModel20::CDriveModel20(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel20::SetSupportFunction();
}

// Ids 1 and 2 have RWWriteMax 0 and keep the CD-RW flag of the MMC class; ids 3 and 4 set the
// flag, with speeds of 4 and 8.
void CDriveModel20::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(20);
}

CDriveModel21::CDriveModel21() = default;

CDriveModel21::CDriveModel21(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel21::SetSupportFunction();
  // Binds only for a product in the list, unlike CDriveModel01 or CDriveModel11, which bind
  // without a test.
  if (drivelib::ModelId(21, product_) != 0) BindTwelveByte();
}

// Since the MMC version is not called, a second call only writes the same row again: members with
// -1 in it, such as BurnProof and WaitBlank, keep any change made since.
void CDriveModel21::SetSupportFunction() {
  // Relies on the identification the constructor made: no second INQUIRY.
  ApplyModelSupport(21);
}

CDriveModel22::CDriveModel22() = default;

CDriveModel22::CDriveModel22(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel22::SetSupportFunction();
}

void CDriveModel22::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(22);
}

CDriveModel23::CDriveModel23() = default;

CDriveModel23::CDriveModel23(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel23::SetSupportFunction();
}

// Ids 1 to 3 share one row, so a fourth product in the list needs the range widened or it would
// get an id but no values.
void CDriveModel23::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(23);
}

CDriveModel24::CDriveModel24() = default;

CDriveModel24::CDriveModel24(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel24::SetSupportFunction();
}

void CDriveModel24::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(24);
}

CDriveModel25::CDriveModel25() = default;

CDriveModel25::CDriveModel25(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel25::SetSupportFunction();
}

// Ids 1 to 4 have SessionAtOnce, id 5 has it off and RWWriteMax 2 instead of 4. Both multisession
// members are 0 for all five.
void CDriveModel25::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(25);
}

CDriveModel26::CDriveModel26() = default;

CDriveModel26::CDriveModel26(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel26::SetSupportFunction();
}

// Ids 1 to 3 have equal values and differ only in the first revision with CD-TEXT, 120, 123 and
// 100, which is why each has its own row. Ids 4 to 8 need no revision check.
void CDriveModel26::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(26);
}

CDriveModel27::CDriveModel27() = default;

CDriveModel27::CDriveModel27(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel27::SetSupportFunction();
}

// All six ids set TocBCD. Id 1 has CD-TEXT only from revision 102, and ids 2 and 4 have RWWriteMax
// 0.
void CDriveModel27::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(27);
}

CDriveModel28::CDriveModel28() = default;

CDriveModel28::CDriveModel28(int32_t hostAdapter, int32_t target) : CDriveMMC(hostAdapter, target) {
  CDriveModel28::SetSupportFunction();
}

void CDriveModel28::SetSupportFunction() {
  CDriveMMC::SetSupportFunction();
  ApplyModelSupport(28);
}
