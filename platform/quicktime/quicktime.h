// The QuickTime interface that the movie filters call, over FFmpeg: movie files written through
// libavformat's mov muxer and read through its demuxer, frames compressed and decoded by libavcodec,
// sound converted with libswresample and libavcodec, and the standard compression component as a
// dialog of the UI layer. Only what the filters call is here.
//
// Everything belongs to the thread that made it; nothing is shared between threads unless the
// caller serialises the calls. Records are native-endian in memory, as the callers build them.
#pragma once

#include <cstdint>
#include <functional>

#include "kernel/types.h"
#include "ui/geometry.h"

#define VS_QT_API extern "C" __attribute__((visibility("default")))

using OSErr = int16_t;
using OSType = uint32_t;
using Fixed = int32_t;
using UnsignedFixed = uint32_t;
using Boolean = unsigned char;
using TimeValue = int32_t;
using TimeScale = int32_t;
using Ptr = char*;
using Handle = char**;
using StringPtr = unsigned char*;
using ConstStr255Param = const unsigned char*;
using Str255 = unsigned char[256];
using CodecType = OSType;
using CodecQ = uint32_t;
using ComponentResult = int32_t;
// A component's identity: 0 names none (any component of its kind).
using Component = uint32_t;
using CodecComponent = Component;

constexpr OSType QtFourCc(char a, char b, char c, char d) {
  return (static_cast<OSType>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<OSType>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<OSType>(static_cast<unsigned char>(c)) << 8) | static_cast<unsigned char>(d);
}

// Results.
enum : OSErr {
  noErr = 0,
  unimpErr = -4,
  ioErr = -36,
  bdNamErr = -37,
  eofErr = -39,
  fnfErr = -43,
  permErr = -54,
  paramErr = -50,
  memFullErr = -108,
  nilHandleErr = -109,
  userCanceledErr = -128,
  badFileFormat = -208,
  siInvalidCompression = -223,
  couldNotResolveDataRef = -2000,
  badImageDescription = -2001,
  cantFindHandler = -2003,
  invalidMedia = -2008,
  invalidTrack = -2009,
  invalidMovie = -2010,
  invalidSampleDescription = -2011,
  invalidDuration = -2014,
  userDataItemNotFound = -2026,
  movieToolboxUninitialized = -2020,
  codecErr = -8960,
  noCodecErr = -8961,
};

// Media and track types, sound and image formats, settings selectors.
constexpr OSType SoundMediaType = QtFourCc('s', 'o', 'u', 'n');
constexpr OSType VideoMediaType = QtFourCc('v', 'i', 'd', 'e');
constexpr OSType kSoundNotCompressed = QtFourCc('N', 'O', 'N', 'E');
constexpr OSType k8BitOffsetBinaryFormat = QtFourCc('r', 'a', 'w', ' ');
constexpr OSType k16BitBigEndianFormat = QtFourCc('t', 'w', 'o', 's');
constexpr OSType k16BitLittleEndianFormat = QtFourCc('s', 'o', 'w', 't');
constexpr OSType kUserDataName = QtFourCc('n', 'a', 'm', 'e');
constexpr OSType StandardCompressionType = QtFourCc('s', 'c', 'd', 'i');
constexpr OSType StandardCompressionSubType = QtFourCc('i', 'm', 'a', 'g');
constexpr OSType StandardCompressionSubTypeSound = QtFourCc('s', 'o', 'u', 'n');
constexpr OSType scSpatialSettingsType = QtFourCc('s', 'p', 't', 'l');
constexpr OSType scSoundSampleRateType = QtFourCc('s', 's', 'r', 't');
constexpr OSType scSoundSampleSizeType = QtFourCc('s', 's', 's', 's');
constexpr OSType scSoundChannelCountType = QtFourCc('s', 's', 'c', 'c');
constexpr OSType scSoundCompressionType = QtFourCc('s', 's', 'c', 't');
constexpr OSType siCompressionChannels = QtFourCc('c', 'p', 'c', 't');
constexpr OSType siCompressionParams = QtFourCc('e', 'v', 'a', 'w');
constexpr OSType siCompressionFactor = QtFourCc('c', 'm', 'f', 'a');
constexpr OSType siDecompressionParams = QtFourCc('w', 'a', 'v', 'e');

