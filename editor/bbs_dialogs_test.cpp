#include "editor/bbs_dialogs.h"

#include <gtest/gtest.h>

#include "editor/bbs_config.h"
#include "platform/cp437.h"
#include "platform/memory_dos.h"
#include "tui/headless_terminal.h"

namespace qtoss::editor {
namespace {

using tui::Key;

// A dialog at desktop (x, y) has its (0, 0) on screen row y + 1: the menu
// bar takes row 0.
constexpr int dataLeft = 11, dataTop = 6 + 1;  // Conference Data
// The first character of the Conferences list: dialog 2,6, list 2,1, text
// one column in.
constexpr int listLeft = 2 + 2 + 1, listTop = 6 + 1 + 1;

class BbsDialogs : public ::testing::Test {
 protected:
  BbsDialogs() {
    for (auto [n, name] : std::initializer_list<std::pair<std::uint16_t, const char*>>{
             {1, "Main"}, {5, "Tech"}, {9, "Chat"}, {12, "Last"}}) {
      config.bbs.conferenceNames.add(n, name);
    }
    config.bbs.bbsName = "HUB";
  }
  void fourRows() {
    config.bbs.conferences = {
        {"J/m/one", 1, 1}, {"J/m/two", 5, 2}, {"J/m/three", 9, 3}, {"J/m/four", 12, 4}};
  }
  // The conference lines a save writes.
  std::string savedConferenceLines() {
    EXPECT_TRUE(saveBbsConfig(dos, config).done);
    const std::string text = dos.fileText("HUB.CFG");
    return text.substr(text.find("MAXDUPES"));
  }
  void runConferences() {
    conferencesDialog(app, config, [this](std::string_view t) { errors.emplace_back(t); });
  }
  bool shows(std::string_view text) const { return term.shows(text); }

