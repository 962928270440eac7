// The message-base formats, one row each. This table is the one place that
// knows which type letter is which format; the factory, the base-id rules,
// the tosser and the maintenance tool read it. A format that lands fills in
// its row's builder and checker (and its library joins qtoss_bases).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/check_report.h"
#include "msgbase/msgbase.h"
#include "msgbase/shared_file.h"

namespace qtoss {

struct BaseFormat {
  char letter = '\0';      // type letter, upper case
  std::string_view name;   // "JAM", for messages
  // May hold a conference's messages in an import (an Ezycom base serves only
  // as an export source and as the bad base).
  bool servesConference = false;
  // The directory that must exist before the files of a base at location can
  // be made; empty when the location names none.
  std::string (*directoryOf)(std::string_view location) = nullptr;
  // A new instance, location not yet set; null while the format is not built.
  std::unique_ptr<MsgBase> (*build)(SharedFiles& files) = nullptr;
  // The structure check of the base at location, reading its files only; null
  // when the format has none.
  CheckReport (*check)(SharedFiles& files, std::string_view location) = nullptr;
  // Sets right, under the base's lock, what the check finds and the files
  // show how to mend, without removing a message; null when the format has
  // no repair.
  RepairReport (*repair)(SharedFiles& files, std::string_view location) = nullptr;
};

// Every row, in a fixed order.
std::span<const BaseFormat> baseFormats();
// The row for a type letter in either case, or null.
const BaseFormat* findBaseFormat(char letter);
// The row for a base id's type letter, or null (also for an empty id).
const BaseFormat* baseFormatOf(std::string_view baseId);
bool isKnownBaseType(char letter);
// The known letters for messages, in alphabetical order: "E, F, H, J or S".
std::string knownBaseLetters();

// The directory baseId's files are made in: directoryOf of its row; for an
// unknown letter, the location as it stands.
std::string baseDirectory(std::string_view baseId);

// The format of the bases the import creates for new conferences.
inline constexpr char newAreaBaseType = 'J';

}  // namespace qtoss
