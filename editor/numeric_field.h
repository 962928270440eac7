// RangeInputField: an input line for a signed 32-bit number between two
// bounds. Only what can be part of a number can be typed (digits; a minus
// sign first when the minimum is below zero; with hexEntry "$" and then A-F,
// typed letters upper-cased). Tab and Shift-Tab do not leave it while its
// value is out of range, and neither does any command that closes the dialog
// except Cancel: the range message is shown, the field focused and its text
// selected. Leaving it with the mouse is not checked (closing still is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tui/input_line.h"

namespace qtoss::editor {

namespace rangeOptions {
inline constexpr std::uint16_t hexEntry = 0x0001;  // "$" hexadecimal; bounds shown in hex too
inline constexpr std::uint16_t emptyIsZero = 0x0002;  // an empty text counts as "0"
}  // namespace rangeOptions

class RangeInputField final : public tui::InputLine {
 public:
  RangeInputField(tui::Rect bounds, std::size_t maxLength, std::int32_t minimum,
                  std::int32_t maximum, std::uint16_t options);

  // Shows value, clamped to the bounds, in decimal.
  void setValue(std::int32_t value);
  // The text as a number (decimal, or hexadecimal after "$"); the minimum
  // when it does not read as one, which check() keeps from being stored.
  std::int32_t value() const;
  // Whether the text is a number within the bounds (an empty text first
  // becoming "0" with emptyIsZero).
  bool check();
  // The label's text in quotes, CR LF, "Value not within range MIN to MAX".
  std::string rangeMessage() const;

  void handleEvent(tui::Event& event) override;
  bool valid(tui::Command command) override;

 protected:
  bool acceptsChar(char c) const override;

 private:
  void refuse();

  std::int32_t min_;
  std::int32_t max_;
  std::uint16_t options_;
};

// The text read as a number: optional "-", then decimal digits, or "$" and
// hexadecimal digits when hex is allowed. nullopt when it is not one, or is
// outside 32 bits.
std::optional<std::int64_t> parseRangeNumber(std::string_view text, bool hex);

}  // namespace qtoss::editor
