#include "msgbase/format_table.h"

#include <algorithm>
#include <array>

#include "msgbase/base_id.h"
#include "msgbase/ezycom/ezy_base.h"
#include "msgbase/ezycom/ezy_check.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_check.h"
#include "msgbase/fido/fido_base.h"
#include "msgbase/fido/fido_check.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_check.h"
#include "msgbase/squish/squish_base.h"
#include "msgbase/squish/squish_check.h"
#include "platform/ascii_text.h"

namespace qtoss {

namespace {

template <class Format>
std::unique_ptr<MsgBase> make(SharedFiles& files) {
  return std::make_unique<Format>(files);
}

// Directory rules by location syntax.

// A path and base name: the directory is what comes before the last separator.
std::string prefixDirectory(std::string_view location) {
  const std::size_t sep = location.find_last_of("\\/");
  return sep == std::string_view::npos ? std::string() : std::string(location.substr(0, sep));
}

// The location is the directory itself.
std::string wholeLocation(std::string_view location) { return std::string(location); }

// A board number of `digits` characters, then the directory.
template <std::size_t digits>
std::string afterBoardNumber(std::string_view location) {
  return location.size() > digits ? std::string(location.substr(digits)) : std::string();
}

// A location whose base makes its own directory, or none.
std::string noDirectory(std::string_view) { return {}; }

constexpr std::size_t hudsonBoardDigits = 3;

const std::array<BaseFormat, 5> formats = {{
    {'J', "JAM", true, &prefixDirectory, &make<jam::JamBase>, &jam::checkBase, &jam::repairBase},
    {'S', "Squish", true, &prefixDirectory, &make<squish::SquishBase>,
     &squish::checkBase, &squish::repairBase},
    {'H', "Hudson", true, &afterBoardNumber<hudsonBoardDigits>, &make<hudson::HudsonBase>,
     &hudson::checkBase, &hudson::repairBase},
    {'F', "Fido *.MSG", true, &wholeLocation, &make<fido::FidoMsgBase>, &fido::checkBase, nullptr},
    // A board makes its own area directory, and nothing else is made for it.
    {'E', "Ezycom", false, &noDirectory, &make<ezy::EzyBase>, &ezy::checkBase, nullptr},
}};

}  // namespace

std::span<const BaseFormat> baseFormats() { return formats; }

const BaseFormat* findBaseFormat(char letter) {
  const char upper = upperChar(letter);
  for (const BaseFormat& f : formats) {
    if (f.letter == upper) return &f;
  }
  return nullptr;
}

const BaseFormat* baseFormatOf(std::string_view baseId) {
  return baseId.empty() ? nullptr : findBaseFormat(baseId.front());
}

bool isKnownBaseType(char letter) { return findBaseFormat(letter) != nullptr; }

std::string knownBaseLetters() {
  std::string letters;
  for (const BaseFormat& f : formats) letters += f.letter;
  std::sort(letters.begin(), letters.end());
  std::string text;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (i > 0) text += i + 1 == letters.size() ? " or " : ", ";
    text += letters[i];
  }
  return text;
}

std::string baseDirectory(std::string_view baseId) {
  const BaseFormat* f = baseFormatOf(baseId);
  const std::string location = baseLocation(baseId);
  return f ? f->directoryOf(location) : location;
}

}  // namespace qtoss
