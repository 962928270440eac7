// The behaviours every message-base format owes its callers, as one suite
// run over each format of the format table that has a builder. What differs
// between formats on purpose (limits, the attributes it can hold, how its
// lock nests, how to damage its files) comes from the format's traits row in
// msgbase_contract_formats.cpp; a format with a builder and no row fails.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/work_record.h"
#include "platform/memory_dos.h"

namespace qtoss::testing {

// How lockBase behaves when the same instance already holds the lock.
enum class LockNesting {
  Counted,    // every call is granted; the lock goes with the last unlockBase
  Refused,    // a second call is refused while the lock is held
  Uncounted,  // every call is granted; the first unlockBase lets go
  None,       // the format does not lock: lockBase and unlockBase are false
};

// A damage planted into a base of sampleCount messages the suite wrote at
// location (message n is to "User n" with the text sampleText(n)). Each must
// make the base fail to open or make reading it report an error, and make the
// format's checker (when it has one) find damage.
struct PlantedDamage {
  const char* name;
  void (*plant)(MemoryDos& dos, const std::string& location);
};

struct ContractTraits {
  char letter = '\0';
  // Where the suite puts its base: a location as the format's base ids give it.
  std::string location;
  // The same for a base whose directories do not exist yet, which opening
  // must create; empty for a format that does not make directories.
  std::string deepLocation;
  std::size_t maxName = 0;
  std::size_t maxSubject = 0;
  AttrSet held;      // attributes that are stored
  AttrSet alwaysOn;  // attributes that read as set whatever was stored
  AttrSet onWhenNew;  // attributes a new message carries until they are cleared
  bool timeWithSeconds = false;  // getTime gives "HH:MM:SS"
  bool keepsCost = false;
  bool keepsNextReply = false;
  bool deleteDropsCount = true;  // countMessages leaves deleted messages out
  // The seeks pass over deleted messages (a format that numbers messages by
  // their record visits them, and they read as deleted).
  bool seekSkipsDeleted = true;
  // setLastRead and getLastRead keep a user's number out of the box (a
  // format whose last-read file needs settings the system leaves unset does not).
  bool keepsLastRead = true;
  // The most characters of a text a read delivers; 0 for no limit.
  std::size_t maxText = 0;
  bool keepsPoints = true;  // the points of addresses are stored
  // The addresses a message written with these reads back with; null when
  // they come back as written. (A format may keep zones and points only
  // for netmail.)
  FidoAddress (*storedAddress)(const FidoAddress& written) = nullptr;
  LockNesting nesting = LockNesting::Counted;
  std::vector<PlantedDamage> damages;
};

inline constexpr int sampleCount = 4;
std::string sampleText(int n);

// The traits row of a type letter, or null when the format has none.
const ContractTraits* contractTraits(char letter);

// The suite's parameter: a type letter of the format table with a builder.
struct ContractFormat {
  char letter;
};
void PrintTo(const ContractFormat& f, std::ostream* os);
std::vector<ContractFormat> formatsWithBuilders();
std::string formatTestName(const ::testing::TestParamInfo<ContractFormat>& info);

}  // namespace qtoss::testing
