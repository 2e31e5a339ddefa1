/*
 * Runs one ChannelProcessor per audio channel, for removal on a live stream and for learning noise
 * profiles. SetFormat must come first, since it creates the channels the other calls work on.
 * Process splits interleaved input into per-channel runs and drains the channels' output rings,
 * while LearnBlock, LoadRawProfile and LoadTables fill the channels' profile tables. Removal
 * matches against spectra converted to its own frame length; after LoadRawProfile that conversion
 * waits for the next Process, after LoadTables it is done at once. Learning uses a pool of workers
 * whose pointer is lent to the tables and taken back before the pool goes.
 */
#include "effects/spectral/spectral_subtraction_engine.h"

#include <algorithm>
#include <immintrin.h>
#include <thread>

#include "effects/spectral/profile_files.h"
#include "effects/spectral/sample_conversion.h"
#include "kernel/errors.h"

namespace {

constexpr int kMaxTableColumns = 1024;
constexpr size_t kRunFrames = 1024;

// Rows first .. first + count - 1 of a table whose column j is rows[j] (lengths[j] values, zeros past
// them), `columns` values a row, into out. Four columns' runs of four rows are turned into four
// rows' runs of four columns, so that reads and writes both go along cache lines; a band of 256
// rows at a time, so that the rows being made stay in the second-level cache while each entry's
// run is long enough for the processor to fetch ahead (bands of 32 rows were no faster than a
// plain gather).
void GatherColumns(const float* const* rows, const size_t* lengths, size_t columns, size_t first, size_t count,
                   float* out) {
  constexpr size_t kBand = 256;
  for (size_t band = 0; band < count; band += kBand) {
    // The last band is shorter: 513 rows make bands of 256, 256 and 1.
    const size_t height = std::min(kBand, count - band);
    const size_t from = first + band;
    float* at = out + band * columns;
    size_t j = 0;
    for (; j + 4 <= columns; j += 4) {
      // The vector path loads without looking at lengths, so all four columns must reach the end
      // of the band. If one is shorter, the scalar loop below does the whole band from k = 0 and
      // puts zeros past each column's end.
      const bool whole = std::min({lengths[j], lengths[j + 1], lengths[j + 2], lengths[j + 3]}) >= from + height;
      size_t k = 0;
      for (; whole && k + 4 <= height; k += 4) {
        __m128 r0 = _mm_loadu_ps(rows[j] + from + k), r1 = _mm_loadu_ps(rows[j + 1] + from + k);
        __m128 r2 = _mm_loadu_ps(rows[j + 2] + from + k), r3 = _mm_loadu_ps(rows[j + 3] + from + k);
        // Before this r0 holds four rows of column j; afterwards it holds row k of columns j to j
        // + 3, ready to be stored as one piece of an output row.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(at + k * columns + j, r0);
        _mm_storeu_ps(at + (k + 1) * columns + j, r1);
        _mm_storeu_ps(at + (k + 2) * columns + j, r2);
        _mm_storeu_ps(at + (k + 3) * columns + j, r3);
      }
      for (; k < height; ++k) {
        for (size_t l = j; l < j + 4; ++l) at[k * columns + l] = from + k < lengths[l] ? rows[l][from + k] : 0.0f;
      }
    }
    // The one to three columns left when the count is not a multiple of four.
    for (; j < columns; ++j) {
      for (size_t k = 0; k < height; ++k) at[k * columns + j] = from + k < lengths[j] ? rows[j][from + k] : 0.0f;
    }
  }
}

}  // namespace

bool IsValidProfileFrame(int frameSize) {
  return frameSize >= 128 && frameSize <= 65536 && (frameSize & (frameSize - 1)) == 0;
}

bool IsValidProfileWindow(int windowType) { return (windowType >= 0 && windowType <= 4) || windowType == 100; }

SpectralSubtractionEngine::SpectralSubtractionEngine() = default;
SpectralSubtractionEngine::~SpectralSubtractionEngine() = default;