// Flags.
constexpr int32_t createMovieFileDeleteCurFile = static_cast<int32_t>(0x80000000u);
constexpr int32_t createMovieFileDontCreateResFile = 0x10000000;
constexpr int16_t newMovieActive = 1;
constexpr int8_t fsRdPerm = 1;
constexpr int32_t movieTrackMediaType = 1;
constexpr int16_t mediaSampleNotSync = 1;
constexpr ComponentResult scUserCancelled = 1;
constexpr int32_t kExtendedSoundData = 0x4000;
constexpr int32_t kExtendedSoundSampleCountNotValid = 1;
constexpr int32_t kExtendedSoundBufferSizeValid = 2;
constexpr int16_t fixedCompression = -1;
// The spatial quality scale.
constexpr CodecQ codecMinQuality = 0;
constexpr CodecQ codecLowQuality = 256;
constexpr CodecQ codecNormalQuality = 512;
constexpr CodecQ codecHighQuality = 768;
constexpr CodecQ codecMaxQuality = 1023;
constexpr CodecQ codecLosslessQuality = 1024;

struct Rect {
  int16_t top, left, bottom, right;
};

// A file by its UTF-8 path. The volume and directory are kept for the caller; the path names it.
struct FSSpec {
  int16_t vRefNum;
  int32_t parID;
  unsigned char name[64];
  char path[4096];
};

// The records the callers build and read, in the field order of the interface.
#pragma pack(push, 2)
struct SCSpatialSettings {
  CodecType codecType;
  CodecComponent codec;
  int16_t depth;
  CodecQ spatialQuality;
};
#pragma pack(pop)
static_assert(sizeof(SCSpatialSettings) == 14);

struct SampleDescription {
  int32_t descSize;
  OSType dataFormat;
  int32_t resvd1;
  int16_t resvd2;
  int16_t dataRefIndex;
};
using SampleDescriptionPtr = SampleDescription*;
using SampleDescriptionHandle = SampleDescription**;

// Bytes after the record, up to idSize, are the codec's set-up data.
struct ImageDescription {
  int32_t idSize;
  CodecType cType;
  int32_t resvd1;
  int16_t resvd2;
  int16_t dataRefIndex;
  int16_t version;
  int16_t revisionLevel;
  int32_t vendor;
  CodecQ temporalQuality;
  CodecQ spatialQuality;
  int16_t width;
  int16_t height;
  Fixed hRes;
  Fixed vRes;
  int32_t dataSize;
  int16_t frameCount;
  unsigned char name[32];
  int16_t depth;
  int16_t clutID;
};
using ImageDescriptionHandle = ImageDescription**;

// Version 1 adds the four packet fields. Extensions follow the record, each as a 32-bit size
// (header included), a 32-bit type and the data.
struct SoundDescriptionV1 {
  int32_t descSize;
  OSType dataFormat;
  int32_t resvd1;
  int16_t resvd2;
  int16_t dataRefIndex;
  int16_t version;
  int16_t revlevel;
  int32_t vendor;
  int16_t numChannels;
  int16_t sampleSize;
  int16_t compressionID;
  int16_t packetSize;
  UnsignedFixed sampleRate;
  int32_t samplesPerPacket;
  int32_t bytesPerPacket;
  int32_t bytesPerFrame;
  int32_t bytesPerSample;
};
using SoundDescription = SoundDescriptionV1;
using SoundDescriptionHandle = SoundDescriptionV1**;

struct SoundComponentData {
  int32_t flags;
  OSType format;
  int16_t numChannels;
  int16_t sampleSize;
  UnsignedFixed sampleRate;
  int32_t sampleCount;
  uint8_t* buffer;
  int32_t reserved;
};
using SoundComponentDataPtr = SoundComponentData*;

// A fill procedure's record with kExtendedSoundData in its flags: `bufferSize` bytes of
// compressed data.
struct ExtendedSoundComponentData {
  SoundComponentData desc;
  int32_t recordSize;
  int32_t extendedFlags;
  int32_t bufferSize;
};

