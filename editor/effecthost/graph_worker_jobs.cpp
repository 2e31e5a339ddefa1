// The graph worker's jobs and the edit commands that record their results.
#include <filesystem>
#include <system_error>

#include "com/activation.h"
#include "common/format/temp_files.h"
#include "editor/document/document_commands.h"
#include "editor/document/effect_file_commands.h"
#include "editor/document/file_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/track_commands.h"
#include "editor/document/track_structure_commands.h"
#include "editor/effecthost/graph_worker.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/normalize_params.h"
#include "engine/core/engine_exports.h"
#include "filters/graph_source/graph_source_interface.h"
#include "ui/framework/app.h"
#include "ui/framework/doc_template.h"

using vs::com::ComPtr;

// The program's own interface for the channel normalize effect, which is not delivered: only the
// pass is set, so a query for it simply fails.
inline constexpr IID IID_IChannelNormalizeParams = {0xFF535CE2, 0xEFCE, 0x4D47, {0xA0, 0xDA, 0x8B, 0x3D, 0x2A, 0xB1, 0xCB, 0xDB}};
struct IChannelNormalizeParams : IUnknown {
  STDMETHOD(SetPass)(int pass) = 0;
};
VS_INTERFACE_IID(IChannelNormalizeParams, IID_IChannelNormalizeParams);

namespace {

// A failed allocation comes back as a null pointer, because the nothrow new yields null instead of
// throwing, so callers test the result before they use it.
template <typename Command, typename... Args>
ComPtr<IEditCommand> Make(Args&&... args) {
  ComPtr<IEditCommand> command;
  command.Attach(new (std::nothrow) Command(std::forward<Args>(args)...));
  return command;
}

// Deletes the noise profile's settings file: only a regular file inside the temporary folder.
void DeleteNoiseProfileSettings() {
  PathPair pair;
  // Without a folder name there is no base to confine the deletion to, so nothing is touched.
  const char* folder = GetProgramTempFolder(pair);
  if (!folder || !folder[0]) return;
  std::error_code error;
  // Resolving links in the temporary folder first matters for the comparison further down: both
  // sides are then resolved paths and can be compared directly.
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
  if (error) return;
  const std::filesystem::path file = base / "VsSSpectralSubtraction" / "setting.ini";
  // symlink_status looks at the entry itself and does not follow it, so a link named setting.ini
  // does not count as a regular file and stays where it is.
  const auto status = std::filesystem::symlink_status(file, error);
  if (error || !std::filesystem::is_regular_file(status)) return;
  // The subfolder could itself be a link. Resolved, it must still be the same path below the base;
  // if it leads elsewhere, the two paths differ and the file is kept.
  const std::filesystem::path real = std::filesystem::weakly_canonical(file.parent_path(), error);
  if (error || real != base / "VsSSpectralSubtraction") return;
  // The error_code overload reports a failure without throwing, and the result is dropped: a file
  // that cannot be removed does not change the outcome of the job.
  std::filesystem::remove(file, error);
}

// Returns 0 for a null filter and for one that does not offer ITracksWriter, so callers can pass
// the result to std::max without a check.
int64_t WriterLength(IBaseFilter* writer) {
  ComPtr<ITracksWriter> tracks;
  if (!writer || writer->QueryInterface(IID_ITracksWriter, tracks.ReleaseAndGetVoidAddressOf()) < 0) return 0;
  return tracks->GetLength();
}

// The static sits inside the function, so it is constructed on first use and does not depend on
// the initialization order of other source files. It is empty until a hook is set.
std::function<CQnMultiTrackDoc*()>& NewDocumentHook() {
  static std::function<CQnMultiTrackDoc*()> hook;
  return hook;
}

}  // namespace

// Passing an empty function brings back the default path through the application's document
// template.
void SetNewMultiTrackDocumentHook(std::function<CQnMultiTrackDoc*()> hook) { NewDocumentHook() = std::move(hook); }

