/*
 * Prepares reversed or silent audio for the selected range of each selected track. Run takes the
 * tracks in turn: it reads the channel count, has PrepareOutput open a temporary file, and calls
 * the subclass's ProcessTrack, which writes the data and then uses BuildPeaks and AddResult. These
 * steps share `file_`, `work_`, the format fields and the two path buffers, so the format must be
 * known before PrepareOutput, and CloseOutput must wait until BuildPeaks has read the data back.
 * If all tracks succeed, the list goes to the history as one command.
 */
#include "editor/effecthost/reverse_mute.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/format/temp_files.h"
#include "common/wave/wave_format.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/effect_file_commands.h"
#include "editor/kit/progress_request.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/files.h"

using vs::com::ComPtr;

namespace {

constexpr LONG kReaderKind = 0;
constexpr size_t kPeakReadBlock = 102400;
constexpr DWORD kFramesPerPeak = 1024;

}  // namespace

TrackRangeJob::~TrackRangeJob() { CloseOutput(); }

std::string TrackRangeJob::ProgressLabel(LONG k, LONG n) {
  char count[64];
  std::snprintf(count, sizeof(count), "   (%d/%d)", static_cast<int>(k), static_cast<int>(n));
  return WorkerText(kStringProcessingText) + count;
}

void TrackRangeJob::CloseOutput() {
  // Resetting the descriptor makes repeated calls harmless: Run closes after each track and the
  // destructor closes once more.
  if (file_ >= 0) ::close(file_);
  file_ = -1;
  work_.clear();
  work_.shrink_to_fit();
}

HRESULT TrackRangeJob::PrepareOutput() {
  dataPath_[0] = 0;
  PathPair pair;
  if (!MakeTempFileNameTo(pair, dataPath_, MAX_PATH)) return VS_E_EFFECT_DATA_FILE;
  // The name was made with O_EXCL in the private temporary folder: open that very file, never a
  // link that may have taken its place.
  file_ = ::open(dataPath_, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (file_ < 0) return VS_E_EFFECT_DATA_FILE;
  try {
    // Holds one second of audio: 16-bit stereo at 44100 Hz gives 4 × 44100 = 176400 bytes. The
    // size is a whole number of frames, which WriteSilence and ReverseJob rely on.
    work_.assign(FrameSize() * rate_, 0);
  } catch (const std::bad_alloc&) {
    CloseOutput();
    return VS_E_EFFECT_NO_MEMORY;
  }
  // Cleared so that a failure before BuildPeaks names this track's peak file does not leave Run
  // with the previous track's path.
  peakPath_[0] = 0;
  return S_OK;
}

void TrackRangeJob::RangeOf(ITrack* track, int64_t* start, int64_t* length) {
  int64_t s = 0, e = 0;
  selection_->GetSelection(&s, &e);
  *start = s;
  *length = e - s;
  if (*length == 0) {
    track->GetStart(start);
    track->GetLength(length);
  }
}

HRESULT TrackRangeJob::WriteAt(int64_t offset, const BYTE* data, size_t bytes) {
  while (bytes > 0) {
    // pwrite may store fewer bytes than asked, so the loop advances by what was written. An
    // interrupted call is repeated, and a count of zero is an error because the loop would make no
    // progress. The explicit offset lets ReverseJob write its blocks from the end backwards.
    const ssize_t done = ::pwrite(file_, data, bytes, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return VS_E_EFFECT_DATA_FILE;
    data += done;
    offset += done;
    bytes -= static_cast<size_t>(done);
  }
  return S_OK;
}

bool TrackRangeJob::Progress(int64_t done, int64_t total) {
  if (!progress_ || total <= 0) return false;
  const LONG range = progress_->maximum;
  // With a maximum of 500, a quarter of the work gives position 125. Without a progress target or
  // with a zero total nothing is set and no cancel is reported.
  return progress_->SetPos(static_cast<LONG>(static_cast<double>(range) * static_cast<double>(done) /
                                             static_cast<double>(total))) != 0 &&
         progress_->cancelled;
}

HRESULT TrackRangeJob::WriteSilence(int64_t frames) {
  std::memset(work_.data(), bits_ == 8 ? 0x80 : 0, work_.size());
  const size_t frame = FrameSize();
  int64_t written = 0;
  while (written < frames) {
    const uint64_t left = static_cast<uint64_t>(frames - written) * frame;
    // The last block is cut to what is left: 100000 frames of 4 bytes with a 176400-byte buffer go
    // out as 44100, 44100 and 11800 frames.
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(left, work_.size()));
    HRESULT result = WriteAt(written * static_cast<int64_t>(frame), work_.data(), bytes);
    if (result < 0) return result;
    written += static_cast<int64_t>(bytes / frame);
    if (Progress(written, frames)) return VS_E_EFFECT_CANCELLED;
  }
  return S_OK;
}

HRESULT TrackRangeJob::BuildPeaks(int64_t total) {
  ComPtr<IHeapStream> peaks;
  HRESULT result = VnCreateStreamObject(IID_IHeapStream, peaks.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  WaveFormat format;
  format.SetDefaultForChannels(rate_, bits_, channels_);
  result = peaks->Init(&format, kFramesPerPeak);
  if (result < 0) return result;
  // An empty range gets no peak file: `peakPath_` stays empty, and the callers still go on to
  // AddResult.
  if (total == 0) return S_OK;
  std::vector<BYTE> block;
  try {
    block.resize(kPeakReadBlock);
  } catch (const std::bad_alloc&) {
    return VS_E_EFFECT_NO_MEMORY;
  }
  int64_t read = 0;
  while (read < total) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(total - read, static_cast<int64_t>(block.size())));
    const ssize_t got = ::pread(file_, block.data(), want, read);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    if (got == 0) break;
    peaks->Write(block.data(), static_cast<DWORD>(got));
    read += got;
  }
  result = peaks->Close();
  if (result < 0) return result;
  return peaks->GetFileName(peakPath_, MAX_PATH);
}

