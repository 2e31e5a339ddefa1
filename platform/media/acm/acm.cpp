// The manager's flat functions: argument checks, then the drivers in order. No exception leaves here.
#include "media/acm/acm.h"

#include <cstring>
#include <new>
#include <set>

#include "media/acm/manager.h"

using vs::media::Driver;
using vs::media::DriverList;
using vs::media::FormatBlock;
using vs::media::FormatRestriction;

namespace {

// Turns a handle into a shared reference to an object of the wanted kind. Callers treat an empty
// result as a bad handle, and a null handle is answered without asking the table. Holding the
// result keeps the object alive during the call, even if its handle is removed by another thread.
template <typename T>
std::shared_ptr<T> Lookup(void* handle) {
  return handle == nullptr ? nullptr : vs::kernel::HandleTable::Instance().Get<T>(handle);
}

template <typename F>
MMRESULT Guarded(F&& body) {
  // Callers of the C interface expect a result code, so exceptions are turned into one here,
  // including those thrown by a callback the body runs. bad_alloc has to be caught before the
  // general case to keep its own code.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  } catch (...) {
    return MMSYSERR_ERROR;
  }
}

// The drivers an operation consults: the open driver's alone, or all of them.
MMRESULT Consulted(HACMDRIVER driver, std::vector<const DriverList::Entry*>* out) {
  const auto& entries = DriverList::Instance().Entries();
  if (driver == nullptr) {
    for (const auto& e : entries) out->push_back(&e);
    return MMSYSERR_NOERROR;
  }
  const auto open = Lookup<vs::media::OpenDriverObject>(driver);
  if (!open) return MMSYSERR_INVALHANDLE;
  for (const auto& e : entries) {
    // The pointers refer to the list's own entries and stay valid only while those do. If no entry
    // has the open driver's id, the result is still success with an empty list: enumerations then
    // report nothing and searches end in ACMERR_NOTPOSSIBLE.
    if (e.id == open->id()) out->push_back(&e);
  }
  return MMSYSERR_NOERROR;
}

// Cuts the text to fit and terminates it, so a 40-byte name in a 32-byte field keeps 31 bytes and
// a zero. The capacity must be at least 1, because capacity - 1 would wrap at 0.
void CopyText(const std::string& text, CHAR* out, size_t capacity) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// A format tag together with the driver that answers for it.
struct TagEntry {
  const DriverList::Entry* entry;
  vs::media::TagInfo info;
};

// Lists each tag once, credited to the first driver that offers it. The order of this list defines
// the tag index, so an index seen in acmFormatTagEnum finds the same tag in acmFormatTagDetails,
// provided the same driver argument is used and the driver list is unchanged.
std::vector<TagEntry> TagsOf(const std::vector<const DriverList::Entry*>& drivers) {
  std::vector<TagEntry> tags;
  std::set<WORD> seen;
  for (const auto* e : drivers) {
    for (const auto& t : e->driver->Tags()) {
      if (seen.insert(t.tag).second) tags.push_back(TagEntry{e, t});
    }
  }
  return tags;
}

void FillTag(const TagEntry& t, DWORD index, ACMFORMATTAGDETAILSA* d) {
  d->dwFormatTagIndex = index;
  d->dwFormatTag = t.info.tag;
  d->cbFormatSize = t.info.maxFormatSize;
  d->fdwSupport = t.entry->driver->Support();
  // Counts the formats of the credited driver alone, even when other drivers offer the same tag.
  d->cFormatTags = static_cast<DWORD>(t.entry->driver->Formats(t.info.tag).size());
  CopyText(t.info.name, d->szFormatTag, sizeof(d->szFormatTag));
}

constexpr DWORD kEnumRestrictions = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS |
                                    ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_WBITSPERSAMPLE;

