// The system's own result codes.
//
// Failures are HRESULTs with the error bit and one facility per area: 0x3E8 the editor and the
// engine, 0x3E9 the CD rip module's loader, 0x3EA the stream manager and its modules, 0x3EB
// multimedia file I/O, 0x3EC multimedia system and compression-manager errors, 0x3ED/0x3EE/0x3F0
// WaveIn, WaveOut and MIDI-out errors, 0x3F2 CD access. The families marked "| code" carry another
// layer's error number in their low word (vs::ResultOf). Some values carry two names, because
// different components give them different meanings; some meanings exist in two families (out of
// memory, not supported, cancelled), and each component keeps its own.
#pragma once

#include "kernel/types.h"

namespace vs {

constexpr HRESULT ResultFromBits(uint32_t bits) { return static_cast<HRESULT>(bits); }

// A family base combined with another layer's 16-bit error number.
constexpr HRESULT ResultOf(HRESULT family, uint32_t code) {
  return ResultFromBits((static_cast<uint32_t>(family) & 0xFFFF0000u) | (code & 0xFFFFu));
}

}  // namespace vs

// ---- Editor and engine (facility 0x3E8) ----
inline constexpr HRESULT VS_E_ERROR = vs::ResultFromBits(0x83E80001);
inline constexpr HRESULT VS_E_TRACK_OUT_OF_RANGE = VS_E_ERROR;
inline constexpr HRESULT VS_E_MISSING_OBJECT = VS_E_ERROR;  // missing object or empty parameter
inline constexpr HRESULT VS_E_NOT_SUPPORTED = vs::ResultFromBits(0x83E80003);
inline constexpr HRESULT VS_E_NO_DOCUMENT = vs::ResultFromBits(0x83E80004);
inline constexpr HRESULT VS_E_INVALID_PARAMETER = VS_E_NO_DOCUMENT;
// Never shown to the user.
inline constexpr HRESULT VS_E_CANCELLED = vs::ResultFromBits(0x83E80005);
inline constexpr HRESULT VS_E_JOB_ENDED_WITHOUT_RESULT = VS_E_CANCELLED;
inline constexpr HRESULT VS_E_OUT_OF_MEMORY = vs::ResultFromBits(0x83E80064);

// File and archive failures, in the order of the framework's file and archive exception causes.
inline constexpr HRESULT VS_E_FILE_NOT_FOUND = vs::ResultFromBits(0x83E800C9);
inline constexpr HRESULT VS_E_FILE_NOT_ACCEPTED = VS_E_FILE_NOT_FOUND;  // the file functions cannot take it
inline constexpr HRESULT VS_E_BAD_PATH = vs::ResultFromBits(0x83E800CA);
inline constexpr HRESULT VS_E_TOO_MANY_OPEN_FILES = vs::ResultFromBits(0x83E800CB);
inline constexpr HRESULT VS_E_ACCESS_DENIED = vs::ResultFromBits(0x83E800CC);
inline constexpr HRESULT VS_E_INVALID_FILE_HANDLE = vs::ResultFromBits(0x83E800CD);
inline constexpr HRESULT VS_E_REMOVE_CURRENT_FOLDER = vs::ResultFromBits(0x83E800CE);
inline constexpr HRESULT VS_E_NO_MORE_FOLDER_ENTRIES = vs::ResultFromBits(0x83E800CF);
inline constexpr HRESULT VS_E_BAD_SEEK = vs::ResultFromBits(0x83E800D0);
inline constexpr HRESULT VS_E_HARDWARE_ERROR = vs::ResultFromBits(0x83E800D1);
inline constexpr HRESULT VS_E_DATA_FILE_FAILED = VS_E_HARDWARE_ERROR;  // a data file failed to open or be written
inline constexpr HRESULT VS_E_SHARING_VIOLATION = vs::ResultFromBits(0x83E800D2);
inline constexpr HRESULT VS_E_LOCK_VIOLATION = vs::ResultFromBits(0x83E800D3);
inline constexpr HRESULT VS_E_DISK_FULL = vs::ResultFromBits(0x83E800D4);
inline constexpr HRESULT VS_E_END_OF_FILE = vs::ResultFromBits(0x83E800D5);
inline constexpr HRESULT VS_E_DRIVE_NOT_FOUND = vs::ResultFromBits(0x83E800D6);
inline constexpr HRESULT VS_E_TOC_NOT_RECOGNIZED = vs::ResultFromBits(0x83E800D7);
inline constexpr HRESULT VS_E_DRIVE_INFO_NOT_RECOGNIZED = vs::ResultFromBits(0x83E800D8);
inline constexpr HRESULT VS_E_DRIVE_NOT_SUPPORTED = vs::ResultFromBits(0x83E800D9);
inline constexpr HRESULT VS_E_DISK_FULL_RECORDING_STOPPED = vs::ResultFromBits(0x83E800DA);
inline constexpr HRESULT VS_E_ARCHIVE_READ_ONLY = vs::ResultFromBits(0x83E800DC);
inline constexpr HRESULT VS_E_READ_ONLY_TARGET = VS_E_ARCHIVE_READ_ONLY;
inline constexpr HRESULT VS_E_ARCHIVE_WRITE_ONLY = vs::ResultFromBits(0x83E800DD);
inline constexpr HRESULT VS_E_INVALID_FILE_FORMAT = vs::ResultFromBits(0x83E800DE);
inline constexpr HRESULT VS_E_ARCHIVE_BAD_CLASS = vs::ResultFromBits(0x83E800DF);
inline constexpr HRESULT VS_E_ARCHIVE_BAD_SCHEMA = vs::ResultFromBits(0x83E800E0);

