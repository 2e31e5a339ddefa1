/*
 * Renders a document into one WAV file per CD track in a single pass of a worker job. Render
 * chooses the source: the document's own multitrack when channels, rate and bits already match the
 * CD format, otherwise the copy that ConvertedCopy makes. Run then starts the worker, loads the
 * divide filter into it, adds the multitrack, sets formats, cut points and folder, and runs the
 * job. The selection is changed only for the run and put back once the job is torn down.
 */
#include "editor/tools/cd/cd_track_render.h"

#include "common/wave/wave_format.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/worker_support.h"
#include "editor/effecthost/render_engine.h"
#include "editor/effecthost/sink_job.h"
#include "editor/tools/cd/cd_job_site.h"
#include "editor/tools/cd/cd_jobs_ids.h"
#include "editor/document/wave_edit_tool.h"
#include "engine/core/engine_exports.h"
#include "filters/divide_file/divide_file_interface.h"
#include "user/ui_forwarders.h"

using vs::com::ComPtr;

namespace {

// The copy of the document's multitrack in CD rate and bits: every track rendered and put back in
// place of its material.
HRESULT ConvertedCopy(CdJobSite& site, IMultiTrack* multitrack, ComPtr<IMultiTrack>* out) {
  // All steps work on the clone, and `out` is set only after the last of them succeeded, so a
  // failure or a cancel leaves the caller's pointer as it was.
  ComPtr<IMultiTrack> copy;
  HRESULT result = multitrack->Clone(copy.ReleaseAndGetAddressOf());
  ComPtr<IEnumStreamInstance> list;
  if (result >= 0) result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  if (result >= 0) {
    site.SetJobBusy(true);
    RenderGraph graph;
    result = graph.Render(copy.Get(), kCdRate, kCdBits, site.ProgressWindow(), 0, 8, list.Get());
  }
  // The format changes before the loop reads GetStart and GetLength, so each instance is placed by
  // the values its track has after the change.
  if (result >= 0) result = copy->ApplyFormat(kCdBits, kCdRate);
  if (result >= 0) {
    list->Reset();
    for (DWORD t = 0; result >= 0; ++t) {
      ComPtr<IStreamInstance> instance;
      // The n-th instance of the list belongs to track n; the end of the list leaves `result` a
      // success.
      if (list->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
      ComPtr<ITrack> track;
      result = copy->GetTrack(t, track.ReleaseAndGetAddressOf());
      int64_t start = 0, length = 0;
      if (result >= 0) result = track->GetStart(&start);
      if (result >= 0) result = track->GetLength(&length);
      if (result >= 0) result = track->InsertStreamInstance(instance.Get(), start, length);
    }
  }
  if (result >= 0) *out = copy;
  return result;
}

}  // namespace

HRESULT CdTrackRenderer::Render(const std::vector<CdBurnTrack>& tracks, const std::string& base) {
  IMultiTrack* multitrack = document_ ? document_->GetMultiTrack() : nullptr;
  if (!multitrack || tracks.empty()) return E_UNEXPECTED;
  // One track that is not mono is enough for 2; the value stays 1 only when every track has a
  // single channel.
  WORD channels = 1;
  for (LONG t = 0; t < document_->GetTrackCount(); ++t) {
    if (document_->GetTrackChannels(t) != 1) channels = 2;
  }
  DWORD rate = document_->GetSampleRate();
  WORD bits = document_->GetBitsPerSample();
  ComPtr<IMultiTrack> converted;
  if (channels != kCdChannels || rate != kCdRate || bits != kCdBits) {
    const HRESULT made = ConvertedCopy(site_, multitrack, &converted);
    if (made < 0) {
      // A cancel is the user's own doing, so it is returned without a message.
      if (made != VS_E_EFFECT_CANCELLED) site_.ReportError(made, MB_ICONWARNING);
      return made;
    }
    // `converted` holds the reference until Run has returned; the raw pointer depends on that.
    multitrack = converted.Get();
    channels = kCdChannels;
    rate = kCdRate;
    bits = kCdBits;
  }
  return Run(multitrack, tracks, base, channels, rate, bits);
}

HRESULT CdTrackRenderer::Run(IMultiTrack* multitrack, const std::vector<CdBurnTrack>& tracks, const std::string& base,
                             WORD channels, DWORD rate, WORD bits) {
  SinkJob job;
  HRESULT result = job.StartWorker();
  if (result < 0) {
    site_.ReportError(result, MB_ICONWARNING);
    return result;
  }
  if (job.CreateFilter("VsDivideFilter.dll", CLSID_DivideFile) < 0) {
    site_.JobMessage(WorkerText(IDS_CD_PLUGIN_LOAD_FAILED), MB_ICONERROR);
    return E_FAIL;
  }
  ComPtr<IDivideFile> divide;
  if (job.Filter()->QueryInterface(IID_IDivideFile, divide.ReleaseAndGetVoidAddressOf()) < 0) {
    site_.ReportError(VS_E_PLUGIN_NOT_SUPPORTED, MB_ICONWARNING);
    return VS_E_PLUGIN_NOT_SUPPORTED;
  }
  if (job.AddFilter(multitrack) < 0) {
    site_.JobMessage(WorkerText(IDS_CD_PLUGIN_LOAD_FAILED), MB_ICONERROR);
    return E_FAIL;
  }
  // Both formats are locals of this method and so outlive job.Run, which the kept pointer needs.
  WaveFormat source, cd;
  source.SetPcm(rate, bits, channels);
  cd.SetPcm(kCdRate, kCdBits, kCdChannels);
  divide->SetFormat(&source);
  // The filter keeps the pointer until it streams.
  divide->SetWaveFormat(&cd);

  WaveEditTool* tool = document_->GetEditTool();
  int64_t savedStart = 0, savedEnd = 0;
  if (tool) tool->GetSelection(&savedStart, &savedEnd);
  TrackSelectionSaver saved(multitrack);
  if (saved.Selection()) {
    saved.Selection()->SelectAll(1);
    saved.Selection()->SetSelection(0, tracks.back().end);
  }
  // The first track needs no cut: tracks starting at 0, 100 and 200 give cuts at 100 and 200,
  // hence three files.
  for (size_t i = 1; i < tracks.size(); ++i) divide->AddDividePoint(tracks[i].start);
  divide->SetBits(kCdBits);
  divide->SetFolder(base.c_str());
  result = divide->SetOutputType(kDivideWav);
  if (result >= 0) {
    site_.SetJobBusy(true);
    result = job.Run(site_.ProgressWindow());
  }
  job.TearDown();
  if (result < 0 && result != VS_E_EFFECT_CANCELLED) site_.ReportError(result, MB_ICONWARNING);
  // Reached after success, failure and cancel alike; the earlier returns all come before the
  // selection is touched.
  if (saved.Selection()) saved.Restore();
  if (tool) tool->SetSelection(savedStart, savedEnd, 1);
  return result;
}
