/*
 * Compares configurations and supplies their starting values. A start without QTOSS.CFG takes
 * startupConfig first and then lays applyNoGlobalFileDefaults over it, which changes fields in
 * both the global and the hub part.
 */
#include "editor/editor_config.h"

#include <algorithm>

#include "platform/ascii_text.h"

namespace qtoss::editor {

namespace {

// The four-iterator std::equal compares lengths too, so a table with one extra name differs. Order
// counts as well.
bool sameNames(const ConferenceNameTable& a, const ConferenceNameTable& b) {
  return std::equal(a.entries().begin(), a.entries().end(), b.entries().begin(),
                    b.entries().end(), [](const ConferenceName& x, const ConferenceName& y) {
                      return x.conference == y.conference && x.name == y.name;
                    });
}

}  // namespace

// A new field of BbsPart must be added here by hand. EditorConfig's defaulted comparison goes
// through this one, so a forgotten field would let two different configurations compare equal.
bool BbsPart::operator==(const BbsPart& o) const {
  return bbsName == o.bbsName && originLines == o.originLines &&
         hubOriginLines == o.hubOriginLines && badMode == o.badMode &&
         badModeText == o.badModeText &&
         badBaseId == o.badBaseId && autoJamPath == o.autoJamPath && maxDupes == o.maxDupes &&
         decryptEnabled == o.decryptEnabled && encryptPath == o.encryptPath &&
         encryptMask == o.encryptMask && upperCaseNames == o.upperCaseNames &&
         replyArchiver == o.replyArchiver && qwke == o.qwke && importFiles == o.importFiles &&
         conferences == o.conferences && sameNames(conferenceNames, o.conferenceNames) &&
         keptLines == o.keptLines;
}

EditorConfig startupConfig() { return EditorConfig{}; }

// hubSysopName, importBaseId, dupeCheck and the archiver commands keep what they had.
void applyNoGlobalFileDefaults(EditorConfig& config) {
  config.global.sysopName = defaultSysopName;
  config.global.qwkPath = defaultQwkPath;
  config.global.repPath = defaultRepPath;
  config.global.workPath = defaultWorkPath;
  config.global.convertIncoming = true;
  config.global.convertOutgoing = true;
  config.bbs.replyArchiver = ArchiverKind::Zip;
  config.bbs.upperCaseNames = false;
}

std::string storedText(std::string_view text, std::size_t width) { return cutText(text, width); }

}  // namespace qtoss::editor
