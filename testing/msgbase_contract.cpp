// The message-base contract, run over every built format (see the header).
#include "testing/msgbase_contract.h"

#include <algorithm>
#include <memory>

#include "msgbase/format_table.h"
#include "msgbase/handle.h"

namespace qtoss::testing {

std::string sampleText(int n) { return "Text of message " + std::to_string(n); }

// A format joins the suite as soon as it has a builder; SetUp then fails its tests until it has a
// traits row too.
std::vector<ContractFormat> formatsWithBuilders() {
  std::vector<ContractFormat> out;
  for (const BaseFormat& f : baseFormats()) {
    if (f.build) out.push_back({f.letter});
  }
  return out;
}

void PrintTo(const ContractFormat& f, std::ostream* os) { *os << "type letter " << f.letter; }

// googletest allows only letters, digits and underscores in a test name, so other characters are
// dropped: a name like "Ab-c 2" would become "Abc2". Two formats must still differ after that.
std::string formatTestName(const ::testing::TestParamInfo<ContractFormat>& info) {
  const BaseFormat* f = findBaseFormat(info.param.letter);
  std::string name;
  for (char c : f ? f->name : std::string_view("unknown")) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
  }
  return name;
}

namespace {

using Setter = void (MsgBase::*)(bool);
using Getter = bool (MsgBase::*)();

// The attributes with a setter of their own (deleted has none).
struct AttrAccess {
  MsgAttr attr;
  const char* name;
  Setter set;
  Getter get;
};
// The order matters: EachAttributeRoundTripsAlone writes one message per row and later walks the
// base and this table side by side.
const AttrAccess attrAccess[] = {
    {MsgAttr::Local, "local", &MsgBase::setLocal, &MsgBase::isLocal},
    {MsgAttr::Received, "received", &MsgBase::setReceived, &MsgBase::isReceived},
    {MsgAttr::Private, "private", &MsgBase::setPrivate, &MsgBase::isPrivate},
    {MsgAttr::Crash, "crash", &MsgBase::setCrash, &MsgBase::isCrash},
    {MsgAttr::KillSent, "kill-sent", &MsgBase::setKillSent, &MsgBase::isKillSent},
    {MsgAttr::Sent, "sent", &MsgBase::setSent, &MsgBase::isSent},
    {MsgAttr::FileAttach, "file-attach", &MsgBase::setFileAttach, &MsgBase::isFileAttach},
    {MsgAttr::ReceiptRequest, "receipt-request", &MsgBase::setReceiptRequest,
     &MsgBase::isReceiptRequest},
    {MsgAttr::AuditRequest, "audit-request", &MsgBase::setAuditRequest, &MsgBase::isAuditRequest},
    {MsgAttr::IsReceipt, "is-receipt", &MsgBase::setIsReceipt, &MsgBase::isReceipt},
    {MsgAttr::FileRequest, "file-request", &MsgBase::setFileRequest, &MsgBase::isFileRequest},
    {MsgAttr::EchoPending, "echo-pending", &MsgBase::setEchoPending, &MsgBase::isEchoPending},
};

// One message as a caller hands it over.
struct Message {
  std::string from = "Sysop", to = "All", subject = "Hello";
  std::string date = "05-06-24", time = "13:45";
  FidoAddress orig, dest;
  std::uint16_t cost = 0;
  std::int32_t replyTo = 0, firstReply = 0, nextReply = 0;
  std::vector<std::string> kludges;
  std::vector<std::string> lines = {"Some text"};
  // Null leaves the attributes as startNewMessage set them.
  Setter attr = nullptr;  // one attribute set on
};

// Control lines go in before the text lines. The setters and write calls give no result here; only
// writeMessage's code tells whether the message was stored.
DosCode write(MsgBase& b, const Message& m) {
  b.startNewMessage();
  b.setFrom(m.from);
  b.setTo(m.to);
  b.setSubject(m.subject);
  b.setDate(m.date);
  b.setTime(m.time);
  b.setOrigAddress(m.orig);
  b.setDestAddress(m.dest);
  b.setCost(m.cost);
  b.setReplyTo(m.replyTo);
  b.setFirstReply(m.firstReply);
  b.setNextReply(m.nextReply);
  if (m.attr) (b.*m.attr)(true);
  for (const auto& k : m.kludges) b.writeKludge(k);
  for (const auto& l : m.lines) b.writeLine(l);
  return b.writeMessage();
}

// Messages 1 to count, to "User n" with the text sampleText(n).
void writeSampleMessages(MsgBase& b, int count = sampleCount) {
  for (int n = 1; n <= count; ++n) {
    Message m;
    m.to = "User " + std::to_string(n);
    m.lines = {sampleText(n)};
    // A failure ends this helper only, not the test that called it; the messages after the failed
    // one are then missing.
    ASSERT_EQ(write(b, m), DosCode::Ok) << "message " << n;
    EXPECT_EQ(b.getMsgNum(), n);  // a new base numbers from 1
  }
}

class MsgBaseContract : public ::testing::TestWithParam<ContractFormat> {
 protected:
  void SetUp() override {
    traits_ = contractTraits(GetParam().letter);
    // googletest does not run the test body after a fatal failure in SetUp, so the tests can use
    // traits_ without checking it.
    ASSERT_NE(traits_, nullptr) << "format " << GetParam().letter
                                << " has a builder but no contract traits row";
    // A fixed clock, so that nothing stored in a base depends on the day the tests run.
    dos_.setNow(LocalTime{2024, 5, 6, 13, 45, 10, 0});
    // Several tests meet a lock that is held on purpose; with no delay between the tries the
    // refusal comes at once.
    files_.setLockRetryDelay(0);
    // A base id is the format's type letter followed directly by the location.
    baseId_ = std::string(1, traits_->letter) + traits_->location;
  }