  tui::HeadlessTerminal term;
  tui::Program app{term, {}, {}};
  MemoryDos dos;
  EditorConfig config;
  std::vector<std::string> errors;
};

TEST_F(BbsDialogs, TheBbsNameIsTypedIntoAnEmptyFieldOfEight) {
  term.type("MYHUB").key(Key::Enter);
  EXPECT_EQ(askBbsName(app), "MYHUB");
  term.type("LONGERTHAN8").key(Key::Enter);
  EXPECT_EQ(askBbsName(app), "LONGERTH");
  term.then([this] { EXPECT_TRUE(shows("BBS Name :")); }).type("HUB").key(Key::Esc);
  EXPECT_EQ(askBbsName(app), "");
  // Tab from the field goes round to OK, then Cancel, which Space presses.
  term.type("HUB").key(Key::Tab).key(Key::Tab).type(" ");
  EXPECT_EQ(askBbsName(app), "");
}

TEST_F(BbsDialogs, ConferenceDataOpensOnTheRowsConference) {
  struct Case {
    std::uint16_t conference;
    std::uint16_t afterOk;  // the number OK takes from the focused name
  };
  // The last entry is found; a number without a name opens on the first.
  for (const Case c : {Case{12, 12}, Case{9, 9}, Case{7, 1}}) {
    SCOPED_TRACE(c.conference);
    ConferenceMapping row{"J/x", c.conference, 2};
    term.then([&] {
      EXPECT_TRUE(shows("Conference Data"));
      EXPECT_TRUE(shows("Base ID:"));
      EXPECT_NE(cp437ToUtf8(term.screen().text(dataTop + 2, dataLeft + 12, 10)).find("J/x"),
                std::string::npos);
    });
    term.key(Key::Enter);
    EXPECT_TRUE(editConference(app, config.bbs.conferenceNames, row));
    EXPECT_EQ(row, (ConferenceMapping{"J/x", c.afterOk, 2}));
  }
}

TEST_F(BbsDialogs, WithoutNamesARowKeepsItsNumberAndShowsIt) {
  const ConferenceNameTable none;
  ConferenceMapping row{"J/x", 42, 1};
  term.key(Key::End).type("y").key(Key::Enter);
  EXPECT_TRUE(editConference(app, none, row));
  EXPECT_EQ(row, (ConferenceMapping{"J/xy", 42, 1}));

  config.bbs.conferenceNames = none;
  config.bbs.conferences = {row};
  term.then([this] { EXPECT_TRUE(shows("42               J/xy")); }).key(Key::Esc);
  runConferences();
  EXPECT_TRUE(term.scriptDone());
}

TEST_F(BbsDialogs, ConferenceDataStoresWhatWasChosenOnlyWithOk) {
  // Origin 0 (no item chosen); a third field, which no control edits.
  ConferenceMapping row{"J/old", 5, 0, "X"};
  term.then([&] { EXPECT_FALSE(shows("\xE2\x80\xA2")); })  // no radio mark on the screen
      .key(Key::End)
      .key(Key::ShiftHome)
      .type("J/new/base")
      .key(Key::Tab)
      .key(Key::Down)
      .key(Key::Down)                             // origin: from item 1 down to item 3
      .click(dataLeft + 15 + 1, dataTop + 4 + 2)  // the third name, Chat
      .key(Key::Enter);
  EXPECT_TRUE(editConference(app, config.bbs.conferenceNames, row));
  EXPECT_EQ(row, (ConferenceMapping{"J/new/base", 9, 3, "X"}));

  term.type("changed").key(Key::Tab).key(Key::Down).key(Key::Esc);
  EXPECT_FALSE(editConference(app, config.bbs.conferenceNames, row));
  EXPECT_EQ(row, (ConferenceMapping{"J/new/base", 9, 3, "X"}));
}

TEST_F(BbsDialogs, RowsShowTheNamePaddedThenTheBaseId) {
  fourRows();
  config.bbs.conferences[3].conference = 77;  // not in the names: the first one shows
  term.then([this] {
    EXPECT_TRUE(shows("Conferences"));
    EXPECT_EQ(cp437ToUtf8(term.screen().text(listTop + 1, listLeft, 26)),
              "Tech             J/m/two  ");
    EXPECT_EQ(cp437ToUtf8(term.screen().text(listTop + 3, listLeft, 26)),
              "Main             J/m/four ");
  });
  term.key(Key::Esc);
  runConferences();
  EXPECT_TRUE(term.scriptDone());
}

TEST_F(BbsDialogs, DeletingTheSecondOfFourRowsKeepsTheOthersWhole) {
  fourRows();
  term.key(Key::Down).alt('D').then([this] { EXPECT_TRUE(shows("Chat             J/m/three")); });
  term.key(Key::Enter);  // OK
  runConferences();
  EXPECT_EQ(savedConferenceLines(),
            "MAXDUPES=10000\r\n1=J/m/one,1\r\n9=J/m/three,3\r\n12=J/m/four,4\r\n");
}

TEST_F(BbsDialogs, ANewRowIsAddedWithOkThenTheFirstDeleted) {
  config.bbs.conferences = {{"J/m/one", 1, 1}};
  term.alt('N').type("J/m/added").click(dataLeft + 15 + 1, dataTop + 4 + 3);  // Last
  term.key(Key::Enter);                                                       // Conference Data: OK
  term.alt('N').type("J/m/dropped").key(Key::Esc);  // Cancel: nothing added
  term.key(Key::Home).alt('D');
  term.key(Key::Enter);  // Conferences: OK
  runConferences();
  EXPECT_TRUE(term.scriptDone());
  EXPECT_EQ(savedConferenceLines(), "MAXDUPES=10000\r\n12=J/m/added,1\r\n");
}

TEST_F(BbsDialogs, EditChangesTheFocusedRowAndItsText) {
  fourRows();
  term.key(Key::End).alt('E').key(Key::End).type("X").key(Key::Enter);
  term.then([this] { EXPECT_TRUE(shows("Last             J/m/fourX")); }).key(Key::Esc);
  runConferences();
  EXPECT_EQ(config.bbs.conferences[3], (ConferenceMapping{"J/m/fourX", 12, 4}));
  EXPECT_EQ(config.bbs.conferences[0], (ConferenceMapping{"J/m/one", 1, 1}));
}

TEST_F(BbsDialogs, EmptyAndFullListsAreSafe) {
  // Edit and Delete on an empty list do nothing.
  term.alt('E').alt('D').key(Key::Enter);
  runConferences();
  EXPECT_TRUE(term.scriptDone());
  EXPECT_TRUE(config.bbs.conferences.empty());

  config.bbs.conferences.assign(maxConferenceRows, ConferenceMapping{"J/m/x", 1, 1});
  term.alt('N').key(Key::Enter);
  runConferences();
  EXPECT_EQ(config.bbs.conferences.size(), maxConferenceRows);
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_NE(errors[0].find("400"), std::string::npos);
}

}  // namespace
}  // namespace qtoss::editor