// Every channel is replaced by a new one, so learnt tables are lost. SetParamA and SetParamB write
// straight to the tables that exist and keep no copy here, so they have to be called after this.
void SpectralSubtractionEngine::SetFormat(const WAVEFORMATEX* format) {
  inputFormat_ = outputFormat_ = format;
  // Rounds up to whole bytes: 20 bits a sample take 3 bytes.
  inputBytes_ = outputBytes_ = (format->wBitsPerSample + 7) / 8;
  sampleRate_ = static_cast<int>(format->nSamplesPerSec);
  binsPending_ = false;
  channels_.clear();
  channels_.resize(format->nChannels);
  ChannelSetup setup;
  setup.frameLength = kRemovalFrame;
  setup.outputTrim = kRemovalFrame / 2;
  setup.sampleRate = sampleRate_;
  for (auto& channel : channels_) {
    channel = std::make_unique<ChannelProcessor>();
    channel->Configure(setup);
  }
  scratch_.assign(std::max<size_t>(kRunFrames, kRemovalFrame), 0.0f);
}

void SpectralSubtractionEngine::SetParamA(double value) {
  for (auto& channel : channels_) channel->Table().SetActivationFactor(static_cast<float>(value));
}

void SpectralSubtractionEngine::SetParamB(double value) {
  for (auto& channel : channels_) channel->Table().SetFloorGain(static_cast<float>(value));
}

// Counts are in frames, one sample for each channel. The return value is the frames written and
// `consumed` the input frames accepted; when that is less than `frames`, the caller has to offer
// the rest again.
uint32_t SpectralSubtractionEngine::Process(const uint8_t* in, uint32_t frames, uint8_t* out, uint32_t capacity,
                                            uint32_t* consumed) {
  uint32_t taken = 0, written = 0;
  BinPendingSpectra();
  if (!channels_.empty()) {
    const size_t count = channels_.size();
    ChannelProcessor& first = *channels_[0];
    const float scale = FullScaleInput(inputBytes_);
    // Output left over from earlier calls goes first, which also makes room in the rings for the
    // blocks to come.
    Drain(out, capacity, written);
    while (taken < frames) {
      const int toBlock = first.SamplesToNextBlock();
      // A run stops at the next block boundary, so it completes at most one block. The minimum of
      // 1 keeps the loop moving should the distance be 0.
      const uint32_t run = std::min<uint32_t>(static_cast<uint32_t>(std::max(toBlock, 1)), frames - taken);
      if (static_cast<int>(run) >= toBlock) {
        // The run completes a block: every ring must have room for it (each holds the same count).
        const SampleRing& ring = first.Output();
        // One slot stays unused because a completely full ring looks empty. The check precedes any
        // push, so a refused run leaves every channel at the same position.
        if (ring.Capacity() - 1 - ring.Count() < first.FrameLength()) break;
      }
      if (run > scratch_.size()) scratch_.resize(run);
      for (size_t c = 0; c < count; ++c) {
        // In stereo with 100 frames taken, channel 1 starts at sample 201 and steps by 2.
        ReadSamples(in, inputBytes_, static_cast<size_t>(taken) * count + c, count, run, scale, scratch_.data());
        channels_[c]->PushSamples(scratch_.data(), static_cast<int>(run));
      }
      taken += run;
      Drain(out, capacity, written);
    }
  }
  if (consumed) *consumed = taken;
  return written;
}

// Channel 0's count stands for the others, which is valid because they are fed and popped by equal
// amounts. The caller makes sure that there is a channel.
void SpectralSubtractionEngine::Drain(uint8_t* out, uint32_t capacity, uint32_t& written) {
  const size_t count = channels_.size();
  const float scale = FullScaleOutput(outputBytes_);
  while (written < capacity) {
    const int ready = channels_[0]->Output().Count();
    if (ready <= 0) return;
    // Limited by what is ready, by the room left in `out` and by the scratch buffer, which
    // SetFormat makes non-empty; an empty one would give runs of 0 and no end to the loop.
    const uint32_t run = std::min<uint32_t>({static_cast<uint32_t>(ready), capacity - written,
                                             static_cast<uint32_t>(scratch_.size())});
    for (size_t c = 0; c < count; ++c) {
      channels_[c]->Output().PopInto(scratch_.data(), static_cast<int>(run));
      WriteSamples(scratch_.data(), run, scale, out, outputBytes_, static_cast<size_t>(written) * count + c, count);
    }
    written += run;
  }
}