  // A fresh instance on the suite's base, opened (and created when missing).
  std::unique_ptr<MsgBaseHandle> open(const std::string& baseId = {}) {
    // Instances share files_ and through it dos_, so a second one sees the same files, while what
    // an instance remembers is its own. Tests that close one and open another therefore check what
    // was stored.
    auto h = std::make_unique<MsgBaseHandle>(files_);
    EXPECT_TRUE(h->openOrCreate(baseId.empty() ? baseId_ : baseId));
    // A failed open leaves the handle empty, and base() must not be used then; the test that
    // called goes on with the empty handle.
    if (!h->empty()) h->base().setMailType(MailType::Echo);
    return h;
  }

  static void writeSamples(MsgBase& b, int count) { writeSampleMessages(b, count); }

  // The numbers seekFirst(1) and seekNext visit, read through readHeader.
  static std::vector<std::int32_t> numbersForward(MsgBase& b) {
    std::vector<std::int32_t> out;
    // The limit keeps a base whose seekNext never ends from hanging the suite; the wrong list then
    // fails the comparison.
    for (b.seekFirst(1); b.seekFound() && out.size() < 1000; b.seekNext()) {
      b.readHeader();
      out.push_back(b.getMsgNum());
    }
    return out;
  }

  // The text of the current message as lines, control lines included.
  static std::vector<std::string> lines(MsgBase& b, bool withControlLines) {
    b.startText();
    std::vector<std::string> out;
    while (!b.endOfText() && out.size() < 100000) {
      std::string l = withControlLines ? b.readLine(79) : b.readTextLine(79);
      // Empty lines are dropped, so a missing or extra blank line does not show in the
      // comparisons. The texts used here are shorter than the width of 79, so they come back
      // unwrapped.
      if (!l.empty()) out.push_back(std::move(l));
    }
    return out;
  }

  // What a format should report for a: on if it always reports it or sets it in new messages, and
  // otherwise on only if it was set and the format has a place to store it. An attribute the
  // format cannot hold must read as off, even after it was set.
  bool expectedAttr(MsgAttr a, bool setOn) const {
    return traits_->alwaysOn.has(a) || traits_->onWhenNew.has(a) || (setOn && traits_->held.has(a));
  }

