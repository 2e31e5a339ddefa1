/*
 * Opens, feeds and closes one output file at a time, using a writer chain that is pointed at a
 * temporary file beside the final name. Open picks the names, builds the chain if none is held,
 * hands it the format and loads the writer's settings; Start, Write and EndOfInput then drive the
 * chain, and Close stops it before the temporary file is moved or deleted. The output type, file
 * number, format, channel mask, selector and reorder belong to the filter and are read or replaced
 * there. Failures travel back as HRESULTs.
 */
#include "filters/divide_file/divide_sink.h"

#include <cstdio>

#include "common/settings/settings_values.h"
#include "common/stream/stream_exception.h"
#include "filters/divide_file/divide_file.h"
#include "filters/stream_chain/channel_plan.h"
#include "filters/stream_chain/writer_settings_rules.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sync.h"
#include "kernel/tempfiles.h"
#include "streams/streams_exports.h"

namespace {

constexpr char kProfileKey[] = "Software\\Velnor\\VelnorSound5 US\\DivideFile";

// HRESULT_FROM_WIN32(0) is S_OK, so a failed call that left no error code would look like success;
// ERROR_GEN_FAILURE stands in for it.
HRESULT LastSystemError() {
  const DWORD error = GetLastError();
  return HRESULT_FROM_WIN32(error ? error : ERROR_GEN_FAILURE);
}

// The folder part of a path, with its separator; "." for a bare name.
std::string FolderOf(const std::string& path) {
  // "out/0001.wav" gives "out/", so a name can be appended directly.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

}  // namespace

// With 0 as its unique number GetTempFileName also creates the file, so from here on an empty file
// exists on disk and whoever clears tempName_ has to delete it first. The target's own folder is
// used so that the final move is a rename within one directory.
HRESULT DivideSink::MakeTempName() {
  char temp[MAX_PATH + 1] = {};
  if (GetTempFileName(FolderOf(targetName_).c_str(), "Qn", 0, temp) == 0) return LastSystemError();
  tempName_ = temp;
  return S_OK;
}

// A failure after the chain is built leaves the chain and the temporary file in place; Close with
// `keep` false removes both.
HRESULT DivideSink::Open(bool first) {
  const CDivideFileFilter::OutputType type = CDivideFileFilter::TypeOf(filter_.outputType_);
  if (type.nameFormat) {
    char name[32] = {};
    std::snprintf(name, sizeof name, type.nameFormat, static_cast<int>(filter_.fileNumber_));
    targetName_ = filter_.folder_ + name;
  } else {
    // Without a name format the folder string is the whole target name; FolderOf then cuts off its
    // last part to place the temporary file.
    targetName_ = filter_.folder_;
  }
  // A chain kept from an earlier open writes the temporary file it was built with.
  if (!chain_.Built() || tempName_.empty()) {
    if (!tempName_.empty()) DeleteFile(tempName_.c_str());
    tempName_.clear();
    const HRESULT made = MakeTempName();
    if (FAILED(made)) return made;
  }
  if (!chain_.Built()) {
    // The writer gets the temporary name, never the target's. If the build fails, the file
    // MakeTempName created is removed again, so a missing writer leaves nothing in the folder.
    const HRESULT built = chain_.Build(type.writer, tempName_.c_str());
    if (FAILED(built)) {
      DeleteFile(tempName_.c_str());
      tempName_.clear();
      return built;
    }
  }
  // Later files keep the format, selector and reorder prepared for the first one.
  if (first) {
    const HRESULT prepared = PrepareChannels();
    if (FAILED(prepared)) return prepared;
  }
  // Before the connection (or SetFormat) there is no format to give: the source keeps its own.
  if (filter_.format_.FormatTag() != 0) {
    const HRESULT formatted = chain_.Input()->SetWaveFormat(&filter_.format_);
    if (FAILED(formatted)) return formatted;
  }
  // A caller's own format replaces the profile: with an override set, the stored writer settings
  // are not read at all.
  return filter_.waveFormatOverride_ ? ApplyOverride() : LoadSettings();
}

// Starts from a fresh copy of the connection's format, so repeated runs don't narrow an already
// narrowed format. A format that isn't extensible passes through unchanged, and format_ is
// replaced only once everything has succeeded.
HRESULT DivideSink::PrepareChannels() {
  CDivideFileFilter& f = filter_;
  WaveFormat copy;
  copy.Assign(f.connection_);
  f.selector_.reset();
  f.reorder_.reset();
  if (copy.FormatTag() == kWaveFormatExtensible && copy.ExtraSize() != 0) {
    const WORD channels = copy.Channels();
    const WORD valid = copy.GetValidBits();
    const LONG type = f.outputType_;
    // Six-channel material written as RAW, Ogg Vorbis or Windows Media keeps all of its channels.
    if ((type == kDivideRaw || type == kDivideOgg || type == kDivideWma) && channels == 6) {
      f.channelMask_ = DefaultChannelMask(6);
    }
    try {
      if (channels >= 3 && channels <= 6 && f.channelMask_ != kAllChannels) {
        const WORD kept = CountMaskChannels(f.channelMask_);
        // Mask 0x37 on six channels keeps five: the format is rewritten for 5 channels and a
        // selector from 6 to 5 is made. A mask that names as many channels as there are, or none,
        // changes nothing.
        if (kept != channels && kept > 0) {
          const DWORD mask = f.channelMask_ & 0x3Fu;
          const BOOL changed =
              copy.IsFloat() ? copy.SetExtensibleFloat(copy.SamplesPerSec(), copy.BitsPerSample(), kept, valid, mask)
                             : copy.SetExtensiblePcm(copy.SamplesPerSec(), copy.BitsPerSample(), kept, valid, mask);
          if (!changed) return E_INVALIDARG;
          f.selector_ = CreateChannelSelector(valid, channels, kept, mask);
        }
      }
      if (CDivideFileFilter::TypeOf(type).writer == StreamId("VNAIFW  ")) {
        BYTE assign[6];
        ReadAiffChannelAssign(assign);
        // The order of the channels the data carry, before any selection.
        f.reorder_ = CreateAiffWriteReorder(valid, channels, assign);
        // The copy may already have the reduced channel count here, while the reorder was made for
        // the source's count.
        copy.SetChannelMask(FirstChannelsMask(copy.Channels()));
      }
    } catch (const CVsSSException& failure) {
      // One helper may have thrown after the other succeeded; dropping both keeps the filter from
      // running with half a channel plan.
      f.selector_.reset();
      f.reorder_.reset();
      return failure.Code();
    }
  }
  f.format_.Assign(copy);
  return S_OK;
}

// Attributes are queried under a fixed interface id, the settings under the container's own class
// id. `settings` may be null when the attributes are enough.
HRESULT DivideSink::Container(vs::Held<IStreamAttributes>* attributes, vs::Held<IWriterSettings>* settings) {
  IWriterSettingsPage* page = chain_.Settings();
  if (!page) return E_FAIL;
  vs::Held<IStreamObject> container;
  HRESULT result = page->GetSettings(reinterpret_cast<IStreamObject**>(container.Out()));
  // A success that hands back no container counts as E_FAIL, so callers can use the results after
  // checking the code alone.
  if (FAILED(result) || !container) return FAILED(result) ? result : E_FAIL;
  result = container->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, attributes->Out());
  if (FAILED(result)) return result;
  if (settings) {
    const StreamId own = StreamId::FromValue(container->GetClassId());
    result = container->QueryInterface(own.lo, own.hi, settings->Out());
  }
  return result;
}

