/*
 * Runs the directory check against an in-memory DOS file system. Each case starts from one
 * well-formed message and spoils a single thing, in the name or in the bytes, then looks at the
 * damage verdict and the first finding. A second test covers the message count and a directory
 * that does not exist.
 */
#include "msgbase/fido/fido_check.h"

#include <gtest/gtest.h>

#include "msgbase/fido/fido_records.h"
#include "platform/memory_dos.h"

namespace qtoss::fido {
namespace {

std::string goodMessage() {
  FidoMsgHeader h;
  h.fromName = "Sender";
  h.toName = "All";
  h.subject = "Subject";
  h.dateTimeText = "05 Jan 94  13:45:00";  // stamps left 0, as some tossers do
  Bytes b;
  ByteWriter w(b);
  encode(h, w);
  // The explicit length 4 keeps the NUL in the literal, giving 194 bytes: the 190-byte header,
  // "Hi", CR and NUL.
  return asText(b) + std::string("Hi\r\0", 4);
}

// The message with count bytes from at replaced by 'x'.
std::string overwritten(const std::string& s, std::size_t at, std::size_t count) {
  std::string out = s;
  out.replace(at, count, count, 'x');
  return out;
}

TEST(FidoCheckTest, FindsWhatMakesMessagesUnreadableOrWrong) {
  const std::string good = goodMessage();
  const std::string noNul(good.begin(), good.end() - 1);
  // Only the first finding is compared, so a case must not cause an earlier one. The two-file case
  // expects 05.msg before 5.msg although they are put in the other order: the list follows the
  // directory scan. The unfinished file is cut to 50 bytes, yet gives only a warning, because a
  // file without a number is not opened.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> files;
    bool damage;
    const char* finding;  // part of the first finding; "" for none
  } cases[] = {
      {"clean", {{"1.msg", good}, {"2.MSG", good}, {"lastread", "\0\0"}}, false, ""},
      {"number 0", {{"0.msg", good}}, true, "0.msg: number outside 1-31999"},
      {"number 32000", {{"32000.MSG", good}}, true, "32000.MSG: number outside"},
      {"no number", {{"1.msg", good}, {"X.MSG", good}}, false, "X.MSG: no message number"},
      {"two files, one number", {{"5.msg", good}, {"05.msg", good}}, true,
       "message 5 has 2 files: 05.msg, 5.msg"},
      {"short file", {{"1.msg", good.substr(0, 189)}}, true,
       "1.msg: 189 bytes, shorter than its 190-byte header"},
      {"empty file", {{"1.msg", ""}}, true, "1.msg: 0 bytes"},
      {"receiver without NUL", {{"1.msg", overwritten(good, toAt, nameField)}}, true, "the receiver field has no NUL"},
      {"date without NUL", {{"1.msg", overwritten(good, dateTextAt, dateTextField)}}, true, "the date field has no NUL"},
      {"no final NUL", {{"1.msg", noNul}}, true, "1.msg: the text has no final NUL"},
      {"unfinished", {{"1.msg", good}, {"0A1B2C3D", good.substr(0, 50)}}, false,
       "0A1B2C3D: a message a writer did not finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDos dos;
    SharedFiles files(dos);
    ASSERT_EQ(dos.makeDir("C:\\AREA"), DosCode::Ok);
    for (const auto& [name, bytes] : c.files) dos.putFile(std::string("C:\\AREA\\") + name, bytes);
    const CheckReport r = checkBase(files, "C:\\AREA");
    EXPECT_EQ(r.damaged(), c.damage);
    if (std::string_view(c.finding).empty()) {
      EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
    } else {
      // Must stop the test here, since front() of an empty vector is undefined.
      ASSERT_FALSE(r.findings.empty());
      EXPECT_NE(r.findings.front().text.find(c.finding), std::string::npos)
          << r.findings.front().text;
    }
  }
}

TEST(FidoCheckTest, CountsTheMessagesAndReportsAMissingDirectory) {
  MemoryDos dos;
  SharedFiles files(dos);
  // The gap between 2 and 9 shows that messages are counted, not taken from the highest number.
  for (const char* n : {"1.msg", "2.msg", "9.msg"}) dos.putFile(std::string("C:\\A\\") + n, goodMessage());
  EXPECT_EQ(checkBase(files, "C:\\A").messages, 3u);
  EXPECT_TRUE(checkBase(files, "C:\\NONE").damaged());
}

}  // namespace
}  // namespace qtoss::fido