// Sets the channels up afresh, then their tables, and lends them the workers last. maxEntries is
// kept in maxSize_, where LearnBlock reads it as its limit.
void SpectralSubtractionEngine::ConfigureLearning(int frameLength, int overlap, int framesPerEntry, int maxEntries,
                                                  int windowIndex) {
  ChannelSetup setup;
  setup.frameLength = frameLength;
  setup.outputTrim = overlap;
  setup.sampleRate = sampleRate_;
  setup.framesPerEntry = framesPerEntry;
  setup.windowIndex = windowIndex;
  for (auto& channel : channels_) channel->Configure(setup);
  avgNum_ = framesPerEntry;
  maxSize_ = maxEntries;
  for (auto& channel : channels_) channel->ConfigureTableLearning(frameLength, overlap, framesPerEntry, windowIndex);
  StartWorkers();
}

void SpectralSubtractionEngine::StartWorkers() {
  // The pool is created once and reused; a repeated call only hands out the pointer again.
  if (!workers_) workers_ = std::make_unique<LearningWorkers>(LearningWorkers::DefaultThreads());
  for (auto& channel : channels_) channel->Table().SetWorkers(workers_.get());
}

void SpectralSubtractionEngine::StopWorkers() {
  // The tables give up the pointer before the pool is destroyed, so that none is left with a
  // dangling one.
  for (auto& channel : channels_) channel->Table().SetWorkers(nullptr);
  workers_.reset();
}

void SpectralSubtractionEngine::LearnBlock(const uint8_t* in, uint32_t frames) {
  const size_t count = channels_.size();
  const float scale = FullScaleInput(inputBytes_);
  // A negative maximum counts as 0, and then nothing is learnt.
  const size_t limit = static_cast<size_t>(std::max(maxSize_, 0));
  for (size_t c = 0; c < count; ++c) {
    NoiseProfileTable& table = channels_[c]->Table();
    // Each channel goes through the whole block by itself and stops once its own table is full, so
    // channels may stop at different places.
    for (uint32_t done = 0; done < frames && table.Entries() < limit;) {
      const uint32_t run = std::min<uint32_t>(frames - done, static_cast<uint32_t>(scratch_.size()));
      ReadSamples(in, inputBytes_, static_cast<size_t>(done) * count + c, count, run, scale, scratch_.data());
      table.Learn(scratch_.data(), static_cast<int>(run), limit);
      done += run;
    }
  }
}

void SpectralSubtractionEngine::ClearTables() {
  binsPending_ = false;
  for (auto& channel : channels_) channel->Table().Clear();
}

void SpectralSubtractionEngine::BinPendingSpectra() {
  if (binsPending_) BinMatchSpectra(pendingLength_, pendingWindow_);
}

void SpectralSubtractionEngine::BinMatchSpectra(int learntLength, int windowType) {
  // Dropped before the work starts, so that later Process calls do not convert again.
  binsPending_ = false;
  if (channels_.empty()) return;
  const int frame = channels_[0]->FrameLength();
  const double ratio = FrameBinsEnergyRatio(learntLength, windowType, frame);
  for (auto& channel : channels_) {
    NoiseProfileTable& table = channel->Table();
    auto& binned = table.MatchSpectra();
    // Rebuilt from the start in the order of Spectra(), so that entry i of both lists describes
    // the same learnt spectrum.
    binned.clear();
    binned.reserve(table.Spectra().size());
    for (const TableRow& row : table.Spectra()) {
      binned.push_back(std::make_shared<const std::vector<float>>(
          RowOnFrameBins(*row, learntLength, frame, ratio)));
    }
  }
}

