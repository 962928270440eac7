/*
 * Exercises the configuration readers by feeding them short texts and comparing the settings,
 * conference table and notices that result. One group of tests passes single lines to
 * applySettingLine; another puts whole files into an in-memory DosServices and reads them by base
 * name. The remaining tests check the key table and the conference name parser directly. Within a
 * test, settings carry over from one line to the next, so a case that depends on defaults assigns
 * fresh objects first. Many tests compare notices as well as values, because skipping a line
 * silently and skipping it with a notice are different results.
 */
#include "tosser/config.h"

#include <gtest/gtest.h>

#include "platform/memory_dos.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

// The destinations live in the fixture and outlast each apply call, so a later line in a test
// meets what earlier ones set. GoogleTest builds a new fixture for each test, so nothing passes
// between tests.
class ConfigLines : public ::testing::Test {
 protected:
  TosserSettings settings;
  ConferenceTable conferences;
  RaAreaTable ra;
  std::vector<std::string> notices;
  std::vector<std::int32_t> limits;

  // The target holds references and callbacks into this fixture, so it must not outlive it.
  // cutsNoticed stays null, which means that repeated cuts each give a notice unless a test sets
  // it.
  SettingsTarget target(bool withRa = false) {
    SettingsTarget t{settings, conferences, withRa ? &ra : nullptr, {}, {}};
    t.notice = [this](const std::string& s) { notices.push_back(s); };
    t.maxDupesChanged = [this](std::int32_t n) { limits.push_back(n); };
    return t;
  }
  // Lines may be views of strings built in the call itself, since such temporaries live until the
  // call has returned. All lines of one call share one target.
  void apply(std::initializer_list<std::string_view> lines, bool withRa = false) {
    SettingsTarget t = target(withRa);
    for (std::string_view l : lines) applySettingLine(l, t);
  }
};

