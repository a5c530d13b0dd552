#pragma once
// dovrin-shelltest --files: the image schemes in a real web view (see files_mode.cpp).

namespace dovrin::shelltest {

// `args`: SERVER SESSION URLFILE (SERVER "-" for no target). Answers the exit status.
int run_files(int argc, char** argv);

}  // namespace dovrin::shelltest
