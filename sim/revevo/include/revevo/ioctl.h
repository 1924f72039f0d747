// The ioctl stand-in of the revevo driver. It answers the four ioctls of type 'Q' on a file opened as
// /dev/revevo<N> and passes every other ioctl to the kernel:
//   1 alloc:   makes /sys/class/revevo/<name>/mem/<id>/{paddr,real_size,mmap} (id: the lowest free
//              one from 1; real size: the size rounded up to 4 KiB; paddr: id << 32)
//   2 free:    removes that folder
//   3 request: answers at once with status 1 and results (vector, first-request flag, time-out)
//   4 cancel:  answers 0
// Each call appends a line to $REVEVO_TREE/ioctl/log. Lines "OP ACTION" in $REVEVO_TREE/ioctl/fail
// (read at every call; OP alloc, free, request or cancel) make that ioctl fail: ACTION an errno name
// (ENOMEM, ETIME, EIO, EINVAL, EBUSY, EFAULT, EINTR), or for alloc "nodir" (the region's folder is
// not made), "nommap" (the folder has no mmap file) or "small" (a real size of half the size asked).
#pragma once

namespace revevo {

int standinIoctl(int fd, unsigned long request, void* argument);

}  // namespace revevo