// Learns the tables from numbered recordings in `folder`, playing them over and over until the
// first channel has maxSize entries or a pass adds none. Rejected parameters, no usable recording
// or no entry at all leave the tables empty and return E_FAIL.
HRESULT SpectralSubtractionEngine::LoadRawProfile(const std::string& folder, int frameSize, int overlap, int avgNum,
                                                  int maxSize, int windowType) {
  if (channels_.empty()) return E_FAIL;
  // An overlap below the frame size keeps the step from one frame to the next, frameSize -
  // overlap, above zero.
  if (!IsValidProfileFrame(frameSize) || overlap < 0 || overlap >= frameSize || avgNum < 1 || avgNum > 20 ||
      maxSize < 5 || maxSize > 300 || !IsValidProfileWindow(windowType)) {
    ClearTables();
    return E_FAIL;
  }
  std::vector<std::unique_ptr<RawSampleReader>> readers;
  // Recordings are numbered from 0 and the first that does not open ends the list, so those after
  // a gap are not found.
  for (int k = 0;; ++k) {
    auto reader = std::make_unique<RawSampleReader>();
    if (!reader->OpenFile(RecordingPath(folder, k))) break;
    readers.push_back(std::move(reader));
  }
  // The workers' threads start while the recordings are read.
  const bool startedHere = !workers_ && !readers.empty();
  if (startedHere) workers_ = std::make_unique<LearningWorkers>(LearningWorkers::DefaultThreads());
  // The recordings are read side by side: most of a read is the kernel's copy and the first touch
  // of the pages. Recordings that become loops get room for their unrolled tail up front.
  const size_t room = readers.size() == channels_.size()
                          ? static_cast<size_t>(avgNum - 1) * static_cast<size_t>(frameSize - overlap) +
                                static_cast<size_t>(frameSize)
                          : 0;
  {
    // Each thread loads a reader of its own and this thread takes the first, so a single recording
    // starts no thread. For avgNum 4, frames of 1024 and an overlap of 512, `room` is 3 * 512 +
    // 1024 = 2560 samples.
    std::vector<std::thread> others;
    for (size_t k = 1; k < readers.size(); ++k) others.emplace_back([&, k] { readers[k]->Load(room); });
    if (!readers.empty()) readers[0]->Load(room);
    for (auto& other : others) other.join();
  }
  // The count ends at the first recording that is not usable.
  const auto unusable = std::find_if(readers.begin(), readers.end(), [](const auto& reader) { return !reader->Usable(); });
  // If recording 1 of three is unusable, only recording 0 stays, even when 2 could be read. The
  // number of sources may therefore no longer equal the number of channels.
  readers.erase(unusable, readers.end());
  if (readers.empty()) {
    // No table has been given this pool yet, so it can go directly; a pool that was there before
    // the call is kept.
    if (startedHere) workers_.reset();
    ClearTables();
    for (auto& channel : channels_) channel->SetLearning(false);
    return E_FAIL;
  }
  // Channels that are already learning keep the settings they have; the first channel answers for
  // the rest.
  if (!channels_[0]->Learning()) {
    for (auto& channel : channels_) channel->ConfigureTableLearning(frameSize, overlap, avgNum, windowType);
  }
  StartWorkers();
  const size_t count = channels_.size();
  const size_t sources = readers.size();
  // avgNum seconds of samples: at 48000 Hz and avgNum 4 a pass is 192000 samples.
  const size_t passLength = static_cast<size_t>(sampleRate_) * static_cast<size_t>(avgNum);
  std::vector<float> mixed(kRunFrames), value(kRunFrames);
  NoiseProfileTable& lead = channels_[0]->Table();
  // Recordings read whole play from memory as loops, from which the workers take entries' frames
  // where they lie.
  std::vector<NoiseProfileTable::Loop> loops(sources == count ? count : 0);
  std::vector<size_t> positions(loops.size(), 0);
  for (size_t c = 0; c < loops.size(); ++c) {
    auto whole = std::make_shared<std::vector<float>>(readers[c]->TakeWhole());
    const size_t length = whole->size();
    // An empty result leaves the loop without data, and the pass then reads that recording piece
    // by piece.
    if (length == 0) continue;
    // The recording is repeated for one entry's span past its end, so that an entry starting
    // anywhere in it lies in one unbroken piece. With a length of 1000 and a span of 2500, reach
    // is 3500 and copies of 1000, 1000 and 500 values follow the original.
    const size_t reach = length + static_cast<size_t>(std::max(channels_[c]->Table().EntrySpan(), 0));
    whole->resize(reach);
    for (size_t at = length; at < reach; at += length)
      std::copy_n(whole->begin(), std::min(length, reach - at), whole->begin() + static_cast<ptrdiff_t>(at));
    loops[c] = {std::move(whole), length};
  }
  // A channel's pass over its own recording: the channels learn side by side.
  const auto pass = [&](size_t c) {
    if (loops[c].unrolled) {
      channels_[c]->Table().LearnLoop(loops[c], positions[c], static_cast<int>(passLength));
      return;
    }
    for (size_t done = 0; done < passLength;) {
      // The number of samples still wanted; after Next, the loop goes on with whatever `run` then
      // holds, so the recording can come in pieces.
      size_t run = passLength - done;
      const float* values = readers[c]->Next(run);
      channels_[c]->PushSamples(values, static_cast<int>(run));
      done += run;
    }
  };
  // Loops only hand entries to the workers, so one thread passes over them all; recordings read
  // piece by piece are pushed through their channels side by side.
  const bool inPlace = std::all_of(loops.begin(), loops.end(), [](const auto& loop) { return loop.unrolled; });
  // Entries are counted between passes, and the first channel's table decides for all.
  while (lead.Entries() < static_cast<size_t>(maxSize)) {
    const size_t before = lead.Entries();
    // inPlace is also true when there are no loops at all, as all_of is for an empty range, so the
    // source count has to be tested with it.
    if (sources == count && inPlace) {
      for (size_t c = 0; c < count; ++c) pass(c);
    } else if (sources == count) {
      std::vector<std::thread> others;
      // A thread touches just its own channel and that channel's recording; channel 0 runs on this
      // thread, and the join comes before the entries are counted.
      for (size_t c = 1; c < count; ++c) others.emplace_back(pass, c);
      pass(0);
      for (auto& other : others) other.join();
    }
    // Recordings that don't match the channels: every channel learns their mean.
    for (size_t done = 0; sources != count && done < passLength;) {
      const size_t run = std::min(kRunFrames, passLength - done);
      std::fill_n(mixed.data(), run, 0.0f);
      for (auto& reader : readers) {
        reader->Read(value.data(), run);
        // Sum first, then one multiplication by the share: with three recordings for two channels,
        // both channels learn (a + b + c) / 3.
        for (size_t i = 0; i < run; ++i) mixed[i] += value[i];
      }
      const float share = 1.0f / static_cast<float>(sources);
      for (size_t i = 0; i < run; ++i) mixed[i] *= share;
      for (auto& channel : channels_) channel->PushSamples(mixed.data(), static_cast<int>(run));
      done += run;
    }
    // A pass that adds nothing would add nothing again.
    if (lead.Entries() == before) break;
  }
  for (auto& channel : channels_) channel->SetLearning(false);
  // Every entry analysed; the threads are not needed for removal.
  StopWorkers();
  if (lead.Entries() == 0) {
    ClearTables();
    return E_FAIL;
  }
  // Converted spectra of an earlier profile would not belong to the new entries. They are dropped
  // here, and the lengths and window noted below let the next Process make new ones; SaveTables
  // needs only the unconverted spectra.
  for (auto& channel : channels_) channel->Table().MatchSpectra().clear();
  binsPending_ = true;
  pendingLength_ = frameSize;
  pendingWindow_ = windowType;
  return S_OK;
}

