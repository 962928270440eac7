/*
 * Builds the modal dialogs that edit the configuration held by the app. Each dialog function fills
 * its controls from the configuration, runs the dialog, and copies the controls back afterwards,
 * in most cases only if it was not cancelled; the code here changes memory and writes no file. The
 * order in which controls are inserted is the tab order, so moving an insert changes how the
 * keyboard walks the dialog even if nothing moves on screen. Commands reach these functions
 * through the handlers registered at the end, which all go through one switch.
 */
#include "editor/settings_dialogs.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "editor/numeric_field.h"
#include "platform/ascii_text.h"
#include "tui/button.h"
#include "tui/cluster.h"
#include "tui/input_line.h"
#include "tui/label.h"

namespace qtoss::editor {

using tui::Button;
using tui::CheckBoxes;
using tui::Dialog;
using tui::InputLine;
using tui::Label;
using tui::RadioButtons;
using tui::Rect;

namespace {

constexpr std::size_t nameFieldLength = 25;
constexpr std::size_t originFieldLength = 72;
constexpr std::size_t importFieldLength = 12;
constexpr std::size_t importFieldCount = 15;
// A least length, not a fixed one: the mask field grows when the stored mask is longer.
constexpr std::size_t maskFieldLength = 12;
constexpr std::size_t dupesFieldLength = 6;
// These two are named after what the window lacks, while the value lists what it keeps: noMove
// leaves only the close control, noClose only moving.
constexpr unsigned noMove = tui::windowFlags::close;
constexpr unsigned noClose = tui::windowFlags::move;

// The dialog owns the new line; the returned pointer is for reading the text back and is good only
// while d exists. The length must be settled before setText, which cuts the value to it.
InputLine* input(Dialog& d, Rect r, std::size_t length, std::string_view value) {
  auto* line = d.insert(std::make_unique<InputLine>(r, length));
  line->setText(value);
  return line;
}

// The linked view has to exist already, which is why callers create the field before its label.
// Labels are not stops in the tab order, so their place among the inserts does not affect it.
void label(Dialog& d, Rect r, const char* text, tui::View* link) {
  d.insert(std::make_unique<Label>(r, text, link));
}

// Being the default button, it answers Enter from the dialog's other controls.
void okButton(Dialog& d, Rect r, const char* title) {
  d.insert(std::make_unique<Button>(r, title, tui::cmOk, tui::buttonFlags::isDefault));
}

void cancelButton(Dialog& d, Rect r, const char* title,
                  unsigned flags = tui::buttonFlags::normal) {
  d.insert(std::make_unique<Button>(r, title, tui::cmCancel, flags));
}

// Packs one setting into a check box group's value, with n the box's position from 0; hasBit is
// the reverse. Boxes 0 and 2 ticked make 1 | 4 = 5, and hasBit(5, 1) gives false. n has to stay
// below 32, the width of the shifted value.
std::uint32_t bit(bool on, unsigned n) { return on ? 1U << n : 0U; }
bool hasBit(std::uint32_t bits, unsigned n) { return ((bits >> n) & 1U) != 0; }

// Anything other than cmCancel counts as acceptance, so a dialog ended by some further command
// would be stored as well.
bool ranOk(EditorApp& app, Dialog& d) { return app.execView(d) != tui::cmCancel; }

void sysopOptions(EditorApp& app) {
  GlobalPart& g = app.config().global;
  Dialog d({16, 4, 64, 19}, "SysOp Options");
  auto* sysop = input(d, {18, 2, 45, 3}, nameFieldLength, g.sysopName);
  label(d, {6, 2, 17, 3}, "SysOp Name", sysop);
  auto* hub = input(d, {18, 4, 45, 5}, nameFieldLength, g.hubSysopName);
  label(d, {7, 4, 17, 5}, "Hub SysOp", hub);
  auto* importBase = input(d, {18, 6, 45, 7}, hostFieldLength(g.importBaseId), g.importBaseId);
  label(d, {2, 6, 17, 7}, "Import Base ID", importBase);
  // The position of each text is its bit number, used again in setValue and in the three hasBit
  // calls below. Reordering the texts alone would switch the wrong settings.
  auto* switches = d.insert(std::make_unique<CheckBoxes>(
      Rect{8, 8, 39, 11}, std::vector<std::string>{"Convert SysOp on INCOMING",
                                                   "Convert SysOp on OUTGOING",
                                                   "Kill DUPLICATE Messages"}));
  switches->setValue(bit(g.convertIncoming, 0) | bit(g.convertOutgoing, 1) | bit(g.dupeCheck, 2));
  okButton(d, {7, 12, 17, 14}, "O~K~");
  cancelButton(d, {30, 12, 40, 14}, "~C~ancel");
  // Up to here the configuration has only been read, so returning is all that Cancel needs.
  if (!ranOk(app, d)) return;
  g.sysopName = sysop->text();
  g.hubSysopName = hub->text();
  g.importBaseId = importBase->text();
  g.convertIncoming = hasBit(switches->value(), 0);
  g.convertOutgoing = hasBit(switches->value(), 1);
  g.dupeCheck = hasBit(switches->value(), 2);
}

void pathDefinitions(EditorApp& app) {
  GlobalPart& g = app.config().global;
  Dialog d({8, 6, 72, 17}, "Path Definitions");
  auto* rep = input(d, {14, 4, 62, 5}, hostFieldLength(g.repPath), g.repPath);
  label(d, {2, 4, 13, 5}, "REP Path: ", rep);
  auto* work = input(d, {14, 6, 62, 7}, hostFieldLength(g.workPath), g.workPath);
  label(d, {2, 6, 13, 7}, "Work Path:", work);
  cancelButton(d, {19, 8, 29, 10}, "Cancel");
  okButton(d, {36, 8, 46, 10}, "~O~K");
  // Shown on the top row, though it comes last in the tab order.
  auto* qwk = input(d, {14, 2, 62, 3}, hostFieldLength(g.qwkPath), g.qwkPath);
  label(d, {2, 2, 13, 3}, "QWK Path: ", qwk);
  if (!ranOk(app, d)) return;
  g.repPath = rep->text();
  g.workPath = work->text();
  g.qwkPath = qwk->text();
}

void archivers(EditorApp& app) {
  ArchiverCommands& a = app.config().global.archivers;
  Dialog d({10, 2, 68, 19}, "Archivers", noClose);
  // command points straight into the configuration, so the same table supplies the text to show
  // and the place to store it. The strings must therefore stay where they are while the dialog
  // runs.
  struct Row {
    int y;
    const char* text;
    std::string* command;
  };
  const std::array<Row, 8> rows{{{2, "ZIP", &a.zip.pack},
                                 {3, "UnZIP", &a.zip.unpack},
                                 {5, "ARJ", &a.arj.pack},
                                 {6, "UnARJ", &a.arj.unpack},
                                 {8, "PAK/ARC", &a.pak.pack},
                                 {9, "UnPAK/UnARC", &a.pak.unpack},
                                 {11, "RAR", &a.rar.pack},
                                 {12, "UnRAR", &a.rar.unpack}}};
  std::array<InputLine*, 8> fields{};
  // The index ties fields to rows, and the last loop relies on it. Inserting in table order makes
  // Tab go down the screen, packer before unpacker for each format.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int y = rows[i].y;
    fields[i] = input(d, {14, y, 56, y + 1}, hostFieldLength(*rows[i].command),
                      *rows[i].command);
    label(d, {1, y, 13, y + 1}, rows[i].text, fields[i]);
  }
  okButton(d, {16, 14, 26, 16}, "O~K~");
  cancelButton(d, {35, 14, 45, 16}, "~C~ancel");
  if (!ranOk(app, d)) return;
  for (std::size_t i = 0; i < rows.size(); ++i) *rows[i].command = fields[i]->text();
}

void badMessages(EditorApp& app) {
  BbsPart& b = app.config().bbs;
  Dialog d({19, 4, 61, 17}, "Bad Message Handling");
  auto* badBase = input(d, {18, 6, 40, 7}, hostFieldLength(b.badBaseId), b.badBaseId);
  label(d, {2, 6, 17, 7}, "Bad Base ID:  ", badBase);
  auto* autoJam = input(d, {18, 8, 40, 9}, hostFieldLength(b.autoJamPath), b.autoJamPath);
  label(d, {2, 8, 17, 9}, "Auto-JAM Path:", autoJam);
  okButton(d, {10, 10, 20, 12}, "~O~K");
  cancelButton(d, {22, 10, 32, 12}, "Cancel");
  // Shown above the two text fields but inserted after the buttons, which makes it the last stop
  // of the tab order.
  auto* mode = d.insert(std::make_unique<RadioButtons>(
      Rect{6, 2, 36, 5}, std::vector<std::string>{"Ignore Bad Messages", "Dump to Bad Message Base",
                                                  "JAM Auto-Create Base"}));
  // The buttons stand in the numeric order of BadMode, so the value passes through without a
  // table. A new mode needs its button at the matching position.
  mode->setValue(static_cast<std::uint32_t>(b.badMode));
  if (!ranOk(app, d)) return;
  b.badBaseId = badBase->text();
  b.autoJamPath = autoJam->text();
  // Checked before the cast so that a value with no matching mode leaves the stored one unchanged.
  if (mode->value() <= static_cast<std::uint32_t>(BadMode::Auto))
    b.badMode = static_cast<BadMode>(mode->value());
}

void originLines(EditorApp& app) {
  BbsPart& b = app.config().bbs;
  Dialog d({2, 2, 78, 19}, "Origin Lines");
  std::array<InputLine*, editorOriginLineCount> own{};
  std::array<InputLine*, editorOriginLineCount> hub{};
  // Indexed with the same i as the origin lines, so editorOriginLineCount must not grow beyond
  // these five texts.
  static constexpr const char* numbers[] = {"#1", "#2", "#3", "#4", "#5"};
  for (std::size_t i = 0; i < editorOriginLineCount; ++i) {
    int y = 2 + static_cast<int>(i);
    own[i] = input(d, {12, y, 74, y + 1}, originFieldLength, b.originLines[i]);
    if (i == 0)
      label(d, {1, y, 11, y + 1}, "Origin #1", own[i]);
    else
      label(d, {8, y, 11, y + 1}, numbers[i], own[i]);
  }
  // A second loop, so that Tab passes through all of the board's own lines before the first hub
  // line. Five lines from row 2 end at row 6, which leaves row 7 blank before this block at row 8.
  for (std::size_t i = 0; i < editorOriginLineCount; ++i) {
    int y = 8 + static_cast<int>(i);
    hub[i] = input(d, {12, y, 74, y + 1}, originFieldLength, b.hubOriginLines[i]);
    if (i == 0)
      label(d, {4, y, 11, y + 1}, "Hub #1", hub[i]);
    else
      label(d, {8, y, 11, y + 1}, numbers[i], hub[i]);
  }
  okButton(d, {11, 14, 21, 16}, "O~K~");
  cancelButton(d, {56, 14, 66, 16}, "~C~ancel", tui::buttonFlags::isDefault);
  if (!ranOk(app, d)) return;
  for (std::size_t i = 0; i < editorOriginLineCount; ++i) {
    b.originLines[i] = own[i]->text();
    b.hubOriginLines[i] = hub[i]->text();
  }
}

void options(EditorApp& app) {
  BbsPart& b = app.config().bbs;
  Dialog d({21, 5, 61, 19}, "Options", noMove);
  auto* upper = d.insert(std::make_unique<CheckBoxes>(
      Rect{2, 2, 38, 4},
      std::vector<std::string>{"Convert all names to UPPERCASE", "Hub reads QWKE lines"}));
  upper->setValue(bit(b.upperCaseNames, 0) | bit(b.qwke, 1));
  auto* dupes = d.insert(std::make_unique<RangeInputField>(
      Rect{30, 4, 38, 5}, dupesFieldLength, minDupesToKeep, maxDupesToKeep,
      rangeOptions::hexEntry | rangeOptions::emptyIsZero));
  dupes->setValue(b.maxDupes);
  label(d, {2, 4, 29, 5}, "Duplicate records to keep:", dupes);
  auto* reply = d.insert(std::make_unique<RadioButtons>(
      Rect{7, 8, 17, 12}, std::vector<std::string>{"ZIP", "ARJ", "PAK", "RAR"}));
  // Archiver kinds count from 1 and buttons from 0: ARJ, kind 2, marks button 1. The subtraction
  // is unsigned, so a kind of 0 would become 4294967295 rather than -1.
  reply->setValue(static_cast<std::uint32_t>(b.replyArchiver) - 1);
  label(d, {2, 6, 21, 7}, "Reply compression:", reply);
  okButton(d, {25, 8, 35, 10}, "O~K~");
  cancelButton(d, {25, 10, 35, 12}, "~C~ancel");
  if (!ranOk(app, d)) return;
  b.upperCaseNames = hasBit(upper->value(), 0);
  b.qwke = hasBit(upper->value(), 1);
  // Needs no range check here, since the field refuses every closing command but Cancel while its
  // number is out of bounds, and Cancel has already returned.
  b.maxDupes = dupes->value();
  // Button 3, RAR, becomes kind 4. A value that is none of the four buttons keeps the stored kind.
  if (reply->value() < 4) b.replyArchiver = static_cast<ArchiverKind>(reply->value() + 1);
}

void importFiles(EditorApp& app) {
  BbsPart& b = app.config().bbs;
  Dialog d({10, 2, 44, 21}, "Import");
  std::array<InputLine*, importFieldCount> fields{};
  for (std::size_t i = 0; i < importFieldCount; ++i) {
    int y = 2 + static_cast<int>(i);
    // The index test gives an empty field to each row beyond the end of the stored list.
    fields[i] = input(d, {18, y, 32, y + 1}, importFieldLength,
                      i < b.importFiles.size() ? b.importFiles[i] : std::string());
  }
  d.insert(std::make_unique<tui::StaticText>(Rect{2, 2, 17, 3}, "Files to import"));
  okButton(d, {5, 15, 15, 17}, "O~K~");
  app.execView(d);  // OK, Esc and the close control all keep what was typed
  // Safe to empty only now that the fields hold their own copies of the names. The loop then
  // closes gaps: names in the first and fourth fields become entries 0 and 1, and if every field
  // is empty the list ends up empty too.
  b.importFiles.clear();
  for (InputLine* f : fields)
    if (!f->text().empty()) b.importFiles.push_back(storedText(upperText(f->text()), maxImportName));
}

void encryptedMail(EditorApp& app) {
  BbsPart& b = app.config().bbs;
  Dialog d({13, 6, 68, 17}, "Encrypted Mail");
  auto* enabled = d.insert(std::make_unique<CheckBoxes>(
      Rect{2, 2, 30, 3}, std::vector<std::string>{"ENABLE Auto-Decryption"}));
  enabled->setValue(bit(b.decryptEnabled, 0));
  auto* path = input(d, {23, 4, 53, 5}, hostFieldLength(b.encryptPath), b.encryptPath);
  label(d, {2, 4, 22, 5}, "Encrypted mail PATH", path);
  // A mask of up to 12 characters gets a field of 12, one of 20 a field of 20, so OK does not
  // shorten it.
  auto* mask = input(d, {23, 6, 35, 7}, std::max(maskFieldLength, b.encryptMask.size()),
                     b.encryptMask);  // a longer mask from the file is kept whole
  label(d, {2, 6, 22, 7}, "Encrypted mail MASK", mask);
  okButton(d, {15, 8, 25, 10}, "O~K~");
  cancelButton(d, {32, 8, 42, 10}, "~C~ancel");
  if (!ranOk(app, d)) return;
  b.decryptEnabled = hasBit(enabled->value(), 0);
  b.encryptPath = path->text();
  b.encryptMask = mask->text();
}

}  // namespace

// The result says whether the command belongs to a settings dialog, not how the dialog ended: a
// cancelled one also gives true.
bool runSettingsDialog(EditorApp& app, Command command) {
  switch (command) {
    case cmSysop: sysopOptions(app); return true;
    case cmPaths: pathDefinitions(app); return true;
    case cmArchivers: archivers(app); return true;
    case cmBadMessages: badMessages(app); return true;
    case cmOriginLines: originLines(app); return true;
    case cmOptions: options(app); return true;
    case cmImportFiles: importFiles(app); return true;
    case cmEncryptedMail: encryptedMail(app); return true;
    default: return false;
  }
}

// Goes by the settingsDialogs table, while the switch above picks the function. A new dialog needs
// an entry in both; with only the table entry its command would be registered and do nothing, as
// the false result is dropped here.
void registerSettingsDialogs(EditorApp& app) {
  for (const SettingsDialogInfo& info : settingsDialogs) {
    Command c = info.command;
    // The command is captured by value because c and info end with each turn of the loop. app is
    // captured by reference and has to be alive whenever the handler runs.
    app.onCommand(c, [&app, c] { runSettingsDialog(app, c); });
  }
}

}  // namespace qtoss::editor
