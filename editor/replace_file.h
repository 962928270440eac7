// Writing a file the sysop keeps (a configuration, a conference-name list)
// so that it is never left half written: the new text goes to a fresh file in
// the same directory, is synced, and is renamed over the old one. A failure
// at any step leaves the old file as it was and removes the fresh one.
#pragma once

#include <string_view>

#include "platform/dos_services.h"

namespace qtoss::editor {

// Replaces (or creates) path with text. The code of the step that failed
// comes back; Ok when path now holds text.
DosCode replaceFile(DosServices& dos, std::string_view path, std::string_view text);

}  // namespace qtoss::editor
