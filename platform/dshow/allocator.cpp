/*
 * Lends fixed-size memory buffers as reference-counted samples and takes them back for reuse. The
 * calls go SetProperties, Commit, GetBuffer: Commit has Alloc build the samples, and GetBuffer
 * hands one out with a count of 1. When that count falls to 0, CMediaSample::Release clears the
 * sample and passes it to ReleaseBuffer, which puts it on m_lFree and wakes a waiter. Decommit
 * ends the lending, and the memory goes once the last lent sample is back. m_lock guards the two
 * sample lists and the commit flags, but not the fields of a lent sample.
 */
#include "dshow/allocator.h"

#include <cstring>
#include <memory>

#include "com/task_memory.h"
#include "dshow/factory.h"

CMediaSample::CMediaSample(const char* /*name*/, CBaseAllocator* allocator, HRESULT* result, BYTE* buffer, LONG length)
    : m_pBuffer(buffer), m_cbBuffer(length), m_pAllocator(allocator) {
  if (length < 0 && result) *result = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
    *object = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

// The count is kept in a local because ReleaseBuffer may delete this sample, when it is the last
// one back after a decommit. No member may be touched after that call.
ULONG CMediaSample::Release() {
  const LONG count = --m_cRef;
  if (count == 0) {
    // Must come before ReleaseBuffer: once on the free list, the sample can be lent to another
    // thread at once.
    ResetProperties();
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(count);
}

void CMediaSample::ResetProperties() {
  m_dwFlags = 0;
  m_dwTypeSpecificFlags = 0;
  m_dwStreamId = 0;
  if (m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
}

// The sample does not own its memory, so the former buffer is not freed here. The whole new buffer
// counts as valid data until SetActualDataLength says otherwise.
HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = buffer;
  m_cbBuffer = length;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (!start || !end) return E_POINTER;
  *start = m_Start;
  // Without a stop time the end is reported as one unit after the start, and the success code
  // tells the caller that it is made up: a start of 500 gives 500 and 501.
  if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
    *end = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *end = m_End;
  return S_OK;
}

// A null start clears both times, even if an end is given; a start alone leaves the stop time
// unset.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
  if (!start) return S_OK;
  m_Start = *start;
  m_dwFlags |= AM_SAMPLE_TIMEVALID;
  if (end) {
    m_End = *end;
    m_dwFlags |= AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

static void SetFlag(DWORD& flags, DWORD flag, BOOL on) { flags = on ? (flags | flag) : (flags & ~flag); }

// The answer "no" is S_FALSE, which is a success code, so callers must compare with S_OK instead
// of using SUCCEEDED. IsPreroll and IsDiscontinuity answer the same way.
HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
  SetFlag(m_dwFlags, AM_SAMPLE_SPLICEPOINT, sync);
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL preroll) {
  SetFlag(m_dwFlags, AM_SAMPLE_PREROLL, preroll);
  return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  SetFlag(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY, discontinuity);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// Hands out a new copy that the caller must delete, or null with S_FALSE when the sample carries
// no type change.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED)) {
    *type = nullptr;
    return S_FALSE;
  }
  *type = CreateMediaType(m_pMediaType);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
  if (!type) return S_OK;
  m_pMediaType = CreateMediaType(type);
  if (!m_pMediaType) return E_OUTOFMEMORY;
  // Set after the copy succeeded, so that the flag implies a non-null m_pMediaType.
  m_dwFlags |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start || !end) return E_POINTER;
  // The top bit of m_dwFlags marks a media time as set. It is needed because an empty range, such
  // as 5 to 5, stores a difference of 0 and would otherwise look unset.
  if (!m_MediaEnd && !(m_dwFlags & 0x80000000u)) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = m_MediaStart;
  *end = m_MediaStart + m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start) {
    m_dwFlags &= ~0x80000000u;
    m_MediaEnd = 0;
    return S_OK;
  }
  if (!end) return E_POINTER;
  if (*end < *start) return E_INVALIDARG;
  m_MediaStart = *start;
  m_MediaEnd = static_cast<LONG>(*end - *start);
  m_dwFlags |= 0x80000000u;
  return S_OK;
}

