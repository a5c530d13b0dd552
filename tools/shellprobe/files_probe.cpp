/*
 * Feeds raw image paths from standard input, one per line, to the desktop's path readers and
 * prints what they found; a refused path is answered with 404 and reading goes on, so the status
 * stays 0.
 */
#include "tools/shellprobe/files_probe.h"

#include <iostream>
#include <string>

#include "desktop/files/scheme_path.h"

namespace dovrin::shellprobe {

int probe_file_path() {
  for (std::string line; std::getline(std::cin, line);) {
    if (auto id = desktop::files::read_file_id(line)) {
      std::cout << "ID " << *id << "\n";
    } else {
      std::cout << "404\n";
    }
  }
  return 0;
}

int probe_avatar_path() {
  for (std::string line; std::getline(std::cin, line);) {
    if (auto name = desktop::files::read_avatar_path(line)) {
      std::cout << "PERSON " << name->person << " KEY " << name->key << "\n";
    } else {
      std::cout << "404\n";
    }
  }
  return 0;
}

}  // namespace dovrin::shellprobe
