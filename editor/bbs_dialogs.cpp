/*
 * Builds modal dialogs on the stack, runs them through execView and copies the controls' values
 * out once the run ends. conferencesDialog loops: each pass builds a new list from the rows in
 * config, and the command that ended the run picks the change to make before the next pass. Edit
 * and New both go through editConference, which writes to its row only after OK. Row changes go
 * straight into config, so leaving the list with Esc does not undo them.
 */
#include "editor/bbs_dialogs.h"

#include <memory>
#include <vector>

#include "editor/conference_names.h"
#include "editor/settings_dialogs.h"
#include "tui/button.h"
#include "tui/cluster.h"
#include "tui/input_line.h"
#include "tui/label.h"
#include "tui/list_box.h"
#include "tui/window.h"

namespace qtoss::editor {

namespace {

using tui::Button;
using tui::Rect;

// Also the radio value that stands for no choice, being one past the last item's index.
constexpr std::size_t originItems = editorOriginLineCount;

// The group takes ownership through the unique_ptr; the returned pointer is only borrowed and must
// not be used after the dialog is gone.
template <class T, class... Args>
T* add(tui::Group& g, Args&&... args) {
  return g.insert(std::make_unique<T>(std::forward<Args>(args)...));
}

// A dialog whose own buttons end its modal run with their commands.
class EndingDialog final : public tui::Dialog {
 public:
  // The order of ending matters: its first command is also the one a double click sends.
  EndingDialog(Rect bounds, std::string title, unsigned flags, std::vector<tui::Command> ending)
      : Dialog(bounds, std::move(title), flags), ending_(std::move(ending)) {}

  void handleEvent(tui::Event& event) override {
    // The base class goes first, so the checks below see the event as the dialog's controls left
    // it.
    Dialog::handleEvent(event);
    tui::Program* p = program();
    // Without a program there is no modal run to end.
    if (p == nullptr) return;
    if (event.type == tui::EventType::Broadcast && event.command == tui::cmListItemSelected &&
        !ending_.empty()) {
      // A double click on a row does what the first of the dialog's buttons does.
      event.clear();
      p->endModal(ending_.front());
      return;
    }
    if (event.type != tui::EventType::CommandEvent) return;
    for (tui::Command c : ending_) {
      if (event.command == c) {
        event.clear();
        p->endModal(c);
        return;
      }
    }
  }

