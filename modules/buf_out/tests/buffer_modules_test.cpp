// The buffer modules in chains of the stream manager: PCM pushed through "VNBUFI  " into the WAV
// writer, WAV files pulled through "VNBUFO  ", and the edge cases of both ends. sox makes the inputs
// and reads the outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/buffer_client.h"
#include "common/stream/chain_manager_interface.h"
#include "common/stream/stream_worker.h"
#include "common/stream/stream_writer.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "modules/testing/chain_support.h"

namespace {

using namespace chain_test;

constexpr StreamId kBlank;
constexpr StreamId kWavWriter("VNWAVW  ");

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// A chain manager with the reports of its worker caught in an event.
class Chain {
 public:
  explicit Chain(Streams& streams) : manager(streams.Create<IChainManager>("VNMANG  ")) {}
  ~Chain() {
    if (worker) {
      worker->RemoveEventTarget(event_.Get());
      worker->Release();
    }
    if (manager) manager->Release();
  }
  HRESULT Build(StreamId reader, const char* source, StreamId writer, const char* destination) {
    const HRESULT built = manager->Build(reader.lo, reader.hi, source, writer.lo, writer.hi, destination);
    if (FAILED(built)) return built;
    void* out = nullptr;
    if (FAILED(manager->QueryInterface(kClassWorker.lo, kClassWorker.hi, &out))) return E_FAIL;
    worker = static_cast<IStreamWorker*>(out);
    worker->AddEventTarget(event_.Get(), &cell_);
    return S_OK;
  }
  template <class T>
  T* Find(StreamId id) {
    void* out = nullptr;
    LONG start = 0;
    return SUCCEEDED(manager->FindMember(id.lo, id.hi, &out, &start)) ? static_cast<T*>(out) : nullptr;
  }
  // Run and stop as the filters give them: sent, so that they have happened when this returns.
  LONG Run() { return worker->Send(2, 0, 0); }
  LONG Stop() { return worker->Send(3, 0, 0); }
  // The first report equal to `code` within a few seconds.
  bool WaitFor(LONG code) {
    for (int i = 0; i < 100; ++i) {
      if (WaitForSingleObject(event_.Get(), 100) == WAIT_OBJECT_0 && cell_ == code) return true;
    }
    return false;
  }

  IChainManager* manager;
  IStreamWorker* worker = nullptr;

 private:
  struct Event {
    HANDLE handle = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
    HANDLE Get() const { return handle; }
  } event_;
  LONG cell_ = 0;
};

TEST(BufferModulesTest, PushedPcmBecomesAWavFileInWritesLargerThanAPacket) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string in = Made("in.wav");
  const std::string out = Made("out.wav");
  ASSERT_EQ(Shell("sox -R -n -r 44100 -b 16 -c 2 " + in + " synth 2.3 sine 440 sine 660 vol 0.6"), 0);
  const std::vector<BYTE> pcm = SoxSamples(in, "signed", 16);
  ASSERT_EQ(pcm.size(), 101430u * 4);

  Chain chain(streams);
  ASSERT_EQ(chain.Build(kClassBufferIn, nullptr, kWavWriter, out.c_str()), S_OK);
  IBufferInClient* input = chain.Find<IBufferInClient>(kInterfaceBufferInClient);
  ASSERT_NE(input, nullptr);
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  ASSERT_EQ(input->SetWaveFormat(&format), S_OK);
  ASSERT_EQ(chain.Run(), VLS_S_RUNNING);
  // Far more than one 200 ms packet per call, and a tail that is no whole packet.
  LONG written = -1;
  ASSERT_EQ(input->WriteData(pcm.data(), 300000, &written), S_OK);
  EXPECT_EQ(written, 300000);
  ASSERT_EQ(input->WriteData(pcm.data() + 300000, static_cast<DWORD>(pcm.size() - 300000), &written), S_OK);
  EXPECT_EQ(written, static_cast<LONG>(pcm.size() - 300000));
  // The end packet brings the writer to the end of its stream.
  EXPECT_EQ(input->EndOfData(), S_OK);
  EXPECT_TRUE(chain.WaitFor(VLS_S_END_OF_STREAM));
  chain.manager->Reset();
  input->Release();

  EXPECT_EQ(Output("soxi -s " + out), "101430");
  EXPECT_EQ(Probe(out), "pcm_s16le,44100,2");
  EXPECT_EQ(SoxSamples(out, "signed", 16), pcm);
}

