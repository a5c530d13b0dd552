#pragma once
// The updater's test build of the program (dovrin-updatetest): the same program, but its updater
// settings come from files the test names, and it installs what a first check finds.
//
//   DOVRIN_TEST_UPDATER_SECTION  a file holding the "updater" entry (endpoints, pubkey)
//   DOVRIN_TEST_UPDATER_CA       the test CA's certificate file
//   DOVRIN_TEST_UPDATER_INSTALL  when set: once the event loop runs, a manual check, then an install
//
// Only that build links a definition (tests/desktop/updates/test_build.cpp) and hands it to the
// program's start (desktop/main/program.h) in place of updates::start.

#include <functional>
#include <memory>

#include "desktop/shell/window_shell.h"
#include "desktop/updates/updates.h"

namespace dovrin::desktop::updates {

std::shared_ptr<Updates> start_for_test(WindowShell& shell, bool smoke,
                                        std::function<void(const InstallRoot&)> restart);

}  // namespace dovrin::desktop::updates