// The formats one driver enumerates under the flags.
std::vector<FormatBlock> Enumerated(const Driver& driver, const FormatBlock* source, DWORD flags) {
  std::vector<FormatBlock> list;
  if (flags & ACM_FORMATENUMF_CONVERT) return driver.ConvertibleFrom(source->Header());
  if (flags & ACM_FORMATENUMF_SUGGEST) {
    std::set<WORD> tags;
    for (FormatBlock& b : driver.ConvertibleFrom(source->Header())) {
      // Keeps the first convertible format per tag: two of one tag and one of another leave two
      // entries. The set is local to this call, so a second driver may suggest the same tag again.
      if (tags.insert(b.Header().wFormatTag).second) list.push_back(std::move(b));
    }
    return list;
  }
  for (const auto& t : driver.Tags()) {
    for (FormatBlock& b : driver.Formats(t.tag)) list.push_back(std::move(b));
  }
  return list;
}

// Walks the drivers and calls back for each accepted format. The caller's structure serves both
// ways: it supplies the source format and restrictions, then is overwritten before each callback,
// so a callback must copy what it wants to keep.
MMRESULT FormatEnum(HACMDRIVER driver, LPACMFORMATDETAILSA d, ACMFORMATENUMCBA callback, DWORD_PTR instance,
                    DWORD flags) {
  std::vector<const DriverList::Entry*> drivers;
  if (const MMRESULT r = Consulted(driver, &drivers); r != MMSYSERR_NOERROR) return r;
  if (d == nullptr || callback == nullptr || d->cbStruct < sizeof(ACMFORMATDETAILSA) || d->pwfx == nullptr ||
      d->cbwfx < sizeof(WAVEFORMATEX)) {
    return MMSYSERR_INVALPARAM;
  }
  const DWORD kinds = ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST;
  // Unknown bits are refused, and so are convert and suggest together, since each selects a
  // different list.
  if ((flags & ~(kEnumRestrictions | kinds)) != 0 || (flags & kinds) == kinds) return MMSYSERR_INVALFLAG;
  // Copied up front because the loop writes every reported format over the same buffer.
  std::optional<FormatBlock> source = FormatBlock::Copy(d->pwfx, d->cbwfx);
  if (!source) return MMSYSERR_INVALPARAM;
  FormatRestriction restriction = FormatRestriction::From(source->Header(), flags & kEnumRestrictions);
  // The tag to match is taken from dwFormatTag, replacing the one read from the wave format. This
  // too must happen before the loop, which overwrites that field.
  restriction.tag = static_cast<WORD>(d->dwFormatTag);
  DWORD index = 0;
  bool going = true;
  for (const auto* e : drivers) {
    for (const FormatBlock& b : Enumerated(*e->driver, &*source, flags)) {
      // Leaves only the inner loop. For later drivers it triggers on their first format, so no
      // callback runs after one has returned FALSE.
      if (!going) break;
      // A format larger than the caller's buffer is skipped without an error and uses up no index.
      // A buffer sized by ACM_METRIC_MAX_SIZE_FORMAT avoids such gaps.
      if (!restriction.Accepts(b.Header()) || b.Size() > d->cbwfx) continue;
      std::memcpy(d->pwfx, b.Data(), b.Size());
      // The index runs on across drivers and counts only the formats actually reported.
      d->dwFormatIndex = index++;
      d->dwFormatTag = b.Header().wFormatTag;
      d->fdwSupport = e->driver->Support();
      std::string name;
      // The result is not checked; if the driver leaves the name untouched, the format is still
      // reported with an empty description.
      e->driver->Describe(b.Header(), &name);
      CopyText(name, d->szFormat, sizeof(d->szFormat));
      going = callback(e->id, d, instance, e->driver->Support()) != FALSE;
    }
  }
  // Convert and suggest put the caller's source format back. A plain enumeration leaves the last
  // reported format in the buffer.
  if (flags & kinds) std::memcpy(d->pwfx, source->Data(), source->Size());
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value) {
  return Guarded([&]() -> MMRESULT {
    // Used only for comparing addresses with the list entries and never dereferenced; null means
    // that all drivers count.
    const Driver* only = nullptr;
    if (object != nullptr) {
      if (const auto id = Lookup<vs::media::DriverIdObject>(object)) {
        only = &id->driver();
      } else if (const auto open = Lookup<vs::media::OpenDriverObject>(object)) {
        // A driver id and an open driver are both accepted and narrow the answer to that driver. A
        // stream is a genuine handle but has no metrics, so it gets a different error from an
        // unknown one.
        only = &open->driver();
      } else if (Lookup<vs::media::StreamObject>(object)) {
        return MMSYSERR_NOTSUPPORTED;
      } else {
        return MMSYSERR_INVALHANDLE;
      }
    }
    if (value == nullptr) return MMSYSERR_INVALPARAM;
    if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
    DWORD size = 0;
    for (const auto& e : DriverList::Instance().Entries()) {
      // Takes the largest size over the drivers considered: sizes 18 and 50 give 50. The result
      // stays 0 if none matches.
      if (only == nullptr || only == e.driver.get()) size = std::max(size, e.driver->MaxFormatSize());
    }
    *static_cast<DWORD*>(value) = size;
    return MMSYSERR_NOERROR;
  });
}

