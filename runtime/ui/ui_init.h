#pragma once
// The ui module's part of the start: it fills the hooks that lower modules offer for
// what only the ui knows (see the table in runtime/core/start.h).
namespace zemlak {

// Installs the picture display (values), READ's exit code for hot-letter menu prompts
// (input), the field reader of SAY (screen) and the memo editor as the handler of
// memo GETs (ui). Call once after RtStart, before the
// first GET, menu or SAY; calling it again changes nothing.
void UiInit();

}  // namespace zemlak
