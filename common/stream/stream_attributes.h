// Descriptive values that stream objects exchange (tags, format facts, limits, dialog colours),
// addressed by a key text and a value type. Text values are UTF-8 and terminated.
#pragma once

#include "common/stream/stream_object.h"

inline constexpr StreamId kInterfaceAttributes("VNATTR  ");

// Value types.
inline constexpr DWORD kAttributeText = 0;     // size: bytes with the terminator; 0 on a get asks for it
inline constexpr DWORD kAttributeInt = 1;      // 32-bit; for a text key: its maximum length (-1 none)
inline constexpr DWORD kAttributeInt64 = 2;    // an eight-character id or a 64-bit number
inline constexpr DWORD kAttributeBytes = 3;    // size: bytes; 0 on a get asks for it

class IStreamAttributes : public IStreamObject {
 public:
  // 0 when the object knows the key with that type, E_FAIL otherwise. For text a size of 0 means
  // the text's length plus one.
  virtual HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) = 0;
  // Text and bytes: with *size 0 the needed size is written back and nothing copied; otherwise at
  // most *size bytes, text always terminated within them. Integers are written whole. 0 or E_FAIL
  // as above; callers that forward try their objects in turn until one answers 0.
  virtual HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) = 0;

 protected:
  ~IStreamAttributes() = default;
};

// The keys every module shares, in table order. Keys no object answers are carried in the table only.
namespace attribute_keys {
inline constexpr char kTagType[] = "TagType";
inline constexpr char kSourceType[] = "SourceType";  // 2: class id of the delivering reader
inline constexpr char kFileName[] = "FileName";      // 0
inline constexpr char kTitleName[] = "TitleName";    // 0, 1
inline constexpr char kArtistName[] = "ArtistName";  // 0, 1
inline constexpr char kAlbumName[] = "AlbumName";    // 0, 1
inline constexpr char kComment[] = "Comment";        // 0, 1
inline constexpr char kGenreCode[] = "GenreCode";    // 1: 255 none
inline constexpr char kGenreName[] = "GenreName";    // 0
inline constexpr char kYear[] = "Year";              // 1; 0 on LIST/INFO tags (the creation date text)
inline constexpr char kTrackNumber[] = "TrackNumber";  // 1
inline constexpr char kEngineer[] = "Engneer";         // 0, 3 (the system's spelling)
inline constexpr char kTagCopyright[] = "TagCopyright";  // 0, 3
inline constexpr char kCreationDate[] = "CreationDate";  // 0, 3
inline constexpr char kProduct[] = "Product";
inline constexpr char kSource[] = "Source";      // 0, 3
inline constexpr char kSoftware[] = "Software";  // 0, 3
inline constexpr char kLyrics[] = "Lyrics";      // 0, 3
inline constexpr char kBitrate[] = "Bitrate";    // 1
inline constexpr char kSamplerate[] = "Samplerate";      // 1
inline constexpr char kBitPerSample[] = "BitPerSample";  // 1: valid bits of a wide extensible format
inline constexpr char kChannels[] = "Channels";          // 1
inline constexpr char kTypeVBR[] = "TypeVBR";            // 1
inline constexpr char kMpegVersion[] = "MpegVersion";    // 1
inline constexpr char kMpegLayer[] = "MpegLayer";        // 1
inline constexpr char kMpegChannelMode[] = "MpegChannelMode";  // 1
inline constexpr char kProtection[] = "Protection";            // 1
inline constexpr char kMpegPrivate[] = "MpegPrivate";          // 1
inline constexpr char kCopyright[] = "Copyright";              // 1: the MPEG copyright bit
inline constexpr char kMpegOriginal[] = "MpegOriginal";        // 1
inline constexpr char kDuration[] = "Duration";                // 1: milliseconds
inline constexpr char kFileSize[] = "FileSize";                // 1: bytes of audio data
inline constexpr char kFormatType[] = "FormatType";            // 0
inline constexpr char kFormatName[] = "FormatName";            // 0
inline constexpr char kControlPolicy[] = "ControlPolicy";
inline constexpr char kSectionRepeat[] = "SectionRepeat";
inline constexpr char kFileTypeName[] = "FileTypeName";  // 0
inline constexpr char kFileInfo[] = "FileInfo";          // 0: "name\tvalue\r\n" lines
inline constexpr char kInfoReaded[] = "InfoReaded";      // 1: the source carried tags
inline constexpr char kInfoEditable[] = "InfoEditable";  // 1
inline constexpr char kFIFOBufferLength[] = "FIFOBufferLength";
inline constexpr char kBufferLength[] = "BufferLength";
inline constexpr char kBufferCount[] = "BufferCount";
inline constexpr char kDlgBackColor[] = "DlgBackColor";    // 1
inline constexpr char kDlgTextColor[] = "DlgTextColor";    // 1
inline constexpr char kCtrlBackColor[] = "CtrlBackColor";  // 1
inline constexpr char kCtrlTextColor[] = "CtrlTextColor";  // 1
inline constexpr char kPlayRange[] = "PlayRange";
inline constexpr char kWaveReaderFormat[] = "WaveReader_Format";  // 3: the wave format block
inline constexpr char kDeviceId[] = "DeviceId";
inline constexpr char kTapSize[] = "TapSize";                      // 1
inline constexpr char kShortFileTypeName[] = "ShortFileTypeName";  // 0
inline constexpr char kIsCompressedAudio[] = "IsCompressedAudio";  // 1
inline constexpr char kChannelAssign[] = "ChannelAssign";          // 1: speaker mask
inline constexpr char kMaxFileSize[] = "MaxFileSize";              // 2: bytes

inline constexpr const char* kAll[] = {
    kTagType,       kSourceType,     kFileName,        kTitleName,        kArtistName,     kAlbumName,
    kComment,       kGenreCode,      kGenreName,       kYear,             kTrackNumber,    kEngineer,
    kTagCopyright,  kCreationDate,   kProduct,         kSource,           kSoftware,       kLyrics,
    kBitrate,       kSamplerate,     kBitPerSample,    kChannels,         kTypeVBR,        kMpegVersion,
    kMpegLayer,     kMpegChannelMode, kProtection,     kMpegPrivate,      kCopyright,      kMpegOriginal,
    kDuration,      kFileSize,       kFormatType,      kFormatName,       kControlPolicy,  kSectionRepeat,
    kFileTypeName,  kFileInfo,       kInfoReaded,      kInfoEditable,     kFIFOBufferLength, kBufferLength,
    kBufferCount,   kDlgBackColor,   kDlgTextColor,    kCtrlBackColor,    kCtrlTextColor,  kPlayRange,
    kWaveReaderFormat, kDeviceId,    kTapSize,         kShortFileTypeName, kIsCompressedAudio, kChannelAssign,
    kMaxFileSize,
};
static_assert(sizeof(kAll) / sizeof(kAll[0]) == 55);
// The program's own, outside the table: the WAV reader's image of the file's marker chunks (3).
inline constexpr char kWaveReaderMarkerChunks[] = "WaveReader_MarkerChunks";
// A reader's file holds less than its header declares (1: 1 when cut short).
inline constexpr char kDataCutShort[] = "DataCutShort";
}  // namespace attribute_keys
