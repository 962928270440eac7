/*
 * Checks the status screen by reading back its cell grid, and checks what consoles are given to
 * show. The StatusScreenTest cases run on a clock they move by hand and a console that counts its
 * pictures, so both layout and timing can be tested without waiting. Positions go through win and
 * winText, which turn window positions into grid indexes. The later tests do without the fixture:
 * they compare the exact text AnsiConsole and LineConsole write to a string stream, and the choice
 * of terminal kind from a table of cases.
 */
#include "tosser/console_screen.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tosser/ansi_console.h"

namespace qtoss {
namespace {

// Stands in for a terminal. It keeps a copy of the grid at each present, so a test can tell what
// was last shown from what the screen holds now.
class CountingConsole final : public Console {
 public:
  void present(const CellGrid& grid) override {
    ++presents;
    last = grid;
  }
  void finish() override { ++finishes; }
  int presents = 0;
  int finishes = 0;
  CellGrid last;
};

// The attribute of anything drawn inside the window, where the background stays light grey and
// only the foreground changes.
constexpr std::uint8_t grey(Color fg) { return makeAttr(fg, Color::LightGray); }

class StatusScreenTest : public ::testing::Test {
 protected:
  // The order of these members matters: screen takes the console's address and a clock that reads
  // nowMs, so both must be built before it and outlive it. Time stands still until a test adds to
  // nowMs.
  std::uint64_t nowMs = 1000;
  CountingConsole console;
  StatusScreen screen{&console, [this] { return nowMs; }};