MMRESULT acmDriverOpen(LPHACMDRIVER driver, HACMDRIVERID driverId, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    if (driver == nullptr) return MMSYSERR_INVALPARAM;
    *driver = nullptr;
    // The output was cleared just before, so every failure from here on leaves the caller a null
    // handle.
    const auto id = Lookup<vs::media::DriverIdObject>(driverId);
    if (!id) return MMSYSERR_INVALHANDLE;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    // Each open inserts an object of its own, so opening the same driver twice gives two handles
    // that are closed separately.
    HANDLE h = vs::kernel::HandleTable::Instance().Insert(
        std::make_shared<vs::media::OpenDriverObject>(id->driver(), driverId));
    *driver = static_cast<HACMDRIVER>(h);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT acmDriverClose(HACMDRIVER driver, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    // The kind is checked before removal, so passing a stream or a driver id here fails and leaves
    // that handle in the table.
    if (!Lookup<vs::media::OpenDriverObject>(driver)) return MMSYSERR_INVALHANDLE;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    vs::kernel::HandleTable::Instance().Remove(driver);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT acmFormatTagEnumA(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, ACMFORMATTAGENUMCBA callback,
                           DWORD_PTR instance, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    std::vector<const DriverList::Entry*> drivers;
    if (const MMRESULT r = Consulted(driver, &drivers); r != MMSYSERR_NOERROR) return r;
    if (details == nullptr || callback == nullptr || details->cbStruct < sizeof(ACMFORMATTAGDETAILSA)) {
      return MMSYSERR_INVALPARAM;
    }
    if (flags != 0) return MMSYSERR_INVALFLAG;
    DWORD index = 0;
    for (const TagEntry& t : TagsOf(drivers)) {
      // The same structure is refilled for every tag, so its contents last only until the callback
      // returns. Returning FALSE stops the enumeration, which still counts as success.
      FillTag(t, index++, details);
      if (!callback(t.entry->id, details, instance, t.entry->driver->Support())) break;
    }
    return MMSYSERR_NOERROR;
  });
}

MMRESULT acmFormatTagEnum(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, ACMFORMATTAGENUMCBA callback,
                          DWORD_PTR instance, DWORD flags) {
  return acmFormatTagEnumA(driver, details, callback, instance, flags);
}

MMRESULT acmFormatTagDetailsA(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    std::vector<const DriverList::Entry*> drivers;
    if (const MMRESULT r = Consulted(driver, &drivers); r != MMSYSERR_NOERROR) return r;
    if (details == nullptr || details->cbStruct < sizeof(ACMFORMATTAGDETAILSA)) return MMSYSERR_INVALPARAM;
    // The flags are compared whole, so exactly one kind of search must be requested.
    if (flags != ACM_FORMATTAGDETAILSF_INDEX && flags != ACM_FORMATTAGDETAILSF_FORMATTAG) return MMSYSERR_INVALFLAG;
    const auto tags = TagsOf(drivers);
    for (DWORD i = 0; i < tags.size(); ++i) {
      // A search by index matches the position in the list, so with three tags an index of 3 runs
      // off the end and gives ACMERR_NOTPOSSIBLE. FillTag then sets both the index and the tag,
      // whichever was asked for.
      const bool match = flags == ACM_FORMATTAGDETAILSF_INDEX ? i == details->dwFormatTagIndex
                                                               : tags[i].info.tag == details->dwFormatTag;
      if (match) {
        FillTag(tags[i], i, details);
        return MMSYSERR_NOERROR;
      }
    }
    return ACMERR_NOTPOSSIBLE;
  });
}

