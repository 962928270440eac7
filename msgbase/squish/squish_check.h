// Structure check and repair of a Squish base, for the maintenance tool and
// the import's repair after a stopped run.
//
// Damage: a base header of a length outside 132..356, endOfData outside the
// data file, a frame outside endOfData, without its frame id or of the wrong
// type, chain links that do not agree both ways, a loop in a chain, first
// and last pointers that are not the chain's ends, overlapping frames, an
// index that is not the message chain in order (or is shorter than the
// count), ids that do not rise or reach nextUmsgId, a name hash that is not
// the receiver's. Warnings: no last-read file (other Squish software makes
// none), bytes past endOfData, index entries past the count, highMsg other
// than the count.
#pragma once

#include <string_view>

#include "msgbase/check_report.h"
#include "msgbase/shared_file.h"

namespace qtoss::squish {

// location: as for SquishBase::setBasePath. Reads the files only; messages
// is the count the base header gives when the index holds that many.
CheckReport checkBase(SharedFiles& files, std::string_view location);

// Under the base's lock, finishes or undoes what a writer stopped between
// two writes of one message leaves: index entries past the count are cut
// off, a link from the last frame to a frame no index entry names is taken
// back, and message frames no index entry names (a deletion that stopped
// half way) are moved to the free chain. Nothing else is written and no
// message the index names is removed.
RepairReport repairBase(SharedFiles& files, std::string_view location);

}  // namespace qtoss::squish