struct CompressionInfo {
  int32_t recordSize;
  OSType format;
  int16_t compressionID;
  uint16_t samplesPerPacket;
  uint16_t bytesPerPacket;
  uint16_t bytesPerFrame;
  uint16_t bytesPerSample;
  uint16_t futureUse1;
};
using CompressionInfoPtr = CompressionInfo*;

struct ComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  uint32_t componentFlags;
  uint32_t componentFlagsMask;
};

// Opaque objects.
struct QtMovieObject;
struct QtTrackObject;
struct QtMediaObject;
struct QtGWorldObject;
struct QtRegionObject;
struct QtConverterObject;
struct QtComponentObject;
struct QtUserDataObject;
struct QtPixMap;
using Movie = QtMovieObject*;
using Track = QtTrackObject*;
using Media = QtMediaObject*;
using GWorldPtr = QtGWorldObject*;
using CGrafPtr = QtGWorldObject*;
using GrafPtr = QtGWorldObject*;
using GDHandle = void**;
using CTabHandle = void**;
using PixMapHandle = QtPixMap**;
using RgnHandle = QtRegionObject*;
using PicHandle = char**;
using SoundConverter = QtConverterObject*;
using ComponentInstance = QtComponentObject*;
using UserData = QtUserDataObject*;
using GWorldFlags = uint32_t;

using SoundConverterFillBufferDataUPP = Boolean (*)(SoundComponentDataPtr* data, void* refCon);

// Start and end.
VS_QT_API OSErr InitializeQTML(int32_t flags);
VS_QT_API void TerminateQTML();
VS_QT_API OSErr EnterMovies();
VS_QT_API void ExitMovies();

// Memory. A handle's block moves only while it is unlocked (blocks here never move).
VS_QT_API Handle NewHandle(int32_t size);
VS_QT_API Handle NewHandleClear(int32_t size);
VS_QT_API void DisposeHandle(Handle h);
VS_QT_API void HLock(Handle h);
VS_QT_API void HUnlock(Handle h);
VS_QT_API int32_t GetHandleSize(Handle h);
VS_QT_API void SetHandleSize(Handle h, int32_t size);
VS_QT_API Ptr NewPtr(int32_t size);
VS_QT_API Ptr NewPtrClear(int32_t size);
VS_QT_API void DisposePtr(Ptr p);
VS_QT_API OSErr MemError();

// Strings: length-prefixed text converted in place.
VS_QT_API StringPtr c2pstr(char* text);
VS_QT_API char* p2cstr(StringPtr text);
VS_QT_API Fixed FixRatio(int16_t numerator, int16_t denominator);

// Regions over the current port's clip rectangle.
VS_QT_API RgnHandle NewRgn();
VS_QT_API void DisposeRgn(RgnHandle region);
VS_QT_API void GetClip(RgnHandle region);
VS_QT_API void SetClip(RgnHandle region);
VS_QT_API void ClipRect(const Rect* rect);

// Movie files: regular local files only, never reached through a symbolic link.
VS_QT_API OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSSpec* spec);
VS_QT_API OSErr NativePathNameToFSSpec(const char* path, FSSpec* spec, int32_t flags);
VS_QT_API OSErr CreateMovieFile(const FSSpec* file, OSType creator, int16_t scriptTag, int32_t flags,
                                int16_t* resRefNum, Movie* newMovie);
VS_QT_API OSErr OpenMovieFile(const FSSpec* file, int16_t* resRefNum, int8_t permission);
VS_QT_API OSErr NewMovieFromFile(Movie* movie, int16_t resRefNum, int16_t* resId, StringPtr resName,
                                 int16_t newMovieFlags, Boolean* dataRefWasChanged);
VS_QT_API OSErr AddMovieResource(Movie movie, int16_t resRefNum, int16_t* resId, ConstStr255Param resName);
VS_QT_API OSErr CloseMovieFile(int16_t resRefNum);
VS_QT_API void DisposeMovie(Movie movie);