// Playback and conversion.
inline constexpr HRESULT VS_E_GENERAL_ERROR = vs::ResultFromBits(0x83E803E8);
inline constexpr HRESULT VS_E_FORMAT_NOT_SUPPORTED = vs::ResultFromBits(0x83E803E9);
inline constexpr HRESULT VS_E_PLAYBACK_DEVICE_OPEN_FAILED = vs::ResultFromBits(0x83E803EA);
inline constexpr HRESULT VS_E_FORMAT_NOT_PLAYABLE = VS_E_PLAYBACK_DEVICE_OPEN_FAILED;
// Treated as a silent cancel of a file conversion.
inline constexpr HRESULT VS_E_CONVERSION_DECLINED = vs::ResultFromBits(0x83E803EB);

// Plug-ins and export formats.
inline constexpr HRESULT VS_E_PLUGIN_NOT_SUPPORTED = vs::ResultFromBits(0x83E8044C);
inline constexpr HRESULT VS_E_STEREO_PLUGIN = vs::ResultFromBits(0x83E8044D);
inline constexpr HRESULT VS_E_USER_CANCELLED = VS_E_STEREO_PLUGIN;
inline constexpr HRESULT VS_E_MPEG_LAYER2_SAMPLE_RATE = vs::ResultFromBits(0x83E8044E);
inline constexpr HRESULT VS_E_NO_VIDEO_DATA = vs::ResultFromBits(0x83E8044F);
inline constexpr HRESULT VS_E_NO_PLAYBACK_DEVICE = vs::ResultFromBits(0x83E80450);
inline constexpr HRESULT VS_E_FORMAT_DRIVER_NOT_INSTALLED = vs::ResultFromBits(0x83E804B0);
inline constexpr HRESULT VS_E_QUICKTIME_SAMPLE_RATE = vs::ResultFromBits(0x83E804B1);
inline constexpr HRESULT VS_E_REALMEDIA_SAMPLE_RATE = vs::ResultFromBits(0x83E804B2);
inline constexpr HRESULT VS_E_CONVERSION_FAILED = vs::ResultFromBits(0x83E804B3);
inline constexpr HRESULT VS_E_FILE_FORMAT_NOT_SUPPORTED = vs::ResultFromBits(0x83E804B4);
inline constexpr HRESULT VS_E_SAMPLE_RATE_NOT_SUPPORTED = vs::ResultFromBits(0x83E804B5);
// The document's sound would pass the largest file the chosen format's sizes can describe.
inline constexpr HRESULT VS_E_FILE_TOO_LARGE_FOR_FORMAT = vs::ResultFromBits(0x83E804B6);
inline constexpr HRESULT VS_E_ASPI_NOT_INSTALLED = vs::ResultFromBits(0x83E80514);
inline constexpr HRESULT VS_E_ASPI_VERSION = vs::ResultFromBits(0x83E80515);

