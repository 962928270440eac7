// Bad-message mode KEEP: a message that went to the bad base because its
// conference had no base begins with the line
//   "AREA:@Q" + BBS ID + " " + conference + " " + conference name
// and ends with its duplicate-key line (tosser/post_message.h). Once the
// hub's configuration maps the conference to a base of its own, the run
// moves such messages of its hub there ("retossing").
//
// A message leaves the bad base only after it is stored in its
// conference's base and that base is synced: a target that cannot be opened
// or refuses the write is logged (base and code) and the message stays
// where it was. A stop between the two leaves it in both bases, never in
// neither. The message's duplicate key goes into the ring (and DUPES.DAT),
// so a later copy from the hub is refused. No tear or origin line is added
// and nothing of the text is cut; the AREA and key lines are not copied.
#pragma once

#include "msgbase/factory.h"
#include "tosser/run_state.h"

namespace qtoss {

// Walks the bad base (KEEPBAD) once; nothing happens without one, or when
// it does not exist yet. A journal write to DUPES.DAT that fails throws
// RunAborted.
void retossBadMessages(RunState& run, const MsgBaseFactory& factory = createMsgBase);

}  // namespace qtoss
