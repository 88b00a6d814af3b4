#pragma once
// The viewer application: program entry and main loop.
namespace zemlak {

// Starts the runtime, the keyboard and the screen, then runs the main loop.
// Never returns: every end goes through RtQuit.
[[noreturn]] void ViewerMain(int argc, char** argv);

}  // namespace zemlak
