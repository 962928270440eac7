// The editor's application object: the menu bar and status line, start-up,
// the QTOSS.CFG commands, and the small windows every command shares (the
// error box, the busy window, the BBS name on the desktop). Commands other
// parts of the editor carry out are registered with onCommand; a command
// nothing carries out is shown disabled.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_commands.h"
#include "editor/editor_config.h"
#include "platform/dos_services.h"
#include "tui/label.h"
#include "tui/program.h"
#include "tui/window.h"

namespace qtoss::editor {

inline constexpr std::string_view programTitle = "QTOSS";
inline constexpr std::string_view programVersion = QTOSS_VERSION;

class EditorApp : public tui::Program {
 public:
  EditorApp(tui::Terminal& terminal, DosServices& dos);

  // Start-up: the directory named by QTOSS, the start-up values, QTOSS.CFG
  // when it is there (the defaults of a new configuration when not), then
  // the about box. A problem on the way is shown in the error box and the
  // editor goes on.
  void start();

  EditorConfig& config() { return config_; }
  DosServices& dos() { return dos_; }

  // handler carries out command from now on (and enables it).
  void onCommand(Command command, std::function<void()> handler);

  // The error box: the text on one line when it is short (the box of 20 by
  // 7 for ".CFG not found"), wrapped in a wider box when it is longer.
  void showError(std::string_view text);
  // The BBS name, centred in the top row of the desktop's right-hand corner.
  void setBbsNameLabel(std::string_view name);
  std::string bbsNameLabel() const;

  void handleEvent(tui::Event& event) override;

  // QTOSS.CFG commands.
  void loadGlobal();
  void saveGlobal();

 private:
  void aboutBox();

  DosServices& dos_;
  EditorConfig config_;
  std::map<Command, std::function<void()>> handlers_;
  tui::StaticText* bbsLabel_ = nullptr;
};

// The command-line words the editor takes instead of starting: --help and
// --version print to out and give exit code 0; anything else is refused on
// err with exit code 2. nullopt: no words, start the editor.
std::optional<int> commandLineOnly(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err);

// While it lives, the busy window ("One moment...") is on the desktop.
class BusyWindow {
 public:
  explicit BusyWindow(EditorApp& app);
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;
  ~BusyWindow();

 private:
  EditorApp& app_;
  tui::Window window_;
};

}  // namespace qtoss::editor
