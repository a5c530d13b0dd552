// dovrin: the desktop application (desktop/main/program.h).

#include "desktop/main/program.h"

int main(int argc, char** argv) { return dovrin::desktop::program_main(argc, argv, &dovrin::desktop::updates::start); }