 private:
  std::vector<tui::Command> ending_;
};

// Texts stand in row order, so a list position is also an index into conferences.
std::vector<std::string> rowTexts(const EditorConfig& config) {
  std::vector<std::string> rows;
  rows.reserve(config.bbs.conferences.size());
  for (const ConferenceMapping& row : config.bbs.conferences) {
    rows.push_back(conferenceRow(config.bbs.conferenceNames, row));
  }
  return rows;
}

}  // namespace

std::string askBbsName(tui::Program& program) {
  tui::Dialog dialog(Rect(25, 7, 52, 14), "");
  add<Button>(dialog, Rect(2, 4, 12, 6), "~O~K", tui::cmOk, tui::buttonFlags::isDefault);
  add<Button>(dialog, Rect(15, 4, 25, 6), "Cancel", tui::cmCancel);
  auto* name = add<tui::InputLine>(dialog, Rect(15, 2, 25, 3), maxBbsName);
  add<tui::Label>(dialog, Rect(2, 2, 14, 3), "BBS Name : ", name);
  // OK and Cancel were inserted before the field, so the field is made current explicitly to
  // receive the typing.
  dialog.setCurrent(name);
  // OK on an empty field gives the same empty string as Cancel, so callers cannot tell the two
  // apart.
  if (program.execView(dialog) != tui::cmOk) return {};
  return name->text();
}

bool editConference(tui::Program& program, const ConferenceNameTable& names,
                    ConferenceMapping& row) {
  tui::Dialog dialog(Rect(11, 6, 64, 20), "Conference Data", tui::windowFlags::move);
  auto* baseId = add<tui::InputLine>(dialog, Rect(12, 2, 51, 3),
                                       hostFieldLength(row.baseId));
  baseId->setText(row.baseId);
  add<tui::Label>(dialog, Rect(2, 2, 11, 3), "Base ID:", baseId);
  auto* origin = add<tui::RadioButtons>(
      dialog, Rect(35, 4, 51, 9),
      std::vector<std::string>{"Origin #1", "Origin #2", "Origin #3", "Origin #4", "Origin #5"});
  // An origin number outside 1 to 5 (0 from a line with a third field)
  // shows no item chosen.
  const bool originShown = row.originNumber >= 1 && row.originNumber <= originItems;
  // Radio values count from 0 and origin numbers from 1: origin 3 selects value 2, while origin 0
  // gives originItems, which selects nothing.
  origin->setValue(originShown ? row.originNumber - 1U : static_cast<std::uint32_t>(originItems));
  add<Button>(dialog, Rect(2, 6, 12, 8), "~O~K", tui::cmOk, tui::buttonFlags::isDefault);
  add<Button>(dialog, Rect(2, 10, 12, 12), "Cancel", tui::cmCancel);
  auto* bar = add<tui::ScrollBar>(dialog, Rect(32, 4, 33, 13));
  auto* list = add<tui::ListBox>(dialog, Rect(15, 4, 32, 13), bar);
  std::vector<std::string> items;
  items.reserve(names.size());
  for (const ConferenceName& n : names.entries()) items.push_back(n.name);
  list->setItems(std::move(items));
  // Items must be set first, since the focus is a position among them. A number without a name
  // focuses position 0, so OK then replaces that number with the first entry's.
  list->focusItem(findConferenceName(names, row.conference));
  add<tui::Label>(dialog, Rect(2, 4, 14, 5), "Conference:", list);
  dialog.setCurrent(baseId);

  if (program.execView(dialog) != tui::cmOk) return false;
  row.baseId = baseId->text();
  // The items were filled in entry order, so the focused position indexes entries directly. The
  // size check keeps an empty table from being indexed.
  if (names.size() > 0) row.conference = names.entries()[list->focusedItem()].conference;
  // If still no origin is chosen, the value is originItems and the row keeps its old number.
  if (origin->value() < originItems)
    row.originNumber = static_cast<std::uint8_t>(origin->value() + 1);
  return true;
}

void conferencesDialog(tui::Program& program, EditorConfig& config, const ShowError& showError) {
  std::vector<ConferenceMapping>& rows = config.bbs.conferences;
  std::size_t focused = 0;
  for (;;) {
    // Edit comes first in the list so that a double click on a row opens it. OK is not listed; it
    // ends the run through the base dialog.
    EndingDialog dialog(Rect(2, 6, 77, 19), "Conferences", 0,
                        {cmConferenceEdit, cmConferenceNew, cmConferenceDelete});
    add<Button>(dialog, Rect(63, 4, 73, 6), "~E~dit", cmConferenceEdit);
    add<Button>(dialog, Rect(63, 7, 73, 9), "~N~ew", cmConferenceNew);
    add<Button>(dialog, Rect(63, 1, 73, 3), "~O~K", tui::cmOk, tui::buttonFlags::isDefault);
    add<Button>(dialog, Rect(63, 10, 73, 12), "~D~elete", cmConferenceDelete);
    auto* bar = add<tui::ScrollBar>(dialog, Rect(62, 1, 63, 12));
    auto* list = add<tui::ListBox>(dialog, Rect(2, 1, 62, 12), bar);
    list->setItems(rowTexts(config));
    // Restores the position from the previous pass; the check skips an empty list.
    if (focused < rows.size()) list->focusItem(focused);
    dialog.setCurrent(list);

    const tui::Command command = program.execView(dialog);
    // Read now, because the list is destroyed with the dialog at the end of this pass.
    focused = list->focusedItem();
    if (command == cmConferenceEdit) {
      if (focused < rows.size())
        (void)editConference(program, config.bbs.conferenceNames, rows[focused]);
    } else if (command == cmConferenceNew) {
      // Checked before Conference Data opens, so nobody fills in a row that cannot be added.
      if (rows.size() >= maxConferenceRows) {
        showError("The list holds " + std::to_string(maxConferenceRows) +
                  " conferences, the most it can");
        continue;
      }
      // Edited outside the list, so Cancel leaves no half-made row behind.
      ConferenceMapping fresh{"", 0, 1};
      if (editConference(program, config.bbs.conferenceNames, fresh)) {
        rows.push_back(std::move(fresh));
        focused = rows.size() - 1;
      }
    } else if (command == cmConferenceDelete) {
      if (focused < rows.size()) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(focused));
        // Deleting the last row moves the focus up: with four rows and focus 3, three remain and
        // focus becomes 2. Otherwise the following row slides into the same position.
        if (focused > 0 && focused >= rows.size()) --focused;
      }
    } else {
      return;
    }
  }
}

}  // namespace qtoss::editor
