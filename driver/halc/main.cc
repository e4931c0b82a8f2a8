// The compiler driver's entry point; the personality comes from the
// language hook linked with it.
#include "core/driver.h"

int main(int argc, char** argv) { return driver_main(argc, argv); }
