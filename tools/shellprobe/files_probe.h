#pragma once
// shellprobe's image-scheme path commands (see shellprobe.cpp).

namespace dovrin::shellprobe {

// file-path: each line, a raw `dovrinfile` path: "ID N" or "404".
int probe_file_path();
// avatar-path: each line, a raw `dovrinavatar` path: "PERSON N KEY K" or "404".
int probe_avatar_path();

}  // namespace dovrin::shellprobe