// A set hook replaces the whole default path, and its result is returned as it is, null included.
// Otherwise the first document template is used.
CQnMultiTrackDoc* NewMultiTrackDocument() {
  if (NewDocumentHook()) return NewDocumentHook()();
  CWinApp* app = AfxGetApp();
  if (!app || !app->m_pDocManager || app->m_pDocManager->Templates().empty()) return nullptr;
  CDocTemplate* templ = app->m_pDocManager->Templates().front().get();
  // OnFileNew's result is not used here, so success is read from the number of documents: if it
  // was 2 before and is still 2 afterwards, no document was made and null is returned. Otherwise
  // the last one in the list is taken, and the cast gives null if it is of another class.
  const size_t before = templ->Documents().size();
  app->OnFileNew();
  const auto after = templ->Documents();
  if (after.size() == before) return nullptr;
  return dynamic_cast<CQnMultiTrackDoc*>(after.back());
}

// Tells the pass to each filter in the chain that works in two passes; filters of other classes
// are skipped and count as success. The walk ends at the first filter that lacks its interface,
// and filters before it have then already been given the new pass.
HRESULT GraphWorker::SetPass(int pass) {
  for (const GraphChainEntry& entry : chain_) {
    const CLSID id = ClassIdOf(entry.filter.Get());
    HRESULT result = S_OK;
    if (id == CLSID_DcOffsetFilter) {
      ComPtr<IDcOffsetParams> params;
      result = entry.filter.As(&params);
      if (result >= 0) params->SetPass(pass);
    } else if (id == CLSID_NormalizeFilter) {
      ComPtr<INormalizeParams> params;
      result = entry.filter.As(&params);
      if (result >= 0) params->SetPass(pass);
    } else if (id == CLSID_ChannelNormalizeEffect) {
      ComPtr<IChannelNormalizeParams> params;
      result = entry.filter.As(&params);
      if (result >= 0) params->SetPass(pass);
    }
    if (result < 0) return result;
  }
  return S_OK;
}

// Runs one looped preview. Each step runs only if the one before it succeeded, so the first
// failure code is carried to the end, while disconnecting and switching the loop off happen in
// either case.
HRESULT GraphWorker::PreviewJob() {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  multitrack_->SetLoopMode(1);
  HRESULT result = SourceFor(1, 1);
  if (result >= 0) result = NewSink(2);
  if (result >= 0) result = ConnectChain(1);
  // What the waiting dialog reads at the ready signal: the connection's outcome.
  result_ = result;
  // The signal must follow the assignment to result_, and it is given for a failed connection too,
  // so that the waiting side learns of the failure.
  SignalReady();
  if (result >= 0) result = RunAndWait();
  DisconnectChain();
  multitrack_->SetLoopMode(0);
  return result;
}

// Previews effects that must analyse the material first: one complete run in pass 1 into a sink of
// kind 1, then a second graph with its own source and sink for the audible run in pass 2.
HRESULT GraphWorker::TwoPassPreviewJob() {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  HRESULT result = SetPass(1);
  if (result >= 0) result = NewSink(1);
  if (result >= 0) result = SourceFor(1, 0);
  if (result >= 0) result = ConnectChain(0);
  WithoutClock();
  if (result >= 0) result = RunAndWait();
  if (result >= 0) {
    SetPass(2);
    // The analysis connections are taken down before a new source and sink are made, as the chain
    // is connected afresh for the second run.
    DisconnectChain();
    result = SourceFor(1, 1);
    if (result >= 0) result = NewSink(2);
    if (result >= 0) result = ConnectChain(1);
    result_ = result;
    // The ready signal belongs to the second run: it comes after the analysis has finished and the
    // playback chain has been connected.
    SignalReady();
    if (result >= 0) result = RunAndWait();
  }
  DisconnectChain();
  return result;
}