// Writing.
VS_QT_API Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t volume);
VS_QT_API Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType);
VS_QT_API OSErr BeginMediaEdits(Media media);
VS_QT_API OSErr EndMediaEdits(Media media);
VS_QT_API OSErr AddMediaSample(Media media, Handle dataIn, int32_t inOffset, uint32_t size, TimeValue durationPerSample,
                               SampleDescriptionHandle description, int32_t numberOfSamples, int16_t sampleFlags,
                               TimeValue* sampleTime);
VS_QT_API OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                                     Fixed mediaRate);
VS_QT_API OSErr InsertTrackSegment(Track source, Track destination, TimeValue sourceIn, TimeValue sourceDuration,
                                   TimeValue destinationIn);
VS_QT_API OSErr AddSoundDescriptionExtension(SoundDescriptionHandle description, Handle extension, OSType type);
VS_QT_API OSErr GetSoundDescriptionExtension(SoundDescriptionHandle description, Handle* extension, OSType type);

// Reading.
VS_QT_API int32_t GetMovieTrackCount(Movie movie);
VS_QT_API Track GetMovieIndTrack(Movie movie, int32_t index);
VS_QT_API Track GetMovieIndTrackType(Movie movie, int32_t index, OSType trackType, int32_t flags);
VS_QT_API Media GetTrackMedia(Track track);
VS_QT_API Track GetMediaTrack(Media media);
VS_QT_API int32_t GetMediaSampleCount(Media media);
VS_QT_API TimeValue GetMediaDuration(Media media);
VS_QT_API TimeScale GetMediaTimeScale(Media media);
VS_QT_API TimeValue GetTrackDuration(Track track);
VS_QT_API TimeValue GetMovieDuration(Movie movie);
VS_QT_API void GetMovieBox(Movie movie, Rect* box);
VS_QT_API void GetMediaSampleDescription(Media media, int32_t index, SampleDescriptionHandle description);
VS_QT_API void GetMediaHandlerDescription(Media media, OSType* mediaType, Str255 creatorName, OSType* creatorManufacturer);
VS_QT_API UserData GetTrackUserData(Track track);
VS_QT_API OSErr GetUserDataItem(UserData data, Handle item, OSType type, int32_t index);
VS_QT_API void DisposeTrackMedia(Media media);
VS_QT_API void DisposeMovieTrack(Track track);
VS_QT_API OSErr GetMediaSample(Media media, Handle dataOut, int32_t maxSizeToGrow, int32_t* size, TimeValue time,
                               TimeValue* sampleTime, TimeValue* durationPerSample, SampleDescriptionHandle description,
                               int32_t* sampleDescriptionIndex, int32_t maxNumberOfSamples, int32_t* numberOfSamples,
                               int16_t* sampleFlags);
VS_QT_API void SetMovieGWorld(Movie movie, CGrafPtr port, GDHandle device);
VS_QT_API void SetMovieTimeValue(Movie movie, TimeValue time);
VS_QT_API OSErr UpdateMovie(Movie movie);
VS_QT_API void MoviesTask(Movie movie, int32_t maxMilliseconds);
VS_QT_API PicHandle GetTrackPict(Track track, TimeValue time);
VS_QT_API void KillPicture(PicHandle picture);
// A picture as a packed DIB: a BITMAPINFOHEADER and 24-bit bottom-up rows.
VS_QT_API OSErr PictureToDIB(PicHandle picture, Handle* dib);

// Images. A graphics world is 32-bit, blue first in each pixel, top-down rows.
VS_QT_API OSErr NewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds, CTabHandle colours, GDHandle device,
                          GWorldFlags flags);
VS_QT_API OSErr NewGWorldFromHBITMAP(GWorldPtr* world, CTabHandle colours, GDHandle device, GWorldFlags flags,
                                     void* bitmap, void* dc);
VS_QT_API PixMapHandle GetGWorldPixMap(GWorldPtr world);
VS_QT_API Boolean LockPixels(PixMapHandle pixels);
VS_QT_API void UnlockPixels(PixMapHandle pixels);
VS_QT_API void DisposeGWorld(GWorldPtr world);
VS_QT_API void GetGWorld(CGrafPtr* port, GDHandle* device);
VS_QT_API void SetGWorld(CGrafPtr port, GDHandle device);
VS_QT_API void GetPort(GrafPtr* port);
VS_QT_API GDHandle GetGWorldDevice(GWorldPtr world);
// A memory device context of the UI layer over the world's pixels.
VS_QT_API HDC GetPortHDC(GrafPtr port);
VS_QT_API OSErr GetMaxCompressionSize(PixMapHandle source, const Rect* sourceRect, int16_t depth, CodecQ quality,
                                      CodecType type, CodecComponent codec, int32_t* size);