TEST(BufferModulesTest, WritesToAStoppedSourceReturnAtOnce) {
  Streams streams;
  Chain chain(streams);
  ASSERT_EQ(chain.Build(kClassBufferIn, nullptr, kWavWriter, Made("never.wav").c_str()), S_OK);
  IBufferInClient* input = chain.Find<IBufferInClient>(kInterfaceBufferInClient);
  ASSERT_NE(input, nullptr);
  std::vector<BYTE> bytes(100000, 1);
  LONG written = -1;
  EXPECT_EQ(input->WriteData(bytes.data(), static_cast<DWORD>(bytes.size()), &written), S_OK);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(input->EndOfData(), 1);
  // Six channels of 32 bits become extensible float with the default mask.
  ASSERT_EQ(input->SetPcmFormat(48000, 32, 6), S_OK);
  IStreamNode* node = Query<IStreamNode>(input, "VNSTRM  ");
  ASSERT_NE(node, nullptr);
  const WaveFormat* set = node->GetOutputFormat(nullptr)->Wave();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->FormatTag(), kWaveFormatExtensible);
  EXPECT_TRUE(set->IsFloat());
  EXPECT_EQ(set->Channels(), 6);
  EXPECT_EQ(set->SamplesPerSec(), 48000u);
  EXPECT_EQ(set->BitsPerSample(), 32);
  EXPECT_EQ(set->ChannelMask(), 0x3Fu);
  node->Release();
  input->Release();
}

TEST(BufferModulesTest, PulledWavFileEndsWithTheEndCodeOnAnotherThread) {
  Streams streams;
  const std::string in = Made("pull.wav");
  ASSERT_EQ(Shell("sox -R -n -r 44100 -b 16 -c 2 " + in + " synth 1.7 sine 300 sine 500 vol 0.5"), 0);
  const std::vector<BYTE> expected = SoxSamples(in, "signed", 16);

  Chain chain(streams);
  ASSERT_EQ(chain.Build(kBlank, in.c_str(), kClassBufferOut, nullptr), S_OK);
  IBufferOutClient* output = chain.Find<IBufferOutClient>(kInterfaceBufferOutClient);
  ASSERT_NE(output, nullptr);
  ASSERT_EQ(chain.Run(), VLS_S_RUNNING);
  std::vector<BYTE> got;
  HRESULT last = S_OK;
  std::thread reader([&] {
    std::vector<BYTE> block(10000);
    for (int guard = 0; guard < 10000; ++guard) {
      DWORD n = 12345;
      last = output->ReadData(block.data(), static_cast<DWORD>(block.size()), &n);
      got.insert(got.end(), block.begin(), block.begin() + n);
      if (last != S_OK) break;
    }
  });
  reader.join();
  EXPECT_EQ(last, VLS_S_BUFFER_END);
  EXPECT_EQ(got, expected);
  // After the end: nothing, and the end code again.
  BYTE byte = 0;
  DWORD n = 99;
  EXPECT_EQ(output->ReadData(&byte, 1, &n), VLS_S_BUFFER_END);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(chain.Stop(), VLS_S_STOPPED);
  output->Release();
}

TEST(BufferModulesTest, APositionChangeWakesAWaitingReader) {
  Streams streams;
  IStreamReader* renderer = streams.Create<IStreamReader>("VNBUFO  ");
  ASSERT_NE(renderer, nullptr);
  IStreamControl* control = Query<IStreamControl>(renderer, "VNCTRL  ");
  IBufferOutClient* output = Query<IBufferOutClient>(renderer, "VNBUFOCL");
  ASSERT_TRUE(control && output);
  // Before any run nothing fills the pipe: a read returns at once.
  BYTE buffer[64] = {};
  DWORD n = 7;
  EXPECT_EQ(output->ReadData(buffer, sizeof buffer, &n), S_OK);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(control->Run(), VLS_S_RUNNING);

  std::atomic<bool> woke{false};
  DWORD wokeWith = 99;
  HRESULT wokeResult = E_FAIL;
  std::thread reader([&] {
    wokeResult = output->ReadData(buffer, sizeof buffer, &wokeWith);
    woke = true;
  });
  // Each change aborts the pipe; one of them finds the reader waiting.
  StreamPosition position{kUnitMilliseconds, 0};
  while (!woke) {
    EXPECT_EQ(control->SetPosition(&position), S_OK);
    std::this_thread::yield();
  }
  reader.join();
  EXPECT_EQ(wokeResult, S_OK);
  EXPECT_EQ(wokeWith, 0u);

  // What arrives after the change is read.
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  StreamFormat record;
  record.size = WaveFormat::kSize;
  record.format = format.Bytes();
  StreamPosition size{kUnitBytes, 64};
  ASSERT_EQ(packet->SetFormat(&record, &size), S_OK);
  for (int i = 0; i < 64; ++i) static_cast<BYTE*>(packet->GetData())[i] = static_cast<BYTE>(i);
  StreamPosition length{kUnitBytes, 64};
  packet->SetLength(&length);
  packet->SetEndOfStream(1);
  EXPECT_EQ(renderer->Deliver(nullptr, packet), S_OK);
  EXPECT_EQ(output->ReadData(buffer, sizeof buffer, &n), S_OK);
  EXPECT_EQ(n, 64u);
  EXPECT_EQ(buffer[63], 63);
  EXPECT_EQ(output->ReadData(buffer, sizeof buffer, &n), VLS_S_BUFFER_END);
  // A stopped pipe takes nothing and answers so.
  EXPECT_EQ(control->Stop(), VLS_S_STOPPED);
  EXPECT_EQ(renderer->Deliver(nullptr, packet), VLS_E_NOT_TAKEN);
  packet->Release();
  output->Release();
  control->Release();
  renderer->Release();
}

}  // namespace
