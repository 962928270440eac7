/*
 * Carries out the steps of a run by joining the importer, the decryption, the retoss and the
 * export to the configured archivers. Import, decryption and export each set the unpack limits on
 * the shared runner before their work starts. The importer is handed unpacking as a callable,
 * which runs an archiver and then collects the outcome archivers_ holds. The check takes a path of
 * its own: it looks up bases, encryption files and archiver programs and writes what it finds to
 * the HubCheck report.
 */
#include "tosser/tossing_pipeline.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tosser/decrypt.h"
#include "tosser/export.h"
#include "tosser/import.h"
#include "tosser/retoss.h"
#include "tosser/text_import.h"
#include "msgbase/format_table.h"
#include "platform/dos_path.h"
#include "runner/find_program.h"
#include "tosser/error_text.h"

namespace qtoss {

// archivers_ is built from runner_, so the class must go on declaring runner_ before it: members
// are initialized in declaration order.
TossingPipeline::TossingPipeline(DosServices& dos, Spawner& spawner)
    : spawner_(spawner), runner_(dos, spawner), archivers_(dos, runner_) {}

// What the built-in PKUNZIP may write for one packet: UNPACKLIMIT.
zip::UnpackLimits TossingPipeline::limitUnpacking(const TosserSettings& settings) {
  // A negative setting counts as 0. The value is widened to 64 bits before the shift, so a large
  // limit does not overflow an int: 100 MB becomes 100 << 20 = 104857600 bytes.
  const auto megabytes = static_cast<std::uint64_t>(std::max(settings.unpackLimitMb, 0));
  const zip::UnpackLimits limits{zip::defaultMaxMembers, megabytes << 20};
  runner_.setUnpackLimits(limits);
  return limits;
}

// The callable keeps references to this pipeline and to run, so it must not outlive either of
// them.
PacketUnpacker TossingPipeline::unpacker(RunState& run) {
  return [this, &run](const std::string& archive, const std::string& target) {
    (void)archivers_.detectArchiver(run.settings.archivers, archive, target);
    // The outcome is read from archivers_ rather than from the discarded result, so these getters
    // must follow the detectArchiver call they report on, with no other unpacking in between.
    run.releaseTimeSlice();
    return UnpackReport{archivers_.unpackProblem(), archivers_.unpackFullFile(),
                        archivers_.unpackerStatus()};
  };
}

bool TossingPipeline::importRun(RunState& run) {
  limitUnpacking(run.settings);
  Importer importer(run, unpacker(run));
  importer.importRun();
  return true;
}

// Both callbacks work on the same Importer, so forgetPacket reaches the object that did the
// importing. They hold it by reference, which is sound because it lives until the call below
// returns.
bool TossingPipeline::decryptRun(RunState& run) {
  const zip::UnpackLimits limits = limitUnpacking(run.settings);
  Importer importer(run, unpacker(run));
  // The qtoss:: is needed: inside the class the plain name finds the member function, which hides
  // the free one.
  qtoss::decryptRun(run,
                    DecryptImport{[&importer] { importer.importRun(); },
                                  [&importer](const std::string& name) {
                                    importer.forgetPacket(name);
                                  }},
                    limits);
  return true;
}

void TossingPipeline::retossBadMessages(RunState& run) { qtoss::retossBadMessages(run); }

void TossingPipeline::importTextFiles(RunState& run) { qtoss::importTextFiles(run); }

void TossingPipeline::exportRun(RunState& run) {
  // An export unpacks too, since the packed reply is read back before its messages are marked, so
  // the limits have to be set here as well.
  limitUnpacking(run.settings);
  (void)qtoss::exportRun(run, archivers_);
}

namespace {

// Opens the base of baseId as the import would, without creating it: over
// the check's DosServices nothing could be created anyway.
void checkBase(RunState& run, HubCheck& report, const std::string& what,
               const std::string& baseId) {
  const BaseFormat* format = baseFormatOf(baseId);
  if (format == nullptr) {
    report.problem(what + ": " + baseId + " has no base type qtoss knows (" + knownBaseLetters() +
                   ")");
    return;
  }
  // The type is in the format table but has no builder, which is reported apart from an unknown
  // letter.
  if (format->build == nullptr) {
    report.problem(what + ": " + baseId + " is a " + std::string(format->name) +
                   " base, which this qtoss cannot open yet");
    return;
  }
  std::unique_ptr<MsgBase> base;
  if (!createMsgBase(baseId, run.files, base)) {
    report.problem(what + ": " + baseId + " is not a base id qtoss can use");
    return;
  }
  if (!base->baseExists()) {
    // Over the check's services an open creates nothing; it only tells a
    // location no run could make a base at.
    if (DosCode rc = base->openBase(); rc == DosCode::BadBoardNumber) {
      report.problem(codeText(what + ": " + baseId + " cannot be opened", rc));
      return;
    }
    (void)base->closeBase();
    // Any other result of that open, a failure included, ends in this note, because a base that is
    // not there yet is no fault of the configuration.
    report.note(what + ": " + baseId + " does not exist yet; a run creates it");
    return;
  }
  if (DosCode rc = base->openBase(); !isOk(rc)) {
    report.problem(codeText(what + ": " + baseId + " cannot be opened", rc));
    return;
  }
  (void)base->closeBase();
  report.ok(what + ": " + baseId + " opens (" + std::string(format->name) + ")");
}

// The program a command names, looked up along PATH as the runner does.
std::string locate(DosServices& dos, const Spawner& spawner, std::string_view command) {
  // Only the first word counts: "PKUNZIP -o" gives "PKUNZIP", and a command without a space is
  // taken whole.
  std::string program(command.substr(0, command.find(' ')));
  std::string found = program;
  // A program found along PATH is named before the built-in one. An empty result means that
  // neither exists.
  if (findExecutable(dos, spawner, found, false) > 0) return program + " at " + found;
  if (zip::builtinZipTool(program)) return program + " built in";
  return {};
}

// ENCRYPT: its directory, and the key list an encrypted packet needs.
void checkEncryption(RunState& run, HubCheck& report) {
  const TosserSettings& s = run.settings;
  if (!s.encryptOn) return;
  // An unset directory means the current one. Trailing separators are cut before the attributes
  // are asked for, but a lone "/" keeps its only character.
  std::string dir = s.encryptDir.empty() ? std::string(".") : s.encryptDir;
  while (dir.size() > 1 && dospath::endsWithSeparator(dir)) dir.pop_back();
  std::uint8_t a = 0;
  if (!isOk(run.dos.fileAttributes(dir, a)) || (a & attr::directory) == 0) {
    report.problem("ENCRYPT directory " + s.encryptDir + " is not a directory; no encrypted " +
                   "packet is found");
  } else {
    report.ok("ENCRYPT directory " + s.encryptDir + " exists");
  }
  std::unique_ptr<DosFile> keys;
  // A missing key list gets a message of its own, since it has another remedy than a file that is
  // there but cannot be opened.
  const DosCode rc =
      run.dos.open(codeKeysFileName, OpenMode{Access::Read, Share::DenyNone, true}, keys);
  if (rc == DosCode::FileNotFound) {
    report.problem(std::string(codeKeysFileName) + " not found in " + run.dos.currentDir() +
                   "; an encrypted packet stops the run");
  } else if (!isOk(rc)) {
    report.problem(fileErrorText(codeKeysFileName, "cannot be opened", rc));
  } else {
    report.ok(std::string(codeKeysFileName) + " can be read");
  }
}

}  // namespace

void TossingPipeline::checkRun(RunState& run, HubCheck& report) {
  checkEncryption(run, report);
  for (const ConferenceEntry& entry : run.conferences.entries()) {
    const std::string what = "conference " + std::to_string(entry.conference) + " (" +
                             run.conferenceNames.conferenceName(entry.conference) + ")";
    if (entry.baseId.empty()) {
      report.note(what + ": no base of its own");
      continue;
    }
    const BaseFormat* format = baseFormatOf(entry.baseId);
    if (format == nullptr || !format->servesConference) {
      // The import sends such a conference's mail to the bad base.
      const std::string why =
          what + ": " + entry.baseId +
          (format == nullptr ? " has no base type qtoss knows (" + knownBaseLetters() + ")"
                             : " is of a type (" + std::string(format->name) +
                                   ") that cannot take imported mail");
      // Without a bad base the mail has nowhere to go, so the same finding is a problem here and
      // only a note otherwise.
      if (run.settings.badBaseId.empty()) {
        report.problem(why + ", and there is no KEEPBAD base: its mail would be kept back");
      } else {
        report.note(why + "; its mail goes to KEEPBAD");
      }
      continue;
    }
    checkBase(run, report, what, entry.baseId);
  }
  if (!run.settings.badBaseId.empty()) checkBase(run, report, "KEEPBAD", run.settings.badBaseId);

  const ArchiverKind kinds[] = {ArchiverKind::Zip, ArchiverKind::Arj, ArchiverKind::Pak,
                                ArchiverKind::Rar};
  // Indexed by the number of the ArchiverKind, so the order must match the enumerators. A new kind
  // needs an entry both here and in kinds.
  constexpr const char* names[] = {"", "ZIP", "ARJ", "PAK", "RAR"};
  for (ArchiverKind kind : kinds) {
    const ArchiverCommand& commands = run.settings.archivers.of(kind);
    const std::string name = names[static_cast<int>(kind)];
    const bool replies = kind == run.settings.replyArchiver;
    const std::string unpack = locate(run.dos, spawner_, commands.unpack);
    const std::string pack = locate(run.dos, spawner_, commands.pack);
    // A missing unpacker is only a note, as a hub need not send every kind of archive.
    if (unpack.empty()) {
      report.note(name + " packets: \"" + commands.unpack + "\" not found along PATH; such " +
                  "packets are kept");
    } else {
      // The + binds tighter than the +=, so the location is appended to the temporary sum and name
      // stays as it was.
      report.ok(name + " packets unpack with " += unpack);
    }
    // A missing packer matters only for the kind that replies are packed with; for the other kinds
    // neither branch reports anything.
    if (pack.empty() && replies) {
      report.problem(name + " replies: \"" + commands.pack +
                     "\" not found along PATH; an export cannot pack " + run.bbsId + ".REP");
    } else if (replies) {
      report.ok(name + " replies pack with " += pack);
    }
  }
}

}  // namespace qtoss