// Renders the tracks one at a time through the same chain and collects each track's files in the
// list. The first failure ends the loop; entries collected for earlier tracks stay in the list, so
// the caller has to go by the returned code.
HRESULT GraphWorker::RenderTracksJob(IEnumStreamInstance* list) {
  if (!multitrack_ || !Selection()) return VS_E_EFFECT_MISSING;
  TrackSelectionSaver saver(multitrack_);
  const std::vector<LONG> tracks = saver.WithMaterial();
  // Settled for all tracks before the first run. With a stereo track followed by a mono one, a
  // stereo plug-in is therefore refused in the first round, before the stereo track is rendered,
  // and not halfway through the job.
  bool anyMono = false;
  for (LONG t : tracks) {
    ComPtr<ITrack> track;
    WORD channels = 0;
    if (multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf()) >= 0 &&
        track->GetChannels(&channels) >= 0 && channels == 1)
      anyMono = true;
  }
  HRESULT result = S_OK;
  int64_t longest = 0;
  const bool learning = HasNoiseLearnFilter();
  for (LONG t : tracks) {
    // The source renders what is selected, so the selection is narrowed to this track before the
    // source is made.
    saver.SelectOnly({t});
    ComPtr<ITrack> track;
    result = multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    if (result >= 0) result = NewSink(0);
    if (result >= 0) {
      ComPtr<ITracksWriter> writer;
      if (sink_.As(&writer) >= 0) writer->ResetLength();
      result = SourceFor(0, 0);
    }
    if (result >= 0) result = ConnectChain(0);
    if (result < 0) break;
    // This comes after a successful connection, so the chain has to be disconnected here before
    // the loop is left.
    if (anyMono && HasStereoVstEffect()) {
      DisconnectChain();
      result = VS_E_STEREO_PLUGIN_MONO_TRACK;
      break;
    }
    tail_ = HasTailEffect() ? 1 : 0;
    result = RunAndWait();
    // A broken run leaves partial files, which are dropped while the sink is still at hand. For a
    // learning run the settings file goes as well, so that an incomplete noise profile is not
    // picked up later.
    if (result < 0) {
      DiscardWriterFiles(sink_.Get());
      DisconnectChain();
      if (learning) DeleteNoiseProfileSettings();
      break;
    }
    if (learning) {
      // A learning run keeps no audio.
      DiscardWriterFiles(sink_.Get());
    } else {
      result = CollectWriterFiles(sink_.Get(), track.Get(), list);
    }
    // The length has to be read in this round, because the next one calls NewSink again. The
    // result is as long as the longest track, not the sum: 48000 and 96000 give 96000.
    longest = std::max(longest, WriterLength(sink_.Get()));
    DisconnectChain();
    if (result < 0) break;
  }
  // With a tail effect the length is reported as 0 instead of the longest track. If there was no
  // track to render, longest is still 0, and so is the result.
  if (result >= 0) resultLength_ = tail_ ? 0 : longest;
  saver.SelectOnly(tracks);
  return result;
}

// Runs both passes for one track before going on to the next. Within a round the source is made
// once and serves both runs; the sink is replaced in between, kind 1 for the analysis and kind 0
// for the files.
HRESULT GraphWorker::TwoPassRenderTracksJob(IEnumStreamInstance* list) {
  if (!multitrack_ || !Selection()) return VS_E_EFFECT_MISSING;
  TrackSelectionSaver saver(multitrack_);
  const std::vector<LONG> tracks = saver.WithMaterial();
  HRESULT result = S_OK;
  int64_t longest = 0;
  for (LONG t : tracks) {
    saver.SelectOnly({t});
    ComPtr<ITrack> track;
    // Each track's processing uses the analysis of its own material.
    result = SetPass(1);
    if (result >= 0) result = multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
    if (result >= 0) result = NewSink(1);
    if (result >= 0) result = SourceFor(0, 0);
    if (result >= 0) result = ConnectChain(0);
    if (result < 0) break;
    WithoutClock();
    result = RunAndWait();
    // Disconnecting comes before the result is tested, so the chain is taken down after a failed
    // analysis as well as before the second connection.
    DisconnectChain();
    if (result < 0) break;
    result = NewSink(0);
    // The pass must change after the analysis run has ended and before the second run starts, or
    // the filters would analyse the material again instead of processing it.
    if (result >= 0) result = SetPass(2);
    if (result >= 0) result = ConnectChain(0);
    if (result < 0) break;
    result = RunAndWait();
    if (result < 0) {
      DiscardWriterFiles(sink_.Get());
      DisconnectChain();
      break;
    }
    result = CollectWriterFiles(sink_.Get(), track.Get(), list);
    // Reading the length before the result is tested does no harm: longest reaches resultLength_
    // only when the whole loop has succeeded.
    longest = std::max(longest, WriterLength(sink_.Get()));
    DisconnectChain();
    if (result < 0) break;
  }
  if (result >= 0) resultLength_ = longest;
  saver.SelectOnly(tracks);
  return result;
}

