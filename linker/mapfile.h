// The map file named by -Map: opening and closing it.  The layout writes
// its contents.
#ifndef VANTOR_MAPFILE_H
#define VANTOR_MAPFILE_H

#include <cstdio>

namespace vantor {

class Map_file_writer {
 public:
  Map_file_writer() = default;
  ~Map_file_writer() { close_map_file(); }
  Map_file_writer(const Map_file_writer&) = delete;
  Map_file_writer& operator=(const Map_file_writer&) = delete;
  // "-" is standard output.  False after reporting when it cannot be opened.
  bool open_map_file(const char* name);
  void close_map_file();
  FILE* file() const { return file_; }

 private:
  FILE* file_ = nullptr;
};

}  // namespace vantor

#endif
