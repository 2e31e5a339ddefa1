// Window mode's preparation: the document rendered once through a graph worker into the divide-file
// filter, which writes one numbered CD-format WAV file per track into the job's folder. A document
// in another format is first rendered into a private copy at 44100 Hz and 16 bits.
#pragma once

#include <string>
#include <vector>

#include "editor/tools/cd/cd_burn_track.h"
#include "kernel/types.h"

class CQnMultiTrackDoc;
class CdJobSite;
struct IMultiTrack;

class CdTrackRenderer {
 public:
  CdTrackRenderer(CdJobSite& site, CQnMultiTrackDoc* document) : site_(site), document_(document) {}

  // Writes `base` + "0001.wav" ... one file per track; the document's selections are as they were
  // afterwards. Failures are reported here; 0x83E80005 when the user cancelled.
  HRESULT Render(const std::vector<CdBurnTrack>& tracks, const std::string& base);

 private:
  HRESULT Run(IMultiTrack* multitrack, const std::vector<CdBurnTrack>& tracks, const std::string& base, WORD channels,
              DWORD rate, WORD bits);

  CdJobSite& site_;
  CQnMultiTrackDoc* document_;
};
