/*
 * Builds the fixed set of drivers with their ids, and runs conversion streams over headers the
 * caller owns. A header goes through Prepare, then any number of Convert calls, then Unprepare.
 * The stream's own record of the buffers, not the header's flag bits, decides whether a call is
 * accepted, and one lock per stream keeps the calls apart.
 */
#include "media/acm/manager.h"

#include "media/codecs.h"
#include "media/mp3.h"
#include "media/pcm_driver.h"

namespace vs::media {

DriverList& DriverList::Instance() {
  static DriverList list;
  return list;
}

DriverList::DriverList() {
  std::vector<std::unique_ptr<Driver>> drivers;
  drivers.push_back(std::make_unique<PcmDriver>());
  drivers.push_back(MakeImaAdpcmDriver());
  drivers.push_back(MakeMsAdpcmDriver());
  drivers.push_back(MakeGsmDriver());
  drivers.push_back(MakeG711Driver());
  drivers.push_back(MakeG726Driver());
  drivers.push_back(MakeMp3Driver());
  for (auto& d : drivers) {
    // The id object refers to the driver itself, which stays at the same address when its
    // unique_ptr moves into the entry below.
    HANDLE id = kernel::HandleTable::Instance().Insert(std::make_shared<DriverIdObject>(*d));
    entries_.push_back(Entry{std::move(d), static_cast<HACMDRIVERID>(id)});
  }
}

MMRESULT StreamObject::Size(DWORD input, LPDWORD output, DWORD flags) {
  std::lock_guard guard(lock_);
  const DWORD size = flags == ACM_STREAMSIZEF_SOURCE ? converter_->DestinationSize(input) : converter_->SourceSize(input);
  // A size of zero counts as a failure, and the output is then left unwritten.
  if (size == 0) return ACMERR_NOTPOSSIBLE;
  *output = size;
  return MMSYSERR_NOERROR;
}

MMRESULT StreamObject::Prepare(ACMSTREAMHEADER* h, DWORD) {
  std::lock_guard guard(lock_);
  // Preparing a header again succeeds but keeps the first record of buffers and lengths.
  if (prepared_.count(h) != 0) return MMSYSERR_NOERROR;
  prepared_[h] = Prepared{h->pbSrc, h->cbSrcLength, h->pbDst, h->cbDstLength};
  h->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT StreamObject::Unprepare(ACMSTREAMHEADER* h, DWORD) {
  std::lock_guard guard(lock_);
  auto it = prepared_.find(h);
  if (it == prepared_.end()) return ACMERR_UNPREPARED;
  // On a mismatch the record stays, so the header remains prepared and can be unprepared once its
  // pointers are restored.
  if (it->second.source != h->pbSrc || it->second.destination != h->pbDst) return MMSYSERR_INVALPARAM;
  prepared_.erase(it);
  h->fdwStatus &= ~DWORD{ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE};
  return MMSYSERR_NOERROR;
}

MMRESULT StreamObject::Convert(ACMSTREAMHEADER* h, DWORD flags) {
  std::lock_guard guard(lock_);
  auto it = prepared_.find(h);
  if (it == prepared_.end()) return ACMERR_UNPREPARED;
  const Prepared& p = it->second;
  // The buffers stay those given at preparation; only shorter lengths are taken.
  if (p.source != h->pbSrc || p.destination != h->pbDst || h->cbSrcLength > p.sourceLength ||
      h->cbDstLength > p.destinationLength) {
    return MMSYSERR_INVALPARAM;
  }
  h->fdwStatus &= ~DWORD{ACMSTREAMHEADER_STATUSF_DONE};
  DWORD used = 0;
  DWORD produced = 0;
  const MMRESULT r = converter_->Convert(h->pbSrc, h->cbSrcLength, h->pbDst, h->cbDstLength, flags, &used, &produced);
  h->cbSrcLengthUsed = used;
  h->cbDstLengthUsed = produced;
  // Set even when the converter fails: the bit means finished, and only the result tells success.
  h->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return r;
}

}  // namespace vs::media
