// The system's texts of the error numbers the layer produces.
#include <cstring>

#include "kernel/error_texts.h"

namespace {

// One error number and its message, stored without the line ending that FormatMessageA appends.
struct ErrorText {
  DWORD error;
  const char* text;
};

// Every number the errno table gives, and the one it falls back to.
constexpr ErrorText kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_DEV_NOT_EXIST, "The specified device is no longer available."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_WAIT_NO_CHILDREN, "There are no child processes to wait for."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_LOCK_FAILED, "Unable to lock a region of a file."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid application."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_POSSIBLE_DEADLOCK, "A potential deadlock condition has been detected."},
    {ERROR_TOO_MANY_LINKS, "An attempt was made to create more links on a file than the file system supports."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

// Finds the text by a linear search and returns a static string, or null for a code the table
// lacks. Both 2 and 0x80070002 reach the entry of ERROR_FILE_NOT_FOUND: the second has 0x8007 in
// its high word, so the mask cuts it down to 2.
const char* TextOf(DWORD code) {
  // An HRESULT of the Win32 facility names the error number in its low word.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  for (const auto& t : kTexts) {
    if (t.error == code) return t.text;
  }
  return nullptr;
}

}  // namespace

// Looks the code up with TextOf and puts the text, the line ending and a NUL into the caller's
// buffer. The size is tested before the first byte is written, so a failing call leaves the buffer
// untouched. Source, language and arguments play no part, which is why the %1 of
// ERROR_BAD_EXE_FORMAT comes out literally.
DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  // Just the system lookup into a buffer the caller owns is served. With the allocate flag the
  // platform takes `buffer` as the address of a pointer, so text written there would land on top
  // of that pointer.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER)) ||
      !buffer) {
    return vs::kernel::Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  }
  const char* text = TextOf(messageId);
  if (!text) return vs::kernel::Fail<DWORD>(ERROR_MR_MID_NOT_FOUND, 0);
  // The 2 counts the line ending; the NUL is added in the size test. "Access is denied." has 17
  // characters, so length is 19 and the buffer needs 20.
  const size_t length = std::strlen(text) + 2;
  if (length + 1 > size) return vs::kernel::Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, 0);
  std::memcpy(buffer, text, length - 2);
  // Three bytes, because the NUL that ends the literal is copied along and terminates the message.
  std::memcpy(buffer + length - 2, "\r\n", 3);
  return static_cast<DWORD>(length);
}

DWORD FormatMessage(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                    void* arguments) {
  return FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}
