/*
 * Checks the program's result codes for consistency across its components. Families() lists the
 * codes by component with their expected facility and severity, and the first two tests walk that
 * table, one checking the bits of each code and the other comparing all codes in pairs against the
 * permitted duplicates in kSharedValues. The remaining tests cover codes built at run time from a
 * family and another layer's error, and the plain status numbers that are not in the table. A new
 * code is covered by the table tests only once it is added to its family.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/results.h"
#include "kernel/errors.h"

namespace {

// Keeps the code's name next to its value, because a bare number in a failure message would not
// say which constant is wrong, and two constants may share one number.
struct Named {
  const char* name;
  HRESULT value;
};
// The # operator takes the name as written, before any macro expansion, so the text matches the
// spelling used in kSharedValues.
#define R(name) Named{#name, name}

// Facility and severity are expected values for the whole group. They are separate fields because
// one facility can hold both kinds: 0x3EA appears once with the stream manager's errors and once
// with the stream statuses.
struct Family {
  const char* label;
  uint32_t facility;
  bool failure;
  std::vector<Named> members;
};

// The table is built on the first call and then shared, so callers may keep the reference. Codes
// that serve only as bases for ResultOf, such as VS_E_WAVEOUT, are not listed; a later test checks
// them.
const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"editor and engine", 0x3E8, true,
        {R(VS_E_ERROR), R(VS_E_TRACK_OUT_OF_RANGE), R(VS_E_MISSING_OBJECT), R(VS_E_NOT_SUPPORTED),
         R(VS_E_NO_DOCUMENT), R(VS_E_INVALID_PARAMETER), R(VS_E_CANCELLED), R(VS_E_JOB_ENDED_WITHOUT_RESULT),
         R(VS_E_OUT_OF_MEMORY), R(VS_E_FILE_NOT_FOUND), R(VS_E_FILE_NOT_ACCEPTED), R(VS_E_BAD_PATH),
         R(VS_E_TOO_MANY_OPEN_FILES), R(VS_E_ACCESS_DENIED), R(VS_E_INVALID_FILE_HANDLE),
         R(VS_E_REMOVE_CURRENT_FOLDER), R(VS_E_NO_MORE_FOLDER_ENTRIES), R(VS_E_BAD_SEEK), R(VS_E_HARDWARE_ERROR),
         R(VS_E_DATA_FILE_FAILED), R(VS_E_SHARING_VIOLATION), R(VS_E_LOCK_VIOLATION), R(VS_E_DISK_FULL),
         R(VS_E_END_OF_FILE), R(VS_E_DRIVE_NOT_FOUND), R(VS_E_TOC_NOT_RECOGNIZED), R(VS_E_DRIVE_INFO_NOT_RECOGNIZED),
         R(VS_E_DRIVE_NOT_SUPPORTED), R(VS_E_DISK_FULL_RECORDING_STOPPED), R(VS_E_ARCHIVE_READ_ONLY),
         R(VS_E_READ_ONLY_TARGET), R(VS_E_ARCHIVE_WRITE_ONLY), R(VS_E_INVALID_FILE_FORMAT),
         R(VS_E_ARCHIVE_BAD_CLASS), R(VS_E_ARCHIVE_BAD_SCHEMA), R(VS_E_GENERAL_ERROR), R(VS_E_FORMAT_NOT_SUPPORTED),
         R(VS_E_PLAYBACK_DEVICE_OPEN_FAILED), R(VS_E_FORMAT_NOT_PLAYABLE), R(VS_E_CONVERSION_DECLINED),
         R(VS_E_PLUGIN_NOT_SUPPORTED), R(VS_E_STEREO_PLUGIN), R(VS_E_USER_CANCELLED),
         R(VS_E_MPEG_LAYER2_SAMPLE_RATE), R(VS_E_NO_VIDEO_DATA), R(VS_E_NO_PLAYBACK_DEVICE),
         R(VS_E_FORMAT_DRIVER_NOT_INSTALLED), R(VS_E_QUICKTIME_SAMPLE_RATE), R(VS_E_REALMEDIA_SAMPLE_RATE),
         R(VS_E_CONVERSION_FAILED), R(VS_E_FILE_FORMAT_NOT_SUPPORTED), R(VS_E_SAMPLE_RATE_NOT_SUPPORTED),
         R(VS_E_ASPI_NOT_INSTALLED), R(VS_E_ASPI_VERSION), R(VS_E_EDIT_DURING_PLAYBACK), R(VS_E_NO_SUCH_TRACK),
         R(VS_E_MULTITRACK_INITIALIZED), R(VS_E_FATAL), R(VS_E_TOO_MANY_TRACKS), R(VS_E_UNDO_TRANSACTION_STARTED),
         R(VS_E_UNDO_OPERATION_STARTED), R(VS_E_UNDO_OPERATION_NOT_STARTED), R(VS_E_UNDO_TRANSACTION_NOT_STARTED),
         R(VS_E_UNDO_DISK_SPACE), R(VS_E_ASIO_SAMPLE_RATE_REFUSED), R(VS_E_SAMPLE_RATE_CHANGE_WHILE_RUNNING),
         R(VS_E_ASIO_SAMPLE_RATE_CHANGED), R(VS_E_ASIO_RESET_REQUEST), R(VS_E_NO_ASIO_DRIVER),
         R(VS_E_CHANNEL_MISMATCH), R(VS_E_DROP_NOT_ACCEPTED), R(VS_E_RECORD_DEVICE_SETTINGS),
         R(VS_E_PLAYBACK_DEVICE_SETTINGS), R(VS_E_WRONG_FILE_KIND), R(VS_E_DEVICE_IN_USE), R(VS_E_NO_AUDIO_DEVICE),
         R(VS_E_STEREO_NOT_SUPPORTED), R(VS_E_DEVICE_FORMAT_NOT_SUPPORTED), R(VS_E_NOTHING_TO_PLAY),
         R(VS_E_VOLUME_CONTROL_FAILED), R(VS_E_RECORD_CHANNEL_MISMATCH), R(VS_E_RECORD_TARGET_NOT_EMPTY),
         R(VS_E_RECORD_NO_EMPTY_TRACK), R(VS_E_TRACKS_ALREADY_SPECIFIED), R(VS_E_RECORD_DEVICE_OPEN_FAILED),
         R(VS_E_NO_RECORD_TRACK), R(VS_E_RECORD_ONE_TRACK_ONLY), R(VS_E_MIXER_CHANNEL_MISMATCH),
         R(VS_E_RECORD_TRACK_CHANNELS), R(VS_E_MODULE_NOT_LOADED), R(VS_E_AVI2_AS_AVI),
         R(VS_E_VIDEO_DECODER_NOT_FOUND), R(VS_E_AVI2_NOT_SUPPORTED), R(VS_E_WAVE_OVER_2GB), R(VS_E_DV_FRAME_SIZE),
         R(VS_E_DV_SCREEN_SIZE), R(VS_E_MPEG_SCREEN_SIZE), R(VS_E_SAVE_SETTINGS), R(VS_E_DV_SAMPLE_RATE),
         R(VS_E_DV_BIT_DEPTH), R(VS_E_VIDEO_CONVERSION), R(VS_E_FORMAT_CONVERSION), R(VS_E_COMPRESSION_FORMAT),
         R(VS_E_QUICKTIME_NOT_INSTALLED), R(VS_E_COMPRESSION_SAVE_FAILED), R(VS_E_MOVIE_UNREADABLE),
         R(VS_E_IMPORT_FORMAT), R(VS_E_AVI1_OVER_2GB), R(VS_E_DISK_4GB_LIMIT), R(VS_E_SYSTEM_4GB_LIMIT),
         R(VS_E_MPEG_CONVERSION)}},
      {"CD rip loader", 0x3E9, true,
        {R(VS_E_CD_RIP_MODULE)}},
      {"stream manager", 0x3EA, true,
        {R(VLS_E_OUT_OF_MEMORY), R(VLS_E_OPEN_FAILED), R(VLS_E_UNSUPPORTED_FORMAT), R(VLS_E_NO_DECODER),
         R(VLS_E_NO_ENCODER), R(VLS_E_NO_SHARED_OBJECT), R(VLS_E_INTERNAL), R(VLS_E_CD_READ_ERROR),
         R(VLS_E_CD_NOT_READY), R(VLS_E_NO_READER), R(VLS_E_BAD_CD_TRACK), R(VLS_E_PROTECTED_BBD),
         R(VLS_E_PROTECTED_BBE), R(VLS_E_PROTECTED_BBF), R(VLS_E_NO_RIFF_CHUNK), R(VLS_E_NOT_SUPPORTED),
         R(VLS_E_NO_WRITER), R(VLS_E_PROTECTED_BC0), R(VLS_E_PROTECTED_BC1), R(VLS_E_NO_CURRENT_ENTRY),
         R(VLS_E_CONNECTION_FAILED), R(VLS_E_DEVICE_NOT_INSTALLED), R(VLS_E_DEVICE_IN_USE),
         R(VLS_E_WAVEFORM_NOT_SUPPORTED), R(VLS_E_CLASS_NOT_REGISTERED), R(VLS_E_PROTECTED_FORMAT),
         R(VLS_E_NO_CLASS_ID), R(VLS_E_NOT_TAKEN), R(VLS_E_WMA_CODEC_MISSING), R(VLS_E_WRITE_FAILED),
         R(VLS_E_FILE_SIZE_LIMIT), R(VLS_E_CANCELLED)}},
      {"stream statuses", 0x3EA, false,
        {R(VLS_S_RUNNING), R(VLS_S_STOPPED), R(VLS_S_END_OF_STREAM), R(VLS_S_PAUSED)}},
      {"multimedia file I/O", 0x3EB, true,
        {R(VS_E_MMIO), R(VS_E_MMIO_FILE_NOT_FOUND), R(VS_E_MMIO_OUT_OF_MEMORY), R(VS_E_MMIO_CANNOT_OPEN),
         R(VS_E_MMIO_CANNOT_CLOSE), R(VS_E_MMIO_CANNOT_READ), R(VS_E_MMIO_CANNOT_WRITE), R(VS_E_MMIO_CANNOT_SEEK),
         R(VS_E_MMIO_CANNOT_EXPAND), R(VS_E_MMIO_CHUNK_NOT_FOUND), R(VS_E_MMIO_UNBUFFERED),
         R(VS_E_MMIO_PATH_NOT_FOUND), R(VS_E_MMIO_ACCESS_DENIED), R(VS_E_MMIO_SHARING_VIOLATION),
         R(VS_E_MMIO_NETWORK_ERROR), R(VS_E_MMIO_TOO_MANY_OPEN_FILES), R(VS_E_MMIO_INVALID_FILE)}},
      {"multimedia system", 0x3EC, true,
        {R(VS_E_MMSYSTEM), R(VS_E_ACM), R(VS_E_MMSYSTEM_ERROR), R(VS_E_MMSYSTEM_BAD_DEVICE_ID),
         R(VS_E_MMSYSTEM_NOT_ENABLED), R(VS_E_MMSYSTEM_ALLOCATED), R(VS_E_MMSYSTEM_INVALID_HANDLE),
         R(VS_E_MMSYSTEM_NO_DRIVER), R(VS_E_MMSYSTEM_NO_MEMORY), R(VS_E_MMSYSTEM_NOT_SUPPORTED),
         R(VS_E_MMSYSTEM_HANDLE_BUSY)}},
      {"CD access", 0x3F2, true,
        {R(VSCD_E_BASE), R(VSCD_E_NO_INTERFACE), R(VSCD_E_NOT_ERASABLE), R(VSCD_E_NO_SPACE),
         R(VSCD_E_DRIVE_NOT_READY), R(VSCD_E_NO_DISC), R(VSCD_E_ENGINE_NOT_INSTALLED), R(VSCD_E_DISC_NOT_BLANK)}},
  };
  return families;
}

// Values that deliberately carry two names: one code, two meanings in different components.
const std::set<std::pair<std::string, std::string>> kSharedValues = {
    {"VS_E_ERROR", "VS_E_TRACK_OUT_OF_RANGE"},
    {"VS_E_ERROR", "VS_E_MISSING_OBJECT"},
    {"VS_E_TRACK_OUT_OF_RANGE", "VS_E_MISSING_OBJECT"},
    {"VS_E_NO_DOCUMENT", "VS_E_INVALID_PARAMETER"},
    {"VS_E_CANCELLED", "VS_E_JOB_ENDED_WITHOUT_RESULT"},
    {"VS_E_FILE_NOT_FOUND", "VS_E_FILE_NOT_ACCEPTED"},
    {"VS_E_HARDWARE_ERROR", "VS_E_DATA_FILE_FAILED"},
    {"VS_E_ARCHIVE_READ_ONLY", "VS_E_READ_ONLY_TARGET"},
    {"VS_E_PLAYBACK_DEVICE_OPEN_FAILED", "VS_E_FORMAT_NOT_PLAYABLE"},
    {"VS_E_STEREO_PLUGIN", "VS_E_USER_CANCELLED"},
    {"VS_E_ASIO_SAMPLE_RATE_REFUSED", "VS_E_SAMPLE_RATE_CHANGE_WHILE_RUNNING"},
    {"VS_E_CHANNEL_MISMATCH", "VS_E_DROP_NOT_ACCEPTED"},
    {"VS_E_COMPRESSION_SAVE_FAILED", "VS_E_MOVIE_UNREADABLE"},
    {"VLS_E_CD_READ_ERROR", "VLS_E_CD_NOT_READY"},
    {"VLS_E_NO_READER", "VLS_E_BAD_CD_TRACK"},
    {"VLS_E_WRITE_FAILED", "VLS_E_FILE_SIZE_LIMIT"},
    {"VS_E_MMSYSTEM", "VS_E_ACM"},
};

// A code such as 0x83F20064 splits into the failure bit, facility 0x3F2 and the low word 0x64. A
// code placed under the wrong family fails on the facility, and an error defined without its top
// bit fails on the severity.
TEST(Results, EachFamilyHasItsFacilityAndSeverity) {
  for (const auto& family : Families()) {
    for (const auto& code : family.members) {
      EXPECT_EQ(static_cast<uint32_t>(HRESULT_FACILITY(code.value)), family.facility) << family.label << ": " << code.name;
      EXPECT_EQ(FAILED(code.value), family.failure) << family.label << ": " << code.name;
      // The bits between severity and facility stay clear, as in every result of the platform.
      EXPECT_EQ(static_cast<uint32_t>(code.value) & 0x60000000u, 0x00000000u) << code.name;
      // Zero means plain success, so no named code may take that value, not even a status.
      EXPECT_NE(code.value, S_OK) << code.name;
    }
  }
}

// Compares across families as well as within them. A new code that repeats an existing value fails
// here until its pair is entered in kSharedValues. The list only permits a collision: a listed
// pair whose values differ passes too.
TEST(Results, OnlyDeliberatelySharedNamesCollide) {
  std::vector<Named> all;
  for (const auto& family : Families()) all.insert(all.end(), family.members.begin(), family.members.end());
  for (size_t i = 0; i < all.size(); ++i) {
    // Starting after i visits each pair once and never compares a code with itself.
    for (size_t j = i + 1; j < all.size(); ++j) {
      if (all[i].value != all[j].value) continue;
      // kSharedValues holds each pair in one order only, so both orders are looked up. Three names
      // on one value need three entries, as for VS_E_ERROR, VS_E_TRACK_OUT_OF_RANGE and
      // VS_E_MISSING_OBJECT.
      bool shared = kSharedValues.count({all[i].name, all[j].name}) || kSharedValues.count({all[j].name, all[i].name});
      EXPECT_TRUE(shared) << all[i].name << " and " << all[j].name << " have the same value";
    }
  }
  // The codes the editor treats specially must not meet anything it shows or handles otherwise.
  EXPECT_NE(VS_E_CANCELLED, VLS_E_CANCELLED);
  // The names differ only in their prefix, but the codes belong to facilities 0x3E8 and 0x3EA and
  // must stay apart.
  EXPECT_NE(VS_E_OUT_OF_MEMORY, VLS_E_OUT_OF_MEMORY);
  EXPECT_NE(VS_E_NOT_SUPPORTED, VLS_E_NOT_SUPPORTED);
}

// ResultOf keeps the upper half of the family code and puts the low word of the other layer's
// error beneath it. The named codes must therefore use the other layer's own numbers, or a
// converted error would not match its constant.
TEST(Results, FamiliesCarryAnotherLayersErrorInTheLowWord) {
  EXPECT_EQ(vs::ResultOf(VS_E_MMIO, 0x109), VS_E_MMIO_CHUNK_NOT_FOUND);
  // VS_E_ACM and VS_E_MMSYSTEM have the same value, so an error converted on the ACM base comes
  // out as a multimedia system code.
  EXPECT_EQ(vs::ResultOf(VS_E_ACM, 8), VS_E_MMSYSTEM_NOT_SUPPORTED);
  EXPECT_EQ(vs::ResultOf(VSCD_E_BASE, 0x64), VSCD_E_DISC_NOT_BLANK);
  // Only the low word of the error is taken, and a code of the family may serve as the base.
  EXPECT_EQ(vs::ResultOf(VSCD_E_NO_DISC, 0x12345), vs::ResultFromBits(0x83F22345));
  // A device error comes back out unchanged through HRESULT_CODE, which reads the low 16 bits.
  EXPECT_EQ(HRESULT_CODE(vs::ResultOf(VS_E_WAVEOUT, 2)), 2);
  // These bases must be failures with an empty low word, so that the low word of a converted
  // result holds nothing but the device's error.
  for (HRESULT family : {VS_E_WAVEIN, VS_E_WAVEOUT, VS_E_MIDIOUT}) {
    EXPECT_TRUE(FAILED(family));
    EXPECT_EQ(HRESULT_CODE(family), 0);
  }
  // The editor reads the device family from the facility bits under 0x1FFF0000.
  EXPECT_EQ(static_cast<uint32_t>(VS_E_WAVEIN) & 0x1FFF0000u, 0x03ED0000u);
  // The mask drops the severity bit and the low word, so 0x83EE0002 would also give 0x03EE0000.
  // The device is recognised whatever error the code carries.
  EXPECT_EQ(static_cast<uint32_t>(VS_E_WAVEOUT) & 0x1FFF0000u, 0x03EE0000u);
  EXPECT_EQ(static_cast<uint32_t>(VS_E_MIDIOUT) & 0x1FFF0000u, 0x03F00000u);
}

// These codes are plain integers and not HRESULTs. Each group must be free of duplicates, but the
// two are checked apart, so a DW_ code and a CDL_ code may share a number.
TEST(Results, StatusCodesAreDistinctSmallNumbers) {
  const int32_t disc[] = {DW_OK, DW_FAILED, DW_NULL_POINTER, DW_JOB_RUNNING, DW_JOB_STOPPED, DW_UNKNOWN_CONTEXT,
                          DW_DRIVE_NOT_FOUND, DW_KIT_READY};
  const int32_t drive[] = {CDL_COMMAND_FAILED, CDL_DONE, CDL_OUT_OF_MEMORY, CDL_TIMEOUT};
  // The arrays differ in length and hence in type, so they are copied into vectors to let one loop
  // run over both.
  for (const auto& codes : {std::vector<int32_t>(std::begin(disc), std::end(disc)),
                            std::vector<int32_t>(std::begin(drive), std::end(drive))}) {
    // A set drops duplicates, so it is smaller than the list as soon as two codes are equal.
    EXPECT_EQ(std::set<int32_t>(codes.begin(), codes.end()).size(), codes.size());
    // A negative number would count as a failure if it were tested with FAILED.
    for (int32_t c : codes) EXPECT_GE(c, 0);
  }
  // This status passes a SUCCEEDED check, so a caller has to compare for it by value; it must
  // differ from S_FALSE to be told apart from that general answer.
  EXPECT_TRUE(SUCCEEDED(VS_S_TRACK_NOT_PREPARED));
  EXPECT_NE(VS_S_TRACK_NOT_PREPARED, S_FALSE);
}

}  // namespace
