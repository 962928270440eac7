/*
 * Parses the qbase command line and carries out list, show, post or check on one message base. run
 * answers the help and version options, lets parseArgs split the rest into an Args, and hands that
 * to the matching cmd function, whose result is the exit code. list and show open the base through
 * openExisting and work on its current message; post writes through a MsgBaseHandle, and check
 * goes through the format table. Results go to out and complaints to err, so errors do not mix
 * with JSON.
 */
#include "qbase/qbase.h"

#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "msgbase/base_id.h"
#include "msgbase/dates.h"
#include "msgbase/factory.h"
#include "msgbase/fido_address.h"
#include "msgbase/format_table.h"
#include "msgbase/handle.h"
#include "msgbase/text.h"
#include "qbase/output.h"

namespace qtoss::qbase {

namespace {

constexpr const char* usage =
    "usage: qbase list BASEID [--json]\n"
    "       qbase show BASEID N [--json]\n"
    "       qbase post BASEID --from NAME --to NAME --subject TEXT [--create] [--private]\n"
    "                  [--local] [--received] [--echo|--net] [--orig ADDR] [--dest ADDR] < text\n"
    "       qbase check BASEID [--repair]\n"
    "       qbase --help | --version\n";

constexpr const char* help =
    "\n"
    "BASEID is a base type letter and the base's location, as in the\n"
    "configuration files: J/srv/bbs/msgs/general is the JAM base\n"
    "/srv/bbs/msgs/general.jhr (.jdt, .jdx, .jlr), S/srv/bbs/squish/general\n"
    "the Squish base /srv/bbs/squish/general.sqd (.sqi, .sql).\n"
    "\n"
    "  list    one line per message: number, date, time, from, to, subject, flags\n"
    "  show    message N: header fields, control lines and text\n"
    "  post    stores standard input as a new message and prints its number;\n"
    "          the base must exist unless --create is given\n"
    "  check   checks the base's structure; exit 1 when it is damaged;\n"
    "          --repair first sets right what the files show how to mend\n"
    "  --json  list and show as JSON\n"
    "\n"
    "Exit codes: 0 done, 1 the base is missing, damaged or an operation\n"
    "failed, 2 wrong use. Control bytes in messages are shown as \\xHH.\n";

// A text longer than this is taken as a runaway and cut.
constexpr std::size_t maxShownText = 64u << 20;

// What parseArgs found. values is keyed by option name, dashes included, and a repeated option
// keeps its last value.
struct Args {
  std::string command, baseId;
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // --from NAME ...
  std::vector<std::string> flags;             // --json, --private ...
  bool has(std::string_view f) const {
    for (const auto& x : flags)
      if (x == f) return true;
    return false;
  }
};

// Sorts the arguments in one pass, so options may stand before, between or after the positional
// ones. "show J/x 5 --json" gives command show, baseId J/x, positional left with 5, and the flag
// --json.
bool parseArgs(const std::vector<std::string>& in, Args& a, std::ostream& err) {
  static const char* withValue[] = {"--from", "--to", "--subject", "--orig", "--dest"};
  static const char* plain[] = {"--json", "--private", "--local",  "--received",
                                "--echo", "--net",     "--create", "--repair"};
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string& s = in[i];
    if (s.rfind("--", 0) != 0) {
      a.positional.push_back(s);
      continue;
    }
    bool known = false;
    for (const char* v : withValue) {
      if (s != v) continue;
      if (i + 1 >= in.size()) {
        err << "qbase: " << s << " needs a value\n";
        return false;
      }
      // The next argument is the value even if it starts with dashes. Stepping i keeps the outer
      // loop from reading it again.
      a.values[s] = in[++i];
      known = true;
    }
    for (const char* f : plain) {
      if (s != f) continue;
      a.flags.push_back(s);
      known = true;
    }
    if (!known) {
      err << "qbase: unknown option " << s << "\n";
      return false;
    }
  }
  if (a.positional.size() < 2) {
    err << usage;
    return false;
  }
  a.command = a.positional[0];
  a.baseId = a.positional[1];
  a.positional.erase(a.positional.begin(), a.positional.begin() + 2);
  return true;
}

// Builds the base object; a one-line error and false when the id is wrong.
bool buildBase(const std::string& baseId, SharedFiles& files, std::unique_ptr<MsgBase>& base,
               std::ostream& err) {
  if (!createMsgBase(baseId, files, base)) {
    err << "qbase: bad base id \"" << baseId << "\" (a type letter " << knownBaseLetters()
        << ", then the location)\n";
    return false;
  }
  // createMsgBase can return true and still leave base null, when the base type is not supported.
  // Without this test the callers would call through a null pointer.
  if (!base) {
    err << "qbase: base type " << baseTypeLetter(baseId) << " is not supported yet\n";
    return false;
  }
  return true;
}

// Opens a base that must already exist: exitUsage for a bad id, exitFailed for a missing or
// unopenable base. Callers test the result as a truth value, so exitOk has to be zero.
int openExisting(const std::string& baseId, SharedFiles& files, std::unique_ptr<MsgBase>& base,
                 std::ostream& err) {
  if (!buildBase(baseId, files, base, err)) return exitUsage;
  if (!base->baseExists()) {
    err << "qbase: no base at " << baseLocation(baseId) << "\n";
    return exitFailed;
  }
  DosCode code = base->openBase();
  if (!isOk(code)) {
    err << "qbase: cannot open " << baseLocation(baseId) << ": " << dosCodeName(code) << "\n";
    return exitFailed;
  }
  return exitOk;
}

// One message attribute: its letter in the plain list, its word in show and JSON, and the MsgBase
// getter that tells whether the current message has it.
struct Flag {
  char letter;
  const char* word;
  bool (MsgBase::*get)();
};
// The order here is the order of letters and words in the output. A new row reaches flagLetters,
// flagJson and cmdShow without other changes.
const Flag flagTable[] = {
    {'L', "local", &MsgBase::isLocal},
    {'P', "private", &MsgBase::isPrivate},
    {'R', "received", &MsgBase::isReceived},
    {'S', "sent", &MsgBase::isSent},
    {'C', "crash", &MsgBase::isCrash},
    {'K', "kill-sent", &MsgBase::isKillSent},
    {'A', "file-attach", &MsgBase::isFileAttach},
    {'F', "file-request", &MsgBase::isFileRequest},
    {'Q', "receipt-request", &MsgBase::isReceiptRequest},
    {'U', "audit-request", &MsgBase::isAuditRequest},
    {'T', "receipt", &MsgBase::isReceipt},
    {'D', "deleted", &MsgBase::isDeleted},
};

std::string flagLetters(MsgBase& b) {
  std::string s;
  for (const auto& f : flagTable)
    if ((b.*f.get)()) s += f.letter;
  return s;
}

std::string flagJson(MsgBase& b) {
  std::string s = "[";
  for (const auto& f : flagTable) {
    if (!(b.*f.get)()) continue;
    if (s.size() > 1) s += ",";
    s += jsonString(f.word);
  }
  return s + "]";
}

// Fills up by columns, not bytes, since one glyph can take several bytes: "Anna" at width 20 gets
// 16 spaces. Longer text is not cut, and the test keeps the unsigned subtraction from wrapping.
std::string padded(std::string_view s, std::size_t width) {
  std::string out = display(s);
  const std::size_t shown = displayWidth(s);
  if (shown < width) out.append(width - shown, ' ');
  return out;
}

// The current message's control lines (without ^A) and body lines.
struct MessageText {
  std::vector<std::string> control, body;
  DosCode error = DosCode::Ok;
};

// Reads the whole text first and splits it afterwards. A line whose first byte is ^A goes to
// control, any other to body, empty ones included. "^APID: x", two line ends and "Hi" give control
// {"PID: x"} and body {"", "Hi"}.
MessageText readText(MsgBase& b) {
  MessageText t;
  b.startText();
  std::string all;
  while (!b.endOfText() && all.size() < maxShownText) all += b.readChar();
  t.error = b.lastError();
  std::string line;
  auto finish = [&] {
    if (!line.empty() && line[0] == ctrlA) {
      t.control.push_back(line.substr(1));
    } else {
      t.body.push_back(line);
    }
    line.clear();
  };
  for (char c : all) {
    if (c == lineEnd) {
      finish();
    } else if (!isDroppedFromLines(c)) {
      line += c;
    }
  }
  // The text need not end with lineEnd, and its last line would be lost without this. A text that
  // does end with it gets no extra empty line.
  if (!line.empty()) finish();
  return t;
}

// Walks the base from message 1 on. An unreadable header is reported and skipped and the rest
// still listed, but the exit code becomes exitFailed.
int cmdList(const Args& a, SharedFiles& files, std::ostream& out, std::ostream& err) {
  std::unique_ptr<MsgBase> base;
  if (int rc = openExisting(a.baseId, files, base, err)) return rc;
  const bool json = a.has("--json");
  int rc = exitOk;
  // Cleared only once a message has been written, so a skipped one leaves no stray comma. With no
  // messages the JSON is [].
  bool first = true;
  if (json) out << "[";
  for (base->seekFirst(1); base->seekFound(); base->seekNext()) {
    base->readHeader();
    if (DosCode code = base->lastError(); !isOk(code)) {
      err << "qbase: message " << base->getMsgNum() << ": header cannot be read: "
          << dosCodeName(code) << "\n";
      rc = exitFailed;
      continue;
    }
    if (json) {
      out << (first ? "\n" : ",\n") << "  {\"number\":" << base->getMsgNum()
          << ",\"date\":" << jsonString(base->getDate()) << ",\"time\":" << jsonString(base->getTime())
          << ",\"from\":" << jsonString(base->getFrom()) << ",\"to\":" << jsonString(base->getTo())
          << ",\"subject\":" << jsonString(base->getSubject())
          << ",\"attributes\":" << flagJson(*base) << "}";
    } else {
      std::string n = std::to_string(base->getMsgNum());
      if (n.size() < 6) n.insert(0, 6 - n.size(), ' ');
      out << n << "  " << display(base->getDate()) << " " << display(base->getTime()) << "  "
          << padded(base->getFrom(), 20) << "  " << padded(base->getTo(), 20) << "  "
          << display(base->getSubject());
      const std::string letters = flagLetters(*base);
      if (!letters.empty()) out << "  " << letters;
      out << "\n";
    }
    first = false;
  }
  if (json) out << (first ? "]\n" : "\n]\n");
  // Tells a scan that stopped on an error from the plain end of the base. After a header failure
  // nothing more is said, as rc is already set.
  if (DosCode code = base->lastError(); !isOk(code) && rc == exitOk) {
    err << "qbase: scan stopped: " << dosCodeName(code) << "\n";
    rc = exitFailed;
  }
  (void)base->closeBase();
  return rc;
}

// Prints one message as JSON or as labelled lines. A text that could be read only in part is still
// printed, and exitFailed returned after it.
int cmdShow(const Args& a, SharedFiles& files, std::ostream& out, std::ostream& err) {
  std::int32_t number = 0;
  if (a.positional.size() != 1 || !parseInt(a.positional[0], number) || number < 1) {
    err << "qbase: show needs a message number\n";
    return exitUsage;
  }
  std::unique_ptr<MsgBase> base;
  if (int rc = openExisting(a.baseId, files, base, err)) return rc;
  base->seekFirst(number);
  if (base->seekFound()) base->readHeader();
  // The seek may stop at another message, so the number is compared too, but only if the header
  // was read. A failed read falls through to the next test, which names the error.
  if (!base->seekFound() || (isOk(base->lastError()) && base->getMsgNum() != number)) {
    err << "qbase: no message " << number << "\n";
    (void)base->closeBase();
    return exitFailed;
  }
  if (DosCode code = base->lastError(); !isOk(code)) {
    err << "qbase: message " << number << ": header cannot be read: " << dosCodeName(code) << "\n";
    (void)base->closeBase();
    return exitFailed;
  }
  FidoAddress orig, dest;
  base->getOrigAddress(orig);
  base->getDestAddress(dest);
  const MessageText text = readText(*base);
  if (a.has("--json")) {
    auto list = [](const std::vector<std::string>& v) {
      std::string s = "[";
      for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + jsonString(v[i]);
      return s + "]";
    };
    std::string body;
    for (const auto& l : text.body) body += l + "\n";
    out << "{\"number\":" << number << ",\"date\":" << jsonString(base->getDate())
        << ",\"time\":" << jsonString(base->getTime()) << ",\"from\":" << jsonString(base->getFrom())
        << ",\"to\":" << jsonString(base->getTo()) << ",\"subject\":" << jsonString(base->getSubject())
        << ",\"orig\":" << jsonString(formatAddress(orig)) << ",\"dest\":"
        << jsonString(formatAddress(dest)) << ",\"attributes\":" << flagJson(*base)
        << ",\"replyTo\":" << base->getReplyTo() << ",\"firstReply\":" << base->getFirstReply()
        << ",\"nextReply\":" << base->getNextReply() << ",\"controlLines\":" << list(text.control)
        << ",\"text\":" << jsonString(body) << "}\n";
  } else {
    std::string words;
    for (const auto& f : flagTable)
      if ((base.get()->*f.get)()) words += std::string(words.empty() ? "" : " ") + f.word;
    out << "Message:    " << number << "\n"
        << "Date:       " << display(base->getDate()) << " " << display(base->getTime()) << "\n"
        << "From:       " << display(base->getFrom()) << " (" << formatAddress(orig) << ")\n"
        << "To:         " << display(base->getTo()) << " (" << formatAddress(dest) << ")\n"
        << "Subject:    " << display(base->getSubject()) << "\n"
        << "Attributes: " << (words.empty() ? "none" : words) << "\n"
        << "Replies:    to " << base->getReplyTo() << ", first " << base->getFirstReply()
        << ", next " << base->getNextReply() << "\n";
    if (!text.control.empty()) {
      out << "Control lines:\n";
      for (const auto& l : text.control) out << "  ^A" << display(l) << "\n";
    }
    out << "Text:\n";
    for (const auto& l : text.body) out << display(l, Tabs::Keep) << "\n";
  }
  (void)base->closeBase();
  if (!isOk(text.error)) {
    err << "qbase: message " << number << ": text cannot be read whole: "
        << dosCodeName(text.error) << "\n";
    return exitFailed;
  }
  return exitOk;
}

// Without the option, addr stays as it was and the result is true, so cmdPost goes on with a
// default FidoAddress. Only a value that parseAddress rejects is an error.
bool addressOption(const Args& a, const char* name, FidoAddress& addr, std::ostream& err) {
  auto it = a.values.find(name);
  if (it == a.values.end()) return true;
  if (parseAddress(it->second, FidoAddress{}, addr)) return true;
  err << "qbase: " << name << ": not an address: " << it->second << "\n";
  return false;
}

// Options and base id are checked first, so wrong use ends before openOrCreate. The message is
// then built in order: startNewMessage, the fields, the text, writeMessage.
int cmdPost(const Args& a, SharedFiles& files, std::istream& in, std::ostream& out,
            std::ostream& err) {
  for (const char* required : {"--from", "--to", "--subject"}) {
    if (a.values.count(required) == 0) {
      err << "qbase: post needs " << required << "\n";
      return exitUsage;
    }
  }
  if (a.has("--echo") && a.has("--net")) {
    err << "qbase: --echo and --net exclude each other\n";
    return exitUsage;
  }
  FidoAddress orig, dest;
  if (!addressOption(a, "--orig", orig, err) || !addressOption(a, "--dest", dest, err))
    return exitUsage;
  std::unique_ptr<MsgBase> probe;
  if (!buildBase(a.baseId, files, probe, err)) return exitUsage;
  // A mistyped base id would otherwise make a new base nobody reads.
  if (!a.has("--create") && !probe->baseExists()) {
    err << "qbase: no base at " << baseLocation(a.baseId) << " (--create makes a new one)\n";
    return exitFailed;
  }
  // The probe only showed that the id is valid and whether the base exists. It goes before the
  // handle opens the same base.
  probe.reset();

  MsgBaseHandle handle(files);
  if (!handle.openOrCreate(a.baseId)) {
    err << "qbase: cannot open or create " << baseLocation(a.baseId) << ": "
        << dosCodeName(handle.lastOpenError()) << "\n";
    return exitFailed;
  }
  MsgBase& b = handle.base();
  // --local does not pick the mail type: it sets an attribute below, and the type is Local when
  // neither --net nor --echo is given.
  b.setMailType(a.has("--net") ? MailType::Net : a.has("--echo") ? MailType::Echo : MailType::Local);
  b.startNewMessage();
  // Stamped now, whatever a format presets.
  const std::uint32_t now = dosNow(files.dos());
  b.setDate(dosDateText(now));
  b.setTime(dosTimeText(now).substr(0, 5));
  b.setFrom(fromUtf8(a.values.at("--from")));
  b.setTo(fromUtf8(a.values.at("--to")));
  b.setSubject(fromUtf8(a.values.at("--subject")));
  b.setPrivate(a.has("--private"));
  b.setLocal(a.has("--local"));
  b.setReceived(a.has("--received"));
  b.setOrigAddress(orig);
  b.setDestAddress(dest);

  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t start = 0;
  // Each pass takes one line and leaves start just past its newline. "a\nb" gives a and b, while
  // "a\n" gives only a, because start then equals the size. Empty input writes no text.
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that starts with ^A goes whole to writeKludge, without conversion, splitting or a
    // lineEnd from here.
    if (!line.empty() && line[0] == ctrlA) {
      b.writeKludge(line);
      continue;
    }
    const std::string text = fromUtf8(line);
    // Each writeText call gets at most maxTextArg bytes. The lineEnd comes after the last piece,
    // so a long input line stays one line.
    for (std::size_t i = 0; i < text.size(); i += maxTextArg)
      b.writeText(std::string_view(text).substr(i, maxTextArg));
    b.writeChar(lineEnd);
  }
  DosCode code = b.writeMessage();
  if (!isOk(code)) {
    err << "qbase: the message was not stored: " << dosCodeName(code) << "\n";
    (void)handle.close();
    return exitFailed;
  }
  // Fetched while the base is still open, but printed only when the close has succeeded, so a
  // number on out means a stored message.
  const std::int32_t number = b.getMsgNum();
  if (!handle.close()) {
    err << "qbase: closing the base failed\n";
    return exitFailed;
  }
  out << number << "\n";
  return exitOk;
}

