// The burn and erase jobs' tests: the document application over the real engine with the stream
// manager, the job site and burn module object of the tests' own, and a clip whose reads wait at a
// gate, so that a render lasts until the test lets it go on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "com/ref_count.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/tools/cd/tests/cd_job_fakes.h"
#include "modules/wav_reader/tests/wave_test_support.h"
#include "testing/test_support.h"

namespace cdjobs_test {

// Holds a render back: after the first read of a clip's audio every read waits until the gate
// opens (or a minute passes), so that a render cannot end before its progress is asked for.
class ReadGate {
 public:
  void Open() {
    std::lock_guard guard(lock_);
    open_ = true;
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock guard(lock_);
    if (reads_++ == 0) return;
    opened_.wait_for(guard, std::chrono::minutes(1), [this] { return open_; });
  }
  int Reads() {
    std::lock_guard guard(lock_);
    return reads_;
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
  int reads_ = 0;
};

class GatedReader final : public vs::com::SimpleObject<IStreamInstanceReader> {
 public:
  GatedReader(IStreamInstanceReader* inner, std::shared_ptr<ReadGate> gate) : inner_(inner), gate_(std::move(gate)) {}
  STDMETHODIMP Open() override { return inner_->Open(); }
  STDMETHODIMP Seek(int64_t position) override { return inner_->Seek(position); }
  STDMETHODIMP Read(void* buffer, DWORD count, DWORD* read) override {
    gate_->Pass();
    return inner_->Read(buffer, count, read);
  }
  STDMETHODIMP Close() override { return inner_->Close(); }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IStreamInstanceReader; }
  vs::com::ComPtr<IStreamInstanceReader> inner_;
  std::shared_ptr<ReadGate> gate_;
};

// A clip's stream instance whose audio is read through the gate; everything else is the instance's.
class GatedInstance final : public vs::com::SimpleObject<IStreamInstance> {
 public:
  GatedInstance(IStreamInstance* inner, std::shared_ptr<ReadGate> gate) : inner_(inner), gate_(std::move(gate)) {}
  STDMETHODIMP SetFiles(const char* data, const char* peaks) override { return inner_->SetFiles(data, peaks); }
  STDMETHODIMP GetReader(const ReaderKey* key, IStreamInstanceReader** out, DWORD option) override {
    vs::com::ComPtr<IStreamInstanceReader> reader;
    const HRESULT result = inner_->GetReader(key, reader.ReleaseAndGetAddressOf(), option);
    if (result < 0 || !out) return result;
    *out = new GatedReader(reader.Get(), gate_);
    return result;
  }
  STDMETHODIMP GetPeakReader(DWORD block, const ReaderKey* key, IStreamInstanceReader** out) override {
    return inner_->GetPeakReader(block, key, out);
  }
  STDMETHODIMP GetDataSize(int64_t* size) override { return inner_->GetDataSize(size); }
  STDMETHODIMP ReadData(int64_t offset, void* buffer, DWORD count, DWORD* read) override {
    gate_->Pass();
    return inner_->ReadData(offset, buffer, count, read);
  }
  STDMETHODIMP GetKey(StreamInstanceKey* key) override { return inner_->GetKey(key); }
  STDMETHODIMP GetDataFileName(char* buffer, DWORD length) override { return inner_->GetDataFileName(buffer, length); }
  STDMETHODIMP GetPeakFileName(char* buffer, DWORD length) override { return inner_->GetPeakFileName(buffer, length); }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IStreamInstance; }
  vs::com::ComPtr<IStreamInstance> inner_;
  std::shared_ptr<ReadGate> gate_;
};

// The document application over the real engine, with the stream manager the divide filter and the
// conversions write through, as in the program.
class CdJobFixture : public vs::effecthosttest::EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    streams_ = std::make_unique<wave_test::Streams>();
    ASSERT_NE(streams_->manager, nullptr);
  }
  void TearDown() override {
    streams_.reset();
    EffectHostTest::TearDown();
  }
  // A stereo track of a tone of `seconds` in the document's format, read through a gate of its own.
  std::shared_ptr<ReadGate> AddGatedClipTrack(CQnMultiTrackDoc* document, double seconds) {
    const DWORD rate = document->GetSampleRate();
    const WORD bits = document->GetBitsPerSample();
    vs::com::ComPtr<ITrack> track;
    if (document->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1) < 0) return nullptr;
    auto gate = std::make_shared<ReadGate>();
    vs::com::ComPtr<IStreamInstance> clip = Instance(Sox("sine 440", 2, rate, seconds), 2, rate, bits);
    if (!clip) return nullptr;
    vs::com::ComPtr<IStreamInstance> gated;
    gated.Attach(new GatedInstance(clip.Get(), gate));
    if (track->InsertClip(vs::editortest::ClipOf(gated.Get(), rate, bits).Get(), 0, 0) < 0) return nullptr;
    return gate;
  }
  std::unique_ptr<wave_test::Streams> streams_;
};

}  // namespace cdjobs_test
