// FidoNet addresses: zone:net/node.point, four 16-bit words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qtoss {

struct FidoAddress {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const FidoAddress&) const = default;
};

// "2:280/1", with ".5" only when the point is not 0.
std::string formatAddress(const FidoAddress& a);
// "2:280/1", never the point.
std::string formatAddress3D(const FidoAddress& a);
// Parts missing from s come from defaults; a domain after "@" is dropped.
// False when a zone, net or node text is not a decimal word (0-65535); such a
// field is set to 0. A point that is not a number is point 0 and no failure.
bool parseAddress(std::string_view s, const FidoAddress& defaults, FidoAddress& addr);

}  // namespace qtoss
