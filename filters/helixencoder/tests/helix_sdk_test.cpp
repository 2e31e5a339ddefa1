// The producer SDK's interfaces as the filter and the layer's library compile them: every method
// in the slot of its number, counted from QueryInterface at 0 (the Itanium ABI's pointers to
// virtual members hold one more than the slot's byte offset in the table).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "media/encsession/helix_sdk.h"

namespace {

// Finds a method's place in the virtual table from the member pointer alone, without an object or
// a call. The type is deduced from the argument, so an overloaded method could not be passed
// without a cast. A result of -1 matches no number in the table below.
template <class Member>
int Slot(Member member) {
  // A pointer to member is two words here: the function's address or table offset, and the
  // adjustment of the object pointer. Where the size differs the layout does too, and the build
  // stops rather than reading nonsense.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  // The language has no conversion from a member pointer to an integer, so the bytes are copied.
  // Only the first word is used afterwards.
  std::memcpy(words, &member, sizeof words);
  // An odd first word marks a virtual method. With 8-byte pointers slot 16 is held as 16 * 8 + 1 =
  // 129, and (129 - 1) / 8 gives 16 back. QueryInterface holds 1 and gives 0. An even word is a
  // plain address and gives -1.
  return words[0] & 1 ? static_cast<int>((words[0] - 1) / std::ptrdiff_t(sizeof(void*))) : -1;
}

// Callers and implementers meet only through the slot. A method added, dropped or moved in the
// header still compiles, but shifts the ones behind it, and calls then reach the wrong function.
TEST(HelixSdkTest, EveryMethodIsInTheSlotOfItsNumber) {
  // Slots include the inherited ones: IUnknown takes 0 to 2, so the first method of an interface
  // directly on top of it is 3. Methods between two listed ones are covered through the later one:
  // with one missing between GetBuffer at 8 and SetFlags at 11, SetFlags would come out at 10.
  // When the header gains a method that is called, add its row here.
  const struct {
    const char* name;
    // The slot is what the compiler made of the header, the number is what the SDK's interface
    // demands. A mismatch is mended in the header, not here.
    int slot, number;
  } methods[] = {
      {"IUnknown::QueryInterface", Slot(&IUnknown::QueryInterface), 0},
      {"IUnknown::Release", Slot(&IUnknown::Release), 2},
      {"IHelixPropertyBag::GetBool", Slot(&IHelixPropertyBag::GetBool), 4},
      {"IHelixPropertyBag::SetBool", Slot(&IHelixPropertyBag::SetBool), 5},
      {"IHelixPropertyBag::GetInt", Slot(&IHelixPropertyBag::GetInt), 6},
      {"IHelixPropertyBag::SetInt", Slot(&IHelixPropertyBag::SetInt), 7},
      {"IHelixPropertyBag::GetUInt", Slot(&IHelixPropertyBag::GetUInt), 8},
      {"IHelixPropertyBag::SetUInt", Slot(&IHelixPropertyBag::SetUInt), 9},
      {"IHelixPropertyBag::GetInt64", Slot(&IHelixPropertyBag::GetInt64), 10},
      {"IHelixPropertyBag::SetInt64", Slot(&IHelixPropertyBag::SetInt64), 11},
      {"IHelixPropertyBag::GetDouble", Slot(&IHelixPropertyBag::GetDouble), 12},
      {"IHelixPropertyBag::SetDouble", Slot(&IHelixPropertyBag::SetDouble), 13},
      {"IHelixPropertyBag::GetString", Slot(&IHelixPropertyBag::GetString), 14},
      {"IHelixPropertyBag::SetString", Slot(&IHelixPropertyBag::SetString), 15},
      {"IHelixInput::GetInputPin", Slot(&IHelixInput::GetInputPin), 32},
      {"IHelixSample::GetBuffer", Slot(&IHelixSample::GetBuffer), 8},
      {"IHelixSample::SetFlags", Slot(&IHelixSample::SetFlags), 11},
      {"IHelixSample::SetTime", Slot(&IHelixSample::SetTime), 16},
      {"IHelixSampleAllocator::GetSample", Slot(&IHelixSampleAllocator::GetSample), 3},
      {"IHelixSampleSink::DeliverSample", Slot(&IHelixSampleSink::DeliverSample), 3},
      {"IHelixSampleSink::Enable", Slot(&IHelixSampleSink::Enable), 5},
      {"IHelixAudioFormat::GetSampleRate", Slot(&IHelixAudioFormat::GetSampleRate), 3},
      {"IHelixAudioFormat::SetSampleRate", Slot(&IHelixAudioFormat::SetSampleRate), 4},
      {"IHelixAudioFormat::GetSampleFormat", Slot(&IHelixAudioFormat::GetSampleFormat), 5},
      {"IHelixAudioFormat::SetSampleFormat", Slot(&IHelixAudioFormat::SetSampleFormat), 6},
      {"IHelixAudioFormat::GetChannelLayout", Slot(&IHelixAudioFormat::GetChannelLayout), 7},
      {"IHelixAudioFormat::SetChannelLayout", Slot(&IHelixAudioFormat::SetChannelLayout), 8},
      {"IHelixVideoFormat::GetSize", Slot(&IHelixVideoFormat::GetSize), 3},
      {"IHelixVideoFormat::SetSize", Slot(&IHelixVideoFormat::SetSize), 4},
      {"IHelixVideoFormat::GetColorFormat", Slot(&IHelixVideoFormat::GetColorFormat), 5},
      {"IHelixVideoFormat::SetColorFormat", Slot(&IHelixVideoFormat::SetColorFormat), 6},
      {"IHelixVideoFormat::GetFrameRate", Slot(&IHelixVideoFormat::GetFrameRate), 7},
      {"IHelixVideoFormat::SetFrameRate", Slot(&IHelixVideoFormat::SetFrameRate), 8},
      {"IHelixAudience::GetStream", Slot(&IHelixAudience::GetStream), 43},
      {"IHelixAudience::GetStreamCount", Slot(&IHelixAudience::GetStreamCount), 46},
      {"IHelixAudienceList::AddAudience", Slot(&IHelixAudienceList::AddAudience), 42},
      {"IHelixAudienceList::GetAudience", Slot(&IHelixAudienceList::GetAudience), 43},
      {"IHelixAudienceList::GetAudienceCount", Slot(&IHelixAudienceList::GetAudienceCount), 46},
      {"IHelixAudienceManager::LoadAudiences", Slot(&IHelixAudienceManager::LoadAudiences), 3},
      {"IHelixAudienceManager::GetAudience", Slot(&IHelixAudienceManager::GetAudience), 5},
      {"IHelixAudienceManager::GetAudienceCount", Slot(&IHelixAudienceManager::GetAudienceCount), 6},
      {"IHelixOutputProfile::AddDestination", Slot(&IHelixOutputProfile::AddDestination), 42},
      {"IHelixOutputProfile::GetAudienceList", Slot(&IHelixOutputProfile::GetAudienceList), 47},
      {"IHelixOutputProfile::SetMediaProfile", Slot(&IHelixOutputProfile::SetMediaProfile), 48},
      {"IHelixEventSink::OnEvent", Slot(&IHelixEventSink::OnEvent), 3},
      {"IHelixEventManager::Subscribe", Slot(&IHelixEventManager::Subscribe), 3},
      {"IHelixEventManager::Unsubscribe", Slot(&IHelixEventManager::Unsubscribe), 4},
      {"IHelixJob::StartEncoding", Slot(&IHelixJob::StartEncoding), 42},
      {"IHelixJob::GetInputProperties", Slot(&IHelixJob::GetInputProperties), 45},
      {"IHelixJob::SetInput", Slot(&IHelixJob::SetInput), 46},
      {"IHelixJob::SetOutputProfile", Slot(&IHelixJob::SetOutputProfile), 47},
      {"IHelixJob::GetOutputProfile", Slot(&IHelixJob::GetOutputProfile), 48},
      {"IHelixJob::GetMetadata", Slot(&IHelixJob::GetMetadata), 52},
      {"IHelixJob::GetEventManager", Slot(&IHelixJob::GetEventManager), 54},
      {"IHelixJobFactory::CreateInstance", Slot(&IHelixJobFactory::CreateInstance), 3},
      {"IHelixJobFactory::CreatePlugin", Slot(&IHelixJobFactory::CreatePlugin), 4},
  };
  // Goes on after a mismatch, so a shift shows as a run of failures, and the first one in an
  // interface tells where it begins.
  for (const auto& m : methods) EXPECT_EQ(m.slot, m.number) << m.name;
}

}  // namespace