// Multitrack and undo.
inline constexpr HRESULT VS_E_EDIT_DURING_PLAYBACK = vs::ResultFromBits(0x83E807D1);
inline constexpr HRESULT VS_E_NO_SUCH_TRACK = vs::ResultFromBits(0x83E807D2);
inline constexpr HRESULT VS_E_MULTITRACK_INITIALIZED = vs::ResultFromBits(0x83E807D3);
inline constexpr HRESULT VS_E_FATAL = vs::ResultFromBits(0x83E807D4);
inline constexpr HRESULT VS_E_TOO_MANY_TRACKS = vs::ResultFromBits(0x83E807D5);
inline constexpr HRESULT VS_E_UNDO_TRANSACTION_STARTED = vs::ResultFromBits(0x83E80803);
inline constexpr HRESULT VS_E_UNDO_OPERATION_STARTED = vs::ResultFromBits(0x83E80804);
inline constexpr HRESULT VS_E_UNDO_OPERATION_NOT_STARTED = vs::ResultFromBits(0x83E80805);
inline constexpr HRESULT VS_E_UNDO_TRANSACTION_NOT_STARTED = vs::ResultFromBits(0x83E80806);
inline constexpr HRESULT VS_E_UNDO_DISK_SPACE = vs::ResultFromBits(0x83E80807);

// Devices, ASIO and recording.
inline constexpr HRESULT VS_E_ASIO_SAMPLE_RATE_REFUSED = vs::ResultFromBits(0x83E80808);
inline constexpr HRESULT VS_E_SAMPLE_RATE_CHANGE_WHILE_RUNNING = VS_E_ASIO_SAMPLE_RATE_REFUSED;
inline constexpr HRESULT VS_E_ASIO_SAMPLE_RATE_CHANGED = vs::ResultFromBits(0x83E80809);
inline constexpr HRESULT VS_E_ASIO_RESET_REQUEST = vs::ResultFromBits(0x83E8080A);
inline constexpr HRESULT VS_E_NO_ASIO_DRIVER = vs::ResultFromBits(0x83E8080B);
inline constexpr HRESULT VS_E_CHANNEL_MISMATCH = vs::ResultFromBits(0x83E8080D);
inline constexpr HRESULT VS_E_DROP_NOT_ACCEPTED = VS_E_CHANNEL_MISMATCH;
inline constexpr HRESULT VS_E_RECORD_DEVICE_SETTINGS = vs::ResultFromBits(0x83E8080E);
inline constexpr HRESULT VS_E_PLAYBACK_DEVICE_SETTINGS = vs::ResultFromBits(0x83E8080F);
// A journal or AVI file of the wrong kind or version.
inline constexpr HRESULT VS_E_WRONG_FILE_KIND = vs::ResultFromBits(0x83E80834);
inline constexpr HRESULT VS_E_DEVICE_IN_USE = vs::ResultFromBits(0x83E80835);
inline constexpr HRESULT VS_E_NO_AUDIO_DEVICE = vs::ResultFromBits(0x83E80836);
inline constexpr HRESULT VS_E_STEREO_NOT_SUPPORTED = vs::ResultFromBits(0x83E80837);
inline constexpr HRESULT VS_E_DEVICE_FORMAT_NOT_SUPPORTED = vs::ResultFromBits(0x83E80838);
inline constexpr HRESULT VS_E_NOTHING_TO_PLAY = vs::ResultFromBits(0x83E80839);
inline constexpr HRESULT VS_E_VOLUME_CONTROL_FAILED = vs::ResultFromBits(0x83E8083A);
inline constexpr HRESULT VS_E_RECORD_CHANNEL_MISMATCH = vs::ResultFromBits(0x83E8083B);
inline constexpr HRESULT VS_E_RECORD_TARGET_NOT_EMPTY = vs::ResultFromBits(0x83E8083C);
inline constexpr HRESULT VS_E_RECORD_NO_EMPTY_TRACK = vs::ResultFromBits(0x83E8083D);
inline constexpr HRESULT VS_E_TRACKS_ALREADY_SPECIFIED = vs::ResultFromBits(0x83E8083E);
inline constexpr HRESULT VS_E_RECORD_DEVICE_OPEN_FAILED = vs::ResultFromBits(0x83E8083F);
inline constexpr HRESULT VS_E_NO_RECORD_TRACK = vs::ResultFromBits(0x83E80840);
inline constexpr HRESULT VS_E_RECORD_ONE_TRACK_ONLY = vs::ResultFromBits(0x83E80841);
inline constexpr HRESULT VS_E_MIXER_CHANNEL_MISMATCH = vs::ResultFromBits(0x83E80842);
inline constexpr HRESULT VS_E_RECORD_TRACK_CHANNELS = vs::ResultFromBits(0x83E80843);

