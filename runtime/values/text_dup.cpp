// Kept apart from the other text operations: only this one needs the runtime heap.
#include "runtime/values/text.h"

namespace zemlak {

RtString StrDup(std::string_view text) { return RtString(text); }

}  // namespace zemlak
