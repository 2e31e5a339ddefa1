/*
 * Checks the enumerator that walks the classes registered with a stream manager, and the item that
 * reads the record it stands on. Start sets a category filter and returns the number of matches,
 * Next steps to the next match, and the item's getters then answer for that record. One item
 * serves the whole walk, so its answers change with each step and turn into errors or empty values
 * once the walk has ended. The walks follow the order in which SetUp registers its three records.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/results.h"
#include "streams/class_enumerator.h"
#include "streams/stream_manager.h"
#include "stream_test_support.h"

namespace {

using streams_test::Record;

int gShared = 0;
// The assignment binds tighter than the comma, so the address is stored first and the function
// then returns 0, which is S_OK.
HRESULT SharedGetter(void** out) { return *out = &gShared, 0; }

class ClassEnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records[0] = Record(StreamId("RDWAV   "), kCategoryReader, "wave reader");
    records[0].extensions = "wav";
    records[0].getSharedObject = &SharedGetter;
    records[0].options = 7;
    // The missing description is deliberate: a later test reads it and expects an empty text, not
    // an error.
    records[1] = Record(StreamId("FXGAIN  "), kCategoryEffector, nullptr);
    records[2] = Record(StreamId("RDAIFF  "), kCategoryReader, "aiff reader");
    records[2].version = 210;
    for (auto& record : records) {
      ASSERT_EQ(manager.RegisterClass(&record), S_OK);
    }
    enumerator = new ClassEnumerator(manager);
  }
  // Runs before the fixture's members are destroyed, so the enumerator goes while its manager
  // still exists. The 0 proves that the test gave back each reference it took.
  void TearDown() override { EXPECT_EQ(enumerator->Release(), 0); }

  StreamManager manager{nullptr, nullptr, 0};
  StreamClassInfo records[3];
  ClassEnumerator* enumerator = nullptr;
};

TEST_F(ClassEnumeratorTest, IsAStreamObject) {
  EXPECT_EQ(StreamId::FromValue(enumerator->GetClassId()), kClassEnumObjects);
  // A marker address, to show that a failed query leaves the out pointer untouched. The query
  // fails because the two halves of the id are swapped.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(enumerator->QueryInterface(kCategoryEnum.hi, kCategoryEnum.lo, &out), E_NOINTERFACE);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  ASSERT_EQ(enumerator->QueryInterface(kCategoryEnum.lo, kCategoryEnum.hi, &out), S_OK);
  EXPECT_EQ(out, static_cast<IStreamEnumClasses*>(enumerator));
  ASSERT_EQ(enumerator->QueryInterface(kInterfaceClassItem.lo, kInterfaceClassItem.hi, &out), S_OK);
  // The item is handed out as part of the enumerator, and its query counts on the enumerator's own
  // reference count.
  EXPECT_EQ(out, &enumerator->Item());
  // Two counted answers: three references in all.
  EXPECT_EQ(enumerator->AddRef(), 4);
  EXPECT_EQ(enumerator->Release(), 3);
  EXPECT_EQ(enumerator->Release(), 2);
  EXPECT_EQ(enumerator->Release(), 1);
}

TEST_F(ClassEnumeratorTest, WalksOneCategoryAndEndsWithoutACurrentRecord) {
  IStreamClassItem& item = enumerator->Item();
  EXPECT_EQ(enumerator->Start(kCategoryReader.lo, kCategoryReader.hi), 2);
  ASSERT_EQ(enumerator->Next(), S_OK);
  EXPECT_EQ(StreamId::FromValue(item.GetClassId()), StreamId("RDWAV   "));
  EXPECT_EQ(StreamId::FromValue(item.GetCategoryId()), kCategoryReader);
  ASSERT_EQ(enumerator->Next(), S_OK);
  EXPECT_EQ(StreamId::FromValue(item.GetClassId()), StreamId("RDAIFF  "));
  EXPECT_EQ(item.GetVersion(), 210u);
  EXPECT_EQ(enumerator->Next(), VLS_E_NO_CURRENT_ENTRY);
  // The end is stable: a further step reports the same code and doesn't start the walk over.
  EXPECT_EQ(enumerator->Next(), VLS_E_NO_CURRENT_ENTRY);

  // Without a current record.
  char buffer[8] = "x";
  void* out = nullptr;
  EXPECT_TRUE(StreamId::FromValue(item.GetClassId()).IsBlank());
  EXPECT_TRUE(StreamId::FromValue(item.GetCategoryId()).IsBlank());
  EXPECT_EQ(item.GetVersion(), 0u);
  EXPECT_EQ(item.GetDescription(buffer, sizeof(buffer)), VLS_E_NO_CURRENT_ENTRY);
  // Returns a length of 0 here, while the description getter above reports the missing record with
  // an error code.
  EXPECT_EQ(item.GetExtensions(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(item.GetOptionWord(), VLS_E_NO_CURRENT_ENTRY);
  EXPECT_EQ(item.GetSharedObject(&out), VLS_E_NO_CURRENT_ENTRY);

  // A blank filter walks every class.
  EXPECT_EQ(enumerator->Start(StreamId().lo, StreamId().hi), 3);
  int seen = 0;
  while (enumerator->Next() == S_OK) {
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

TEST_F(ClassEnumeratorTest, TheCountIsCachedUntilStartWhileTheWalkSeesNewClasses) {
  EXPECT_EQ(enumerator->GetCount(), 3);  // blank filter at creation
  StreamClassInfo later = Record(StreamId("RDAU    "), kCategoryReader, "au");
  ASSERT_EQ(manager.RegisterClass(&later), S_OK);
  EXPECT_EQ(enumerator->GetCount(), 3);
  int seen = 0;
  // The walk reads the manager's current classes and so meets the one added above, while the count
  // of 3 was taken earlier. Start counts afresh: with the new class there are three readers.
  while (enumerator->Next() == S_OK) {
    ++seen;
  }
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(enumerator->Start(kCategoryReader.lo, kCategoryReader.hi), 3);
}

TEST_F(ClassEnumeratorTest, ResetKeepsTheCurrentRecordUntilTheNextStep) {
  ASSERT_EQ(enumerator->Next(), S_OK);
  ASSERT_EQ(enumerator->Next(), S_OK);  // the effector
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(StreamId::FromValue(enumerator->Item().GetClassId()), StreamId("FXGAIN  "));
  // The step begins at the first record again. Had the position been kept, RDAIFF would have
  // followed the effector.
  ASSERT_EQ(enumerator->Next(), S_OK);
  EXPECT_EQ(StreamId::FromValue(enumerator->Item().GetClassId()), StreamId("RDWAV   "));
}

TEST_F(ClassEnumeratorTest, TextsAndGettersOfTheCurrentRecord) {
  IStreamClassItem& item = enumerator->Item();
  ASSERT_EQ(enumerator->Next(), S_OK);
  char buffer[8];
  std::memset(buffer, 'x', sizeof(buffer));
  // With no room nothing is written, so the 'x' stays, and the description reports 0. The
  // extensions getter reports the full length of 3 in the same case.
  EXPECT_EQ(item.GetDescription(buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(item.GetExtensions(buffer, 0), 3);
  EXPECT_EQ(item.GetExtensions(buffer, sizeof(buffer)), 3);
  EXPECT_STREQ(buffer, "wav");
  // This byte was 'x' before the call and lies well past the end of "wav", so the getter also
  // clears the last byte of the buffer.
  EXPECT_EQ(buffer[7], '\0');
  // "wave reader" has 11 characters and the buffer 8 bytes, so 7 are copied and the last byte ends
  // the text. The result is the copied length, not the full one.
  EXPECT_EQ(item.GetDescription(buffer, sizeof(buffer)), 7);  // cut and terminated
  EXPECT_STREQ(buffer, "wave re");
  EXPECT_EQ(item.GetReservedText(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(item.GetFilterText(buffer, 0), 0);
  EXPECT_EQ(item.GetOptionWord(), 7);

  void* out = nullptr;
  EXPECT_EQ(item.GetSharedObject(&out), S_OK);
  EXPECT_EQ(out, &gShared);
  // The record has no second getter set, which gives a different code from having no current
  // record at all.
  EXPECT_EQ(item.GetSharedObject2(&out), VLS_E_NO_SHARED_OBJECT);

  ASSERT_EQ(enumerator->Next(), S_OK);  // the effector has no description
  EXPECT_EQ(item.GetDescription(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(item.GetSharedObject(&out), VLS_E_NO_SHARED_OBJECT);
}

}  // namespace