  const ContractTraits* traits_ = nullptr;
  MemoryDos dos_;
  // Built on dos_, so it must be declared after it.
  SharedFiles files_{dos_};
  std::string baseId_;
};

TEST_P(MsgBaseContract, ANewBaseIsEmpty) {
  std::vector<std::string> ids = {baseId_};
  // Only formats whose traits give a deep location run the second round, which repeats the checks
  // on a base at that place.
  if (!traits_->deepLocation.empty()) ids.push_back(traits_->letter + traits_->deepLocation);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    auto h = open(id);
    ASSERT_FALSE(h->empty());
    MsgBase& b = h->base();
    EXPECT_TRUE(b.baseExists());
    EXPECT_EQ(b.countMessages(), 0);
    EXPECT_EQ(b.getHighMsgNum(), 0);
    EXPECT_EQ(b.getHighActiveMsgNum(), 0);
    b.seekFirst(1);
    EXPECT_FALSE(b.seekFound());
    // Finding nothing in an empty base is an answer, not an error.
    EXPECT_EQ(b.lastError(), DosCode::Ok);
    EXPECT_TRUE(h->close());
  }
}

TEST_P(MsgBaseContract, EveryFieldRoundTrips) {
  Message m;
  // 20 characters more than the format can hold: the stored name must be the first maxName
  // characters, cut without an error. The subject is tested the same way.
  m.from = std::string(traits_->maxName + 20, 'f');
  m.to = "Joe User";
  m.subject = std::string(traits_->maxSubject + 20, 's');
  m.date = "12-31-99";
  m.time = "23:59";
  m.orig = {2, 280, 1, 5};
  m.dest = {1, 2, 3, 0};
  // The two bytes differ, so a cost stored in the wrong byte order would not read back the same.
  m.cost = 0x1234;
  m.replyTo = 7;
  m.firstReply = 8;
  m.nextReply = 9;
  {
    auto h = open();
    ASSERT_EQ(write(h->base(), m), DosCode::Ok);
  }
  auto h = open();  // what reached the files, not what one instance remembers
  MsgBase& b = h->base();
  b.seekFirst(1);
  ASSERT_TRUE(b.seekFound());
  b.readHeader();
  EXPECT_EQ(b.lastError(), DosCode::Ok);
  EXPECT_EQ(b.getMsgNum(), 1);
  EXPECT_EQ(b.getFrom(), m.from.substr(0, traits_->maxName));
  EXPECT_EQ(b.getTo(), m.to);
  EXPECT_EQ(b.getSubject(), m.subject.substr(0, traits_->maxSubject));
  EXPECT_EQ(b.getDate(), m.date);
  EXPECT_EQ(b.getTime(), traits_->timeWithSeconds ? m.time + ":00" : m.time);
  // Turns a written address into the one the format should give back: first the format's own
  // mapping if it has one, then the point is cleared where points are not kept.
  auto stored = [this](FidoAddress x) {
    if (traits_->storedAddress) x = traits_->storedAddress(x);
    if (!traits_->keepsPoints) x.point = 0;
    return x;
  };
  FidoAddress a;
  b.getOrigAddress(a);
  EXPECT_EQ(a, stored(m.orig));
  b.getDestAddress(a);
  EXPECT_EQ(a, stored(m.dest));
  EXPECT_EQ(b.getCost(), traits_->keepsCost ? m.cost : 0);
  EXPECT_EQ(b.getReplyTo(), m.replyTo);
  EXPECT_EQ(b.getFirstReply(), m.firstReply);
  EXPECT_EQ(b.getNextReply(), traits_->keepsNextReply ? m.nextReply : 0);
  EXPECT_EQ(lines(b, true), m.lines);
}

