// The tosser's status screen: a fixed 80x25 text screen with a light grey
// status window (screen columns 2-78, rows 5-15), four boxes, labels and the
// fields the run updates. Positions given to the show* operations are window
// positions counted from 1: window column x is screen column x + 1, window
// row y is screen row y + 4.
//
// The screen is kept as a cell grid; a Console, when there is one, is shown
// the grid at most a few times a second so that drawing never slows a run.
// A console that shows one line (Console::showsLine) is given the status
// line and the counters instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/cell_grid.h"

namespace qtoss {

// QTOSS_VERSION is the version --version prints (set by the build).
inline constexpr std::string_view statusTitle = "QTOSS -- Version " QTOSS_VERSION;
inline constexpr std::string_view statusNotice = "QWK mail tosser for BBS message bases";
inline constexpr std::size_t statusLineWidth = 40;
inline constexpr std::size_t subjectWidth = 35;
// Fewest milliseconds between two pictures on the console.
inline constexpr std::uint64_t screenRefreshMs = 200;

class StatusScreen {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds, never going back

  // console may be null: the grid is kept, nothing is shown.
  StatusScreen(Console* console, Clock clock);
  ~StatusScreen();
  StatusScreen(const StatusScreen&) = delete;
  StatusScreen& operator=(const StatusScreen&) = delete;

  // Clears the screen and draws the window, boxes, labels and titles.
  void drawStatusScreen();

  // Black text at window position (x, y), cut at the window's right edge.
  // Text on the status line's row is shown on the console at once.
  void showAt(int x, int y, std::string_view text);
  // The text cut or padded to 40 characters at (x, y); callers use (20, 4).
  void showStatusLine(int x, int y, std::string_view text);
  // The conference number in the conference field (window columns 8-12, row 6).
  void showConference(std::uint16_t conference);
  // The first 35 characters of the subject in the subject field (24-72, row 6).
  void showSubject(std::string_view subject);
  // Advances the spinner at (76, 6): - \ | / and round again.
  void spinner();

  // The fields the pipelines update, each at its fixed place.
  // What the run is doing, on the status line (padded to 40).
  void showStatus(std::string_view text);
  // "Processing " + the packet's name on the status line (padded to 40).
  void showProcessing(std::string_view packetName);
  // "Imported:" + total, "Exported:" + total (both at (20, 8)) and
  // "Duplicates:" + count at (45, 8).
  void showImported(std::uint32_t total);
  void showExported(std::uint32_t total);
  void showDuplicates(std::uint32_t count);

  const CellGrid& grid() const { return grid_; }
  // Shows the grid now if it changed since it was last shown.
  void flush();
  // Shows the last picture and gives the terminal back; later output is kept
  // in the grid only.
  void finish();

 private:
  void windowWrite(int x, int y, std::string_view text, std::uint8_t attr);
  void put(int x, int y, std::string_view text);
  void drawBox(int x, int y, int right, bool raised);
  void centre(int y, std::string_view text);
  void changed();
  void show();
  std::string progressLine() const;

  CellGrid grid_;
  Console* console_;
  Clock clock_;
  std::uint8_t textAttr_;
  int spinnerState_ = 1;
  bool dirty_ = false;
  bool shownOnce_ = false;
  std::uint64_t lastShown_ = 0;
};

}  // namespace qtoss
