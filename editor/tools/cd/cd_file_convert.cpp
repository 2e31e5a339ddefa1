/*
 * Converts one sound file to a CD-format WAV file through a chain that the stream manager creates.
 * Start builds the chain, sets the writer's format, registers the window and then runs it; a
 * failed step skips the later ones and Stop takes the chain down again. Position and Length read
 * from the held chain and give 0 without one.
 */
#include "editor/tools/cd/cd_file_convert.h"

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_writer.h"
#include "common/wave/wave_format.h"
#include "editor/tools/cd/cd_burn_track.h"
#include "streams/streams_exports.h"

namespace {

inline constexpr StreamId kClassWavWriter("VNWAVW  ");

// "Wave_Format" on the writer's settings container.
HRESULT SetCdFormat(IChainManager* chain) {
  vs::Held<IWriterSettingsPage> page;
  HRESULT result = chain->GetWriterSettings(page.Out());
  // A success that hands over no object becomes E_FAIL, so Start cannot go on to run a chain whose
  // format was never set.
  if (FAILED(result) || !page) return FAILED(result) ? result : E_FAIL;
  IStreamObject* made = nullptr;
  result = page->GetSettings(&made);
  // Held before the result is tested, so the early returns need no release of their own.
  vs::Held<IStreamObject> container(made);
  if (FAILED(result) || !container) return FAILED(result) ? result : E_FAIL;
  vs::Held<IStreamAttributes> attributes;
  result = container->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, attributes.Out());
  if (FAILED(result) || !attributes) return FAILED(result) ? result : E_NOINTERFACE;
  WaveFormat cd;
  cd.SetPcm(kCdRate, kCdBits, kCdChannels);
  return attributes->SetAttribute("Wave_Format", kAttributeBytes, cd.Bytes(), static_cast<LONG>(cd.GetSize()));
}

}  // namespace

HRESULT CdFileConverter::Start(const std::string& source, const std::string& target, HWND window, UINT message,
                               LONG tag) {
  Stop();
  IStreamManager* manager = VLSGetInstance();
  if (!manager) return E_FAIL;
  HRESULT result = manager->CreateObject(kClassChainManager.lo, kClassChainManager.hi, chain_.Out());
  if (FAILED(result) || !chain_) return FAILED(result) ? result : E_FAIL;
  const StreamId automatic;
  result = chain_->Build(automatic.lo, automatic.hi, source.c_str(), kClassWavWriter.lo, kClassWavWriter.hi,
                         target.c_str());
  if (SUCCEEDED(result)) result = SetCdFormat(chain_.Get());
  if (SUCCEEDED(result)) result = chain_->SetNotifyWindow(window, message, tag);
  if (SUCCEEDED(result)) {
    // Set once the registration has succeeded and before Run, so that the Stop after a failed Run
    // also withdraws the window.
    window_ = window;
    result = chain_->Run();
  }
  if (FAILED(result)) Stop();
  return result;
}

LONG CdFileConverter::Position() { return chain_ ? chain_->GetPositionMs() : 0; }

LONG CdFileConverter::Length() { return chain_ ? chain_->GetDurationMs() : 0; }

void CdFileConverter::Stop() {
  if (!chain_) return;
  // Notifications end while the chain is still held and before it is stopped.
  if (window_) chain_->SetNotifyWindow(window_, 0, 0);
  window_ = nullptr;
  chain_->Stop();
  chain_->Reset();
  chain_.Reset();
}