HRESULT TrackRangeJob::AddResult(ITrack* track) {
  WAVEFORMATEX format{};
  format.nChannels = channels_;
  format.wBitsPerSample = bits_;
  format.nSamplesPerSec = rate_;
  const StreamInstanceKey key = MakeStreamRecord(dataPath_, format);
  LONG id = 0;
  track->GetTrackId(&id);
  return list_->AddNew(&key, dataPath_, peakPath_, static_cast<DWORD>(id));
}

HRESULT TrackRangeJob::Run() {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  HRESULT result = S_OK;
  if (!list_) {
    result = VnCreateEnumStreamInstance(list_.ReleaseAndGetAddressOf());
    if (result < 0) return result;
  }
  result = multitrack_->QueryInterface(IID_IMultiTrackSelection, selection_.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  LONG selected = 0, count = 0;
  selection_->GetSelectedCount(&selected);
  multitrack_->GetBitsPerSample(&bits_);
  multitrack_->GetSampleRate(&rate_);
  multitrack_->GetTrackCount(&count);
  ProgressRequest request{};
  request.Reset();
  LONG k = 0;
  for (LONG i = 0; i < count && result >= 0; ++i) {
    LONG on = 0;
    result = selection_->IsSelected(i, &on);
    if (result < 0 || !on) continue;
    ++k;
    const std::string label = ProgressLabel(k, selected);
    progress_ = request.Open(label.c_str(), "", 0, 500, FALSE);
    ComPtr<ITrack> track;
    result = multitrack_->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf());
    if (result >= 0) result = track->GetChannels(&channels_);
    // A zero channel count would make FrameSize zero, and later steps divide by it.
    if (result >= 0 && channels_ == 0) result = E_UNEXPECTED;
    if (result >= 0) result = PrepareOutput();
    if (result >= 0) result = ProcessTrack(track.Get());
    CloseOutput();
    if (result < 0) {
      // A track that failed may not have reached the list, so DeleteListFiles below could miss its
      // files; they are deleted by path here, after the descriptor is closed.
      DeleteNamedFile(dataPath_);
      DeleteNamedFile(peakPath_);
    }
    request.Close();
    progress_ = nullptr;
  }
  if (result < 0) {
    // The instances of earlier tracks go with the list; their files with them.
    DeleteListFiles(list_.Get());
    return result;
  }
  ComPtr<IEditCommand> command;
  command.Attach(new (std::nothrow) EffectFileCommand(WorkerText(kStringEffectCaption).c_str(), document_, list_.Get(), 0));
  if (!command) return E_OUTOFMEMORY;
  if (!history_) return VS_E_EFFECT_MISSING;
  return history_->Perform(command.Get(), 1);
}

