// The driver's entry point: everything else lives in the core library.
#include "startup/startup.h"

int main(int argc, char **argv) { return driver_main(argc, argv); }
