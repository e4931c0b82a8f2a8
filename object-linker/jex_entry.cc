// Program entry of jex.
#include "jex.h"
#include "support/standard_streams.h"

int main(int argc, char** argv) {
  open_closed_standard_descriptors();
  return jex_main(argc, argv);
}
