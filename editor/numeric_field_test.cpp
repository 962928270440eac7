/*
 * Checks the number field both alone and inside a modal form run on a headless terminal. The form
 * tests queue keys, clicks and callback steps first, and nothing happens until execView works
 * through them, so a result gathered in a callback can be judged only after that call. Typing, the
 * reading of texts and the refusal to leave the field are covered in separate tests.
 */
#include "editor/numeric_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/button.h"
#include "tui/headless_terminal.h"
#include "tui/label.h"
#include "tui/program.h"
#include "tui/window.h"

namespace qtoss::editor {
namespace {

using tui::Key;

class RangeInputFieldTest : public ::testing::Test {
 protected:
  // A dialog with the field (and its label) first, then an OK button.
  struct Form {
    // With the dialog's corner at column 0, row 0, the views' coordinates inside it need no
    // horizontal offset when a test clicks on them.
    tui::Dialog dialog{{0, 0, 50, 10}, "Form"};
    RangeInputField* field;
    explicit Form(std::int32_t min, std::int32_t max, std::uint16_t options) {
      // The dialog takes ownership, and the raw pointer stays usable only while the Form lives.
      // The field goes in first because the label links to it, and so that it has the focus when
      // the script starts typing.
      field = dialog.insert(
          std::make_unique<RangeInputField>(tui::Rect{30, 2, 38, 3}, 6, min, max, options));
      dialog.insert(std::make_unique<tui::Label>(tui::Rect{2, 2, 29, 3},
                                                 "~D~uplicate records to keep:", field));
      dialog.insert(std::make_unique<tui::Button>(tui::Rect{2, 5, 12, 7}, "O~K~", tui::cmOk,
                                                  tui::buttonFlags::isDefault));
    }
  };