void ReverseJob::ReverseFrames(const BYTE* source, size_t bytes, size_t frameSize, BYTE* target) {
  // Any incomplete frame at the end is ignored: 10 bytes with a frame size of 4 start at j = 8, so
  // bytes 4 to 7 are copied first, then 0 to 3. The two buffers must not overlap.
  size_t j = bytes - bytes % frameSize;
  while (j >= frameSize) {
    j -= frameSize;
    std::memcpy(target, source + j, frameSize);
    target += frameSize;
  }
}

HRESULT ReverseJob::ProcessTrack(ITrack* track) {
  const size_t frame = FrameSize();
  std::vector<BYTE> read;
  try {
    // Room for a full block plus a carried partial frame. The whole frames among them still fit
    // `work_`, whose size is a multiple of the frame.
    read.resize(work_.size() + frame);
  } catch (const std::bad_alloc&) {
    return VS_E_EFFECT_NO_MEMORY;
  }
  Progress(0, 1);
  int64_t start = 0, length = 0;
  RangeOf(track, &start, &length);
  // The file gets its final length before any reversed block lands in it.
  HRESULT result = WriteSilence(length);
  if (result < 0) return result;
  ComPtr<ITrackSampleSource> reader;
  result = track->GetSampleSource(reader.ReleaseAndGetAddressOf(), kReaderKind);
  if (result < 0) return result;
  const int64_t end = start + length;
  reader->SetLoopRange(&start, &end);
  result = reader->Rewind();
  if (result < 0) return result;
  const int64_t total = length * static_cast<int64_t>(frame);
  int64_t done = 0;
  size_t carried = 0;  // bytes of a partial frame waiting for the next read
  while (done < total) {
    // Carried bytes are already read but not yet counted in `done`, so they are subtracted to keep
    // the read inside the range.
    const size_t room = static_cast<size_t>(std::min<int64_t>(total - done - static_cast<int64_t>(carried),
                                                              static_cast<int64_t>(work_.size())));
    if (room == 0) break;
    DWORD got = 0;
    result = reader->Read(read.data() + carried, static_cast<DWORD>(room), &got);
    if (result < 0) return result;
    if (got == 0) break;
    const size_t bytes = carried + got;
    const size_t whole = bytes - bytes % frame;
    ReverseFrames(read.data(), whole, frame, work_.data());
    done += static_cast<int64_t>(whole);
    // Blocks read forwards land backwards: of 400000 bytes in blocks of 176400, the first goes to
    // offset 223600, the second to 47200 and the last 47200 bytes to 0.
    result = WriteAt(total - done, work_.data(), whole);
    if (result < 0) return result;
    carried = bytes - whole;
    // With 4-byte frames, 10 bytes give 8 to reverse and 2 to carry; those move to the front and
    // the next read continues behind them.
    if (carried) std::memmove(read.data(), read.data() + whole, carried);
    if (Progress(done, total)) return VS_E_EFFECT_CANCELLED;
  }
  // A range the engine delivers only in part would leave silence where audio belongs.
  if (done < total) return E_FAIL;
  // Progress ignores a zero total, so for an empty range this is what fills the bar.
  if (progress_) progress_->SetPos(progress_->maximum);
  result = BuildPeaks(total);
  if (result >= 0) result = AddResult(track);
  return result;
}

HRESULT MuteJob::ProcessTrack(ITrack* track) {
  Progress(0, 1);
  int64_t start = 0, length = 0;
  RangeOf(track, &start, &length);
  // The silence is the complete result, so the track's samples are not read; only its range is
  // needed.
  HRESULT result = WriteSilence(length);
  if (result >= 0) result = BuildPeaks(length * static_cast<int64_t>(FrameSize()));
  if (result >= 0) result = AddResult(track);
  return result;
}
