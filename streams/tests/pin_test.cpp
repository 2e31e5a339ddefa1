/*
 * Builds short chains of streams joined pin to pin and checks how they agree on a format, pass
 * requests and packets along, and come apart. When two pins connect, the formats offered by the
 * reader's source are put to the writer's source, and both sources record the chosen index, or -1
 * for a refusal. A stream without a source can stand between them and relay the negotiation. The
 * fixture owns the streams it makes and expects each final Release to return 0, so a test must
 * give back every reference it takes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/wave/wave_format.h"
#include "streams/base_stream.h"
#include "streams/packet.h"
#include "streams/pin.h"

namespace {

// Offers a list of wave formats and accepts the first offered one at `acceptRate`; records every
// outcome it is told.
class TestFormatSource final : public IOutputFormatList {
 public:
  // The vector gets its full size before any address is taken, because each entry in `offer` keeps
  // the pointer returned by Bytes(). Adding to `waves` afterwards could move the formats and leave
  // those pointers dangling.
  explicit TestFormatSource(std::vector<DWORD> rates = {}, DWORD accept = 0) : acceptRate(accept) {
    waves.resize(rates.size());
    for (size_t i = 0; i < rates.size(); ++i) {
      waves[i].SetPcm(rates[i], 16, 2);
    }
    for (WaveFormat& wave : waves) {
      StreamFormat format;
      format.size = WaveFormat::kSize;
      format.format = wave.Bytes();
      offer.push_back(format);
    }
  }
  void BeginFormats(DWORD) override {}
  void SelectFormat(LONG index) override { selected.push_back(index); }
  // `count` works both ways: it brings in the number of formats and takes back the index of the
  // match, or -1. With 44100 and 48000 offered and an accepted rate of 48000, it goes in as 2 and
  // comes out as 1.
  HRESULT FindFormat(const StreamFormat* formats, LONG* count) override {
    for (LONG i = 0; i < *count; ++i) {
      if (formats[i].Wave() && formats[i].Wave()->SamplesPerSec() == acceptRate) {
        *count = i;
        return S_OK;
      }
    }
    *count = -1;
    return E_FAIL;
  }
  // Lends the caller a pointer into `offer` without copying, so the list must stay unchanged while
  // a negotiation reads it.
  HRESULT GetFormats(const StreamFormat*, LONG, const StreamFormat** formats, LONG* count) override {
    *formats = offer.data();
    *count = static_cast<LONG>(offer.size());
    return S_OK;
  }

  std::vector<WaveFormat> waves;
  std::vector<StreamFormat> offer;
  DWORD acceptRate;
  std::vector<LONG> selected;
};

// The caller receives the single reference from Create and must release it. Pins are added in the
// order given, which fixes their index within each direction.
IBaseStream* MakeStream(std::vector<LONG> pins, IOutputFormatList* source = nullptr) {
  void* out = nullptr;
  EXPECT_EQ(BaseStream::Create(kClassBaseStream.lo, kClassBaseStream.hi, &out), S_OK);
  auto* stream = static_cast<IBaseStream*>(out);
  for (LONG direction : pins) {
    EXPECT_GE(stream->AddPin(direction), 0);
  }
  stream->SetFormatSource(source);
  return stream;
}

// GetPartner adds a reference, which is dropped at once so that the counts checked in TearDown
// stay exact. The result is borrowed: it is good for comparing or for a call while the partner's
// stream lives.
IStreamPin* Partner(IStreamPin* pin) {
  IStreamPin* partner = pin->GetPartner();
  if (partner) partner->Release();
  return partner;
}

// The pin of a stream without its extra reference.
IStreamPin* In(IBaseStream* stream, LONG index = 0) {
  IStreamPin* pin = stream->GetInputPin(index);
  if (pin) pin->Release();
  return pin;
}
// Returns null for an index without a pin, and otherwise a borrowed pointer like In().
IStreamPin* Out(IBaseStream* stream, LONG index = 0) {
  IStreamPin* pin = stream->GetOutputPin(index);
  if (pin) pin->Release();
  return pin;
}

class PinTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Several tests end with their pins still connected, so this also proves that a connection
    // does not keep a stream alive. This body runs before the fixture's members are destroyed, so
    // both shared format sources still exist here.
    for (IBaseStream* stream : streams) EXPECT_EQ(stream->Release(), 0);
  }
  IBaseStream* Stream(std::vector<LONG> pins, IOutputFormatList* source = nullptr) {
    streams.push_back(MakeStream(std::move(pins), source));
    return streams.back();
  }

  // Index 0 is 44100 and index 1 is 48000; the expected `selected` lists below refer to these
  // positions.
  TestFormatSource readerFormats{{44100, 48000}};
  // Offers nothing itself and accepts 48000, so a first negotiation with the reader's list ends at
  // index 1.
  TestFormatSource writerFormats{{}, 48000};
  std::vector<IBaseStream*> streams;
};

TEST_F(PinTest, FactoriesAndIdentity) {
  // A non-null marker shows that a refused class id leaves the output pointer untouched.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(BaseStream::Create(kClassStandardPin.lo, kClassStandardPin.hi, &out), E_FAIL);
  EXPECT_EQ(StandardPin::Create(kClassBaseStream.lo, kClassBaseStream.hi, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  ASSERT_EQ(BaseStream::Create(kClassBaseStream2.lo, kClassBaseStream2.hi, &out), S_OK);
  static_cast<IBaseStream*>(out)->Release();
  IBaseStream* stream = Stream({kPinInput});
  EXPECT_EQ(StreamId::FromValue(stream->GetClassId()), kClassBaseStream2);
  for (StreamId id : {kInterfaceStream, kClassBaseStream, kClassBaseStream2}) {
    ASSERT_EQ(stream->QueryInterface(id.lo, id.hi, &out), S_OK) << id.Text();
    EXPECT_EQ(out, stream);
    stream->Release();
  }
  // A pin answers its own ids and passes the others to its stream.
  IStreamPin* pin = In(stream);
  EXPECT_EQ(StreamId::FromValue(pin->GetClassId()), kClassStandardPin);
  ASSERT_EQ(pin->QueryInterface(kInterfacePin.lo, kInterfacePin.hi, &out), S_OK);
  EXPECT_EQ(out, pin);
  pin->Release();
  ASSERT_EQ(pin->QueryInterface(kInterfaceStream.lo, kInterfaceStream.hi, &out), S_OK);
  // `out` is an untyped pointer, so it is compared with the address of the stream's IStreamNode
  // base, which can differ from that of another base of the same object.
  EXPECT_EQ(out, static_cast<IStreamNode*>(stream));
  stream->Release();
  EXPECT_EQ(pin->QueryInterface(kCategoryPacket.lo, kCategoryPacket.hi, &out), E_NOINTERFACE);
  EXPECT_EQ(pin->GetDirection(), kPinInput);
}

TEST_F(PinTest, ReaderAndWriterAgreeOnTheWritersChoice) {
  IBaseStream* reader = Stream({kPinOutput}, &readerFormats);
  IBaseStream* writer = Stream({kPinInput}, &writerFormats);
  ASSERT_EQ(Out(reader)->Connect(In(writer)), S_OK);
  EXPECT_EQ(Partner(Out(reader)), In(writer));
  EXPECT_EQ(Partner(In(writer)), Out(reader));
  // The writer picks 48000, index 1 of the reader's list, and the reader is told the same index.
  EXPECT_EQ(writerFormats.selected, std::vector<LONG>{1});
  EXPECT_EQ(readerFormats.selected, std::vector<LONG>{1});
  // Connecting the same pair again changes nothing; a second partner is refused.
  EXPECT_EQ(Out(reader)->Connect(In(writer)), S_OK);
  TestFormatSource otherFormats{{48000}};
  IBaseStream* other = Stream({kPinOutput}, &otherFormats);
  EXPECT_EQ(Out(other)->Connect(In(writer)), E_FAIL);
  EXPECT_EQ(Partner(In(writer)), Out(reader));
  EXPECT_EQ(Partner(Out(other)), nullptr);
  EXPECT_EQ(In(writer)->Connect(Out(other)), E_FAIL);
  // Still one entry: neither the repeated connection nor the two refused ones, tried from either
  // side, told the writer's source of another choice.
  EXPECT_EQ(writerFormats.selected, std::vector<LONG>{1});
}

TEST_F(PinTest, ARefusedOfferLeavesBothPinsFree) {
  // No offered format has this rate, so FindFormat sets the index to -1, and that is the value
  // both sources record.
  writerFormats.acceptRate = 22050;
  IBaseStream* reader = Stream({kPinOutput}, &readerFormats);
  IBaseStream* writer = Stream({kPinInput}, &writerFormats);
  EXPECT_EQ(Out(reader)->Connect(In(writer)), E_FAIL);
  EXPECT_EQ(Partner(Out(reader)), nullptr);
  EXPECT_EQ(Partner(In(writer)), nullptr);
  EXPECT_EQ(readerFormats.selected, std::vector<LONG>{-1});
  EXPECT_EQ(writerFormats.selected, std::vector<LONG>{-1});
  // Both ends are idle again: a later connection negotiates afresh.
  writerFormats.acceptRate = 44100;
  ASSERT_EQ(Out(reader)->Connect(In(writer)), S_OK);
  // The earlier refusal stays in the record; 44100 then adds index 0.
  EXPECT_EQ(readerFormats.selected, (std::vector<LONG>{-1, 0}));
}

TEST_F(PinTest, APassThroughStreamRelaysTheRenegotiation) {
  IBaseStream* reader = Stream({kPinOutput}, &readerFormats);
  // No format source is given here, so this stream has no preference of its own and can relay.
  IBaseStream* effector = Stream({kPinInput, kPinOutput});
  IBaseStream* writer = Stream({kPinInput}, &writerFormats);
  // Alone, the pass-through takes the first offered format.
  ASSERT_EQ(Out(reader)->Connect(In(effector)), S_OK);
  EXPECT_EQ(readerFormats.selected, std::vector<LONG>{0});
  // Its output connected, it makes the reader offer again, and the writer decides.
  ASSERT_EQ(Out(effector)->Connect(In(writer)), S_OK);
  EXPECT_EQ(readerFormats.selected, (std::vector<LONG>{0, 1}));
  EXPECT_EQ(writerFormats.selected, std::vector<LONG>{1});
  EXPECT_EQ(Partner(In(writer)), Out(effector));
  EXPECT_EQ(Partner(In(effector)), Out(reader));

  // The writer asks for a new negotiation through the chain.
  writerFormats.acceptRate = 44100;
  // The request starts at the last stream and has to pass the effector to reach the reader, whose
  // list is then offered again. With 44100 now accepted, both sources record index 0.
  ASSERT_EQ(writer->Renegotiate(nullptr), S_OK);
  EXPECT_EQ(readerFormats.selected, (std::vector<LONG>{0, 1, 0}));
  EXPECT_EQ(writerFormats.selected, (std::vector<LONG>{1, 0}));
  // A failed renegotiation leaves the chain connected.
  writerFormats.acceptRate = 11025;
  EXPECT_EQ(writer->Renegotiate(nullptr), E_FAIL);
  // Both ends hear of the failure as -1, although the pins stay joined.
  EXPECT_EQ(readerFormats.selected.back(), -1);
  EXPECT_EQ(writerFormats.selected.back(), -1);
  EXPECT_EQ(Partner(In(writer)), Out(effector));
  EXPECT_EQ(Partner(In(effector)), Out(reader));
  // And idle: the next one succeeds.
  writerFormats.acceptRate = 48000;
  ASSERT_EQ(writer->Renegotiate(nullptr), S_OK);
  EXPECT_EQ(readerFormats.selected.back(), 1);
}

TEST_F(PinTest, RequestsTravelUpstreamAndPacketsDownstream) {
  IBaseStream* reader = Stream({kPinOutput}, &readerFormats);
  IBaseStream* effector = Stream({kPinInput, kPinOutput});
  IBaseStream* writer = Stream({kPinInput}, &writerFormats);
  ASSERT_EQ(Out(reader)->Connect(In(effector)), S_OK);
  ASSERT_EQ(Out(effector)->Connect(In(writer)), S_OK);
  // Set on the last stream only; the two checks below show that the state travelled up to the
  // reader.
  ASSERT_EQ(writer->SetState(nullptr, kStreamRun), S_OK);
  EXPECT_EQ(reader->GetState(nullptr), kStreamRun);
  EXPECT_EQ(effector->GetState(nullptr), kStreamRun);
  // The reader answers nothing itself: the end of the chain gives the defaults.
  StreamPosition duration{kUnitFrames, 99};
  // The value starts at 99, so reading 0 proves that the default was written and not merely left
  // over.
  EXPECT_EQ(writer->GetDuration(nullptr, &duration), S_OK);
  EXPECT_EQ(duration.value, 0);
  const StreamFormat* none = writer->GetOutputFormat(nullptr);
  EXPECT_EQ(none->version, 0u);
  EXPECT_EQ(none->format, nullptr);
  EXPECT_EQ(std::memcmp(writer->GetTypeText(nullptr), "        ", 8), 0);
  // A packet from the reader reaches the writer's stream, which has nowhere to send it.
  void* made = nullptr;
  ASSERT_EQ(AudioPacket::Create(kClassAudioPacket.lo, kClassAudioPacket.hi, &made), S_OK);
  auto* packet = static_cast<IAudioPacket*>(made);
  // The failure at the writer comes back through the effector to the caller at the reader.
  EXPECT_EQ(reader->Deliver(nullptr, packet), E_FAIL);
  // Called on one end only, yet the partner is cleared on the writer's pin too.
  Out(effector)->Disconnect();
  EXPECT_EQ(Partner(In(writer)), nullptr);
  EXPECT_EQ(reader->Deliver(nullptr, packet), S_OK);  // an unconnected pin takes it
  IBaseStream* bare = Stream({});
  // Having no output pin is an error, while having one that is not connected is not.
  EXPECT_EQ(bare->Deliver(nullptr, packet), E_FAIL);
  // A count of 0 proves that no stream kept the packet, whether delivery succeeded or failed.
  EXPECT_EQ(packet->Release(), 0);
}

TEST_F(PinTest, PinListsAreRangeChecked) {
  IBaseStream* stream = Stream({kPinInput, kPinInput, kPinOutput});
  // Pins pair by index across directions: input 0 goes with output 0, while input 1 has no output
  // 1 and gets null. A null pin yields the first input.
  EXPECT_EQ(stream->FindOppositePin(In(stream, 0)), Out(stream));
  EXPECT_EQ(stream->FindOppositePin(Out(stream)), In(stream, 0));
  EXPECT_EQ(stream->FindOppositePin(In(stream, 1)), nullptr);
  EXPECT_EQ(stream->FindOppositePin(nullptr), In(stream, 0));
  StreamPosition duration{kUnitMilliseconds, 5};
  EXPECT_EQ(stream->GetDuration(In(stream, 1), &duration), S_OK);
  // Input 1 has no opposite pin to ask, so the stream answers with the default of 0 in place of
  // the 5 passed in.
  EXPECT_EQ(duration.value, 0);
  // An unconnected pin has no duration to ask for.
  EXPECT_EQ(Out(stream)->GetDuration(stream, &duration), E_FAIL);
  // With two inputs the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(stream->GetInputPin(2), nullptr);
  EXPECT_EQ(stream->GetOutputPin(-1), nullptr);
  EXPECT_EQ(stream->RemovePin(kPinInput, 2), E_FAIL);
  EXPECT_EQ(stream->GetInputPinCount(), 2);
  EXPECT_EQ(stream->RemovePin(kPinOutput, 0), S_OK);
  EXPECT_EQ(stream->GetOutputPinCount(), 0);
  EXPECT_EQ(stream->AttachPin(kPinInput, nullptr), -1);
}

TEST_F(PinTest, DestroyingAStreamFreesItsNeighboursPins) {
  IBaseStream* reader = Stream({kPinOutput}, &readerFormats);
  // Made outside the fixture's list because the test releases it itself; TearDown would otherwise
  // release it a second time.
  IBaseStream* writer = MakeStream({kPinInput}, &writerFormats);
  ASSERT_EQ(Out(reader)->Connect(In(writer)), S_OK);
  EXPECT_EQ(writer->Release(), 0);
  EXPECT_EQ(Partner(Out(reader)), nullptr);
}

}  // namespace