// Renders the selected tracks together in a single run, unlike RenderTracksJob with its run for
// each track. The files are not collected here: they stay with the writer in sink_, from where
// TakeWriterResult or OpenResultInNewDocument fetches them.
HRESULT GraphWorker::RenderSelectionJob() {
  if (!multitrack_ || !Selection()) return VS_E_EFFECT_MISSING;
  int64_t start = 0, end = 0;
  Selection()->GetSelection(&start, &end);
  int64_t length = end - start;
  TrackSelectionSaver saver(multitrack_);
  int64_t longest = 0;
  for (LONG t : saver.WithMaterial()) {
    ComPtr<ITrack> track;
    int64_t n = 0;
    if (multitrack_->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf()) >= 0 && track->GetLength(&n) >= 0)
      longest = std::max(longest, n);
  }
  saver.SelectOnly(saver.WithMaterial());
  // An empty selection, with start equal to end, stands for the whole material, so the length of
  // the longest track is used instead.
  if (length == 0) length = longest;
  HRESULT result = NewSink(0);
  if (result >= 0) result = SourceFor(1, 0);
  if (result >= 0) result = ConnectChain(0);
  if (result >= 0) {
    const bool tail = HasTailEffect();
    result = RunAndWait();
    if (result >= 0) {
      // With a tail effect the writer can hold more than was asked for, so the requested length is
      // reported: a selection from 1000 to 5000 gives 4000. Without one, the length actually
      // written counts.
      resultLength_ = tail ? length : WriterLength(sink_.Get());
    } else {
      DiscardWriterFiles(sink_.Get());
    }
    DisconnectChain();
  }
  saver.Restore();
  return result;
}

// The two-pass form of RenderSelectionJob: both runs use the same source and the same track
// selection, so the analysis sees the material that is processed afterwards. The finished files
// stay with the writer in sink_.
HRESULT GraphWorker::TwoPassRenderSelectionJob() {
  if (!multitrack_ || !Selection()) return VS_E_EFFECT_MISSING;
  HRESULT result = SetPass(1);
  TrackSelectionSaver saver(multitrack_);
  saver.SelectOnly(saver.WithMaterial());
  if (result >= 0) result = NewSink(1);
  if (result >= 0) result = SourceFor(1, 0);
  if (result >= 0) result = ConnectChain(0);
  if (result >= 0) {
    WithoutClock();
    result = RunAndWait();
    // The chain is freed whether or not the analysis succeeded; a failure then skips all the steps
    // of the second run through the result checks.
    DisconnectChain();
  }
  if (result >= 0) result = NewSink(0);
  if (result >= 0) result = SetPass(2);
  if (result >= 0) result = ConnectChain(0);
  if (result >= 0) {
    result = RunAndWait();
    if (result >= 0) {
      resultLength_ = WriterLength(sink_.Get());
    } else {
      DiscardWriterFiles(sink_.Get());
    }
    DisconnectChain();
  }
  saver.Restore();
  return result;
}

// Runs the chain into the sink that is already in place. No sink is made here, so the caller must
// have set one up before the job starts.
HRESULT GraphWorker::RunToSinkJob() {
  if (!multitrack_) return VS_E_EFFECT_MISSING;
  HRESULT result = SourceFor(1, 0);
  if (result >= 0) {
    // The value stays 0 if the multitrack does not supply one. The source is given it before the
    // chain is connected, so the run starts with the right mix option.
    LONG automation = 0;
    multitrack_->GetReadAutomation(&automation);
    ComPtr<IGraphSource> source;
    if (source_.As(&source) >= 0) source->SetMixOption(automation);
    result = ConnectChain(0);
  }
  if (result >= 0) result = RunAndWait();
  DisconnectChain();
  return result;
}