// Each attribute alone, so that two sharing one bit would show.
TEST_P(MsgBaseContract, EachAttributeRoundTripsAlone) {
  {
    auto h = open();
    for (const AttrAccess& x : attrAccess) {
      Message m;
      m.attr = x.set;
      // The 12 messages are alike except for the one attribute, so message k belongs to row k of
      // the table.
      ASSERT_EQ(write(h->base(), m), DosCode::Ok) << x.name;
    }
  }
  auto h = open();
  MsgBase& b = h->base();
  b.seekFirst(1);
  for (const AttrAccess& x : attrAccess) {
    SCOPED_TRACE(x.name);
    ASSERT_TRUE(b.seekFound());
    b.readHeader();
    EXPECT_EQ(b.getSubject(), "Hello");
    for (const AttrAccess& y : attrAccess) {
      // All 12 getters are read for each message, 144 checks in all, so a setter that also turns
      // on a neighbour's bit is caught.
      EXPECT_EQ((b.*y.get)(), expectedAttr(y.attr, x.attr == y.attr)) << "reading " << y.name;
    }
    EXPECT_FALSE(b.isDeleted());
    b.seekNext();
  }
  EXPECT_FALSE(b.seekFound());
}

TEST_P(MsgBaseContract, ChangedAttributesAreRewritten) {
  {
    auto h = open();
    writeSamples(h->base(), 3);
    MsgBase& b = h->base();
    b.seekFirst(2);
    b.readHeader();
    b.setSent(true);
    b.setPrivate(true);
    // The setters change only the header read last; rewriteHeader puts it back in its place in the
    // base.
    b.rewriteHeader();
    EXPECT_EQ(b.lastError(), DosCode::Ok);
  }
  auto h = open();
  MsgBase& b = h->base();
  for (b.seekFirst(1); b.seekFound(); b.seekNext()) {
    b.readHeader();
    const std::int32_t n = b.getMsgNum();
    SCOPED_TRACE(n);
    // Messages 1 and 3 must come back unchanged and message 2 must keep its name and text: a
    // header written to the wrong place would damage one of them.
    const bool changed = n == 2;
    EXPECT_EQ(b.isSent(), expectedAttr(MsgAttr::Sent, changed));
    EXPECT_EQ(b.isPrivate(), expectedAttr(MsgAttr::Private, changed));
    EXPECT_EQ(b.getTo(), "User " + std::to_string(n));
    EXPECT_EQ(lines(b, true), std::vector<std::string>{sampleText(n)});
  }
}

