// The change-directory dialog: the directory as a text to edit, and the
// directories it holds as a list ("..", its parent, first). Chdir (or a
// double click on the list) goes into the directory chosen in the list,
// Revert goes back to where the dialog started, and OK makes the directory
// in the text the current one; one that cannot be entered is said so in a
// message box and the dialog stays open.
#pragma once

#include <string>

#include "platform/dos_services.h"
#include "tui/input_line.h"
#include "tui/list_box.h"
#include "tui/window.h"

namespace qtoss::tui {

inline constexpr Command cmRevertDir = 52;

class ChangeDirDialog final : public Dialog {
 public:
  ChangeDirDialog(DosServices& dos, Point at);

  void handleEvent(Event& event) override;
  bool valid(Command command) override;

  // The directory the text names now.
  const std::string& directory() const { return input_->text(); }
  const std::vector<std::string>& entries() const { return list_->items(); }

 private:
  void show(const std::string& dir);
  void enterFocused();

  DosServices& dos_;
  std::string start_;
  InputLine* input_;
  ListBox* list_;
};

// Runs the dialog on program's desktop; returns the command it ended with.
Command changeDirectory(Program& program, DosServices& dos);

}  // namespace qtoss::tui
