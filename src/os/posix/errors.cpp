// POSIX backend: errno values mapped to the Windows system error numbering
// that the file layer's callers compare.
#include <cerrno>

#include "os/os.h"
#include "os/posix/syscalls.h"

namespace vrx::os::posix {

namespace {
struct errno_row {
  int err;
  uint32_t code;
};
// errno values without a row of their own become error_gen_failure.
constexpr errno_row errno_rows[] = {
    {ENOENT, error_file_not_found},
    {ENOTDIR, error_path_not_found},
    {EMFILE, error_too_many_open_files},
    {ENFILE, error_too_many_open_files},
    {EACCES, error_access_denied},
    {EPERM, error_access_denied},
    {EISDIR, error_access_denied},
    {EBADF, error_invalid_handle},
    {ENOMEM, error_not_enough_memory},
    {EXDEV, kErrorNotSameDevice},
    {EROFS, kErrorWriteProtect},
    {ENXIO, kErrorNotReady},
    {ENODEV, kErrorNotReady},
    {ETXTBSY, kErrorSharingViolation},
    {EOPNOTSUPP, kErrorNotSupported},
    {EEXIST, kErrorFileExists},
    {EINVAL, error_invalid_parameter},
    {EPIPE, error_broken_pipe},
    {ENOSPC, error_disk_full},
    {EDQUOT, error_disk_full},
    {ESPIPE, kErrorSeekOnDevice},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EBUSY, kErrorBusy},
    {EAGAIN, kErrorBusy},
    {ENAMETOOLONG, error_filename_too_long},
    {EFBIG, kErrorFileTooLarge},
    {EOVERFLOW, kErrorFileTooLarge},
    {EIO, kErrorIoDevice},
    {ELOOP, kErrorCantResolveFilename},
};
}  // namespace

uint32_t error_from_errno(int err) {
  for (const errno_row& row : errno_rows)
    if (row.err == err) return row.code;
  return error_gen_failure;
}

}  // namespace vrx::os::posix