// ON has to match as a whole word, so ONE is off, while for Y the first letter is enough and
// "D=Yikes" is on.
TEST_F(ConfigLines, DupeCheckIsOnForOnOrYInAnyCase) {
  struct Case {
    std::string_view line;
    bool on;
  } cases[] = {
      {"DUPECHECK=YES", true}, {"DUPECHECK=Y", true},   {"DUPECHECK=ON", true},
      {"dupecheck=Yes", true}, {"dupecheck=yes", true}, {"DUPECHECK=on", true},
      {"DUPECHECK=ONE", false}, {"DUPECHECK=NO", false}, {"DUPECHECK=", false},
      {"D=Yikes", true},       {"DUPECHECK=no", false}, {"DUPECHECK=off", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Start from the opposite value, so the line has to write the setting. Otherwise a YES line
    // that was ignored would pass on the default of true.
    settings.dupeCheck = !c.on;
    apply({c.line});
    EXPECT_EQ(settings.dupeCheck, c.on);
  }
}

TEST_F(ConfigLines, ArchiverCommandsSplitAtTheFirstComma) {
  apply({"ZIP=PKZIP", "ARJ=arj a,arj x,-y", "PAK=,PKUNPAK", "RAR=rar a,unrar e", "REPPATH=/rep/"});
  // Without a comma the whole text is the second command, the one for unpacking, and the first
  // stays empty. "PAK=,PKUNPAK" gives the same shape.
  EXPECT_EQ(settings.archivers.zip, (ArchiverCommand{"", "PKZIP"}));
  // Only the first comma separates; later ones belong to the second command, so "arj x,-y" stays
  // in one piece.
  EXPECT_EQ(settings.archivers.arj, (ArchiverCommand{"arj a", "arj x,-y"}));
  EXPECT_EQ(settings.archivers.pak, (ArchiverCommand{"", "PKUNPAK"}));
  EXPECT_EQ(settings.archivers.rar, (ArchiverCommand{"rar a", "unrar e"}));
  EXPECT_EQ(settings.repPath, "/rep/");
  // A REPPATH line must not touch the RAR commands, nor RAR the path.
  apply({"RAR=x,y"});
  // Both keys begin with R and are told apart by their second letter, A or E, so each is set once
  // more while the other is checked.
  EXPECT_EQ(settings.repPath, "/rep/");
  apply({"REPPATH=/r2/"});
  EXPECT_EQ(settings.archivers.rar, (ArchiverCommand{"x", "y"}));
  // Command texts are kept whole.
  apply({"ZIP=" + std::string(50, 'p') + "," + std::string(45, 'u')});
  EXPECT_EQ(settings.archivers.zip, (ArchiverCommand{std::string(50, 'p'), std::string(45, 'u')}));
}

// Entries are read from left to right and the last archiver named wins, so "RAR,ZIP" ends as Zip.
// Empty and unknown entries are passed over, and "u" alone is enough for upper case.
TEST_F(ConfigLines, OptionListsAccumulate) {
  struct Case {
    std::vector<std::string_view> lines;
    ArchiverKind kind;
    bool upper;
    bool qwke = false;
  } cases[] = {
      {{"OPTION=UPPERCASE,ARJ"}, ArchiverKind::Arj, true},
      {{"OPTION=UPPERCASE", "OPTION=RAR"}, ArchiverKind::Rar, true},
      {{"OPTION=pak"}, ArchiverKind::Pak, false},
      {{"OPTION=RAR,ZIP"}, ArchiverKind::Zip, false},
      {{"OPTION=,X,u"}, ArchiverKind::Zip, true},
      {{"OPTION=UPPERCASE", "OPTION=ZIP"}, ArchiverKind::Zip, true},  // nothing turns it off
      {{"OPTION=QWKE,ARJ"}, ArchiverKind::Arj, false, true},
      {{"OPTION=UPPERCASE", "OPTION=qwke"}, ArchiverKind::Zip, true, true},
  };
  for (const Case& c : cases) {
    // Defaults return between cases but not between the lines of one case, which is what shows
    // that a second OPTION line adds to the first.
    settings = TosserSettings{};
    SettingsTarget t = target();
    for (std::string_view l : c.lines) applySettingLine(l, t);
    SCOPED_TRACE(c.lines.front());
    EXPECT_EQ(settings.replyArchiver, c.kind);
    EXPECT_EQ(settings.upperCaseNames, c.upper);
    EXPECT_EQ(settings.qwke, c.qwke);
  }
}

// Only AUTO stores a path; the other modes drop the text after the comma. With no comma the whole
// value serves as the path, which is how "AUTO" itself becomes "AUTO\".
TEST_F(ConfigLines, BadModeAndAutoJamPath) {
  struct Case {
    std::string_view line;
    BadMode mode;
    std::string_view jamPath;
  } cases[] = {
      {"BAD=AUTO,C:\\MSGS\\", BadMode::Auto, "C:\\MSGS\\"},
      {"BAD=AUTO", BadMode::Auto, "AUTO\\"},  // a path: it gets its separator
      {"BAD=ignore,C:\\X\\", BadMode::Ignore, ""},
      {"BAD=KEEP,C:\\X\\", BadMode::Keep, ""},
      {"BAD=whatever", BadMode::Keep, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The IGNORE and KEEP cases expect an empty path, so the one stored by an AUTO case before
    // them has to be cleared.
    settings = TosserSettings{};
    apply({c.line});
    EXPECT_EQ(settings.badMode, c.mode);
    EXPECT_EQ(settings.autoJamPath, c.jamPath);
  }
}

// The value is flag, directory and mask, parted by commas. A line whose flag does not start with Y
// changes none of the three settings, whether encryption is off or already on.
TEST_F(ConfigLines, EncryptNeedsAFlagStartingWithY) {
  apply({"ENCRYPT=NO,C:\\IN\\,*.QWE"});
  EXPECT_FALSE(settings.encryptOn);
  EXPECT_EQ(settings.encryptDir, "");
  // The mask keeps its default, which shows that the NO line was dropped as a whole and not just
  // its flag.
  EXPECT_EQ(settings.encryptMask, "*.*");
  apply({"ENCRYPT=YES"});  // no comma: the flag part is empty
  EXPECT_FALSE(settings.encryptOn);
  apply({"ENCRYPT=yes,C:\\IN\\,*.QWE"});
  EXPECT_TRUE(settings.encryptOn);
  EXPECT_EQ(settings.encryptDir, "C:\\IN\\");
  EXPECT_EQ(settings.encryptMask, "*.QWE");
  apply({"ENCRYPT=NO,D:\\,*.X"});  // does not turn it off again
  EXPECT_TRUE(settings.encryptOn);
  EXPECT_EQ(settings.encryptDir, "C:\\IN\\");
}

TEST_F(ConfigLines, NamesPathsConversionAndOrigins) {
  apply({"NAME=John Doe", "QWKPATH=C:\\QWK\\", "WORKPATH=/tmp/w/", "CNV=IN,YES", "CNV=OUT,no",
         "ORIGIN=2,My BBS", "HUBORIGIN=5,Hub BBS", "KEEPBAD=JC:\\MSGS\\BAD", "MAXDUPES=300"});
  EXPECT_EQ(settings.sysopName, "John Doe");
  // A single name serves for both sysops; a second name after a comma, as in the later "Sys Op,Hub
  // Op", goes to the hub alone.
  EXPECT_EQ(settings.hubSysopName, "John Doe");
  EXPECT_EQ(settings.qwkPath, "C:\\QWK\\");
  EXPECT_EQ(settings.workPath, "/tmp/w/");
  EXPECT_TRUE(settings.convertIncoming);
  EXPECT_FALSE(settings.convertOutgoing);
  EXPECT_EQ(settings.originLines[2], std::string(taglineText) + "My BBS");
  EXPECT_EQ(settings.hubOriginLines[5], std::string(taglineText) + "Hub BBS");
  EXPECT_EQ(settings.originLines[1], "");
  EXPECT_EQ(settings.badBaseId, "JC:\\MSGS\\BAD");
  EXPECT_EQ(settings.maxDupes, 300);
  // The callback receives the new limit once for the one MAXDUPES line, besides the value being
  // stored in the settings.
  EXPECT_EQ(limits, std::vector<std::int32_t>{300});

  apply({"NAME=Sys Op,Hub Op", "CNV=IN,maybe", "CNV=OUT,Yes", "CNV=X,N", "ORIGIN=3," +
         std::string(80, 'o')});
  EXPECT_EQ(settings.sysopName, "Sys Op");
  EXPECT_EQ(settings.hubSysopName, "Hub Op");
  EXPECT_TRUE(settings.convertIncoming);  // "maybe" leaves it as it was
  // "CNV=X,N" came after the line that turned this on. It names neither conversion, so its N turns
  // nothing off.
  EXPECT_TRUE(settings.convertOutgoing);
  // The limit covers the tagline and the text together, so fewer than 72 of the 80 letters remain.
  EXPECT_EQ(settings.originLines[3].size(), maxOriginLine);
  EXPECT_EQ(taglineText, std::string(" \xFE QTOSS ") + QTOSS_VERSION + " \xFE ");
}

// Each line fails in its own way: no "=", a comment, a key with no row that is not a number, an
// origin index that is missing or not numeric, an empty key, and an R without the second letter it
// needs.
TEST_F(ConfigLines, MalformedLinesAreSkippedSilently) {
  // The whole struct is compared with this copy, so a change to any setting shows, not just to
  // those the lines seem to name.
  TosserSettings before = settings;
  apply({"no equals sign", "; COMMENT=1", "XYZ=1,2", "ORIGIN=two,text", "ORIGIN=text",
         "12a=JC:\\X,1", "=JC:\\X,1", "R=foo"});
  EXPECT_EQ(settings, before);
  EXPECT_EQ(conferences.size(), 0u);
  EXPECT_TRUE(notices.empty());
}

// Numbers that can be read but lie outside their table give a notice, unlike the text indexes of
// the malformed lines. 65536 is one past the highest conference number.
TEST_F(ConfigLines, OutOfTableValuesAreSkippedWithANotice) {
  apply({"ORIGIN=0,zero", "ORIGIN=6,six", "HUBORIGIN=-1,neg", "65536=JC:\\X,1", "-1=JC:\\X,1",
         "MAXDUPES=lots"});
  EXPECT_EQ(conferences.size(), 0u);
  // The loop includes the unused index 0, so "ORIGIN=0" must not be stored there either.
  for (const std::string& o : settings.originLines) EXPECT_EQ(o, "");
  EXPECT_EQ(settings.maxDupes, defaultMaxDupes);
  // One notice for each of the six lines; the unreadable MAXDUPES also counts and leaves the
  // default in place.
  EXPECT_EQ(notices.size(), 6u);

  notices.clear();
  // 27 files against room for 25: FILE0 to FILE24 are kept in order, and FILE25 and FILE26 give
  // one notice each.
  for (int i = 0; i < 27; ++i) apply({"IMPORT=FILE" + std::to_string(i) + ".TXT"});
  ASSERT_EQ(settings.importFiles.size(), maxImportFiles);
  EXPECT_EQ(settings.importFiles.back(), "FILE24.TXT");
  EXPECT_EQ(notices.size(), 2u);
}

// Conference numbers use the full unsigned 16-bit range, hence the values at and above 32767 and
// the last one, 65535. Conference 0 is an ordinary entry.
TEST_F(ConfigLines, ConferenceLineForms) {
  apply({"100=JC:\\MSGS\\GENERAL,2", "100=JC:\\MSGS\\OTHER,3", "200=SC:\\SQ\\TECH,4,X",
         "300=JC:\\MSGS\\NONE", "32767=JC:\\MSGS\\MID,1", "40000=JC:\\MSGS\\HIGH,1",
         "65535=JC:\\MSGS\\LAST,1", "0=JC:\\ZERO,5"});
  // Eight lines make seven entries because 100 comes twice. The first line for a number stands, so
  // GENERAL with origin 2 is kept and OTHER is dropped.
  ASSERT_EQ(conferences.size(), 7u);
  EXPECT_EQ(conferences.conferenceBaseId(100), "JC:\\MSGS\\GENERAL");
  EXPECT_EQ(conferences.conferenceOrigin(100), 2);
  EXPECT_FALSE(conferences.conferenceLeaveUnsent(100));
  EXPECT_EQ(conferences.conferenceBaseId(200), "SC:\\SQ\\TECH");
  EXPECT_EQ(conferences.conferenceOrigin(200), 4);
  // The third field "X" sets this flag; conference 100 has only two fields and leaves it off.
  EXPECT_TRUE(conferences.conferenceLeaveUnsent(200));
  // No comma: the whole value is the base id, with origin line 1 (logged).
  EXPECT_EQ(conferences.conferenceBaseId(300), "JC:\\MSGS\\NONE");
  EXPECT_EQ(conferences.conferenceOrigin(300), 1);
  EXPECT_EQ(conferences.conferenceOrigin(0), 5);
  EXPECT_EQ(conferences.conferenceBaseId(32767), "JC:\\MSGS\\MID");
  EXPECT_EQ(conferences.conferenceBaseId(40000), "JC:\\MSGS\\HIGH");
  EXPECT_EQ(conferences.conferenceBaseId(65535), "JC:\\MSGS\\LAST");
  // The exact list also shows that the repeated line for 100 was dropped without a notice.
  EXPECT_EQ(notices, std::vector<std::string>{"Conference 300: no origin number, using 1"});
  notices.clear();

  // A line that names no base is skipped, so a later line for the number counts.
  apply({"301=,1", "301=JC:\\MSGS\\LATER,1"});
  EXPECT_EQ(conferences.conferenceBaseId(301), "JC:\\MSGS\\LATER");
  EXPECT_EQ(notices, std::vector<std::string>{"Skipped conference line 301: it names no base"});
  notices.clear();

  // An unusable origin number keeps the mapping with origin line 1.
  apply({"400=JC:\\MSGS\\X,9", "401=JC:\\MSGS\\Y,"});
  EXPECT_EQ(conferences.conferenceBaseId(400), "JC:\\MSGS\\X");
  EXPECT_EQ(conferences.conferenceOrigin(400), 1);
  EXPECT_EQ(conferences.conferenceOrigin(401), 1);
  // One notice for 9, which is above the five origin lines, and one for the empty field after the
  // comma.
  EXPECT_EQ(notices.size(), 2u);

  apply({"500=J" + std::string(300, 'x') + ",1"});
  EXPECT_EQ(conferences.conferenceBaseId(500), "J" + std::string(300, 'x'));
}

// Paths, base ids and commands are kept whole; only a name (a QWK header
// field) and an origin line have a real limit, and their cut is told once
// per run however often the line comes.
TEST_F(ConfigLines, TextsAreKeptWholeButNamesAndOriginLinesAreCutOnce) {
  // The trailing separator is already there, so the stored paths can be compared with this text
  // unchanged.
  const std::string longPath = "/srv/" + std::string(300, 'p') + "/";
  const std::string longId = "J" + longPath + "AREA";
  const std::string longCommand = "/usr/local/" + std::string(100, 'c') + "/unzip -o";
  apply({"QWKPATH=" + longPath, "REPPATH=" + longPath, "WORKPATH=" + longPath,
         "FILEIMPORT=" + longId, "KEEPBAD=" + longId, "BAD=AUTO," + longPath,
         "ZIP=" + longCommand + "," + longCommand, "RAR=," + longCommand,
         "ENCRYPT=YES," + longPath + "," + std::string(100, '?'), "IMPORT=" + longPath + "F.TXT"});
  EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
  for (const std::string* path : {&settings.qwkPath, &settings.repPath, &settings.workPath,
                                  &settings.autoJamPath, &settings.encryptDir}) {
    EXPECT_EQ(*path, longPath);
  }
  EXPECT_EQ(settings.importBaseId, longId);
  EXPECT_EQ(settings.badBaseId, longId);
  EXPECT_EQ(settings.archivers.zip, (ArchiverCommand{longCommand, longCommand}));
  EXPECT_EQ(settings.archivers.rar.unpack, longCommand);
  // The mask is a plain text and gets no separator, unlike the directory before it.
  EXPECT_EQ(settings.encryptMask, std::string(100, '?'));
  EXPECT_EQ(settings.importFiles, std::vector<std::string>{longPath + "F.TXT"});

  // Shared by both passes below, as one run shares it over its two files. A null set would give
  // the same notices again in the second pass.
  std::set<std::string> noticed;
  const std::string name(30, 'n');
  for (int file = 0; file < 2; ++file) {
    SettingsTarget t = target();
    t.cutsNoticed = &noticed;
    // The type of a braced list in a range-for is deduced from its elements, which must then
    // agree; that is why the last literal is wrapped in std::string.
    for (const std::string& l : {"NAME=" + name, "ORIGIN=2," + std::string(80, 'o'),
                                 "HUBORIGIN=2," + std::string(80, 'h'), std::string("ORIGIN=2,short")}) {
      applySettingLine(l, t);
    }
  }
  EXPECT_EQ(settings.sysopName, std::string(25, 'n'));
  EXPECT_EQ(settings.hubSysopName, std::string(25, 'n'));
  // The last line for an origin number wins, unlike conference lines, where the first one stands.
  // So the short text replaces the cut one.
  EXPECT_EQ(settings.originLines[2], std::string(taglineText) + "short");
  // The tagline is kept whole and the cut falls on the text behind it, which gets whatever is left
  // of the 72 characters.
  EXPECT_EQ(settings.hubOriginLines[2],
            std::string(taglineText) + std::string(maxOriginLine - taglineText.size(), 'h'));
  // Three notices after two passes. The one long name was cut in both sysop fields but is reported
  // once, while ORIGIN and HUBORIGIN are reported separately.
  EXPECT_EQ(notices,
            (std::vector<std::string>{
                "NAME: \"" + name + "\" is cut to 25 characters, the most a QWK name field holds",
                "ORIGIN=2: the origin line is cut to 72 characters, the most an origin line holds",
                "HUBORIGIN=2: the origin line is cut to 72 characters, the most an origin line "
                "holds"}));
}

// A path containing "/" gets "/" and others get a backslash, so plain "rep" becomes "rep\". An
// empty path and a bare drive such as "D:" are left as they are, since a separator would turn them
// into a root directory.
TEST_F(ConfigLines, PathSettingsEndWithASeparator) {
  struct Case {
    std::string line;
    std::string TosserSettings::*field;
    std::string want;
  } cases[] = {
      {"QWKPATH=/srv/qwk", &TosserSettings::qwkPath, "/srv/qwk/"},
      {"QWKPATH=C:\\QWK", &TosserSettings::qwkPath, "C:\\QWK\\"},
      {"QWKPATH=C:\\QWK\\", &TosserSettings::qwkPath, "C:\\QWK\\"},
      {"QWKPATH=", &TosserSettings::qwkPath, ""},
      {"QWKPATH=D:", &TosserSettings::qwkPath, "D:"},
      {"REPPATH=rep", &TosserSettings::repPath, "rep\\"},
      {"WORKPATH=/tmp/w", &TosserSettings::workPath, "/tmp/w/"},
      {"BAD=AUTO,/srv/msgs", &TosserSettings::autoJamPath, "/srv/msgs/"},
      {"BAD=AUTO,", &TosserSettings::autoJamPath, ""},
      {"ENCRYPT=YES,/srv/in,*.QWE", &TosserSettings::encryptDir, "/srv/in/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Settings are not reset here. The empty QWKPATH and "BAD=AUTO," cases each follow one that
    // stored a path, so they also show that an empty value replaces it.
    apply({c.line});
    EXPECT_EQ(settings.*c.field, c.want);
  }
}

// A base reference that is a number is looked up in the RemoteAccess table, and the text found
// there becomes the base id.
TEST_F(ConfigLines, NumericBaseReferencesGoThroughTheRemoteAccessTable) {
  ra.add(5, "H005C:\\RA\\MSGBASE\\");
  ra.add(7, "JC:\\RA\\JAM\\SEVEN");
  struct Case {
    bool withRa;
    std::string_view conference, importBase, badBase;
    // With the table, 5 and 7 are found and only 9 fails; without it all three fail.
    std::size_t notices;  // one per reference that leads to no base
  } cases[] = {
      {true, "H005C:\\RA\\MSGBASE\\", "JC:\\RA\\JAM\\SEVEN", "", 1},
      {false, "", "", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withRa);
    settings = TosserSettings{};
    // The first line for a conference number stands, so without a new table the second case would
    // still find the base that the first gave to 100.
    conferences = ConferenceTable{};
    notices.clear();
    apply({"100=5,1", "FILEIMPORT=7", "KEEPBAD=9"}, c.withRa);
    EXPECT_EQ(notices.size(), c.notices);
    EXPECT_EQ(conferences.conferenceBaseId(100), c.conference);
    EXPECT_EQ(settings.importBaseId, c.importBase);
    EXPECT_EQ(settings.badBaseId, c.badBase);
  }
  // Written-out base ids are taken as they stand.
  apply({"FILEIMPORT=JC:\\MSGS\\FILES", "KEEPBAD=HC:\\HMB", "SIMPORT=x,JC:\\S"}, true);
  EXPECT_EQ(settings.badBaseId, "HC:\\HMB");
  // The S key sets the same import base as FILEIMPORT but takes it from after the comma, so the
  // "x" is dropped.
  EXPECT_EQ(settings.importBaseId, "JC:\\S");
}

TEST_F(ConfigLines, LockWaitAndUnpackLimitTakeCountsOfZeroOrMore) {
  EXPECT_EQ(settings.lockWaitSeconds, 60);
  EXPECT_EQ(settings.unpackLimitMb, 2048);
  apply({"LOCKWAIT=30", "UNPACKLIMIT=100"});
  EXPECT_EQ(settings.lockWaitSeconds, 30);
  EXPECT_EQ(settings.unpackLimitMb, 100);
  apply({"lw=0", "u=5"});  // the first letter alone selects them
  EXPECT_EQ(settings.lockWaitSeconds, 0);
  EXPECT_EQ(settings.unpackLimitMb, 5);
  EXPECT_TRUE(notices.empty());
  apply({"LOCKWAIT=-1", "UNPACKLIMIT=lots", "LOCKWAIT="});
  // Negative, non-numeric and empty values leave the earlier number in place, here the 0 that was
  // accepted as valid, and each gives a notice.
  EXPECT_EQ(settings.lockWaitSeconds, 0);
  EXPECT_EQ(settings.unpackLimitMb, 5);
  EXPECT_EQ(notices.size(), 3u);
  // L and U have rows in the key table, so even their unusable lines are not tried as conference
  // lines.
  EXPECT_EQ(conferences.size(), 0u);
}

// Two letters decide for R, so "R" and "RX" select nothing. For O, a P as second letter selects
// OPTION and anything else falls to ORIGIN, even "O" alone.
TEST(ConfigKeys, FirstLetterAndWhereNeededTheSecondSelectTheKey) {
  struct Case {
    std::string_view key;
    std::string_view selected;  // empty: no row
  } cases[] = {
      {"QWKPATH", "QWKPATH"}, {"qx", "QWKPATH"},   {"REPPATH", "REPPATH"}, {"re", "REPPATH"},
      {"RAR", "RAR"},         {"ra", "RAR"},       {"R", ""},              {"RX", ""},
      {"OPTION", "OPTION"},   {"op", "OPTION"},    {"ORIGIN", "ORIGIN"},   {"O", "ORIGIN"},
      {"SETIMPORT", "S"},     {";comment", ";"},   {"100", ""},            {"", ""},
      {"LOCKWAIT", "LOCKWAIT"}, {"Unpack", "UNPACKLIMIT"},
  };
  for (const Case& c : cases) {
    const ConfigKey* k = findConfigKey(c.key);
    EXPECT_EQ(k == nullptr ? std::string_view() : k->text, c.selected) << c.key;
  }
}

// The editor writes each file from the table, in the table's order.
TEST(ConfigKeys, WrittenOrderOfBothFiles) {
  std::vector<std::string_view> shared, hub;
  for (const ConfigKey& k : configKeys()) {
    // Rows are gathered in table order, so the comparisons below fix the order of the written
    // lines as well as which keys are written.
    if (k.inSharedFile != ConfigKey::Written::Never) shared.push_back(k.text);
    if (k.inHubFile != ConfigKey::Written::Never) hub.push_back(k.text);
  }
  EXPECT_EQ(shared, (std::vector<std::string_view>{"NAME", "QWKPATH", "REPPATH", "WORKPATH",
                                                   "FILEIMPORT", "DUPECHECK", "CNV", "ZIP", "PAK",
                                                   "ARJ", "RAR", "LOCKWAIT", "UNPACKLIMIT"}));
  EXPECT_EQ(hub, (std::vector<std::string_view>{"NAME", "ORIGIN", "HUBORIGIN", "BAD", "KEEPBAD",
                                                "MAXDUPES", "ENCRYPT", "OPTION", "IMPORT"}));
  // Every key's text starts with the letters that select it.
  for (const ConfigKey& k : configKeys()) {
    // The addresses are compared, so the lookup must return this very row. A row that an earlier
    // one hides would fail here, and the loop must go by reference.
    EXPECT_EQ(findConfigKey(k.text), &k) << k.text;
  }
}

TEST(ConferenceNames, ParseCountAndNames) {
  ConferenceNameTable names;
  std::vector<std::string> notices;
  parseConferenceNames("3\r\n0 Main Board\r\n12 " + std::string(20, 'N') +
                           "\r\n12 Second Twelve\r\n",
                       names, [&](const std::string& s) { notices.push_back(s); });
  // Both lines for 12 are kept as entries, but the lookup below finds the first, not "Second
  // Twelve".
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names.conferenceName(0), "Main Board");
  // The 20 letters are cut to 15, and unlike a cut NAME setting this gives no notice.
  EXPECT_EQ(names.conferenceName(12), std::string(15, 'N'));
  // A number without an entry is shown as its own digits.
  EXPECT_EQ(names.conferenceName(99), "99");
  EXPECT_TRUE(notices.empty());
}

TEST(ConferenceNames, BadFilesAreReadAsFarAsTheyGo) {
  // The first line says how many lines are read. A line that cannot be used counts towards that
  // number: with "2", the bad "x One" and "3 Three" are the two, leaving one name and one notice.
  struct Case {
    std::string text;
    std::size_t count;
    std::size_t notices;
  } cases[] = {
      {"5\n1 One\n2 Two\n", 2, 1},         // promises more than it holds
      {"GENERAL\n1 One\n", 0, 1},          // no count line
      {"", 0, 1},                          // empty file
      {"2\nx One\n3 Three\n", 1, 1},       // a line without a number
      {"2\n1 One\n2 Two\n3 Three\n", 2, 0}, // extra lines are not read
      {"0\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConferenceNameTable names;
    std::size_t notes = 0;
    parseConferenceNames(c.text, names, [&](const std::string&) { ++notes; });
    EXPECT_EQ(names.size(), c.count);
    EXPECT_EQ(notes, c.notices);
  }
  std::string big = "1030\n";
  for (int i = 0; i < 1030; ++i) big += std::to_string(i) + " C" + std::to_string(i) + "\n";
  ConferenceNameTable names;
  std::size_t notes = 0;
  parseConferenceNames(big, names, [&](const std::string&) { ++notes; });
  // Numbers 0 to 1023 fill the table, and the six names after them are dropped with a single
  // notice for all.
  EXPECT_EQ(names.size(), maxConferenceNames);
  EXPECT_EQ(names.conferenceName(1023), "C1023");
  EXPECT_EQ(names.conferenceName(1024), "1024");
  EXPECT_EQ(notes, 1u);
}

// Files exist only where a test puts them into dos, so no test here depends on the current
// directory.
class ConfigFiles : public ::testing::Test {
 protected:
  MemoryDos dos;
  TosserSettings settings;
  ConferenceTable conferences;
};

TEST_F(ConfigFiles, CrLfAndLfFilesReadAlike) {
  for (std::string_view eol : {"\r\n", "\n"}) {
    // In a failure message 2 stands for CR LF and 1 for LF.
    SCOPED_TRACE(eol.size());
    std::string text = "QWKPATH=/q/" + std::string(eol) + "7=JC:\\A,2" + std::string(eol) +
                       "WORKPATH=/w/";  // last line without an end
    dos.putFile("HUB.CFG", text);
    // Without fresh objects the LF pass could succeed on values left by the CR LF pass.
    settings = TosserSettings{};
    conferences = ConferenceTable{};
    SettingsTarget t{settings, conferences, nullptr, {}, {}};
    ASSERT_EQ(readSettingsFile(dos, "HUB", t), DosCode::Ok);
    // A CR left at the end of the line would show up in this path.
    EXPECT_EQ(settings.qwkPath, "/q/");
    EXPECT_EQ(settings.workPath, "/w/");
    EXPECT_EQ(conferences.conferenceOrigin(7), 2);
  }
}

TEST_F(ConfigFiles, MissingFilesGiveTheirCode) {
  SettingsTarget t{settings, conferences, nullptr, {}, {}};
  EXPECT_EQ(readSettingsFile(dos, "NOPE", t), DosCode::FileNotFound);
  ConferenceNameTable names;
  EXPECT_EQ(readConferenceNames(dos, "NOPE", names), DosCode::FileNotFound);
  // Appending needs an existing file too; it does not create one.
  EXPECT_EQ(appendConferenceLine(dos, "NOPE", 1, "JX"), DosCode::FileNotFound);
}

TEST_F(ConfigFiles, AppendedLinesEndWithCrLfOnANewLine) {
  dos.putFile("HUB.CFG", "1=JC:\\A,1");  // no line end after the last line
  ASSERT_EQ(appendConferenceLine(dos, "HUB", 42, "JC:\\MSGS\\NEW"), DosCode::Ok);
  // The file now ends with CR LF, so this call must not start another line first, or a blank one
  // would appear between the two entries.
  ASSERT_EQ(appendConferenceLine(dos, "HUB", 43, "JC:\\MSGS\\NEW2"), DosCode::Ok);
  EXPECT_EQ(dos.fileText("HUB.CFG"),
            "1=JC:\\A,1\r\n42=JC:\\MSGS\\NEW,1\r\n43=JC:\\MSGS\\NEW2,1\r\n");
  SettingsTarget t{settings, conferences, nullptr, {}, {}};
  ASSERT_EQ(readSettingsFile(dos, "HUB", t), DosCode::Ok);
  EXPECT_EQ(conferences.conferenceBaseId(42), "JC:\\MSGS\\NEW");
  EXPECT_EQ(conferences.conferenceOrigin(43), 1);
}

// The example files that are installed for sysops to start from: every line
// that is not a comment sets what its comment says, and nothing is skipped.
TEST_F(ConfigFiles, TheInstalledExamplesReadAsTheirCommentsSay) {
  const auto examples = testing::sourceRoot() / "doc" / "examples";
  for (const char* name : {"QTOSS.CFG", "HUB.CFG", "HUB.CNF"}) {
    dos.putFile(name, testing::readWholeFile(examples / name));
  }
  std::vector<std::string> notices;
  // Both files go into one target in turn, so the settings compared below are the sum of the
  // shared file and the hub's file.
  SettingsTarget t{settings, conferences, nullptr,
                   [&](const std::string& n) { notices.push_back(n); }, {}};
  ASSERT_EQ(readSettingsFile(dos, "QTOSS", t), DosCode::Ok);
  ASSERT_EQ(readSettingsFile(dos, "HUB", t), DosCode::Ok);
  ConferenceNameTable names;
  ASSERT_EQ(readConferenceNames(dos, "HUB", names,
                                [&](const std::string& n) { notices.push_back(n); }),
            DosCode::Ok);
  EXPECT_EQ(notices, std::vector<std::string>{});

  // Starts from the defaults and is compared as a whole. A new line in an example that changes any
  // other setting fails here until it is added to this list.
  TosserSettings want;
  want.sysopName = want.hubSysopName = "John Doe";
  want.qwkPath = "/srv/bbs/qwk/";
  want.repPath = "/srv/bbs/rep/";
  want.workPath = "/srv/bbs/work/";
  want.dupeCheck = true;
  want.maxDupes = 10000;
  want.archivers.rar.unpack = "UNRAR-FREE -x -f --extract-no-paths";
  want.lockWaitSeconds = 60;
  want.unpackLimitMb = 2048;
  want.originLines[1] = std::string(taglineText) + "Example BBS * telnet bbs.example.org";
  want.hubOriginLines[1] = std::string(taglineText) + "Example Net via the hub";
  want.badMode = BadMode::Auto;
  want.autoJamPath = "/srv/bbs/msgs/";
  want.badBaseId = "J/srv/bbs/msgs/bad";
  want.replyArchiver = ArchiverKind::Zip;
  EXPECT_EQ(settings, want);

  ASSERT_EQ(conferences.size(), 3u);
  EXPECT_EQ(conferences.conferenceBaseId(0), "J/srv/bbs/msgs/main");
  EXPECT_EQ(conferences.conferenceBaseId(1), "J/srv/bbs/msgs/general");
  EXPECT_EQ(conferences.conferenceBaseId(2), "J/srv/bbs/msgs/tech");
  for (std::uint16_t c = 0; c <= 2; ++c) {
    EXPECT_EQ(conferences.conferenceOrigin(c), 1);
    EXPECT_FALSE(conferences.conferenceLeaveUnsent(c));
  }
  EXPECT_EQ(names.entries().size(), 3u);
  EXPECT_EQ(names.conferenceName(2), "Tech Talk");
}

}  // namespace
}  // namespace qtoss
