// A base places each message at the end of its file and keeps 32-bit
// offsets: a message that would carry a file past the limit is refused
// whole, and what was stored just under it reads back true. The files are
// made long by leaving holes in them, so nothing near that size is written
// to the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "msgbase/factory.h"
#include "msgbase/shared_file.h"
#include "msgbase/squish/squish_records.h"
#include "platform/bytes.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t nearLimit = maxBaseFileSize - 1200;

// Squish appends at the end of data its header keeps, not at the file's size.
void moveSquishEndOfData(const fs::path& sqd) {
  std::fstream file(sqd, std::ios::in | std::ios::out | std::ios::binary);
  Bytes raw(squish::baseHeaderSize);
  file.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  ByteReader in(raw);
  squish::BaseHeader header;
  ASSERT_TRUE(squish::decode(in, header));
  header.endOfData = nearLimit;
  Bytes out;
  ByteWriter w(out);
  squish::encode(header, w);
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  ASSERT_TRUE(file.good());
}

struct Format {
  const char* baseId;
  std::function<void(const fs::path&)> afterGrowing;  // the text file made long
  friend void PrintTo(const Format& f, std::ostream* os) { *os << f.baseId; }
};

class BaseSizeLimitTest : public ::testing::TestWithParam<Format> {
 protected:
  DosCode post(MsgBase& base, const std::string& text) {
    base.startNewMessage();
    base.setTo("All");
    base.setFrom("Sysop");
    base.setSubject("Near the limit");
    base.writeText(text);
    return base.writeMessage();
  }
  std::unique_ptr<MsgBase> open() {
    std::unique_ptr<MsgBase> base;
    EXPECT_TRUE(createMsgBase(GetParam().baseId, files_, base));
    if (!base) return nullptr;
    if (!base->baseExists()) {
      EXPECT_EQ(base->createBase(0, 0), DosCode::Ok);
    }
    EXPECT_EQ(base->openBase(), DosCode::Ok);
    return base;
  }
  std::string textOf(MsgBase& base) {
    base.readHeader();
    base.startText();
    std::string out;
    while (!base.endOfText() && out.size() < 100'000) out += base.readChar();
    return out;
  }
  // The base's largest file: the one its texts go to.
  fs::path textFile() const {
    fs::path largest;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.is_regular_file() && (largest.empty() || e.file_size() > fs::file_size(largest)))
        largest = e.path();
    }
    return largest;
  }

  testing::ScopedTempDir dir_;
  PosixDos dos_{[root = dir_.path().string()](std::string_view name) {
    return name == "QTOSS_DRIVE_C" ? root : std::string();
  }};
  SharedFiles files_{dos_};
};

TEST_P(BaseSizeLimitTest, AMessagePastTheLimitIsRefusedWhole) {
  ASSERT_EQ(dos_.makeDir("C:\\B"), DosCode::Ok);
  {
    auto base = open();
    ASSERT_TRUE(base);
    ASSERT_EQ(post(*base, std::string(4000, 'a') + "\r"), DosCode::Ok);
    ASSERT_EQ(base->closeBase(), DosCode::Ok);
  }
  const fs::path text = textFile();
  ASSERT_FALSE(text.empty());
  fs::resize_file(text, nearLimit);
  if (GetParam().afterGrowing) GetParam().afterGrowing(text);

  auto base = open();
  ASSERT_TRUE(base);
  const std::string fits = std::string(500, 'b') + "\r";
  ASSERT_EQ(post(*base, fits), DosCode::Ok);
  const std::uintmax_t sizeBefore = fs::file_size(text);
  EXPECT_GT(sizeBefore, nearLimit);
  EXPECT_EQ(post(*base, std::string(2000, 'c') + "\r"), DosCode::FileTooLarge);
  EXPECT_EQ(fs::file_size(text), sizeBefore);
  EXPECT_EQ(base->countMessages(), 2);

  // The message stored just under the limit is found and read back whole.
  base->seekFirst(2);
  ASSERT_TRUE(base->seekFound());
  EXPECT_EQ(textOf(*base).substr(0, fits.size()), fits);
  EXPECT_EQ(base->getMsgNum(), 2);
  base->seekNext();
  EXPECT_FALSE(base->seekFound());
  EXPECT_EQ(base->closeBase(), DosCode::Ok);
}

INSTANTIATE_TEST_SUITE_P(Formats, BaseSizeLimitTest,
                         ::testing::Values(Format{"JC:\\B\\GEN", nullptr},
                                           Format{"SC:\\B\\GEN", moveSquishEndOfData},
                                           Format{"E0001C:\\B\\", nullptr}),
                         [](const auto& param) { return std::string(1, param.param.baseId[0]); });

}  // namespace
}  // namespace qtoss
