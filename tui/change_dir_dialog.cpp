/*
 * Lets the user walk through directories and make one of them current. Each step goes through
 * show(), which puts a path in the input line and refills the list from a DOS directory search.
 * Moving about changes only the dialog; the current directory is set in valid(), when the dialog
 * is asked to accept cmOk.
 */
#include "tui/change_dir_dialog.h"

#include <algorithm>

#include "tui/button.h"
#include "tui/label.h"
#include "tui/message_box.h"
#include "tui/program.h"

namespace qtoss::tui {

namespace {
constexpr int dialogWidth = 52;
constexpr int dialogHeight = 17;
constexpr std::size_t maxPathLength = 255;
constexpr std::string_view parentEntry = "..";

std::string joinPath(const std::string& dir, std::string_view name) {
  // Host paths use "/", DOS ones "\" (and "C:\" for a drive's root).
  char sep = dir.find('\\') != std::string::npos ? '\\' : '/';
  // Going up cuts the last component but keeps the separator of a root: "C:\TP\BIN" gives "C:\TP",
  // "C:\TP" gives "C:\", and "C:\" gives itself. A path with no separator also comes back
  // unchanged.
  if (name == parentEntry) {
    auto slash = dir.find_last_of("/\\");
    if (slash == std::string::npos) return dir;
    bool root = slash == 0 || (slash == 2 && dir[1] == ':');
    return dir.substr(0, root ? slash + 1 : slash);
  }
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + std::string(name);
  return dir + sep + std::string(name);
}
}  // namespace

ChangeDirDialog::ChangeDirDialog(DosServices& dos, Point at)
    : Dialog({at.x, at.y, at.x + dialogWidth, at.y + dialogHeight}, "Change Directory"),
      dos_(dos),
      start_(dos.currentDir()) {
  input_ = insert(std::make_unique<InputLine>(Rect{3, 3, 49, 4}, maxPathLength));
  insert(std::make_unique<Label>(Rect{2, 2, 21, 3}, "Directory ~n~ame", input_));
  auto* bar = insert(std::make_unique<ScrollBar>(Rect{35, 6, 36, 15}));
  // The bar is made first because the list takes it as an argument; it fills column 35, just past
  // the list's exclusive right edge.
  list_ = insert(std::make_unique<ListBox>(Rect{3, 6, 35, 15}, bar));
  insert(std::make_unique<Label>(Rect{2, 5, 21, 6}, "Directory ~t~ree", list_));
  insert(std::make_unique<Button>(Rect{38, 6, 49, 8}, "O~K~", cmOk, buttonFlags::isDefault));
  insert(std::make_unique<Button>(Rect{38, 9, 49, 11}, "~C~hdir", cmChangeDir));
  insert(std::make_unique<Button>(Rect{38, 12, 49, 14}, "~R~evert", cmRevertDir));
  // show() writes through input_ and list_, so both must be set by now.
  show(start_);
  input_->focus();
}

void ChangeDirDialog::show(const std::string& dir) {
  input_->setText(dir);
  std::vector<std::string> names;
  // An unchanged path means there is no parent to go to, so a root gets no ".." entry.
  if (joinPath(dir, parentEntry) != dir) names.emplace_back(parentEntry);
  FindState found;
  std::string pattern = joinPath(dir, "*.*");
  if (dos_.findFirst(pattern, attr::directory, found) == DosCode::Ok) {
    do {
      const FindEntry& e = found.current;
      // A DOS search with the directory attribute returns plain files as well, so the attribute is
      // tested again on each entry.
      if ((e.attributes & attr::directory) != 0 && e.name != "." && e.name != "..")
        names.push_back(e.name);
    } while (dos_.findNext(found) == DosCode::Ok);
  }
  // ".." stays out of the sort to remain first; a name such as "$TMP" would otherwise come before
  // it.
  std::sort(names.begin() + (names.empty() || names[0] != parentEntry ? 0 : 1), names.end());
  list_->setItems(std::move(names));
}

void ChangeDirDialog::enterFocused() {
  // A root without subdirectories leaves the list empty, and then there is no item to index.
  if (list_->items().empty()) return;
  show(joinPath(input_->text(), list_->items()[list_->focusedItem()]));
}

void ChangeDirDialog::handleEvent(Event& event) {
  // Enter on the list goes into the directory, as Chdir does.
  if (event.isKey(Key::Enter) && list_->focused()) {
    event.clear();
    enterFocused();
    return;
  }
  Dialog::handleEvent(event);
  // These tests follow the base class's turn; an event it has cleared has type Nothing and matches
  // none of them.
  if (event.isCommand(cmChangeDir) ||
      (event.type == EventType::Broadcast && event.command == cmListItemSelected)) {
    event.clear();
    enterFocused();
  } else if (event.isCommand(cmRevertDir)) {
    event.clear();
    show(start_);
  }
}

bool ChangeDirDialog::valid(Command command) {
  if (!Dialog::valid(command)) return false;
  if (command != cmOk) return true;
  // Asking about cmOk has a side effect: success has already changed the current directory when
  // this returns true.
  if (dos_.setCurrentDir(input_->text()) == DosCode::Ok) return true;
  if (Program* p = program())
    messageBox(*p, "Invalid directory: " + input_->text(),
               messageFlags::error | messageFlags::okButton);
  input_->focus();
  input_->selectAll();
  return false;
}

Command changeDirectory(Program& program, DosServices& dos) {
  Rect desk = program.desktop().extent();
  // Centres the dialog: an 80 by 23 desktop puts it at (14, 3).
  ChangeDirDialog dialog(dos, {(desk.width() - dialogWidth) / 2,
                               (desk.height() - dialogHeight) / 2});
  return program.execView(dialog);
}

}  // namespace qtoss::tui