// Components and video export.
inline constexpr HRESULT VS_E_MODULE_NOT_LOADED = vs::ResultFromBits(0x83E80898);
inline constexpr HRESULT VS_E_AVI2_AS_AVI = vs::ResultFromBits(0x83E80899);
inline constexpr HRESULT VS_E_VIDEO_DECODER_NOT_FOUND = vs::ResultFromBits(0x83E8089A);
inline constexpr HRESULT VS_E_AVI2_NOT_SUPPORTED = vs::ResultFromBits(0x83E8089B);
inline constexpr HRESULT VS_E_WAVE_OVER_2GB = vs::ResultFromBits(0x83E8089C);
inline constexpr HRESULT VS_E_DV_FRAME_SIZE = vs::ResultFromBits(0x83E8089D);
inline constexpr HRESULT VS_E_DV_SCREEN_SIZE = vs::ResultFromBits(0x83E8089E);
inline constexpr HRESULT VS_E_MPEG_SCREEN_SIZE = vs::ResultFromBits(0x83E8089F);
inline constexpr HRESULT VS_E_SAVE_SETTINGS = vs::ResultFromBits(0x83E808A0);
inline constexpr HRESULT VS_E_DV_SAMPLE_RATE = vs::ResultFromBits(0x83E808A1);
inline constexpr HRESULT VS_E_DV_BIT_DEPTH = vs::ResultFromBits(0x83E808A2);
inline constexpr HRESULT VS_E_VIDEO_CONVERSION = vs::ResultFromBits(0x83E808A3);
inline constexpr HRESULT VS_E_FORMAT_CONVERSION = vs::ResultFromBits(0x83E808A4);
inline constexpr HRESULT VS_E_COMPRESSION_FORMAT = vs::ResultFromBits(0x83E808A5);
inline constexpr HRESULT VS_E_QUICKTIME_NOT_INSTALLED = vs::ResultFromBits(0x83E808A6);
inline constexpr HRESULT VS_E_COMPRESSION_SAVE_FAILED = vs::ResultFromBits(0x83E808A7);
inline constexpr HRESULT VS_E_MOVIE_UNREADABLE = VS_E_COMPRESSION_SAVE_FAILED;
inline constexpr HRESULT VS_E_IMPORT_FORMAT = vs::ResultFromBits(0x83E808A8);
inline constexpr HRESULT VS_E_AVI1_OVER_2GB = vs::ResultFromBits(0x83E808A9);
inline constexpr HRESULT VS_E_DISK_4GB_LIMIT = vs::ResultFromBits(0x83E808AA);
inline constexpr HRESULT VS_E_SYSTEM_4GB_LIMIT = vs::ResultFromBits(0x83E808AB);
inline constexpr HRESULT VS_E_MPEG_CONVERSION = vs::ResultFromBits(0x83E808AC);

