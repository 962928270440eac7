#include "editor/bbs_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "editor/bbs_config.h"
#include "editor/bbs_dialogs.h"
#include "editor/conference_refresh.h"

namespace qtoss::editor {

namespace {

// Messages past this many share their box with a count of the rest.
constexpr std::size_t messagesShown = 8;

// ".CNF not found" and ".CFG not found" get a box each, as the sysop knows
// them; the rest (what was cut or left out, why a file failed) one box
// together.
void tell(EditorApp& app, const std::vector<std::string>& messages) {
  std::string together;
  std::size_t inBox = 0;
  for (const std::string& m : messages) {
    if (m == ".CNF not found" || m == ".CFG not found") {
      app.showError(m);
      continue;
    }
    if (++inBox <= messagesShown) together += (together.empty() ? "" : "\n") + m;
  }
  if (inBox > messagesShown) {
    together += "\nand " + std::to_string(inBox - messagesShown) + " more";
  }
  if (!together.empty()) app.showError(together);
}

// Esc, or OK on an empty field, ends the command with nothing changed: an
// empty name would load no files and leave the lists in memory empty.
void loadBbs(EditorApp& app) {
  const std::string name = askBbsName(app);
  if (name.empty()) return;
  BbsLoad result;
  {
    BusyWindow busy(app);
    result = loadBbsConfig(app.dos(), name, app.config());
  }
  tell(app, result.messages);
  if (result.cfgFound) app.setBbsNameLabel(app.config().bbs.bbsName);
}

// Asks for a BBS name; empty when the sysop cancels, or when the name is one
// isBbsName refuses (which is said), so that a refused name is never stored.
std::string askUsableBbsName(EditorApp& app) {
  std::string name = askBbsName(app);
  if (!name.empty() && !isBbsName(name)) {
    tell(app, notABbsName(name).messages);
    return {};
  }
  return name;
}

// Without a BBS name the save asks for one; Cancel writes nothing. The name
// asked for is kept, and the label shows it, only once the file is written.
void saveBbs(EditorApp& app) {
  BbsPart& bbs = app.config().bbs;
  const bool asked = bbs.bbsName.empty();
  if (asked) {
    const std::string name = askUsableBbsName(app);
    if (name.empty()) return;
    bbs.bbsName = name;
  }
  BbsOutcome result;
  {
    BusyWindow busy(app);
    result = saveBbsConfig(app.dos(), app.config());
  }
  tell(app, result.messages);
  if (!asked) return;
  if (result.done) {
    app.setBbsNameLabel(bbs.bbsName);
  } else {
    bbs.bbsName.clear();
  }
}

void newBbsCommand(EditorApp& app, Runner& runner) {
  const std::string name = askBbsName(app);
  BbsOutcome result;
  {
    BusyWindow busy(app);
    result = newBbs(app.dos(), runner, name, app.config());
  }
  tell(app, result.messages);
  if (result.done && !name.empty()) app.setBbsNameLabel(app.config().bbs.bbsName);
}

// Asks for the BBS name while there is none; Cancel ends the command.
void refreshList(EditorApp& app, Runner& runner) {
  BbsPart& bbs = app.config().bbs;
  if (bbs.bbsName.empty()) {
    const std::string name = askUsableBbsName(app);
    if (name.empty()) return;
    bbs.bbsName = name;
  }
  BbsOutcome result;
  {
    BusyWindow busy(app);
    result = refreshConferenceList(app.dos(), runner, app.config());
  }
  tell(app, result.messages);
}

}  // namespace

void registerBbsCommands(EditorApp& app, Spawner& spawner) {
  // One runner for every refresh, kept by the commands that use it.
  auto runner = std::make_shared<Runner>(app.dos(), spawner);
  app.onCommand(cmConferences, [&app] {
    conferencesDialog(app, app.config(), [&app](std::string_view text) { app.showError(text); });
  });
  app.onCommand(cmLoadBbs, [&app] { loadBbs(app); });
  app.onCommand(cmSaveBbs, [&app] { saveBbs(app); });
  app.onCommand(cmNewBbs, [&app, runner] { newBbsCommand(app, *runner); });
  app.onCommand(cmRefreshConferences, [&app, runner] { refreshList(app, *runner); });
}

}  // namespace qtoss::editor
