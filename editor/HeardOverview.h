// editor::heardOverview: the response as the shaping controls make it heard
// (cut to Start and Length, faded, reversed, stretched), made from the
// overview of the file as read. The panel draws it on a time axis as long as
// the file or the heard response, whichever is longer, so a shortened
// response leaves the columns past its end empty. Cut, fades and reverse are
// exact to the column; a stretch scales the time axis (its resampling does
// not change the envelope's shape at this resolution).
//
// Thread contract: pure functions of their arguments.
#pragma once

#include <memory>

#include "irLib/ResponseOverview.h"
#include "irLib/ResponseShape.h"

namespace editor {

// Where the drawn response fades up from silence at its start and down to
// silence at its end (Fade in and Fade out, swapped when reversed), as
// fractions of the axis (empty when from == to), and where it ends.
struct HeardMarks {
  double riseFrom = 0.0, riseTo = 0.0;
  double fallFrom = 0.0, fallTo = 0.0;
  double end = 1.0;
};

struct HeardResponse {
  std::shared_ptr<const IRLib::ResponseOverview> overview;
  HeardMarks marks;
};

// `file` itself (no marks) unless it is loaded and `shape` changes it.
HeardResponse heardOverview(std::shared_ptr<const IRLib::ResponseOverview> file, const IRLib::ResponseShape& shape);

}  // namespace editor