HRESULT DivideSink::ApplyOverride() {
  vs::Held<IStreamAttributes> attributes;
  HRESULT result = Container(&attributes, nullptr);
  if (FAILED(result)) return result;
  const WaveFormat* override = filter_.waveFormatOverride_;
  result = attributes->SetAttribute("Wave_Format", kAttributeBytes, override->Bytes(),
                                    static_cast<LONG>(override->GetSize()));
  if (FAILED(result)) return result;
  // Settings() can't be null here: Container has already failed for a chain without a page.
  settingsState_ = chain_.Settings()->CanApply();
  return S_OK;
}

HRESULT DivideSink::OpenProfile(vs::Held<IStreamProfile>* profile) {
  const HRESULT made = VLSCreateRegProfile(kProfileKey, reinterpret_cast<IStreamProfile**>(profile->Out()));
  return FAILED(made) ? made : (*profile ? S_OK : E_FAIL);
}

HRESULT DivideSink::LoadSettings() {
  // Reset first, so a writer without settings, or a failure below, reports 0 and not the previous
  // writer's state.
  settingsState_ = 0;
  IWriterSettingsPage* page = chain_.Settings();
  if (!page) return S_OK;  // a writer without settings
  vs::Held<IStreamAttributes> attributes;
  vs::Held<IWriterSettings> settings;
  HRESULT result = Container(&attributes, &settings);
  if (FAILED(result)) return result;
  vs::Held<IStreamProfile> profile;
  result = OpenProfile(&profile);
  if (FAILED(result)) return result;
  // Flag 0 reads the profile into the settings, where SaveSettings passes 1 to write them. It
  // comes before FitLoaded, which then adjusts the stored values to the material.
  settings->Persist(profile.Get(), 0);
  // The material: the written format at the output bits. Float material asked for fewer than 32
  // bits becomes integer PCM; keeping its kind would refuse the depth and write float.
  WaveFormat material;
  material.Assign(filter_.format_);
  // A bits_ of 0 means the material's own depth. For 32-bit float with bits_ at 16 the depths
  // differ, and the material becomes 16-bit before the settings are fitted.
  const WORD bits = filter_.bits_ ? filter_.bits_ : material.BitsPerSample();
  if (bits != material.BitsPerSample()) material.ChangeWithKind(0, bits, 0);
  // Until the connection gives a format there is nothing to fit the settings to.
  if (material.FormatTag() != 0) {
    result = writer_settings::FitLoaded(StreamId::FromValue(page->GetClassId()), attributes.Get(), material);
    if (FAILED(result)) return result;
  }
  settingsState_ = page->CanApply();
  return S_OK;
}