// Fills a whole structure and copies its first `size` bytes, so a caller may ask for the leading
// fields alone: a size of 16 yields the four 32-bit fields from cbData to lActual. pMediaType and
// pbBuffer are the sample's own pointers, not copies, and the caller must not free them.
HRESULT CMediaSample::GetProperties(DWORD size, BYTE* properties) {
  if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES p{};
  p.cbData = size;
  p.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  // The media time bit is private to this class and is kept out of what callers see.
  p.dwSampleFlags = m_dwFlags & ~0x80000000u;
  p.lActual = m_lActual;
  p.tStart = m_Start;
  p.tStop = m_End;
  p.dwStreamId = m_dwStreamId;
  p.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
  p.pbBuffer = m_pBuffer;
  p.cbBuffer = m_cbBuffer;
  std::memcpy(properties, &p, size);
  return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
  if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  if (!properties) return E_POINTER;
  // Only the fields the caller passed change; the buffer itself is the allocator's.
  AM_SAMPLE2_PROPERTIES p{};
  GetProperties(sizeof p, reinterpret_cast<BYTE*>(&p));
  std::memcpy(&p, properties, size);
  // These checks come before the first change, so a refused length or buffer leaves the sample as
  // it was.
  if (p.lActual < 0 || p.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  if (p.pbBuffer != m_pBuffer || p.cbBuffer != m_cbBuffer) return E_INVALIDARG;
  if (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    const HRESULT hr = SetMediaType(p.pMediaType);
    if (FAILED(hr)) return hr;
  }
  // Callers cannot see the media time bit, so it is carried over from the current flags instead of
  // being lost with the new ones.
  const DWORD mediaTimeFlag = m_dwFlags & 0x80000000u;
  m_dwTypeSpecificFlags = p.dwTypeSpecificFlags;
  m_dwFlags = (p.dwSampleFlags & ~0x80000000u) | mediaTimeFlag | (m_dwFlags & AM_SAMPLE_TYPECHANGED);
  if (!(p.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) SetMediaType(nullptr);
  m_lActual = p.lActual;
  m_Start = p.tStart;
  m_End = p.tStop;
  m_dwStreamId = p.dwStreamId;
  return S_OK;
}

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT* result, BOOL, BOOL) : CUnknown(name, outer, result) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Unequal list sizes mean that samples are still lent, and their buffers have the old size.
  if (static_cast<LONG>(m_lAllocated.size()) != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0 || request->cbAlign < 0) return E_INVALIDARG;
  const LONG align = request->cbAlign ? request->cbAlign : 1;
  // A power of two has a single bit set, so 16 & 15 is 0 and passes, while 12 & 11 is 8 and is
  // refused. An alignment of 0 was turned into 1 above.
  if (align & (align - 1)) return VFW_E_BADALIGN;
  m_lCount = request->cBuffers;
  m_lSize = request->cbBuffer;
  m_lAlignment = align;
  m_lPrefix = request->cbPrefix;
  m_bChanged = TRUE;
  *actual = {m_lCount, m_lSize, m_lAlignment, m_lPrefix};
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  std::lock_guard guard(m_lock);
  *props = {m_lCount, m_lSize, m_lAlignment, m_lPrefix};
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  std::lock_guard guard(m_lock);
  if (m_bCommitted) return S_OK;
  // Cancels a decommit that still waits for samples: those that come back from now on stay on the
  // free list instead of setting off Free.
  m_bDecommitInProgress = FALSE;
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  // Samples left from before a decommit are still valid unless the properties changed.
  if (!m_lAllocated.empty() && !m_bChanged) {
    m_bCommitted = TRUE;
    return S_OK;
  }
  if (!m_lAllocated.empty()) Free();
  const HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bChanged = FALSE;
  m_bCommitted = TRUE;
  return S_OK;
}

// With every sample at home the memory is freed here; otherwise the ReleaseBuffer that brings the
// last one back frees it.
HRESULT CBaseAllocator::Decommit() {
  {
    std::lock_guard guard(m_lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    m_bDecommitInProgress = TRUE;
    FreeIfIdle();
  }
  // Wakes all waiters, since each thread blocked in GetBuffer must see that the allocator is no
  // longer committed and return VFW_E_NOT_COMMITTED.
  m_freeChanged.notify_all();
  return S_OK;
}

void CBaseAllocator::FreeIfIdle() {
  // Equal sizes mean that no sample is lent. The flag keeps a committed allocator from freeing its
  // samples whenever it happens to be idle.
  if (m_bDecommitInProgress && m_lFree.size() == m_lAllocated.size()) {
    m_bDecommitInProgress = FALSE;
    Free();
  }
}

// Only checks the properties. A derived Alloc calls it first and may then rely on a positive count
// and size.
HRESULT CBaseAllocator::Alloc() {
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  return S_OK;
}

LONG CBaseAllocator::Outstanding() {
  std::lock_guard guard(m_lock);
  return static_cast<LONG>(m_lAllocated.size() - m_lFree.size());
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  CMediaSample* taken = nullptr;
  {
    std::unique_lock guard(m_lock);
    // wait gives up m_lock while it sleeps, so both conditions are tested again after each
    // wake-up: the allocator may have been decommitted, or another thread may have taken the
    // sample.
    for (;;) {
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_lFree.empty()) break;
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      m_freeChanged.wait(guard);
    }
    taken = m_lFree.back();
    m_lFree.pop_back();
  }
  // Each lent sample holds the allocator, so that it outlives whoever releases the sample last.
  AddRef();
  taken->m_lActual = taken->m_cbBuffer;
  // Set directly, not through AddRef, because a free sample stands at 0 and the caller receives
  // the one reference.
  taken->m_cRef = 1;
  *sample = taken;
  return S_OK;
}

