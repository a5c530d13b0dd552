// dovrin-updatetest: the program with the updater of desktop/updates/test_build.h.

#include "desktop/main/program.h"
#include "desktop/updates/test_build.h"

int main(int argc, char** argv) {
  return dovrin::desktop::program_main(argc, argv, &dovrin::desktop::updates::start_for_test);
}