// A track given to the mixing buffer that it did not prepare: a status, not a failure.
inline constexpr HRESULT VS_S_TRACK_NOT_PREPARED = 1168;
// A conversion that took every frame of a file shorter than its header declares: a status.
inline constexpr HRESULT VS_S_DATA_CUT_SHORT = 1169;

// ---- CD rip module loader (facility 0x3E9) ----
inline constexpr HRESULT VS_E_CD_RIP_MODULE = vs::ResultFromBits(0x83E90000);

// ---- Stream manager and its modules (facility 0x3EA) ----
inline constexpr HRESULT VLS_E_OUT_OF_MEMORY = vs::ResultFromBits(0x83EA0001);
inline constexpr HRESULT VLS_E_OPEN_FAILED = vs::ResultFromBits(0x83EA0002);
inline constexpr HRESULT VLS_E_UNSUPPORTED_FORMAT = vs::ResultFromBits(0x83EA0003);
inline constexpr HRESULT VLS_E_NO_DECODER = vs::ResultFromBits(0x83EA0006);
inline constexpr HRESULT VLS_E_NO_ENCODER = vs::ResultFromBits(0x83EA0007);
inline constexpr HRESULT VLS_E_NO_SHARED_OBJECT = vs::ResultFromBits(0x83EA0008);
inline constexpr HRESULT VLS_E_INTERNAL = vs::ResultFromBits(0x83EA0009);
inline constexpr HRESULT VLS_E_CD_READ_ERROR = vs::ResultFromBits(0x83EA000A);
inline constexpr HRESULT VLS_E_CD_NOT_READY = VLS_E_CD_READ_ERROR;
inline constexpr HRESULT VLS_E_NO_READER = vs::ResultFromBits(0x83EA000D);
inline constexpr HRESULT VLS_E_BAD_CD_TRACK = VLS_E_NO_READER;  // a CD track name or range that cannot be used
// Protected content, named after the media run time's results they stand for (0xC00D0BBD...).
inline constexpr HRESULT VLS_E_PROTECTED_BBD = vs::ResultFromBits(0x83EA000E);
inline constexpr HRESULT VLS_E_PROTECTED_BBE = vs::ResultFromBits(0x83EA000F);
inline constexpr HRESULT VLS_E_PROTECTED_BBF = vs::ResultFromBits(0x83EA0010);
inline constexpr HRESULT VLS_E_NO_RIFF_CHUNK = vs::ResultFromBits(0x83EA0011);
inline constexpr HRESULT VLS_E_NOT_SUPPORTED = vs::ResultFromBits(0x83EA0012);
inline constexpr HRESULT VLS_E_NO_WRITER = vs::ResultFromBits(0x83EA0013);
inline constexpr HRESULT VLS_E_PROTECTED_BC0 = vs::ResultFromBits(0x83EA0015);
inline constexpr HRESULT VLS_E_PROTECTED_BC1 = vs::ResultFromBits(0x83EA0016);
inline constexpr HRESULT VLS_E_NO_CURRENT_ENTRY = vs::ResultFromBits(0x83EA0017);
inline constexpr HRESULT VLS_E_CONNECTION_FAILED = vs::ResultFromBits(0x83EA0018);
inline constexpr HRESULT VLS_E_DEVICE_NOT_INSTALLED = vs::ResultFromBits(0x83EA0065);
inline constexpr HRESULT VLS_E_DEVICE_IN_USE = vs::ResultFromBits(0x83EA0066);
inline constexpr HRESULT VLS_E_WAVEFORM_NOT_SUPPORTED = vs::ResultFromBits(0x83EA0067);
inline constexpr HRESULT VLS_E_CLASS_NOT_REGISTERED = vs::ResultFromBits(0x83EA0068);
inline constexpr HRESULT VLS_E_PROTECTED_FORMAT = vs::ResultFromBits(0x83EA0069);
inline constexpr HRESULT VLS_E_NO_CLASS_ID = vs::ResultFromBits(0x83EA006A);
// Negative, yet no failure for the sender: the receiver took nothing and is offered the packet again.
inline constexpr HRESULT VLS_E_NOT_TAKEN = vs::ResultFromBits(0x83EA006B);
inline constexpr HRESULT VLS_E_WMA_CODEC_MISSING = vs::ResultFromBits(0x83EA006E);
inline constexpr HRESULT VLS_E_WRITE_FAILED = vs::ResultFromBits(0x83EA006F);
inline constexpr HRESULT VLS_E_FILE_SIZE_LIMIT = VLS_E_WRITE_FAILED;
inline constexpr HRESULT VLS_E_CANCELLED = vs::ResultFromBits(0x83EA0072);