  // Must stand before app, which is built on a reference to it; members are constructed in the
  // order they are declared.
  tui::HeadlessTerminal term;
  tui::Program app{term, {}, {}};
};

struct TypingCase {
  const char* name;
  std::int32_t min;
  std::uint16_t options;
  std::vector<tui::Event> keys;
  const char* text;
};

TEST_F(RangeInputFieldTest, KeyFilteringAndTheMinusSign) {
  using tui::Event;
  auto c = [](char ch) { return Event::character(ch); };
  auto k = [](Key key) { return Event::keyDown(key); };
  constexpr std::uint16_t hex = rangeOptions::hexEntry;
  const std::vector<TypingCase> cases = {
      {"digits pass", 0, 0, {c('1'), c('2')}, "12"},
      {"a letter G, a blank and a comma change nothing", 0, hex, {c('1'), c('G'), c(' '), c(',')},
       "1"},
      {"A-F without a $ are refused", 0, hex, {c('1'), c('a'), c('F')}, "1"},
      {"$ then a-f, upper-cased", 0, hex, {c('$'), c('2'), c('7'), c('1'), c('0'), c('a')},
       "$2710A"},
      {"$ only with hexadecimal entry", 0, 0, {c('$'), c('1')}, "1"},
      {"minus refused when the minimum is 0", 0, 0, {c('-'), c('5')}, "5"},
      {"minus first when the minimum is negative", -10, 0, {c('-'), c('5')}, "-5"},
      {"minus refused after the first position", -10, 0, {c('5'), c('-')}, "5"},
      {"minus at the start after Home", -10, 0, {c('5'), k(Key::Home), c('-')}, "-5"},
  };
  for (const TypingCase& t : cases) {
    SCOPED_TRACE(t.name);
    // The maximum of 10000 has no influence on typing: "$2710A" is 160010, far beyond it, and is
    // still accepted because only characters are filtered here. It also just fits the field's six
    // characters.
    Form form(t.min, 10000, t.options);
    // Removes the starting text, so that what is compared below came from the typed keys alone.
    form.field->setText("");
    for (const Event& e : t.keys) term.event(e);
    app.execView(form.dialog);
    EXPECT_EQ(form.field->text(), t.text);
  }
}

TEST_F(RangeInputFieldTest, ValuesChecksAndClamping) {
  constexpr std::uint16_t both = rangeOptions::hexEntry | rangeOptions::emptyIsZero;
  struct Case {
    const char* text;
    bool valid;
    std::int32_t value;
  };
  // The value column also covers refused texts. "20000" and "$2711" (10001) read as numbers and
  // come back unclamped, while "$" has no digits and "99999999999" exceeds 32 bits, so both give
  // the minimum, 0.
  const std::vector<Case> cases = {
      {"10000", true, 10000}, {"$2710", true, 10000}, {"$0", true, 0},   {"", true, 0},
      {"20000", false, 20000}, {"$2711", false, 10001}, {"$", false, 0}, {"99999999999", false, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.text);
    // Twelve characters leave room for the eleven nines; cut to six they would read as 999999 and
    // no longer test the overflow.
    RangeInputField field({0, 0, 8, 1}, 12, 0, 10000, both);
    field.setText(t.text);
    EXPECT_EQ(field.check(), t.valid);
    EXPECT_EQ(field.value(), t.value);
  }
  RangeInputField field({0, 0, 8, 1}, 6, 0, 10000, both);
  EXPECT_EQ(field.text(), "0");  // starts as "0" when empty counts as zero
  field.setValue(20000);
  EXPECT_EQ(field.text(), "10000");
  field.setValue(-5);
  EXPECT_EQ(field.text(), "0");
  RangeInputField plain({0, 0, 8, 1}, 6, 1, 9, 0);
  plain.setText("");
  EXPECT_FALSE(plain.check());  // empty is not 0 without the option
}

TEST_F(RangeInputFieldTest, OutOfRangeKeepsTheFocusAndTheDialogOpen) {
  Form form(0, 10000, rangeOptions::hexEntry | rangeOptions::emptyIsZero);
  std::vector<std::string> seen;
  term.type("20000")
      .key(Key::Tab)
      .then([&] {
        // The range message, in the toolkit's message box, over the dialog.
        seen.push_back(term.shows("\"Duplicate records to keep:\"") &&
                               term.shows("Value not within range 0($0) to 10000($2710)")
                           ? "message"
                           : "none");
      })
      .key(Key::Enter)  // closes the message
      .then([&] {
        // Looked at once Enter has closed the message box, when the dialog is the active view
        // again.
        seen.push_back(form.dialog.current() == form.field ? "field" : "moved");
        seen.push_back(form.field->hasSelection() ? "selected" : "unselected");
      })
      .key(Key::Enter)  // OK: refused again
      .then([&] { seen.push_back(term.shows("Value not within range") ? "message" : "none"); })
      .key(Key::Enter)
      .type("$2710")    // replaces the selected text
      .key(Key::Enter);
  EXPECT_EQ(app.execView(form.dialog), tui::cmOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"message", "field", "selected", "message"}));
  EXPECT_EQ(form.field->value(), 10000);
  EXPECT_EQ(form.field->rangeMessage(),
            "\"Duplicate records to keep:\"\r\nValue not within range 0($0) to 10000($2710)");
}

TEST_F(RangeInputFieldTest, CancelAndTheMouseAreNotChecked) {
  Form form(0, 10000, rangeOptions::emptyIsZero);
  auto* other = form.dialog.insert(std::make_unique<tui::InputLine>(tui::Rect{30, 3, 38, 4}, 6));
  bool shown = false;
  auto look = [&] { shown = shown || term.shows("Value not within range"); };
  // The other field covers columns 30 to 37 on dialog row 3, which is screen row 4 because the
  // dialog area begins one row below the top of the screen.
  term.type("20000")
      .click(32, 1 + 3)  // into the other field: the focus moves without a check
      .then(look)
      .then([&] { EXPECT_EQ(form.dialog.current(), other); })
      .key(Key::Esc)
      .then(look);
  EXPECT_EQ(app.execView(form.dialog), tui::cmCancel);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace qtoss::editor
