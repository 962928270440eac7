/*
 * Ties the editor's menu commands to what carries them out and holds the configuration they work
 * on. The constructor disables the commands in allCommands; onCommand stores a handler and enables
 * its command again, and handleEvent later looks the handler up and runs it. start() comes before
 * the event loop: it picks the directory, loads QTOSS.CFG or sets defaults, and shows the about
 * box. Loading fills a copy that replaces config_ only on success, while saving writes config_ as
 * it stands.
 */
#include "editor/editor_app.h"

#include <algorithm>
#include <vector>

#include "editor/global_config.h"
#include "editor/settings_dialogs.h"
#include "tosser/error_text.h"
#include "tui/button.h"
#include "tui/change_dir_dialog.h"

namespace qtoss::editor {

using tui::Key;
using tui::MenuItem;
using tui::Rect;

namespace {

// The tildes mark the hot letters. A key and the text shown for it are separate fields, so a
// changed key needs its text changed too, and its mention in the status line and the help text
// where it has one.
std::vector<tui::Menu> editorMenus() {
  return {
      {"~F~iles",
       {{"~C~hange Directory", cmChangeDir, Key::None, 0, ""},
        {"~E~xit", tui::cmQuit, Key::Alt, 'X', "Alt-X"}}},
      {"~E~dit",
       {{"Sys~O~p", cmSysop, Key::F2, 0, "F2"},
        {"~P~ath Definitions", cmPaths, Key::F3, 0, "F3"},
        {"~A~rchivers", cmArchivers, Key::F9, 0, "F9"},
        MenuItem::separator(),
        {"~L~oad", cmLoadGlobal, Key::F5, 0, "F5"},
        {"~S~ave", cmSaveGlobal, Key::F6, 0, "F6"}}},
      {"~B~BS",
       {{"~C~onferences", cmConferences, Key::F4, 0, "F4"},
        {"~B~ad Messages", cmBadMessages, Key::None, 0, ""},
        {"~O~rigin Lines", cmOriginLines, Key::None, 0, ""},
        {"O~p~tions", cmOptions, Key::None, 0, ""},
        {"~I~mport Text Files", cmImportFiles, Key::None, 0, ""},
        {"~E~ncrypted Mail", cmEncryptedMail, Key::None, 0, ""},
        MenuItem::separator(),
        {"~L~oad", cmLoadBbs, Key::F7, 0, "F7"},
        {"~S~ave", cmSaveBbs, Key::F8, 0, "F8"},
        {"~N~ew", cmNewBbs, Key::None, 0, ""},
        {"~R~efresh Conference List", cmRefreshConferences, Key::None, 0, ""}}},
  };
}

std::vector<tui::StatusItem> editorStatusLine() {
  return {
      {"~Alt-X~ Exit", Key::Alt, 'X', tui::cmQuit},
      {"~F4~ Confs", Key::F4, 0, cmConferences},
      {"~F5~ Load", Key::F5, 0, cmLoadGlobal},
      {"~F6~ Save", Key::F6, 0, cmSaveGlobal},
      {"~F7~ Load BBS", Key::F7, 0, cmLoadBbs},
      {"~F8~ Save BBS", Key::F8, 0, cmSaveBbs},
      {"~F10~ Menu", Key::F10, 0, tui::cmMenu},
  };
}

// Every command the menus name; those without a handler are disabled.
constexpr Command allCommands[] = {
    cmChangeDir,   cmSysop,       cmPaths,         cmArchivers,   cmLoadGlobal, cmSaveGlobal,
    cmConferences, cmBadMessages, cmOriginLines,   cmOptions,     cmImportFiles,
    cmEncryptedMail, cmLoadBbs,   cmSaveBbs,       cmNewBbs,      cmRefreshConferences};

// The error box's own size and place (on the desktop), and its text's room.
constexpr Rect errorBox{30, 8, 50, 15};
constexpr int errorTextColumn = 3;
constexpr int errorTextWidth = 14;
constexpr int errorButtonColumn = 5;
constexpr int buttonWidth = 10;
constexpr int widestErrorBox = 70;

constexpr Rect busyBox{29, 8, 48, 13};
constexpr Rect bbsLabelBox{69, 0, 79, 1};

}  // namespace

EditorApp::EditorApp(tui::Terminal& terminal, DosServices& dos)
    : Program(terminal, editorMenus(), editorStatusLine()), dos_(dos), config_(startupConfig()) {
  // Disabling has to come first: onCommand enables what it registers, so running this loop later
  // would switch working commands off again.
  for (Command c : allCommands) enableCommand(c, false);
  onCommand(cmLoadGlobal, [this] { loadGlobal(); });
  onCommand(cmSaveGlobal, [this] { saveGlobal(); });
  onCommand(cmChangeDir, [this] { tui::changeDirectory(*this, dos_); });
  registerSettingsDialogs(*this);
}

void EditorApp::onCommand(Command command, std::function<void()> handler) {
  handlers_[command] = std::move(handler);
  enableCommand(command, true);
}

void EditorApp::start() {
  // The directory is changed before anything is read, because QTOSS.CFG is looked up in the
  // current directory. A failure is only shown, and start goes on.
  if (std::string dir = dos_.getEnv("QTOSS"); !dir.empty()) {
    if (DosCode rc = dos_.setCurrentDir(dir); rc != DosCode::Ok)
      showError(fileErrorText(dir, "the directory named by QTOSS cannot be entered", rc));
  }
  std::uint8_t attributes = 0;
  // Asks only whether the file is there. A file that exists but cannot be loaded leaves the
  // start-up values in place, without the defaults of a new configuration.
  if (dos_.fileAttributes(globalConfigName, attributes) == DosCode::Ok) {
    loadGlobal();
  } else {
    applyNoGlobalFileDefaults(config_);
  }
  aboutBox();
}

void EditorApp::aboutBox() {
  tui::Dialog about({21, 5, 59, 18}, "Info");
  auto text = [&](int x, int y, std::string_view s) {
    about.insert(std::make_unique<tui::StaticText>(
        Rect{x, y, x + static_cast<int>(s.size()) + 1, y + 1}, std::string(s)));
  };
  text(7, 2, programTitle);
  text(7, 4, "QWK mail tosser");
  text(7, 6, "Configuration editor");
  text(13, 8, "Version " + std::string(programVersion));
  about.insert(std::make_unique<tui::Button>(Rect{14, 10, 14 + buttonWidth, 12}, "~O~K",
                                             tui::cmOk, tui::buttonFlags::isDefault));
  execView(about);
}

void EditorApp::showError(std::string_view text) {
  Rect box = errorBox;
  int textWidth = errorTextWidth;
  std::vector<std::string> lines = tui::wrapText(text, textWidth);
  // For example, a text of 100 characters gives w = min(70, 106) = 70 and a text width of 64; if
  // it wraps to two lines, h is 8, and on a desktop of 80 by 23 the box starts at column 5, row 7.
  if (lines.size() > 1 || static_cast<int>(text.size()) > textWidth) {
    // Too long for the box's one line: a wider box, centred, wrapping the text.
    int w = std::min(widestErrorBox, static_cast<int>(text.size()) + 2 * errorTextColumn);
    textWidth = w - 2 * errorTextColumn;
    lines = tui::wrapText(text, textWidth);
    // Six rows besides the text: frame and blank above it, then a blank, two for the button and
    // the lower frame. One line makes 7, the height of errorBox.
    int h = static_cast<int>(lines.size()) + 6;
    Rect desk = desktop().extent();
    int x = (desk.width() - w) / 2;
    int y = std::max(0, (desk.height() - h) / 2);
    box = {x, y, x + w, y + h};
  }
  tui::Dialog dialog(box, "Error");
  int rows = static_cast<int>(lines.size());
  // StaticText gets the unwrapped text; lines only serves to count the rows, so this width has to
  // match the one given to wrapText.
  dialog.insert(std::make_unique<tui::StaticText>(
      Rect{errorTextColumn, 2, errorTextColumn + textWidth, 2 + rows}, std::string(text)));
  int by = 2 + rows + 1;
  int bx = box == errorBox ? errorButtonColumn : (box.width() - buttonWidth) / 2;
  dialog.insert(std::make_unique<tui::Button>(Rect{bx, by, bx + buttonWidth, by + 2}, "O~K~",
                                              tui::cmOk, tui::buttonFlags::isDefault));
  execView(dialog);
}

void EditorApp::setBbsNameLabel(std::string_view name) {
  if (bbsLabel_ != nullptr) desktop().remove(*bbsLabel_);
  bbsLabel_ = desktop().insert(
      std::make_unique<tui::StaticText>(bbsLabelBox, "\x03" + std::string(name)));
}

std::string EditorApp::bbsNameLabel() const {
  if (bbsLabel_ == nullptr) return {};
  // Drops the \x03 that setBbsNameLabel puts in front to centre the text.
  return bbsLabel_->text().substr(1);
}

void EditorApp::loadGlobal() {
  BusyWindow busy(*this);
  // Starts from the current values, so whatever the loader does not set is carried over.
  EditorConfig loaded = config_;
  if (DosCode rc = loadGlobalConfig(dos_, loaded); rc != DosCode::Ok) {
    showError(fileErrorText(globalConfigName, "cannot be read", rc));
    return;
  }
  config_ = std::move(loaded);
}

void EditorApp::saveGlobal() {
  BusyWindow busy(*this);
  if (DosCode rc = saveGlobalConfig(dos_, config_); rc != DosCode::Ok)
    showError(fileErrorText(globalConfigName, "cannot be written; the old file is kept", rc));
}

void EditorApp::handleEvent(tui::Event& event) {
  Program::handleEvent(event);
  if (event.type != tui::EventType::CommandEvent) return;
  auto it = handlers_.find(event.command);
  if (it == handlers_.end() || !commandEnabled(event.command)) return;
  // Marked as handled before the handler runs, since a handler may run a dialog with an event loop
  // of its own. A handler must not register its own command again: that would replace the function
  // being run.
  event.clear();
  it->second();
}

namespace {
constexpr std::string_view helpText =
    "qtosscfg - the configuration editor of the qtoss QWK mail tosser\n"
    "\n"
    "Usage: qtosscfg\n"
    "\n"
    "Edits QTOSS.CFG (the settings of every hub) and, one hub at a time,\n"
    "<bbs>.CFG and <bbs>.CNF, in full-screen dialogs. Files are written only\n"
    "by the save commands: F6 saves QTOSS.CFG, F8 the hub's <bbs>.CFG; Alt-X\n"
    "leaves without writing anything. The terminal must be at least 80x25.\n"
    "\n"
    "Environment: QTOSS names the directory of the configuration files (the\n"
    "current directory otherwise).\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n";
}  // namespace

std::optional<int> commandLineOnly(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err) {
  if (args.empty()) return std::nullopt;
  // Only the first word is looked at, so "--help HUB" prints the help as well.
  if (args.front() == "--help") {
    out << helpText;
    return 0;
  }
  if (args.front() == "--version") {
    out << "qtosscfg " << programVersion << "\n";
    return 0;
  }
  err << "qtosscfg: unknown argument \"" << args.front() << "\" (try --help)\n";
  return 2;
}

BusyWindow::BusyWindow(EditorApp& app) : app_(app), window_(busyBox, "", 0) {
  window_.selectable = false;
  window_.insert(std::make_unique<tui::StaticText>(Rect{3, 2, 17, 3}, "One moment..."));
  // The desktop does not own window_, so the destructor has to take it off before the member is
  // destroyed.
  app_.desktop().insertBorrowed(window_);
  // The work that follows holds up the event loop, so the window has to be drawn now to be seen.
  app_.redraw();
}

BusyWindow::~BusyWindow() { app_.desktop().remove(window_); }

}  // namespace qtoss::editor