HRESULT DivideSink::SaveSettings() {
  IWriterSettingsPage* page = chain_.Settings();
  if (!page) return E_FAIL;
  // The window's values must reach the container before Persist writes it, or the profile would
  // get the old ones.
  HRESULT result = page->Exchange(1);
  if (FAILED(result)) return result;
  vs::Held<IStreamAttributes> attributes;
  vs::Held<IWriterSettings> settings;
  result = Container(&attributes, &settings);
  if (FAILED(result)) return result;
  vs::Held<IStreamProfile> profile;
  result = OpenProfile(&profile);
  if (FAILED(result)) return result;
  result = settings->Persist(profile.Get(), 1);
  settingsState_ = page->CanApply();
  return result;
}

HRESULT DivideSink::Start(IStreamWorker* worker) {
  // Cleared before the chain starts: a signal left by an earlier file would pass for this one's
  // end, and clearing it later could lose the new one.
  ResetEvent(filter_.chainDone_);
  return chain_.Start(worker);
}

HRESULT DivideSink::Write(const BYTE* data, DWORD count) {
  if (!chain_.Input()) return E_FAIL;
  LONG written = 0;
  return chain_.Input()->WriteData(data, count, &written);
}

HRESULT DivideSink::EndOfInput() {
  if (!chain_.Input()) return E_FAIL;
  const HRESULT ended = chain_.Input()->EndOfData();
  // Other success codes are flattened to S_OK.
  return FAILED(ended) ? ended : S_OK;
}

// The first error is the one returned, but the later steps still run, so the temporary file is
// dealt with even when stopping fails. The chain is stopped and released before the file is
// touched, since the writer works on it until then.
HRESULT DivideSink::Close(IStreamWorker* worker, bool keep) {
  HRESULT first = S_OK;
  if (chain_.Built()) {
    first = chain_.Stop(worker);
    chain_.Release();
  }
  if (!tempName_.empty()) {
    if (keep) {
      // MoveFile doesn't replace an existing file, so an old target is deleted first; its absence
      // is the normal case and no error.
      if (!DeleteFile(targetName_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && SUCCEEDED(first)) {
        first = LastSystemError();
      }
      if (!MoveFile(tempName_.c_str(), targetName_.c_str()) && SUCCEEDED(first)) first = LastSystemError();
    }
    // After a successful move the name is gone and this does nothing; otherwise it removes the
    // discarded or unmoved file.
    DeleteFile(tempName_.c_str());
    tempName_.clear();
  }
  return first;
}
