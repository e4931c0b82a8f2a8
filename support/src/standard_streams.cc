#include "support/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: the ones below are open by now.
    int opened = open("/dev/null", O_RDWR);
    if (opened < 0) return;
    if (opened != fd) {
      close(opened);
      return;
    }
  }
}
