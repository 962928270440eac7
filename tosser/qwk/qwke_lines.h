// Header information that hubs put on the first lines of a message text.
//
//   @VIA: route      @MSGID: id      @REPLY: id      @TZ: zone      @REPLYTO: name
//                    control lines of the hub's network: the message's route,
//                    its id, the id of the message it answers, the writer's
//                    time zone and where replies go
//   To: name         From: name      Subject: text
//                    a header field whole, where the 25-character field of
//                    the header block holds only its start (QWKE)
//
// Names are matched without regard to case; blanks after the colon and at
// the end of the line are not part of the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qtoss::qwk {

struct TopKludge {
  std::string name;   // upper case: "VIA", "MSGID", "REPLY", "TZ" or "REPLYTO"
  std::string value;
};
// The @ line's name and value; nothing for any other line (another name too).
std::optional<TopKludge> parseTopKludge(std::string_view line);
// "@" + name + ": " + value.
std::string topKludgeLine(std::string_view name, std::string_view value);

enum class LongField : std::uint8_t { To, From, Subject };
struct LongFieldLine {
  LongField field = LongField::To;
  std::string value;
};
// The field and value of a "To:", "From:" or "Subject:" line; nothing for any
// other line.
std::optional<LongFieldLine> parseLongFieldLine(std::string_view line);
// "To: value", "From: value" or "Subject: value".
std::string longFieldLine(LongField field, std::string_view value);

}  // namespace qtoss::qwk
