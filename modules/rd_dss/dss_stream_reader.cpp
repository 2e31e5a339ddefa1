/*
 * Joins the decoder file object to the general stream reader. CreateParser names the file without
 * opening it, and ParserFormat passes on the format that the decoder's Open has set.
 * CreateWriterSettings carries the decoded file's mode and job number into a new settings
 * container.
 */
#include "modules/rd_dss/dss_stream_reader.h"

#include "common/stream/stream_manager_interface.h"
#include "modules/skeleton/module_state.h"

namespace dss_text {
LocalizedString& Filter() {
  static LocalizedString filter(3101, "Olympus DSS Files (*.dss)");
  return filter;
}
}  // namespace dss_text

HRESULT DssStreamReader::CreateParser(const char* path, StreamRef<IStreamFile>* parser) {
  StreamRef<IStreamFile> file(new DssDecoderFile());
  file->SetFileName(path);
  *parser = file;
  return S_OK;
}

std::vector<BYTE> DssStreamReader::ParserFormat() {
  const WaveFormat& format = Decoder()->Format();
  const BYTE* bytes = format.Bytes();
  return std::vector<BYTE>(bytes, bytes + WaveFormat::kSize);
}

HRESULT DssStreamReader::CreateWriterSettings(IStreamObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Without a decoder there is no mode or job number to pass on.
  if (!Decoder()) return E_FAIL;
  HRESULT created = E_FAIL;
  StreamRef<IStreamObject> container = CreateStream<IStreamObject>(kClassDssReaderSettings, &created);
  if (!container) return FAILED(created) ? created : E_FAIL;
  StreamRef<IStreamAttributes> attributes = QueryStream<IStreamAttributes>(container.Get(), kInterfaceAttributes);
  if (!attributes) return E_NOINTERFACE;
  // A mode the container refuses leaves its own form.
  const LONG mode = Decoder()->DssMode();
  const LONG number = static_cast<LONG>(Decoder()->JobNumber());
  attributes->SetAttribute("DSS_Format", kAttributeInt, &mode, 4);
  attributes->SetAttribute("DSS_JobNumber", kAttributeInt, &number, 4);
  void* found = nullptr;
  // The query gives the caller a reference of its own, which outlives the local one. Until it
  // succeeds, `out` stays null.
  const HRESULT asked = container->QueryInterface(kCategoryContainer.lo, kCategoryContainer.hi, &found);
  if (FAILED(asked)) return asked;
  *out = static_cast<IStreamObject*>(found);
  return S_OK;
}