namespace {

// The first track with a selected channel row, or -1.
LONG FirstSelectedTrack(CQnMultiTrackDoc* document) {
  WaveEditTool* tool = document ? document->GetEditTool() : nullptr;
  if (!tool) return -1;
  const LONG count = document->GetTrackCount();
  for (LONG t = 0; t < count; ++t) {
    if (tool->IsTrackSelected(t)) return t;
  }
  return -1;
}

}  // namespace

// Renders the first selected track over its full span and puts its files into the list.
// RecordChannelChange then finds the track by the same rule, so the selected rows must not change
// between the two calls.
HRESULT GraphWorker::ChannelChangeJob(IEnumStreamInstance* list) {
  if (!multitrack_ || !document_ || !document_->GetEditTool()) return VS_E_EFFECT_MISSING;
  WaveEditTool* tool = document_->GetEditTool();
  int64_t savedStart = 0, savedEnd = 0;
  tool->GetSelection(&savedStart, &savedEnd);
  const LONG index = FirstSelectedTrack(document_);
  if (index < 0) return VS_E_EFFECT_MISSING;
  int64_t spanStart = 0, spanEnd = 0;
  document_->GetTrackSpan(index, &spanStart, &spanEnd);
  // The time selection is widened to the whole track, since the rendered file is to replace all of
  // it. The returns above happen before this line, so they have nothing to restore.
  tool->SetSelection(spanStart, spanEnd, 1);
  // The source renders exactly one selected track.
  TrackSelectionSaver saver(multitrack_);
  saver.SelectOnly({index});
  ComPtr<ITrack> track;
  HRESULT result = multitrack_->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  if (result >= 0) result = NewSink(0);
  ComPtr<ITracksWriter> writer;
  // The writer is a condition for the run and not just a convenience: its length is read after the
  // run without another check.
  if (result >= 0) result = sink_.As(&writer);
  if (result >= 0) result = SourceFor(0, 0);
  if (result >= 0) result = ConnectChain(0);
  if (result >= 0) result = RunAndWait();
  DisconnectChain();
  if (result < 0) {
    DiscardWriterFiles(sink_.Get());
  } else {
    result = CollectWriterFiles(sink_.Get(), track.Get(), list);
    resultLength_ = writer->GetLength();
  }
  saver.Restore();
  tool->SetSelection(savedStart, savedEnd, 1);
  // The sink is removed only after its files have been collected or discarded, as both calls need
  // it.
  RemoveAndRelease(graph_.Get(), sink_);
  return result;
}