// Reached from CMediaSample::Release at count 0. The sample must be one that this allocator lent,
// because it is cast without a check and joins the free list.
HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  {
    std::lock_guard guard(m_lock);
    m_lFree.push_back(static_cast<CMediaSample*>(sample));
    FreeIfIdle();
  }
  m_freeChanged.notify_one();
  // Drops the reference GetBuffer took. It comes last and outside the lock, because it may destroy
  // the allocator together with m_lock.
  Release();
  return S_OK;
}

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* result) : CBaseAllocator(name, outer, result) {}

// Free must be called here: by the time the base destructor runs, the override no longer exists.
CMemAllocator::~CMemAllocator() {
  std::lock_guard guard(m_lock);
  Free();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) CMemAllocator("memory allocator", outer, result);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  // Every buffer starts aligned: round the size so that consecutive buffers keep the alignment.
  ALLOCATOR_PROPERTIES adjusted = *request;
  const LONG align = adjusted.cbAlign ? adjusted.cbAlign : 1;
  // A bad alignment passes through unadjusted, and the base method refuses it.
  if (align > 0 && !(align & (align - 1))) {
    const int64_t total = static_cast<int64_t>(adjusted.cbBuffer) + adjusted.cbPrefix;
    // With a size of 1000, a prefix of 4 and an alignment of 16, the total of 1004 is rounded up
    // to 1008 and cbBuffer becomes 1004. The sum is done in 64 bits, so that a result too large
    // for LONG is caught instead of wrapping.
    const int64_t rounded = (total + align - 1) / align * align;
    if (rounded > 0x7FFFFFFF) return E_OUTOFMEMORY;
    adjusted.cbBuffer = static_cast<LONG>(rounded - adjusted.cbPrefix);
  }
  return CBaseAllocator::SetProperties(&adjusted, actual);
}

HRESULT CMemAllocator::Alloc() {
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  const size_t stride = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
  // The extra m_lAlignment bytes leave room to move the first data byte up to its boundary.
  const size_t total = stride * static_cast<size_t>(m_lCount) + static_cast<size_t>(m_lAlignment);
  // If the product wrapped, the total is smaller than stride times count and the quotient falls
  // below stride.
  if (total / static_cast<size_t>(m_lCount) < stride) return E_OUTOFMEMORY;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(total));
  if (!block) return E_OUTOFMEMORY;
  m_pBuffer = block;
  bufferBytes_ = total;
  // Aligns the first data byte (after the prefix) to the requested boundary.
  const uintptr_t base = reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(m_lPrefix);
  // For a block at 0x1000 with a prefix of 4 and an alignment of 16, base is 0x1004 and the data
  // starts at 0x1010. Each prefix lies just before its sample's data pointer, and a stride that is
  // a multiple of the alignment keeps the later buffers aligned.
  const uintptr_t aligned = (base + m_lAlignment - 1) / m_lAlignment * m_lAlignment;
  BYTE* data = reinterpret_cast<BYTE*>(aligned);
  for (LONG i = 0; i < m_lCount; ++i, data += stride) {
    HRESULT sampleResult = S_OK;
    auto* sample = new (std::nothrow) CMediaSample("memory sample", this, &sampleResult, data, m_lSize);
    if (!sample) {
      Free();
      return E_OUTOFMEMORY;
    }
    m_lAllocated.push_back(sample);
    m_lFree.push_back(sample);
  }
  return S_OK;
}

// No sample may be lent when this runs, since lent ones are deleted too. The samples merely point
// into the block, which is freed once after them.
void CMemAllocator::Free() {
  for (CMediaSample* sample : m_lAllocated) delete sample;
  m_lAllocated.clear();
  m_lFree.clear();
  CoTaskMemFree(m_pBuffer);
  m_pBuffer = nullptr;
  bufferBytes_ = 0;
}

HRESULT CreateMemoryAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  HRESULT hr = S_OK;
  // When memory runs out the object is null while hr is still S_OK, so both are passed on.
  CUnknown* object = CMemAllocator::CreateInstance(nullptr, &hr);
  return vs::dshow::QueryCreated(object, hr, IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}
