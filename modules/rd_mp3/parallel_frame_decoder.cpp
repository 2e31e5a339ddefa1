#include "modules/rd_mp3/parallel_frame_decoder.h"

#include <algorithm>
#include <cstring>

#include "common/mpeg/mpeg_frame_header.h"
#include "modules/rd_mp3/mp3_decoder.h"

namespace {

// The largest header and side information of a frame: what of a frame is not its main data.
constexpr uint64_t kFrameOverhead = 4 + 2 + 32;
// The main data a range's lead-in holds before its second-last frame: the 511 bytes a frame can
// reach back, with room to spare.
constexpr uint64_t kLeadMainData = 1024;
// Frames of lead-in at least: two granules of filter-bank history in every version and layer.
constexpr size_t kLeadFrames = 4;

// A Xing, "Info" or VBRI frame: a decoder that starts on it takes it for the stream's header.
bool IsTagFrame(const std::vector<BYTE>& bytes) {
  if (bytes.size() < 4) return false;
  const MpegFrameHeader header(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | bytes[2] << 8 | bytes[3]);
  if (!header.IsValid()) return false;
  auto at = [&bytes](size_t offset, const char* tag) {
    return offset + 4 <= bytes.size() && std::memcmp(bytes.data() + offset, tag, 4) == 0;
  };
  const size_t xing = 4 + static_cast<size_t>(header.SideInfoSize());
  return at(xing, "Xing") || at(xing, "Info") || at(36, "VBRI");
}

// Decodes all that `decoder` can make of what it holds; false on a decoder failure.
bool Drain(Mp3Decoder& decoder, std::vector<BYTE>* out) {
  BYTE block[4 * 4608];
  for (;;) {
    DWORD got = 0;
    const uint32_t status = decoder.Decode(block, sizeof(block), &got);
    if (Mp3Decoder::IsError(status)) return false;
    if (got == 0) return true;
    out->insert(out->end(), block, block + got);
  }
}

}  // namespace

struct ParallelFrameDecoder::Job {
  std::vector<BYTE> input;
  size_t leadBytes = 0;  // the input's lead-in, whose sound is dropped
  uint64_t leadSound = 0;  // the sound bytes the lead-in gives
  uint64_t sound = 0;  // the sound bytes of the range's frames; the last gives what the rest decodes to
  bool last = false;
  std::vector<BYTE> output;
  bool done = false;
  bool ok = false;

  void Run() {
    Mp3Decoder decoder;
    if (Mp3Decoder::IsError(decoder.Create())) return;
    std::vector<BYTE> lead;
    lead.reserve(static_cast<size_t>(leadSound));
    decoder.Fill(input.data(), static_cast<DWORD>(leadBytes));
    if (leadBytes > 0 && (!Drain(decoder, &lead) || lead.size() != leadSound)) return;
    output.reserve(static_cast<size_t>(sound));
    decoder.Fill(input.data() + leadBytes, static_cast<DWORD>(input.size() - leadBytes));
    if (last) decoder.SetEndOfStream();
    if (!Drain(decoder, &output)) return;
    ok = last || output.size() == sound;
    std::vector<BYTE>().swap(input);
  }
};

ParallelFrameDecoder::ParallelFrameDecoder(Stream stream, ByteSource source, size_t rangeFrames, unsigned workers)
    : stream_(std::move(stream)), source_(std::move(source)), rangeFrames_(std::max<size_t>(rangeFrames, 1)) {
  workers = std::max(workers, 1u);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  try {
    // Two ranges a worker: one decoding, one waiting, so that none idles while the caller takes one.
    for (unsigned i = 0; i < 2 * workers; ++i) Submit();
  } catch (...) {
    Stop();
    throw;
  }
}

ParallelFrameDecoder::~ParallelFrameDecoder() { Stop(); }

void ParallelFrameDecoder::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

size_t ParallelFrameDecoder::Ranges() const {
  const size_t frames = stream_.frames.empty() ? 0 : stream_.frames.size() - 1;
  return (frames + rangeFrames_ - 1) / rangeFrames_;
}

void ParallelFrameDecoder::Submit() {
  const size_t range = submitted_;
  if (range >= Ranges()) return;
  ++submitted_;
  const std::vector<uint64_t>& frames = stream_.frames;
  const size_t count = frames.size() - 1;
  const size_t first = range * rangeFrames_;
  const size_t end = std::min(first + rangeFrames_, count);
  auto job = std::make_unique<Job>();
  job->last = end == count;
  const uint64_t stop = job->last ? stream_.end : frames[end];
  // The lead-in: enough frames that the second-last before the range finds its main data.
  size_t lead = first;
  if (first > 0) {
    const auto mainDataOf = [&frames](size_t i) {
      const uint64_t length = frames[i + 1] - frames[i];
      return length - std::min(length, kFrameOverhead);
    };
    lead = first >= kLeadFrames ? first - kLeadFrames : 0;
    uint64_t mainData = 0;
    for (size_t i = lead; i + 2 < first; ++i) mainData += mainDataOf(i);
    while (lead > 0 && mainData < kLeadMainData) mainData += mainDataOf(--lead);
  }
  for (;;) {
    // From the first frame on, the input is the one decoder's: from the stream's start.
    const uint64_t from = lead == 0 ? 0 : frames[lead];
    source_(from, static_cast<size_t>(stop - from), &job->input);
    if (lead == 0 || !IsTagFrame(job->input)) {
      if (first > 0) job->leadBytes = static_cast<size_t>(std::min<uint64_t>(frames[first] - from, job->input.size()));
      break;
    }
    --lead;
  }
  const auto soundOf = [this](size_t from, size_t to) {
    const size_t tag = from == 0 && to > 0 && stream_.firstIsTag ? 1 : 0;
    return uint64_t{to - from - tag} * stream_.frameBytes;
  };
  if (first > 0) job->leadSound = soundOf(lead, first);
  job->sound = soundOf(first, end);
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(job.get());
    jobs_.push_back(std::move(job));
  }
  work_.notify_one();
}

void ParallelFrameDecoder::Work() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    job->Run();
    {
      std::lock_guard<std::mutex> hold(lock_);
      job->done = true;
    }
    finished_.notify_all();
  }
}

ParallelFrameDecoder::Result ParallelFrameDecoder::Read(BYTE* destination, DWORD length, DWORD* produced) {
  *produced = 0;
  while (length > 0) {
    if (!current_) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        if (jobs_.empty()) break;
        finished_.wait(hold, [this] { return jobs_.front()->done; });
        current_ = std::move(jobs_.front());
        jobs_.pop_front();
      }
      currentPos_ = 0;
      if (!current_->ok) {
        current_.reset();
        Stop();
        return Result::kSequential;
      }
      Submit();
    }
    const size_t left = current_->output.size() - currentPos_;
    const DWORD take = static_cast<DWORD>(std::min<size_t>(left, length));
    std::memcpy(destination, current_->output.data() + currentPos_, take);
    destination += take;
    length -= take;
    currentPos_ += take;
    *produced += take;
    delivered_ += take;
    if (currentPos_ == current_->output.size()) current_.reset();
  }
  if (length > 0) {
    // Everything is delivered: the workers and their buffers go now, not with the reader.
    Stop();
    return *produced > 0 ? Result::kMore : Result::kEnd;
  }
  return Result::kMore;
}