// Statuses of workers and writer controls.
inline constexpr HRESULT VLS_S_RUNNING = vs::ResultFromBits(0x03EA00C9);
inline constexpr HRESULT VLS_S_STOPPED = vs::ResultFromBits(0x03EA00CA);
inline constexpr HRESULT VLS_S_END_OF_STREAM = vs::ResultFromBits(0x03EA00CB);  // also: playback or recording reached its end
inline constexpr HRESULT VLS_S_PAUSED = vs::ResultFromBits(0x03EA00CC);

// ---- Multimedia file I/O (facility 0x3EB) | the multimedia I/O error; also file-system failures ----
inline constexpr HRESULT VS_E_MMIO = vs::ResultFromBits(0x83EB0000);
inline constexpr HRESULT VS_E_MMIO_FILE_NOT_FOUND = vs::ResultFromBits(0x83EB0101);
inline constexpr HRESULT VS_E_MMIO_OUT_OF_MEMORY = vs::ResultFromBits(0x83EB0102);
inline constexpr HRESULT VS_E_MMIO_CANNOT_OPEN = vs::ResultFromBits(0x83EB0103);
inline constexpr HRESULT VS_E_MMIO_CANNOT_CLOSE = vs::ResultFromBits(0x83EB0104);
inline constexpr HRESULT VS_E_MMIO_CANNOT_READ = vs::ResultFromBits(0x83EB0105);
inline constexpr HRESULT VS_E_MMIO_CANNOT_WRITE = vs::ResultFromBits(0x83EB0106);
inline constexpr HRESULT VS_E_MMIO_CANNOT_SEEK = vs::ResultFromBits(0x83EB0107);
inline constexpr HRESULT VS_E_MMIO_CANNOT_EXPAND = vs::ResultFromBits(0x83EB0108);
inline constexpr HRESULT VS_E_MMIO_CHUNK_NOT_FOUND = vs::ResultFromBits(0x83EB0109);
inline constexpr HRESULT VS_E_MMIO_UNBUFFERED = vs::ResultFromBits(0x83EB010A);
inline constexpr HRESULT VS_E_MMIO_PATH_NOT_FOUND = vs::ResultFromBits(0x83EB010B);
inline constexpr HRESULT VS_E_MMIO_ACCESS_DENIED = vs::ResultFromBits(0x83EB010C);
inline constexpr HRESULT VS_E_MMIO_SHARING_VIOLATION = vs::ResultFromBits(0x83EB010D);
inline constexpr HRESULT VS_E_MMIO_NETWORK_ERROR = vs::ResultFromBits(0x83EB010E);
inline constexpr HRESULT VS_E_MMIO_TOO_MANY_OPEN_FILES = vs::ResultFromBits(0x83EB010F);
inline constexpr HRESULT VS_E_MMIO_INVALID_FILE = vs::ResultFromBits(0x83EB0110);

