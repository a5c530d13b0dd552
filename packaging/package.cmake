# The Debian package, made by CPack's DEB generator from the project's own install rules (the same files
# `cmake --install` puts in place), with the documents scripts/package.sh prepares in
# DOVRIN_PACKAGE_DOCS (the copyright file and the changelog). Included with -DDOVRIN_PACKAGE=ON.
if(NOT DOVRIN_PACKAGE_DOCS OR NOT EXISTS ${DOVRIN_PACKAGE_DOCS}/copyright)
  message(FATAL_ERROR "DOVRIN_PACKAGE=ON needs DOVRIN_PACKAGE_DOCS, a folder with the package's copyright file and "
                      "changelog.gz (scripts/package.sh makes them)")
endif()
install(FILES ${DOVRIN_PACKAGE_DOCS}/copyright ${DOVRIN_PACKAGE_DOCS}/changelog.gz DESTINATION share/doc/dovrin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The Dovrin developers <developers@dovrin.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "voice, video and text chat client for Dovrin servers
Dovrin connects to a Dovrin chat server: it talks in voice channels with echo
cancellation and noise suppression, shares and shows screens and cameras, and
chats in text channels with replies, reactions, pins, search and files.
.
Invite links (dovrin:) open it at the right server; one copy runs per desktop
session, with a tray item and a compact call window.")
# Depends: what dpkg-shlibdeps finds the program and its page module linked against, and the libraries
# the program loads only when a feature starts (DOVRIN_LOADED_LIBRARIES, their paths: the native tiles' codec),
# each with the dependency its package's shlibs file gives, as dpkg-shlibdeps would write it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_property(loaded_libraries GLOBAL PROPERTY DOVRIN_LOADED_LIBRARIES)
set(loaded_depends "")
foreach(path ${loaded_libraries})
  get_filename_component(soname "${path}" NAME)
  execute_process(COMMAND dpkg-query -S "${path}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "the package needs ${soname}, which the program loads, but no Debian package holds it")
  endif()
  string(REGEX REPLACE ":.*" "" owner_package "${owner}")
  execute_process(COMMAND dpkg-query --control-show ${owner_package} shlibs OUTPUT_VARIABLE shlibs
                  RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "^lib([^ ]+)\\.so\\.([0-9]+)$" _ "${soname}")
  string(REGEX MATCH "(^|\n)lib${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ([^\n]+)" line "${shlibs}")
  if(failed OR NOT CMAKE_MATCH_2)
    message(FATAL_ERROR "the package needs ${soname}, which the program loads, but ${owner_package} has no shlibs line for it")
  endif()
  list(APPEND loaded_depends "${CMAKE_MATCH_2}")
endforeach()
list(JOIN loaded_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# What the program uses at run time without linking it: the web view's H.264 decoder and encoder for
# watching shares and cameras in the page, and a sound server for any call.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, gstreamer1.0-plugins-bad, pulseaudio | pipewire-pulse")
# And what only some uses need: the screen-cast portal with PipeWire (sharing a screen on Wayland, the
# picker), and a notification server for message notifications.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-desktop-portal, pipewire, notification-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
# Only the installed files are built for the package: scripts/package.sh builds them first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