// Writes two files for each channel, the band keys and the learnt spectra, with one column per
// entry. One channel failing, or having no entries, makes the result E_FAIL, though the other
// channels' files are still written.
HRESULT SpectralSubtractionEngine::SaveTables(const std::string& folder) {
  // Each channel's files on a thread of their own: most of a save is the kernel taking the
  // spectra, and the channels' files are apart.
  const auto save = [&](size_t i) {
    NoiseProfileTable& table = channels_[i]->Table();
    const int entries = static_cast<int>(table.Entries());
    if (entries < 1) return false;
    const size_t columns = static_cast<size_t>(entries);
    std::vector<float> keys(static_cast<size_t>(kBandCount) * columns);
    for (size_t j = 0; j < columns; ++j) {
      const auto& key = *table.Keys()[j];
      // Row by row, one row per band: with 3 entries, band 2 of entry 1 is at 2 * 3 + 1 = 7.
      for (size_t b = 0; b < static_cast<size_t>(kBandCount); ++b) keys[b * columns + j] = key[b];
    }
    bool ok = WriteTableFile(KeyTableName(folder, static_cast<int>(i)), kBandCount, entries, keys);
    const int n = table.LearntFrameLength();
    // For a learnt length of 1024, 513 of the 1024 rows carry values.
    const size_t rows = static_cast<size_t>(std::max(n, 0));
    // Rows N/2 + 1 .. N - 1 are zeros: the file gets them without their being written.
    const size_t filled = std::min(rows, static_cast<size_t>(n / 2 + 1));
    std::vector<const float*> entryRows(columns);
    std::vector<size_t> entryLengths(columns);
    for (size_t j = 0; j < columns; ++j) {
      entryRows[j] = table.Spectra()[j]->data();
      entryLengths[j] = table.Spectra()[j]->size();
    }
    // Makes just the rows asked for, from pointers into the table, so the table must not change
    // until the file is written.
    const auto fill = [&](size_t first, size_t count, float* out) {
      GatherColumns(entryRows.data(), entryLengths.data(), columns, first, count, out);
    };
    // The write stands before `ok`, so that the spectra are still written when the key file
    // failed.
    return WriteTableFile(SpectrumTableName(folder, static_cast<int>(i)), n, entries, filled, fill) && ok;
  };
  // One char per channel, not bool: vector<bool> packs neighbours into shared bytes, and the
  // threads would race when writing them.
  std::vector<char> saved(channels_.size(), 0);
  {
    std::vector<std::thread> others;
    for (size_t i = 1; i < channels_.size(); ++i) others.emplace_back([&, i] { saved[i] = save(i); });
    if (!channels_.empty()) saved[0] = save(0);
    for (auto& other : others) other.join();
  }
  return std::all_of(saved.begin(), saved.end(), [](char ok) { return ok != 0; }) ? S_OK : E_FAIL;
}