  // Drawing the layout causes the first picture, so each test starts with one present already
  // counted at time 1000.
  void SetUp() override { screen.drawStatusScreen(); }
  // Grid access in window coordinates (from 1).
  const Cell& win(int x, int y) const { return screen.grid().at(x, y + 3); }
  // Takes n cells from window column x rightwards. Grid indexes count from 0, so window column x
  // is index x, while window row 4 is index 7. Note that text takes the row first and at takes the
  // column first.
  std::string winText(int x, int y, int n) const { return screen.grid().text(y + 3, x, n); }
};

TEST_F(StatusScreenTest, LayoutBoxesAndColours) {
  const CellGrid& g = screen.grid();
  // Outside the window: black background, blank.
  EXPECT_EQ(g.at(0, 0), Cell{});
  EXPECT_EQ(g.at(0, 4), Cell{});   // screen column 1 is left of the window
  EXPECT_EQ(g.at(78, 4), Cell{});  // screen column 79 is right of it
  EXPECT_EQ(g.at(10, 15), Cell{}); // screen row 16 is below it
  EXPECT_EQ(win(1, 1), (Cell{' ', grey(Color::White)}));
  EXPECT_EQ(win(77, 11), (Cell{' ', grey(Color::White)}));

  // Raised title bar at (2,1) right limit 77: columns 2-76, rows 1-3.
  EXPECT_EQ(win(2, 1), (Cell{0xDA, grey(Color::White)}));
  EXPECT_EQ(win(3, 1), (Cell{0xC4, grey(Color::White)}));
  EXPECT_EQ(win(75, 1), (Cell{0xC4, grey(Color::White)}));
  EXPECT_EQ(win(76, 1), (Cell{0xBF, grey(Color::White)}));
  EXPECT_EQ(win(2, 2), (Cell{0xB3, grey(Color::White)}));
  EXPECT_EQ(win(76, 2), (Cell{0xB3, grey(Color::DarkGray)}));
  EXPECT_EQ(win(2, 3), (Cell{0xC0, grey(Color::DarkGray)}));
  EXPECT_EQ(win(40, 3), (Cell{0xC4, grey(Color::DarkGray)}));
  EXPECT_EQ(win(76, 3), (Cell{0xD9, grey(Color::DarkGray)}));
  // The right limit of a box is itself not drawn: with limit 77 the border ends in column 76 and
  // column 77 stays blank.
  EXPECT_EQ(win(77, 2).ch, ' ');

  // Sunken conference field at (7,5) right limit 14: dark top and left, white
  // right and bottom.
  EXPECT_EQ(win(7, 5), (Cell{0xDA, grey(Color::DarkGray)}));
  EXPECT_EQ(win(13, 5), (Cell{0xBF, grey(Color::DarkGray)}));
  EXPECT_EQ(win(7, 6), (Cell{0xB3, grey(Color::DarkGray)}));
  EXPECT_EQ(win(13, 6), (Cell{0xB3, grey(Color::White)}));
  EXPECT_EQ(win(13, 7), (Cell{0xD9, grey(Color::White)}));
  // Sunken subject field at (23,5) right limit 74.
  EXPECT_EQ(win(23, 5), (Cell{0xDA, grey(Color::DarkGray)}));
  EXPECT_EQ(win(73, 7), (Cell{0xD9, grey(Color::White)}));
  EXPECT_EQ(win(74, 6).ch, ' ');
  // Raised bottom bar at (2,9).
  EXPECT_EQ(win(2, 9), (Cell{0xDA, grey(Color::White)}));
  EXPECT_EQ(win(76, 11), (Cell{0xD9, grey(Color::DarkGray)}));

  EXPECT_EQ(winText(2, 6, 5), "Conf:");
  EXPECT_EQ(win(2, 6).attr, grey(Color::Black));
  EXPECT_EQ(winText(15, 6, 8), "Subject:");
  const std::string title = std::string("QTOSS -- Version ") + QTOSS_VERSION;
  // Titles are centred on the 80 column screen, not on the window. The notice has 37 characters,
  // so (80 - 37) / 2 puts it at window column 21, which is screen column 22, with 21 columns free
  // on its left and 22 on its right.
  const int titleAt = (80 - static_cast<int>(title.size())) / 2;
  EXPECT_EQ(winText(titleAt, 2, static_cast<int>(title.size())), title);
  EXPECT_EQ(win(titleAt - 1, 2).ch, ' ');
  EXPECT_EQ(win(titleAt, 2).attr, grey(Color::Black));
  int noticeAt = (80 - static_cast<int>(statusNotice.size())) / 2;
  EXPECT_EQ(winText(noticeAt, 10, static_cast<int>(statusNotice.size())), statusNotice);
}

TEST_F(StatusScreenTest, StatusLineIsExactlyFortyCharacters) {
  screen.showStatusLine(20, 4, std::string(50, 'L'));
  // Reads one cell more than the field holds: of the 50 letters 40 stay, and the 41st cell must
  // still be blank.
  EXPECT_EQ(winText(20, 4, 41), std::string(40, 'L') + " ");
  screen.showStatusLine(20, 4, "Short");
  EXPECT_EQ(winText(20, 4, 40), "Short" + std::string(35, ' '));
  EXPECT_EQ(win(59, 4).attr, grey(Color::Black));
  // showAt does not pad: a longer earlier text shows behind.
  screen.showStatusLine(20, 4, "Reading configuration");
  screen.showAt(20, 4, "Processing");
  // "Processing" covers the 10 characters "Reading co", so the tail "nfiguration" stays in view.
  EXPECT_EQ(winText(20, 4, 21), "Processingnfiguration");
  // Text is cut at the window's right edge.
  screen.showAt(70, 8, "0123456789");
  // Columns 70 to 77 hold eight characters, so "89" is dropped. The next check looks at the cell
  // just right of the window, in the same row, to see that nothing spilled over.
  EXPECT_EQ(winText(70, 8, 8), "01234567");
  EXPECT_EQ(screen.grid().at(78, 11).ch, ' ');
}

TEST_F(StatusScreenTest, ConferenceAndSubjectFieldsAreWiped) {
  screen.showConference(65535);
  // Seven cells from column 7 take in both borders and the five digits of the largest 16-bit
  // number. The literal is split after \xB3 because the digits would otherwise be read as part of
  // the hex escape.
  EXPECT_EQ(winText(7, 6, 7), "\xB3" "65535\xB3");
  screen.showConference(7);
  EXPECT_EQ(winText(7, 6, 7), "\xB3" "7    \xB3");
  screen.showSubject(std::string(60, 's'));
  EXPECT_EQ(winText(24, 6, 36), std::string(35, 's') + " ");
  screen.showSubject("Hi");
  // From border to border the field has 49 cells, so "Hi" is followed by 47 blanks and nothing of
  // the long subject is left.
  EXPECT_EQ(winText(23, 6, 51), "\xB3" "Hi" + std::string(47, ' ') + "\xB3");
}

TEST_F(StatusScreenTest, SpinnerCycles) {
  std::string seen;
  for (int i = 0; i < 8; ++i) {
    screen.spinner();
    seen.push_back(static_cast<char>(win(76, 6).ch));
  }
  // The state starts at 1, so the first call shows the backslash and the dash comes fourth. Eight
  // calls go round twice.
  EXPECT_EQ(seen, "\\|/-\\|/-");
  EXPECT_EQ(win(76, 6).attr, grey(Color::Black));
  EXPECT_EQ(winText(8, 8, 20), std::string(20, ' '));
  screen.showAt(20, 8, "Imported:12");
  screen.showAt(45, 8, "Duplicates:3");
  EXPECT_EQ(winText(20, 8, 11), "Imported:12");
  EXPECT_EQ(winText(45, 8, 12), "Duplicates:3");
}

TEST_F(StatusScreenTest, NamedFieldsSitAtTheirPlaces) {
  screen.showStatus("Reading configuration");
  EXPECT_EQ(winText(20, 4, 40), "Reading configuration" + std::string(19, ' '));
  screen.showProcessing("HUB.QWK");  // padded: nothing of the longer text stays
  EXPECT_EQ(winText(20, 4, 40), "Processing HUB.QWK" + std::string(22, ' '));
  screen.showDuplicates(3);
  screen.showImported(65535);
  // "Imported:65535" fills columns 20 to 33, and 11 blanks lead up to the duplicates field at
  // column 45.
  EXPECT_EQ(winText(20, 8, 37), "Imported:65535" + std::string(11, ' ') + "Duplicates:3");
  screen.showExported(123456);
  EXPECT_EQ(winText(20, 8, 15), "Exported:123456");
}

TEST_F(StatusScreenTest, ConsoleIsShownAtMostFiveTimesASecond) {
  EXPECT_EQ(console.presents, 1);  // the first picture at once
  // The clock does not move here, so a thousand changes reach the grid and none reaches the
  // console.
  for (int i = 0; i < 1000; ++i) screen.spinner();
  EXPECT_EQ(console.presents, 1);
  // Exactly the refresh interval has passed, which is enough: the next change is shown, and the
  // picture includes the spinner turns held back before.
  nowMs += screenRefreshMs;
  screen.showSubject("later");
  EXPECT_EQ(console.presents, 2);
  EXPECT_EQ(console.last, screen.grid());
  screen.spinner();
  EXPECT_NE(console.last, screen.grid());
  screen.finish();
  EXPECT_EQ(console.presents, 3);  // the last picture is never lost
  EXPECT_EQ(console.last, screen.grid());
  EXPECT_EQ(console.finishes, 1);
  // After finish the grid may still change, but the console must not be touched again.
  screen.spinner();
  EXPECT_EQ(console.presents, 3);
}

TEST_F(StatusScreenTest, StatusLineIsShownAtOnce) {
  screen.spinner();
  EXPECT_EQ(console.presents, 1);
  screen.showStatusLine(20, 4, "Compressing reply packet.");
  EXPECT_EQ(console.presents, 2);
  EXPECT_EQ(console.last, screen.grid());
  screen.showAt(20, 4, "Processing HUB.QWK");
  EXPECT_EQ(console.presents, 3);
  // Row 8 is not the status line's row, so with the clock unmoved this text has to wait.
  screen.showAt(20, 8, "Imported:1");
  EXPECT_EQ(console.presents, 3);
}

TEST(AnsiConsole, DrawsChangedRowsAsUtf8) {
  std::ostringstream out;
  AnsiConsole ansi(out);
  CellGrid g(4, 2);
  g.write(0, 0, "\xDA\xC4", makeAttr(Color::White, Color::LightGray));
  ansi.present(g);
  std::string first = out.str();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  // The grid holds box drawing bytes of the DOS character set, and the terminal gets the same
  // shapes in UTF-8 after one colour sequence for both cells.
  EXPECT_NE(first.find("\x1b[97;47m┌─"), std::string::npos);
  EXPECT_NE(first.find("\x1b[2;1H"), std::string::npos);
  // Empties the captured text so that the checks below see only what the second picture wrote.
  out.str("");
  g.write(0, 1, "x", makeAttr(Color::Blue, Color::Black));
  ansi.present(g);
  EXPECT_EQ(out.str().find("\x1b[1;1H"), std::string::npos);  // row 1 did not change
  EXPECT_NE(out.str().find("\x1b[2;1H\x1b[34;40mx"), std::string::npos);
  EXPECT_EQ(ansiColours(makeAttr(Color::Yellow, Color::Red)), "\x1b[93;41m");
}


// A terminal that cannot take the status screen gets one line of progress:
// the status text and the counters, cut to its width, each line blanking
// what is left of a longer one, and no escape sequence at all.
TEST(LineConsole, ShowsOneLineOfProgressWithoutEscapes) {
  std::ostringstream out;
  LineConsole line(out, 40);
  std::uint64_t now = 0;
  StatusScreen screen(&line, [&now] { return now; });
  screen.drawStatusScreen();
  screen.showStatus("Reading configuration");
  screen.showProcessing("HUB.QWK");
  // Lets the imported counter through. The duplicates counter follows in the same millisecond and
  // is held back until the next status text, which is shown at once and carries it along.
  now += screenRefreshMs;
  screen.showImported(12);
  screen.showDuplicates(3);
  screen.showStatus("Saving Dupe Data");
  screen.finish();
  const std::string text = out.str();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  std::vector<std::string> shown;
  // Collects each piece that follows a carriage return, up to the next return or newline. A
  // newline or the end of the text ends the loop.
  for (std::size_t at = text.find('\r'); at != std::string::npos;) {
    const std::size_t next = text.find_first_of("\r\n", at + 1);
    shown.push_back(text.substr(at + 1, next - at - 1));
    at = next != std::string::npos && text[next] == '\r' ? next : std::string::npos;
  }
  ASSERT_GE(shown.size(), 3u) << text;
  // "Reading configuration" has 21 characters and this text 18, so three blanks wipe the rest of
  // the earlier line.
  EXPECT_EQ(shown[shown.size() - 3], "Processing HUB.QWK" + std::string(3, ' '));
  EXPECT_EQ(shown[shown.size() - 2], "Processing HUB.QWK  Imported:12");
  // Cut at 39 columns, the last one left free.
  EXPECT_EQ(shown.back(), "Saving Dupe Data  Imported:12  Duplicat");
  EXPECT_TRUE(text.ends_with("\n"));
}

TEST(TerminalKind, DumbAndSmallTerminalsGetOneLine) {
  // The table covers both sides of the limits: 79 columns or 24 rows are one too few, while 80 by
  // 25 is enough. An unknown size does not rule out the full screen, and output that is no
  // terminal gets nothing whatever its name and size.
  struct Case {
    bool terminal;
    const char* term;
    std::optional<TerminalSize> size;
    TerminalKind kind;
  } cases[] = {
      {false, "xterm", TerminalSize{80, 25}, TerminalKind::None},
      {true, "", TerminalSize{80, 25}, TerminalKind::Line},
      {true, "dumb", TerminalSize{132, 50}, TerminalKind::Line},
      {true, "xterm", TerminalSize{79, 25}, TerminalKind::Line},
      {true, "xterm", TerminalSize{80, 24}, TerminalKind::Line},
      {true, "xterm", TerminalSize{80, 25}, TerminalKind::Full},
      {true, "linux", std::nullopt, TerminalKind::Full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.terminal ? " terminal" : " pipe"));
    EXPECT_EQ(terminalKindFor(c.terminal, c.term, c.size), c.kind);
  }
}

}  // namespace
}  // namespace qtoss
