/*
 * Checks the path rules with tables of inputs and expected results, touching neither real files
 * nor the real environment. Each table is walked by one loop that prints the failing path or
 * pattern, so a new case needs only a new row. The host route test supplies its own variables
 * through a map behind the lookup function, which keeps the results independent of the machine.
 */
#include "platform/dos_path.h"

#include <map>

#include <gtest/gtest.h>

#include "platform/ascii_text.h"

namespace qtoss::dospath {
namespace {

TEST(DosPathTest, SplitsIntoDriveDirNameExtension) {
  struct Case {
    std::string_view path, drive, dir, name, ext;
  };
  // The rows cover the edges of the split: a drive without a separator, mixed separators, a
  // trailing separator that leaves the name empty, two dots in one name (only the last one
  // counts), and "." or ".." staying in dir.
  const Case cases[] = {
      {"C:\\MSGS\\GENERAL.JHR", "C:", "\\MSGS\\", "GENERAL", ".JHR"},
      {"c:general", "c:", "", "general", ""},
      {"/srv/bbs/msgs/general.jdt", "", "/srv/bbs/msgs/", "general", ".jdt"},
      {"HUB.QWK", "", "", "HUB", ".QWK"},
      {"D:\\WORK\\", "D:", "\\WORK\\", "", ""},
      {"A\\B/c.tar.gz", "", "A\\B/", "c.tar", ".gz"},
      {"..\\..", "", "..\\..", "", ""},
      {"C:\\TEMP\\.", "C:", "\\TEMP\\.", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts p = splitPath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
  // For one path the two functions are complementary: "C:\A\" followed by "B.C" gives the input
  // back.
  EXPECT_EQ(fileNamePart("C:\\A\\B.C"), "B.C");
  EXPECT_EQ(directoryPart("C:\\A\\B.C"), "C:\\A\\");
  EXPECT_EQ(directoryPart("C:B.C"), "C:");
}

TEST(DosPathTest, Wildcards) {
  EXPECT_TRUE(hasWildcards("HUB.Q*"));
  EXPECT_TRUE(hasWildcards("A?.TXT"));
  EXPECT_FALSE(hasWildcards("C:\\MSGS\\GENERAL.JHR"));

  struct Case {
    std::string_view pattern, name;
    bool match;
  };
  // "README" has no dot, so its extension is empty and the second "*" of "*.*" accepts it.
  // ".hidden" splits into an empty base and "hidden". "MSG" fails against "*.MSG" because the text
  // lands in the base and leaves the extension empty.
  const Case cases[] = {
      {"*.*", "GENERAL.JHR", true},
      {"*.*", "README", true},
      {"*.*", ".hidden", true},
      {"*.MSG", "1.msg", true},
      {"*.MSG", "12.MSG", true},
      {"*.MSG", "1.MSGX", false},
      {"*.MSG", "MSG", false},
      {"*", "README", true},
      {"*", "README.TXT", false},  // no extension in the pattern
      {"HUB.Q*", "hub.qwk", true},
      {"HUB.Q*", "HUB.Q", true},
      {"HUB.Q*", "HUB.Q12", true},
      {"HUB.Q*", "HUB2.QWK", false},
      {"HUB.Q*", "HUB", false},
      {"HUB.Q??", "HUB.QW", true},  // trailing ? may match nothing
      {"HUB.Q??", "HUB.Q", true},
      {"HUB.Q??", "HUB.QWKX", false},
      {"?", "A", true},
      {"?", "", true},
      {"?", "AB", false},
      {"?", "A.B", false},
      {"A?C", "AC", false},  // ? inside a part needs a character
      {"A?C", "abc", true},
      {"G*L.JHR", "GENERAL.JHR", true},  // * takes the rest of its part
      {"GEN*.J*", "general.jdt", true},
      {"general.jhr", "GENERAL.JHR", true},
      {"general.jhr", "GENERAL.JDT", false},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DosPathTest, CaseFoldingIsAsciiOnly) {
  // A hex escape takes in every hex digit that follows; "z" is not one, so the escape ends after
  // 84 and the byte stays separate.
  EXPECT_EQ(upperText("abc\x84z"), "ABC\x84Z");
  EXPECT_TRUE(equalsNoCase("MsgHdr.Bbs", "MSGHDR.BBS"));
  EXPECT_FALSE(equalsNoCase("\x84", "\x8E"));  // CP437 a-umlaut and A-umlaut are not folded
  // The matcher folds through upperChar, so it must keep the two bytes apart just as equalsNoCase
  // does.
  EXPECT_FALSE(matchesWildcard("\x8E.TXT", "\x84.TXT"));
}

TEST(DosPathTest, HostRoutes) {
  // std::less<> lets find take a string_view directly, without building a std::string key.
  const std::map<std::string, std::string, std::less<>> env{{"QTOSS_DRIVE_C", "/srv/bbs"},
                                                            {"QTOSS_DRIVE_E", "rel/dir"}};
  // A missing name gives empty text, the same answer getEnv promises, and that sends drive D: to
  // "/".
  EnvLookup lookup = [&](std::string_view name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  struct Case {
    std::string_view path;
    std::string base;
    std::vector<std::string> components;
    bool trailing;
  };
  const Case cases[] = {
      {"C:\\MSGS\\GENERAL.JHR", "/srv/bbs", {"MSGS", "GENERAL.JHR"}, false},
      {"c:\\msgs\\", "/srv/bbs", {"msgs"}, true},
      {"C:", "/srv/bbs", {}, false},
      {"D:\\BBS\\X", "/", {"BBS", "X"}, false},  // no QTOSS_DRIVE_D: host root
      {"E:\\A", "rel/dir", {"A"}, false},
      {"\\QWK\\HUB.QWK", "/", {"QWK", "HUB.QWK"}, false},
      {"/srv//bbs/./x", "/", {"srv", "bbs", "x"}, false},
      {"WORK\\MESSAGES.DAT", "", {"WORK", "MESSAGES.DAT"}, false},
      {"..\\up", "", {"..", "up"}, false},
      {"", "", {}, false},
  };
  // The trailing flag is checked apart from the components, because a final separator adds no
  // component: "c:\msgs\" still yields just "msgs".
  for (const Case& c : cases) {
    HostRoute r = hostRoute(c.path, lookup);
    EXPECT_EQ(r.base, c.base) << c.path;
    EXPECT_EQ(r.components, c.components) << c.path;
    EXPECT_EQ(r.trailingSeparator, c.trailing) << c.path;
  }
  EXPECT_EQ(driveVariable('j'), "QTOSS_DRIVE_J");
}

}  // namespace
}  // namespace qtoss::dospath