// Checks an existing base, after mending it if --repair is given. Of the findings, only those
// marked as damage lead to exitFailed; warnings alone leave exitOk.
int cmdCheck(const Args& a, SharedFiles& files, std::ostream& out, std::ostream& err) {
  std::unique_ptr<MsgBase> base;
  if (!buildBase(a.baseId, files, base, err)) return exitUsage;
  if (!base->baseExists()) {
    err << "qbase: no base at " << baseLocation(a.baseId) << "\n";
    return exitFailed;
  }
  // The object served to validate the id and to see that the base exists. It goes before check and
  // repair work on the files themselves.
  base.reset();
  const BaseFormat* format = baseFormatOf(a.baseId);
  if (!format->check) {
    err << "qbase: check is not available for base type " << format->letter << "\n";
    return exitUsage;
  }
  if (a.has("--repair")) {
    if (!format->repair) {
      err << "qbase: repair is not available for base type " << format->letter << "\n";
      return exitUsage;
    }
    const RepairReport repaired = format->repair(files, baseLocation(a.baseId));
    // Printed before the error test, so repairs listed ahead of a failure are still shown.
    for (const auto& line : repaired.repairs) out << "repaired: " << display(line) << "\n";
    if (!isOk(repaired.error)) {
      err << "qbase: repairing " << baseLocation(a.baseId)
          << " failed: " << dosCodeName(repaired.error) << "\n";
      return exitFailed;
    }
    if (repaired.repairs.empty()) out << "nothing to repair\n";
  }
  // After a repair, the check says what is left.
  const CheckReport r = format->check(files, baseLocation(a.baseId));
  std::size_t damage = 0;
  for (const auto& f : r.findings) {
    out << (f.damage ? "damage: " : "warning: ") << display(f.text) << "\n";
    // What is not damage counts as a warning: 5 findings with 2 damaged give 3 warnings.
    damage += f.damage ? 1 : 0;
  }
  out << r.messages << " messages, " << damage << " damaged, " << r.findings.size() - damage
      << " warnings\n";
  if (damage > 0) {
    err << "qbase: " << baseLocation(a.baseId) << " is damaged\n";
    return exitFailed;
  }
  return exitOk;
}

}  // namespace

int run(const std::vector<std::string>& args, SharedFiles& files, std::istream& in,
        std::ostream& out, std::ostream& err) {
  // Looked for ahead of parseArgs, which demands a command and a base id and knows none of these
  // options, so "qbase --help" alone would be wrong use.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      out << usage << help;
      return exitOk;
    }
    if (arg == "--version") {
      out << "qbase " << QTOSS_VERSION << "\n";
      return exitOk;
    }
  }
  Args a;
  if (!parseArgs(args, a, err)) return exitUsage;
  // Only show takes an argument after the base id, and cmdShow checks it itself.
  const bool takesNumber = a.command == "show";
  if (!takesNumber && !a.positional.empty()) {
    err << "qbase: unexpected argument " << a.positional[0] << "\n";
    return exitUsage;
  }
  if (a.command == "list") return cmdList(a, files, out, err);
  if (a.command == "show") return cmdShow(a, files, out, err);
  if (a.command == "post") return cmdPost(a, files, in, out, err);
  if (a.command == "check") return cmdCheck(a, files, out, err);
  err << "qbase: unknown command " << a.command << "\n" << usage;
  return exitUsage;
}

}  // namespace qtoss::qbase
