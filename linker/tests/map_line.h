// What an output data writes into a map file's memory map.
#ifndef VANTOR_TESTS_MAP_LINE_H
#define VANTOR_TESTS_MAP_LINE_H

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mapfile.h"
#include "output.h"

namespace vantor {

inline std::string map_line(const Output_data& data) {
  char name[] = "/tmp/vantor-map-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "(no temporary file)";
  close(fd);
  {
    Map_file_writer writer;
    writer.open_map_file(name);
    data.print_to_mapfile(&writer);
  }
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  unlink(name);
  return text.str();
}

}  // namespace vantor

#endif
