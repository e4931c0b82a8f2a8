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

// The temporary file has no name from the start (the writer opens it
// through /proc/self/fd), so nothing is left behind even when printing
// ends the process, as in the internal-error cases.
inline std::string map_line(const Output_data& data) {
  const char* tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantor-map-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return "(no temporary file)";
  unlink(name.c_str());
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    Map_file_writer writer;
    writer.open_map_file(path.c_str());
    data.print_to_mapfile(&writer);
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  close(fd);
  return text.str();
}

}  // namespace vantor

#endif