TEST_P(MsgBaseContract, LongTextsAndControlLines) {
  Message big;
  for (int i = 0; big.lines.size() < 1000; ++i)
    big.lines.push_back("Line of a long message, number " + std::to_string(i));
  Message kludged;
  kludged.kludges = {"\x01MSGID: 2:280/1 1a2b3c4d"};
  kludged.lines = {"Hi"};
  {
    auto h = open();
    ASSERT_EQ(write(h->base(), big), DosCode::Ok);
    ASSERT_EQ(write(h->base(), kludged), DosCode::Ok);
  }
  std::vector<std::string> bigLines = big.lines;
  if (traits_->maxText > 0) {
    // What fits: the text cut to the format's limit, then split at the line ends.
    std::string all;
    // With its line ends the text has 34890 characters. The cut below is right for limits up to
    // that; with a larger one resize would append zero bytes.
    for (const auto& l : big.lines) all += l + "\r";
    all.resize(traits_->maxText);
    bigLines.clear();
    for (std::size_t at = 0; at < all.size();) {
      // The last piece may have lost its line end, and find then gives npos, which min turns into
      // the end of the text. "ab\rcd" gives "ab" (end 2, next start 3) and then "cd" (end 5, and 6
      // stops the loop).
      const std::size_t end = std::min(all.find('\r', at), all.size());
      bigLines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  }
  auto h = open();
  MsgBase& b = h->base();
  b.seekFirst(1);
  b.readHeader();
  EXPECT_EQ(lines(b, true), bigLines);
  b.seekNext();
  b.readHeader();
  EXPECT_EQ(lines(b, true), (std::vector<std::string>{"\x01MSGID: 2:280/1 1a2b3c4d", "Hi"}));
  // The same message read as text alone: the control line, which starts with the byte 1, is left
  // out.
  EXPECT_EQ(lines(b, false), std::vector<std::string>{"Hi"});
  EXPECT_EQ(b.lastError(), DosCode::Ok);
}

TEST_P(MsgBaseContract, SeekOrder) {
  auto h = open();
  MsgBase& b = h->base();
  writeSamples(b, 5);
  EXPECT_EQ(numbersForward(b), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(b.countMessages(), 5);
  EXPECT_EQ(b.getHighMsgNum(), 5);
  EXPECT_EQ(b.getHighActiveMsgNum(), 5);

  b.seekFirst(3);
  ASSERT_TRUE(b.seekFound());
  b.readHeader();
  EXPECT_EQ(b.getMsgNum(), 3);
  // Kept while the seeks below move elsewhere; setting it again must lead back to message 3
  // without a search.
  const std::int32_t third = b.getMsgPosition();
  // A start above the highest number finds nothing and does not fall back to message 5.
  b.seekFirst(6);
  EXPECT_FALSE(b.seekFound());

  // Backwards from the last one.
  std::vector<std::int32_t> back;
  for (b.seekFirst(5); b.seekFound() && back.size() < 10; b.seekPrior()) {
    b.readHeader();
    back.push_back(b.getMsgNum());
  }
  EXPECT_EQ(back, (std::vector<std::int32_t>{5, 4, 3, 2, 1}));

  b.setMsgPosition(third);
  b.readHeader();
  EXPECT_EQ(b.getMsgNum(), 3);
  EXPECT_EQ(b.getTo(), "User 3");
}

TEST_P(MsgBaseContract, DeletedMessagesAreSkipped) {
  {
    auto h = open();
    MsgBase& b = h->base();
    writeSamples(b, 5);
    for (std::int32_t n : {2, 4, 5}) {
      b.seekFirst(n);
      b.readHeader();
      // Deleting a message must not renumber the others: after 2 is gone, seeking 4 still has to
      // give 4.
      ASSERT_EQ(b.getMsgNum(), n);
      b.deleteMessage();
      EXPECT_EQ(b.lastError(), DosCode::Ok);
    }
  }
  auto h = open();
  MsgBase& b = h->base();
  // Of five messages three are deleted. Formats that count only what is left give 2, those that
  // keep the records give 5.
  EXPECT_EQ(b.countMessages(), traits_->deleteDropsCount ? 2 : 5);
  if (!traits_->seekSkipsDeleted) {
    // Every record is visited, and the deleted ones say so.
    std::vector<std::int32_t> deleted;
    for (b.seekFirst(1); b.seekFound() && deleted.size() < 10; b.seekNext()) {
      b.readHeader();
      if (b.isDeleted()) deleted.push_back(b.getMsgNum());
    }
    EXPECT_EQ(deleted, (std::vector<std::int32_t>{2, 4, 5}));
    EXPECT_EQ(numbersForward(b), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    return;
  }
  EXPECT_EQ(numbersForward(b), (std::vector<std::int32_t>{1, 3}));
  // 4 and 5 are both deleted, so the highest active message is 3.
  EXPECT_EQ(b.getHighActiveMsgNum(), 3);
  b.seekFirst(3);
  // Going back from 3 must step over the deleted 2 and arrive at 1.
  b.seekPrior();
  b.readHeader();
  EXPECT_EQ(b.getMsgNum(), 1);
}

TEST_P(MsgBaseContract, LockTwice) {
  auto first = open();
  auto second = open();
  MsgBase& a = first->base();
  MsgBase& b = second->base();
  if (traits_->nesting == LockNesting::None) {
    // A format without locks answers false to both calls, and there is nothing further to test.
    EXPECT_FALSE(a.lockBase());
    EXPECT_FALSE(a.unlockBase());
    return;
  }
  ASSERT_TRUE(a.lockBase());
  // The formats differ in what a second lockBase by the same holder does. Counted: it succeeds and
  // needs an unlock of its own, so b is still kept out after the first unlock, and a third unlock
  // fails. Refused: it fails, and the first lock stays in force. Uncounted: it succeeds, but a
  // single unlock releases everything.
  switch (traits_->nesting) {
    case LockNesting::Counted:
      EXPECT_TRUE(a.lockBase());
      EXPECT_FALSE(b.lockBase());
      EXPECT_TRUE(a.unlockBase());
      EXPECT_FALSE(b.lockBase()) << "released before the last unlockBase";
      EXPECT_TRUE(a.unlockBase());
      EXPECT_FALSE(a.unlockBase());
      break;
    case LockNesting::Refused:
      EXPECT_FALSE(a.lockBase());
      EXPECT_FALSE(b.lockBase());
      EXPECT_TRUE(a.unlockBase());
      break;
    case LockNesting::Uncounted:
      EXPECT_TRUE(a.lockBase());
      EXPECT_FALSE(b.lockBase());
      EXPECT_TRUE(a.unlockBase());
      break;
    case LockNesting::None:
      break;
  }
  // Released: the other instance gets the lock, and what it writes under its
  // own lock is seen by the first.
  ASSERT_TRUE(b.lockBase());
  writeSamples(b, 1);
  EXPECT_TRUE(b.unlockBase());
  // a takes no lock here and must still see the message that b has just written.
  EXPECT_EQ(numbersForward(a), std::vector<std::int32_t>{1});
}

TEST_P(MsgBaseContract, AHeldLockKeepsOtherWritersOut) {
  if (traits_->nesting == LockNesting::None) GTEST_SKIP() << "the format does not lock";
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first->base().lockBase());
  EXPECT_NE(write(second->base(), Message{}), DosCode::Ok);
  EXPECT_TRUE(first->base().unlockBase());
  // The refused write must not have left a message behind, not even in part.
  EXPECT_EQ(numbersForward(first->base()), std::vector<std::int32_t>{});
  // The instance that was refused must be usable again once the lock is free.
  EXPECT_EQ(write(second->base(), Message{}), DosCode::Ok);
}

// Taking the lock refreshes what an instance caches from the files.
TEST_P(MsgBaseContract, TheLockSeesWhatOthersChanged) {
  auto first = open();
  auto second = open();
  writeSamples(first->base(), 3);
  EXPECT_EQ(numbersForward(first->base()), (std::vector<std::int32_t>{1, 2, 3}));
  MsgBase& b = second->base();
  b.seekFirst(2);
  b.readHeader();
  b.deleteMessage();
  ASSERT_EQ(b.lastError(), DosCode::Ok);
  // Called for formats without locks as well: there it returns false, yet the deletion must be
  // seen all the same.
  const bool locked = first->base().lockBase();
  EXPECT_EQ(locked, traits_->nesting != LockNesting::None);
  if (traits_->seekSkipsDeleted) {
    EXPECT_EQ(numbersForward(first->base()), (std::vector<std::int32_t>{1, 3}));
  } else {
    first->base().seekFirst(2);
    first->base().readHeader();
    EXPECT_TRUE(first->base().isDeleted());
  }
  if (locked) {
    EXPECT_TRUE(first->base().unlockBase());
  }
}

TEST_P(MsgBaseContract, LastReadRecords) {
  auto h = open();
  MsgBase& b = h->base();
  writeSamples(b, 5);
  b.setLastRead(7, 3);
  b.setLastRead(9, 4);
  // The second value for 7 replaces the first, so 5 is expected and not 3, and the record for 9
  // must stay at 4. For 1 nothing was stored, which reads as 0.
  b.setLastRead(7, 5);
  auto again = open();
  if (!traits_->keepsLastRead) {
    EXPECT_EQ(again->base().getLastRead(7), 0);
    return;
  }
  EXPECT_EQ(b.lastError(), DosCode::Ok);
  EXPECT_EQ(again->base().getLastRead(7), 5);
  EXPECT_EQ(again->base().getLastRead(9), 4);
  EXPECT_EQ(again->base().getLastRead(1), 0);
}

// Reads every message of a base as the export does; true when some step
// reported an error. Gives up (bounded false) after more messages or
// characters than the sample base holds many times over.
bool scanReportsError(MsgBase& b, bool& bounded) {
  constexpr int messageLimit = 1000;
  constexpr std::size_t charLimit = 1'000'000;
  // Once set it stays set: the error code is looked at after the header and again after the text,
  // so that a later step that succeeds does not hide an earlier failure.
  bool error = false;
  int messages = 0;
  bounded = false;
  for (b.seekFirst(1); b.seekFound(); b.seekNext()) {
    if (++messages > messageLimit) return error;
    b.readHeader();
    error = error || b.lastError() != DosCode::Ok;
    b.startText();
    for (std::size_t chars = 0; !b.endOfText(); ++chars) {
      if (chars > charLimit) return error;
      (void)b.readChar();
    }
    error = error || b.lastError() != DosCode::Ok;
  }
  bounded = true;
  // The last seek may have failed rather than reached the end, so its code is looked at as well.
  return error || b.lastError() != DosCode::Ok;
}

// A base of the sample messages on its own MemoryDos, for one planted damage.
struct DamagedBase {
  MemoryDos dos;
  SharedFiles files{dos};

  DamagedBase(const std::string& baseId, const ContractTraits& traits, const PlantedDamage& d) {
    files.setLockRetryDelay(0);
    {
      // In a scope of its own so that the base is closed before the damage is planted; otherwise
      // closing it could write over the damage.
      MsgBaseHandle h(files);
      EXPECT_TRUE(h.openOrCreate(baseId));
      if (!h.empty()) writeSampleMessages(h.base());
    }
    d.plant(dos, traits.location);
  }
};

TEST_P(MsgBaseContract, DamagedFilesGiveErrors) {
  ASSERT_FALSE(traits_->damages.empty()) << "the traits row plants no damage";
  for (const PlantedDamage& d : traits_->damages) {
    SCOPED_TRACE(d.name);
    DamagedBase damaged(baseId_, *traits_, d);
    MsgBaseHandle h(damaged.files);
    if (!h.openOrCreate(baseId_)) {
      // Refusing to open a damaged base is as good as an error while reading, provided that it
      // gives a reason.
      EXPECT_NE(h.lastOpenError(), DosCode::Ok);
      continue;
    }
    bool bounded = false;
    EXPECT_TRUE(scanReportsError(h.base(), bounded));
    // Damaged links or lengths must not send the reader round in a circle: running into one of
    // scanReportsError's limits fails the test even if an error was reported.
    EXPECT_TRUE(bounded) << "reading a damaged base did not come to an end";
  }
}

TEST_P(MsgBaseContract, TheCheckerFindsPlantedDamage) {
  const BaseFormat* format = findBaseFormat(traits_->letter);
  ASSERT_NE(format, nullptr);
  if (!format->check) GTEST_SKIP() << "the format has no checker";
  {
    // The undamaged base comes first: without it a checker that calls every base damaged would
    // pass.
    auto h = open();
    writeSamples(h->base(), sampleCount);
  }
  const CheckReport clean = format->check(files_, traits_->location);
  EXPECT_FALSE(clean.damaged()) << (clean.findings.empty() ? "" : clean.findings.front().text);
  EXPECT_EQ(clean.messages, static_cast<std::uint32_t>(sampleCount));
  for (const PlantedDamage& d : traits_->damages) {
    SCOPED_TRACE(d.name);
    // Each damage gets a new base, so one damage cannot be found in place of another.
    DamagedBase damaged(baseId_, *traits_, d);
    EXPECT_TRUE(format->check(damaged.files, traits_->location).damaged());
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Formats, MsgBaseContract, ::testing::ValuesIn(formatsWithBuilders()),
                         formatTestName);

}  // namespace qtoss::testing
