// Whole-file reads and line splitting for the tosser's plain-text and small
// binary files (configuration, conference names, RemoteAccess tables).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/dos_services.h"

namespace qtoss {

// Reads the whole file, opened read-only with sharing allowed.
DosCode readWholeFile(DosServices& dos, std::string_view path, Bytes& out);

// The lines of a DOS or Unix text file: CR LF and LF end a line alike, a last
// line without an end counts, a Ctrl-Z ends the text. Each line is cut to
// maxLength characters.
std::vector<std::string> textLines(std::string_view text, std::size_t maxLength);

inline constexpr std::size_t maxTextLine = 255;

}  // namespace qtoss