// Every frame on its own, as a key frame.
VS_QT_API OSErr CompressImage(PixMapHandle source, const Rect* sourceRect, CodecQ quality, CodecType type,
                              ImageDescriptionHandle description, Ptr data);

// Sound.
VS_QT_API OSErr GetCompressionInfo(int16_t compressionID, OSType format, int16_t numChannels, int16_t sampleSize,
                                   CompressionInfoPtr info);
VS_QT_API OSErr SoundConverterOpen(const SoundComponentData* input, const SoundComponentData* output,
                                   SoundConverter* converter);
VS_QT_API OSErr SoundConverterSetInfo(SoundConverter converter, OSType selector, void* info);
VS_QT_API OSErr SoundConverterGetInfo(SoundConverter converter, OSType selector, void* info);
VS_QT_API OSErr SoundConverterGetBufferSizes(SoundConverter converter, uint32_t inputBytesTarget, uint32_t* inputFrames,
                                             uint32_t* inputBytes, uint32_t* outputBytes);
VS_QT_API OSErr SoundConverterBeginConversion(SoundConverter converter);
VS_QT_API OSErr SoundConverterConvertBuffer(SoundConverter converter, const void* input, uint32_t inputFrames,
                                            void* output, uint32_t* outputFrames, uint32_t* outputBytes);
VS_QT_API OSErr SoundConverterFillBuffer(SoundConverter converter, SoundConverterFillBufferDataUPP fill, void* refCon,
                                         void* output, uint32_t outputBytes, uint32_t* bytesWritten,
                                         uint32_t* framesWritten, uint32_t* outputFlags);
VS_QT_API OSErr SoundConverterEndConversion(SoundConverter converter, void* output, uint32_t* outputFrames,
                                            uint32_t* outputBytes);
VS_QT_API OSErr SoundConverterClose(SoundConverter converter);

// Components: the standard compression component, for images or sound.
VS_QT_API ComponentInstance OpenDefaultComponent(OSType type, OSType subType);
VS_QT_API ComponentResult SCSetInfo(ComponentInstance ci, OSType selector, void* info);
VS_QT_API ComponentResult SCGetInfo(ComponentInstance ci, OSType selector, void* info);
// 0 when settings were chosen, scUserCancelled when the dialog was cancelled.
VS_QT_API ComponentResult SCRequestImageSettings(ComponentInstance ci);
VS_QT_API OSErr GetComponentInfo(Component component, ComponentDescription* description, Handle name, Handle info,
                                 Handle icon);
VS_QT_API OSErr CloseComponent(ComponentInstance ci);

namespace vs::quicktime {

// Test switches.
// Makes InitializeQTML fail with `error` (noErr: succeed again).
VS_PLATFORM_API void SetInitializeFailure(OSErr error);
// Answers the compression dialog in place of the user: true with the settings as the dialog
// leaves them after `choose` has changed them, false for cancel. An empty hook shows the dialog.
struct DialogChoice {
  SCSpatialSettings spatial;
  OSType soundFormat;
  UnsignedFixed soundRate;
  int16_t soundSize;
  int16_t soundChannels;
};
using CompressionDialogHook = std::function<bool(bool image, DialogChoice& choice)>;
VS_PLATFORM_API CompressionDialogHook SetCompressionDialogHook(CompressionDialogHook hook);

// The image codec types and sound formats the layer writes, with their display names.
struct CodecEntry {
  OSType type;
  const char* name;
};
VS_PLATFORM_API const CodecEntry* ImageCompressors(int* count);
VS_PLATFORM_API const CodecEntry* SoundCompressors(int* count);
// The component id of an image codec type (its display name through GetComponentInfo), 0 unknown.
VS_PLATFORM_API Component CompressorComponent(CodecType type);

}  // namespace vs::quicktime
