// Samples and the allocators that lend them: a sample goes back to its allocator's free list when
// its last reference goes, and an allocator lives while any of its samples is lent.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "com/aggregation.h"
#include "dshow/interfaces.h"
#include "dshow/object_count.h"
#include "dshow/sync.h"

class CBaseAllocator;

class VS_PLATFORM_API CMediaSample : public IMediaSample2 {
 public:
  CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* result, BYTE* buffer = nullptr, LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  // At 0 the sample is reset and handed back to its allocator.
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetPointer(BYTE** buffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL sync) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL preroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  STDMETHODIMP SetActualDataLength(LONG length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* end) override;
  STDMETHODIMP GetProperties(DWORD size, BYTE* properties) override;
  STDMETHODIMP SetProperties(DWORD size, const BYTE* properties) override;

  // Points the sample at other memory (allocators that own their buffers elsewhere).
  HRESULT SetPointer(BYTE* buffer, LONG length);

 protected:
  friend class CBaseAllocator;
  // Clears the per-delivery state before the sample is lent again.
  void ResetProperties();

  DWORD m_dwFlags = 0;
  DWORD m_dwTypeSpecificFlags = 0;
  BYTE* m_pBuffer;
  LONG m_lActual = 0;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONG m_MediaEnd = 0;  // stored as the difference from m_MediaStart
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  DWORD m_dwStreamId = 0;
  std::atomic<LONG> m_cRef{0};
};

// The common part of allocators: the properties, the free list and the commit state. Derived
// classes allocate the samples in Alloc and free them in Free.
class VS_PLATFORM_API CBaseAllocator : public CUnknown, public IMemAllocator, public CBaseObject {
 public:
  CBaseAllocator(const char* name, IUnknown* outer, HRESULT* result, BOOL event = TRUE, BOOL enableReleaseCallback = FALSE);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

  // Samples lent and not yet back.
  LONG Outstanding();

 protected:
  // Makes m_lCount samples of m_lSize bytes and puts them on the free list.
  virtual HRESULT Alloc();
  // Frees every sample; called under m_lock once all are back after a decommit.
  virtual void Free() = 0;
  // Frees the samples once none is lent; the caller holds m_lock.
  void FreeIfIdle();

  // Samples owned by the allocator (derived classes keep them here) and those free to lend.
  std::vector<CMediaSample*> m_lAllocated;
  std::vector<CMediaSample*> m_lFree;

  // Guards everything here; GetBuffer waits on it for a free sample.
  std::mutex m_lock;
  std::condition_variable m_freeChanged;
  LONG m_lCount = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
};

// Lends samples of one block of heap memory.
class VS_PLATFORM_API CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const char* name, IUnknown* outer, HRESULT* result);
  ~CMemAllocator() override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

  // The class's entry for the built-in class table and class factories.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  BYTE* m_pBuffer = nullptr;
  size_t bufferBytes_ = 0;
};

// A new CMemAllocator.
VS_API HRESULT CreateMemoryAllocator(IMemAllocator** allocator);
