/*
 * Turns zone:net/node.point text into four words and back. parseAddress trims, cuts at the first
 * "@" and then eats the string: zone up to ":", net up to "/", the point off the end, so that
 * whatever is left is the node. Each step relies on the earlier ones having erased their part.
 */
#include "msgbase/fido_address.h"

#include "msgbase/text.h"

namespace qtoss {
namespace {

// A 16-bit word written in decimal; false (and 0) for anything else.
bool parseWord(std::string_view s, std::uint16_t& out) {
  out = 0;
  const std::string t = trimChar(s, ' ');
  if (t.empty()) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  std::int32_t v = 0;
  if (!parseInt(t, v) || v > 0xFFFF) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

std::string formatAddress3D(const FidoAddress& a) {
  return intToText(a.zone) + ":" + intToText(a.net) + "/" + intToText(a.node);
}

std::string formatAddress(const FidoAddress& a) {
  std::string out = formatAddress3D(a);
  if (a.point != 0) out += "." + intToText(a.point);
  return out;
}

bool parseAddress(std::string_view text, const FidoAddress& defaults, FidoAddress& addr) {
  std::string s = trimChar(upperText(text), ' ');
  if (const std::size_t at = s.find('@'); at != std::string::npos) s.erase(at);

  bool ok = true;
  // Copied first, so a part the text lacks keeps its default, while a part that is there but bad
  // is set to 0 by parseWord.
  addr = defaults;

  if (const std::size_t k = s.find(':'); k != std::string::npos) {
    ok = parseWord(std::string_view(s).substr(0, k), addr.zone) && ok;
    s.erase(0, k + 1);
  }
  if (const std::size_t k = s.find('/'); k != std::string::npos) {
    ok = parseWord(std::string_view(s).substr(0, k), addr.net) && ok;
    s.erase(0, k + 1);
  }
  addr.point = 0;
  if (const std::size_t k = s.find('.'); k != std::string::npos) {
    // A point that is not a number is simply point 0.
    if (!parseWord(std::string_view(s).substr(k + 1), addr.point)) addr.point = 0;
    s.erase(k);
  }
  s = trimChar(s, ' ');
  if (!s.empty()) ok = parseWord(s, addr.node) && ok;
  return ok;
}

}  // namespace qtoss
