// Build-time helper: writes the compiler run-time archives through libozmo,
// with a symbol index and deterministic member headers.
//   write-archive ARCHIVE MEMBER...
// The archive is written beside its final name and renamed into place, so
// a failed run leaves no archive behind.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "ozmo/ozmo.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "write-archive: %s: %s\n", what.c_str(), ozmo_errmsg(ozmo_get_error()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write-archive ARCHIVE MEMBER...\n");
    return 2;
  }
  ozmo_init();
  std::string out_name = argv[1];
  std::string temp_name = out_name + ".tmp";
  std::vector<ozmo*> members;
  int status = 0;
  for (int i = 2; i < argc && status == 0; ++i) {
    ozmo* m = ozmo_openr(argv[i], nullptr);
    if (!m || !ozmo_check_format(m, ozmo_object)) {
      status = fail(argv[i]);
      if (m) ozmo_close(m);
      break;
    }
    if (!members.empty()) members.back()->archive_next = m;
    members.push_back(m);
  }
  if (status == 0) {
    ozmo* out = ozmo_openw(temp_name.c_str(), "elf32-littlearm");
    if (!out || !ozmo_set_format(out, ozmo_archive)) {
      status = fail(temp_name);
      if (out) ozmo_close_all_done(out);
    } else {
      out->has_armap = true;
      out->flags |= OZMO_DETERMINISTIC_OUTPUT;
      if (!ozmo_set_archive_head(out, members.front()) || !ozmo_close(out))
        status = fail(temp_name);
    }
  }
  for (ozmo* m : members) ozmo_close(m);
  if (status == 0 && std::rename(temp_name.c_str(), out_name.c_str()) != 0) {
    std::perror(out_name.c_str());
    status = 1;
  }
  if (status != 0) unlink(temp_name.c_str());
  return status;
}