MMRESULT acmFormatTagDetails(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, DWORD flags) {
  return acmFormatTagDetailsA(driver, details, flags);
}

MMRESULT acmFormatEnumA(HACMDRIVER driver, LPACMFORMATDETAILSA details, ACMFORMATENUMCBA callback, DWORD_PTR instance,
                        DWORD flags) {
  return Guarded([&] { return FormatEnum(driver, details, callback, instance, flags); });
}

MMRESULT acmFormatEnum(HACMDRIVER driver, LPACMFORMATDETAILSA details, ACMFORMATENUMCBA callback, DWORD_PTR instance,
                       DWORD flags) {
  return acmFormatEnumA(driver, details, callback, instance, flags);
}

MMRESULT acmFormatDetailsA(HACMDRIVER driver, LPACMFORMATDETAILSA details, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    std::vector<const DriverList::Entry*> drivers;
    if (const MMRESULT r = Consulted(driver, &drivers); r != MMSYSERR_NOERROR) return r;
    if (details == nullptr || details->cbStruct < sizeof(ACMFORMATDETAILSA) || details->pwfx == nullptr) {
      return MMSYSERR_INVALPARAM;
    }
    if (flags != ACM_FORMATDETAILSF_FORMAT) return MMSYSERR_INVALFLAG;
    // The order matters: the buffer must hold a full WAVEFORMATEX before FormatSize may read it to
    // learn the real size. The tag is stored in two places and both must agree.
    if (details->cbwfx < sizeof(WAVEFORMATEX) || details->cbwfx < vs::media::FormatSize(*details->pwfx) ||
        details->dwFormatTag != details->pwfx->wFormatTag) {
      return MMSYSERR_INVALPARAM;
    }
    for (const auto* e : drivers) {
      std::string name;
      // The first driver that recognises the format supplies the name and support flags. No
      // position is worked out for it, so the index is reported as 0.
      if (e->driver->Describe(*details->pwfx, &name)) {
        details->dwFormatIndex = 0;
        details->fdwSupport = e->driver->Support();
        CopyText(name, details->szFormat, sizeof(details->szFormat));
        return MMSYSERR_NOERROR;
      }
    }
    return ACMERR_NOTPOSSIBLE;
  });
}

MMRESULT acmFormatDetails(HACMDRIVER driver, LPACMFORMATDETAILSA details, DWORD flags) {
  return acmFormatDetailsA(driver, details, flags);
}