// ---- Multimedia system (facility 0x3EC) | the low word of a driver or compression-manager error ----
inline constexpr HRESULT VS_E_MMSYSTEM = vs::ResultFromBits(0x83EC0000);
inline constexpr HRESULT VS_E_ACM = VS_E_MMSYSTEM;
inline constexpr HRESULT VS_E_MMSYSTEM_ERROR = vs::ResultFromBits(0x83EC0001);
inline constexpr HRESULT VS_E_MMSYSTEM_BAD_DEVICE_ID = vs::ResultFromBits(0x83EC0002);
inline constexpr HRESULT VS_E_MMSYSTEM_NOT_ENABLED = vs::ResultFromBits(0x83EC0003);
inline constexpr HRESULT VS_E_MMSYSTEM_ALLOCATED = vs::ResultFromBits(0x83EC0004);
inline constexpr HRESULT VS_E_MMSYSTEM_INVALID_HANDLE = vs::ResultFromBits(0x83EC0005);
inline constexpr HRESULT VS_E_MMSYSTEM_NO_DRIVER = vs::ResultFromBits(0x83EC0006);
inline constexpr HRESULT VS_E_MMSYSTEM_NO_MEMORY = vs::ResultFromBits(0x83EC0007);
inline constexpr HRESULT VS_E_MMSYSTEM_NOT_SUPPORTED = vs::ResultFromBits(0x83EC0008);
inline constexpr HRESULT VS_E_MMSYSTEM_HANDLE_BUSY = vs::ResultFromBits(0x83EC000C);

// ---- WaveIn, WaveOut and MIDI-out errors | the device error number ----
inline constexpr HRESULT VS_E_WAVEIN = vs::ResultFromBits(0x83ED0000);
inline constexpr HRESULT VS_E_WAVEOUT = vs::ResultFromBits(0x83EE0000);
inline constexpr HRESULT VS_E_MIDIOUT = vs::ResultFromBits(0x83F00000);

// ---- CD access (facility 0x3F2) | an MCI error or a disc-writer status ----
inline constexpr HRESULT VSCD_E_BASE = vs::ResultFromBits(0x83F20000);
inline constexpr HRESULT VSCD_E_NO_INTERFACE = vs::ResultFromBits(0x83F20001);
inline constexpr HRESULT VSCD_E_NOT_ERASABLE = vs::ResultFromBits(0x83F20004);
inline constexpr HRESULT VSCD_E_NO_SPACE = vs::ResultFromBits(0x83F20008);
inline constexpr HRESULT VSCD_E_DRIVE_NOT_READY = vs::ResultFromBits(0x83F2000D);
inline constexpr HRESULT VSCD_E_NO_DISC = vs::ResultFromBits(0x83F2000E);
inline constexpr HRESULT VSCD_E_ENGINE_NOT_INSTALLED = vs::ResultFromBits(0x83F20012);
inline constexpr HRESULT VSCD_E_DISC_NOT_BLANK = vs::ResultFromBits(0x83F20064);  // or otherwise in the wrong state

// ---- Codes that are not HRESULTs ----
// The disc-writing interface's small positive results.
inline constexpr int32_t DW_OK = 0;
inline constexpr int32_t DW_FAILED = 3;
inline constexpr int32_t DW_NULL_POINTER = 4;
inline constexpr int32_t DW_JOB_RUNNING = 10;
inline constexpr int32_t DW_JOB_STOPPED = 24;
inline constexpr int32_t DW_UNKNOWN_CONTEXT = 25;
inline constexpr int32_t DW_DRIVE_NOT_FOUND = 26;
inline constexpr int32_t DW_KIT_READY = 1028;  // from Initialize

// Results of a CD drive operation: done, failed at the drive (its sense data tells why), or a
// library code.
inline constexpr int32_t CDL_COMMAND_FAILED = 0;
inline constexpr int32_t CDL_DONE = 1;
inline constexpr int32_t CDL_OUT_OF_MEMORY = 38;
inline constexpr int32_t CDL_TIMEOUT = 44;