// All channels load or none: the tables are emptied first, and again if any file fails, so
// channels read earlier do not stay behind with a partial profile.
HRESULT SpectralSubtractionEngine::LoadTables(const std::string& folder, int frameSize, int windowType) {
  ClearTables();
  if (channels_.empty() || !IsValidProfileFrame(frameSize) || !IsValidProfileWindow(windowType)) return E_FAIL;
  std::vector<float> keys, spectra;
  for (size_t i = 0; i < channels_.size(); ++i) {
    int keyColumns = 0, spectrumColumns = 0;
    // Both files must have the same number of columns, since column o of each makes up entry o.
    if (!ReadTableFile(KeyTableName(folder, static_cast<int>(i)), kBandCount, kMaxTableColumns, keyColumns, keys) ||
        !ReadTableFile(SpectrumTableName(folder, static_cast<int>(i)), frameSize, kMaxTableColumns, spectrumColumns,
                       spectra) ||
        keyColumns != spectrumColumns) {
      ClearTables();
      return E_FAIL;
    }
    NoiseProfileTable& table = channels_[i]->Table();
    const size_t columns = static_cast<size_t>(keyColumns);
    // Turns the files' rows back into one vector per entry, the reverse of SaveTables. Spectra
    // come back with frameSize values, the zero rows included.
    for (size_t o = 0; o < columns; ++o) {
      auto key = std::make_shared<std::vector<float>>(kBandCount);
      for (size_t b = 0; b < static_cast<size_t>(kBandCount); ++b) (*key)[b] = keys[b * columns + o];
      table.Keys().push_back(std::move(key));
      auto row = std::make_shared<std::vector<float>>(static_cast<size_t>(frameSize));
      for (size_t r = 0; r < static_cast<size_t>(frameSize); ++r) (*row)[r] = spectra[r * columns + o];
      table.Spectra().push_back(std::move(row));
    }
    // SaveTables takes its number of rows from this length, so a loaded profile can be saved
    // again.
    table.SetLearntFrameLength(frameSize);
  }
  // Done once every channel is filled, because it converts the spectra of all channels in one go.
  BinMatchSpectra(frameSize, windowType);
  return S_OK;
}