MMRESULT acmFormatSuggest(HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                          DWORD destinationSize, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    std::vector<const DriverList::Entry*> drivers;
    if (const MMRESULT r = Consulted(driver, &drivers); r != MMSYSERR_NOERROR) return r;
    if (source == nullptr || destination == nullptr || destinationSize < sizeof(WAVEFORMATEX)) {
      return MMSYSERR_INVALPARAM;
    }
    if ((flags & ~DWORD{ACM_FORMATSUGGESTF_TYPEMASK}) != 0) return MMSYSERR_INVALFLAG;
    // The destination is input first: the fields selected by the flags restrict the search. They
    // are read here because the answer later overwrites the same memory.
    const FormatRestriction restriction = FormatRestriction::From(*destination, flags);
    for (const auto* e : drivers) {
      for (const FormatBlock& b : e->driver->ConvertibleFrom(*source)) {
        if (!restriction.Accepts(b.Header())) continue;
        // The first acceptable format decides. If it does not fit, the call fails rather than
        // going on to a smaller one.
        if (b.Size() > destinationSize) return MMSYSERR_INVALPARAM;
        std::memcpy(destination, b.Data(), b.Size());
        return MMSYSERR_NOERROR;
      }
    }
    return ACMERR_NOTPOSSIBLE;
  });
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                       LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    if (stream != nullptr) *stream = nullptr;
    std::vector<const DriverList::Entry*> drivers;
    if (const MMRESULT r = Consulted(driver, &drivers); r != MMSYSERR_NOERROR) return r;
    const DWORD known = ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME;
    if ((flags & ~known) != 0) return MMSYSERR_INVALFLAG;
    // A missing stream pointer is allowed only for a query, which creates no handle.
    if (source == nullptr || destination == nullptr || (stream == nullptr && !(flags & ACM_STREAMOPENF_QUERY))) {
      return MMSYSERR_INVALPARAM;
    }
    // Filters and asynchronous conversion are valid requests that no driver is asked about. The
    // callback and instance arguments are therefore not used.
    if (filter != nullptr || (flags & ACM_STREAMOPENF_ASYNC)) return ACMERR_NOTPOSSIBLE;
    for (const auto* e : drivers) {
      std::unique_ptr<vs::media::Converter> converter;
      // A driver that refuses the pair of formats is passed over, whatever its error, so the
      // caller sees only ACMERR_NOTPOSSIBLE when all refuse.
      if (e->driver->Open(*source, *destination, &converter) != MMSYSERR_NOERROR) continue;
      // A query goes as far as opening a real converter, which is destroyed on return.
      if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
      // The stream object takes over the converter, and the handle table then holds the stream
      // until acmStreamClose removes it.
      HANDLE h = vs::kernel::HandleTable::Instance().Insert(
          std::make_shared<vs::media::StreamObject>(std::move(converter)));
      *stream = static_cast<HACMSTREAM>(h);
      return MMSYSERR_NOERROR;
    }
    return ACMERR_NOTPOSSIBLE;
  });
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    if (!Lookup<vs::media::StreamObject>(stream)) return MMSYSERR_INVALHANDLE;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    // Drops the table's reference. A conversion running on another thread holds its own from
    // Lookup, so the stream lives until that call ends.
    vs::kernel::HandleTable::Instance().Remove(stream);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags) {
  return Guarded([&]() -> MMRESULT {
    const auto s = Lookup<vs::media::StreamObject>(stream);
    if (!s) return MMSYSERR_INVALHANDLE;
    // A length of zero is refused in both directions, so the stream's Size is never called with
    // it.
    if (output == nullptr || input == 0) return MMSYSERR_INVALPARAM;
    if (flags != ACM_STREAMSIZEF_SOURCE && flags != ACM_STREAMSIZEF_DESTINATION) return MMSYSERR_INVALFLAG;
    return s->Size(input, output, flags);
  });
}

namespace {

// Shared front of the three header functions: it resolves the stream, checks the header and its
// two buffers, and refuses flags outside the allowed set before calling the given member. The
// stream is checked first, so a bad handle is reported even when the header is bad too.
MMRESULT HeaderCall(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags, DWORD allowedFlags,
                    MMRESULT (vs::media::StreamObject::*call)(ACMSTREAMHEADER*, DWORD)) {
  return Guarded([&]() -> MMRESULT {
    const auto s = Lookup<vs::media::StreamObject>(stream);
    if (!s) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER) || header->pbSrc == nullptr ||
        header->pbDst == nullptr) {
      return MMSYSERR_INVALPARAM;
    }
    if ((flags & ~allowedFlags) != 0) return MMSYSERR_INVALFLAG;
    // The local shared reference keeps the stream alive until the member function returns.
    return ((*s).*call)(header, flags);
  });
}

}  // namespace

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  // The allowed set is 0, so any flag at all is refused.
  return HeaderCall(stream, header, flags, 0, &vs::media::StreamObject::Prepare);
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  return HeaderCall(stream, header, flags, 0, &vs::media::StreamObject::Unprepare);
}

// The only header call that accepts flags; the three listed here may be combined and are passed on
// to the stream unchanged.
MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  return HeaderCall(stream, header, flags,
                    ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END,
                    &vs::media::StreamObject::Convert);
}