// Replaces the track with the rendered file as one undoable transaction: delete, insert with the
// new channel count, open the file, then put back envelopes, markers and position. All that has to
// survive is read before the deletion.
HRESULT GraphWorker::RecordChannelChange(IEnumStreamInstance* list) {
  if (!document_ || !history_ || !list) return VS_E_EFFECT_MISSING;
  const LONG index = FirstSelectedTrack(document_);
  if (index < 0) return VS_E_EFFECT_MISSING;
  MarkerCollection& markers = document_->Markers();
  std::vector<MarkerRecord> found;
  markers.FindOverlapping(index, &found, -1, -1, -1);
  const int64_t start = document_->GetTrackExtent(index, -1);
  ComPtr<IEditCommand> transaction = Make<TransactionCommand>(WorkerText(kStringMixing).c_str());
  ComPtr<IEditCommandList> children;
  if (!transaction || transaction.As(&children) < 0) return E_OUTOFMEMORY;
  // The list may have been walked before, so it is rewound. Only its first entry is used, and its
  // key gives the channel count of the new track.
  list->Reset();
  ComPtr<IStreamInstance> instance;
  if (list->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) return E_FAIL;
  StreamInstanceKey key{};
  HRESULT result = instance->GetKey(&key);
  if (result < 0) return result;

  ComPtr<ITrack> oldTrack;
  result = multitrack_->GetTrack(static_cast<DWORD>(index), oldTrack.ReleaseAndGetAddressOf());
  ComPtr<ITrackMixSource> oldMix;
  if (result >= 0) result = oldTrack.As(&oldMix);
  ComPtr<IEnvelope> envelopes[kParamCount];
  for (LONG k = 0; result >= 0 && k < kParamCount; ++k) {
    ComPtr<IEnvelope> live;
    result = oldMix->GetEnvelope(k, live.ReleaseAndGetAddressOf());
    // Clones are kept rather than the live envelopes, so the copies do not depend on the old
    // track, which is deleted before they are set on the new one.
    if (result >= 0) result = live->Clone(envelopes[k].ReleaseAndGetAddressOf());
  }
  if (result < 0) return result;

  // Does nothing once result has failed, so the calls below can follow each other without checks.
  // A command joins the transaction only after it has run successfully, so Undo covers just the
  // steps that took effect.
  auto step = [&](ComPtr<IEditCommand> command) {
    if (result < 0) return;
    if (!command) {
      result = E_OUTOFMEMORY;
      return;
    }
    result = command->Execute();
    if (result >= 0) result = children->Add(command.Get());
  };
  step(Make<DeleteTrackCommand>(nullptr, document_, index));
  step(Make<InsertTrackCommand>(nullptr, document_, key.channels, index));
  step(Make<OpenFileCommand>(nullptr, document_, index, 0, 0, instance.Get()));
  if (result >= 0) {
    ComPtr<ITrack> newTrack;
    ComPtr<ITrackMixSource> newMix;
    result = multitrack_->GetTrack(static_cast<DWORD>(index), newTrack.ReleaseAndGetAddressOf());
    if (result >= 0) result = newTrack.As(&newMix);
    for (LONG k = 0; result >= 0 && k < kParamCount; ++k) result = newMix->SetEnvelope(k, envelopes[k].Get());
  }
  for (const MarkerRecord& marker : found) {
    if (result < 0) break;
    // Only the low byte holds the kind of marker; a type of 0x102, for example, is treated as 2.
    const LONG type = marker.type & 0xFF;
    if (type == kMarkerLabel) {
      MarkerRecord label{};
      // The new track has a label record of its own, so only the name is carried over and the rest
      // of that record is kept.
      if (markers.GetTrackLabel(index, &label)) {
        std::memcpy(label.name, marker.name, sizeof(label.name));
        step(Make<ModMarkCommand>(nullptr, &markers, label));
      }
    } else if (type & (1 | 2 | 4)) {
      MarkerRecord moved = marker;
      // The record refers to its track by id, not by index. The id is looked up now, after the
      // insertion, so that the marker belongs to the new track.
      moved.track = markers.TrackIndexToId(index);
      step(Make<AddMarkInfoCommand>(nullptr, &markers, moved));
    }
  }
  step(Make<OffsetTrackCommand>(nullptr, document_, index, start));
  if (result < 0) {
    transaction->Undo();
    return result;
  }
  // The children have already run inside step, so the finished transaction is handed to Push.
  // RecordResult uses Perform, because its command has not run yet.
  result = history_->Push(transaction.Get(), 1);
  if (result < 0) return result;
  // The counts are read after the replacement, because a different number of channels shifts the
  // rows.
  const TrackChannelCounts counts = document_->GetTrackChannelCounts();
  document_->GetEditTool()->SelectChannelRows(FirstChannelRowOfTrack(counts, index, false),
                                              FirstChannelRowOfTrack(counts, index, true), 0);
  return S_OK;
}

// A list without data gives S_FALSE and leaves the history alone. That is not a negative code, so
// a caller testing for less than zero sees no error.
HRESULT GraphWorker::RecordResult(IEnumStreamInstance* list, LONG tail) {
  if (!list || list->AnyHasData() != S_OK) return S_FALSE;
  if (!document_ || !history_) return VS_E_EFFECT_MISSING;
  ComPtr<IEditCommand> command = Make<EffectFileCommand>(WorkerText(kStringEffectCaption).c_str(), document_, list, tail);
  if (!command) return E_OUTOFMEMORY;
  return history_->Perform(command.Get(), 0);
}

HRESULT GraphWorker::TakeWriterResult(IEnumStreamInstance** out) { return TakeWriterFiles(sink_.Get(), out); }

HRESULT GraphWorker::OpenResultInNewDocument(IEnumStreamInstance* list, LONG bitsOverride) {
  return OpenWriterResultInNewDocument(sink_.Get(), list, bitsOverride);
}

// The out pointer is cleared first, so it is null after any later failure. On success the caller
// takes over the list's reference and has to release it.
HRESULT TakeWriterFiles(IBaseFilter* sink, IEnumStreamInstance** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IEnumStreamInstance> list;
  HRESULT result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  if (result >= 0) result = CollectWriterFiles(sink, 0, list.Get());
  if (result < 0) return result;
  *out = list.Detach();
  return S_OK;
}

// Opens the rendered files in a new document set to the writer's sample rate and bit depth. The
// format is read before the document is made, so a sink without a usable format does not leave an
// empty document behind.
HRESULT OpenWriterResultInNewDocument(IBaseFilter* sink, IEnumStreamInstance* list, LONG bitsOverride) {
  ComPtr<ITracksWriter> writer;
  if (!sink || sink->QueryInterface(IID_ITracksWriter, writer.ReleaseAndGetVoidAddressOf()) < 0) return VS_E_EFFECT_MISSING;
  WAVEFORMATEX format{};
  HRESULT result = writer->GetFormat(&format);
  if (result < 0) return result;
  // Only the low word counts, and 0 keeps the writer's own depth: 24 forces 24 bits, while 0x10000
  // has a low word of 0 and changes nothing.
  if (LOWORD(bitsOverride) != 0) format.wBitsPerSample = LOWORD(bitsOverride);
  CQnMultiTrackDoc* document = NewMultiTrackDocument();
  if (!document || !document->GetHistory()) return VS_E_EFFECT_MISSING;
  // The fresh document's empty default tracks would stay beside the result's own.
  if (IMultiTrack* tracks = document->GetMultiTrack()) {
    LONG count = 0;
    tracks->GetTrackCount(&count);
    while (count-- > 0) tracks->RemoveTrack(0);
  }
  const std::string caption = WorkerText(kStringEffectCaption);
  ComPtr<IEditCommand> transaction = Make<TransactionCommand>(caption.c_str());
  ComPtr<IEditCommandList> children;
  if (!transaction || transaction.As(&children) < 0) return E_OUTOFMEMORY;
  ComPtr<IEditCommand> resample = Make<ResampleCommand>(nullptr, document, format.wBitsPerSample, format.nSamplesPerSec);
  ComPtr<IEditCommand> insert = Make<InsertFileCommand>(nullptr, document, 0, 0, list);
  if (!resample || !insert) return E_OUTOFMEMORY;
  // The children are only gathered here and run when the history performs the transaction. The
  // resample comes first, so the document has the file's format when the file is inserted.
  result = children->Add(resample.Get());
  if (result >= 0) result = children->Add(insert.Get());
  if (result >= 0) result = document->GetHistory()->Perform(transaction.Get(), 1);
  if (result < 0) return result;
  MarkerCollection& markers = document->Markers();
  markers.RemoveAll();
  // After RemoveAll the tracks may have no label, so one is set for each track that lacks it. This
  // has to follow the insertion, which decides how many tracks there are.
  for (LONG t = 0; t < document->GetTrackCount(); ++t) {
    MarkerRecord label{};
    if (!markers.GetTrackLabel(t, &label)) markers.Set(&label, 0);
  }
  if (WaveEditTool* tool = document->GetEditTool()) {
    tool->SetSelection(0, 0, 1);
    tool->SelectChannelRows(0, -1, 0);
  }
  document->RefreshAfterEdit(0);
  if (MultiTrackViewLink* view = document->GetMultiTrackView()) {
    view->ZoomToFit();
    view->UpdateZoomStatus();
    view->RecalcLayout();
    view->ClampScrolling();
  }
  return S_OK;
}
