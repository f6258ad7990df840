#pragma once
// Every program's road when it is told to end from outside (platform/EndWatch.h): the game and
// the editor through the engine's main loop, the launcher and vqsim through loops of their own.
// The request is noticed where the program's loop next looks, said once in the log (the
// console's and standard error), and the program ends by its ordinary road, its files and links
// closed, with the status Platform::EndExitStatus() gives (128 + the signal). An end that has
// not finished within its bound is cut short after the last words: why, on standard error and
// in the console's log, then what the program keeps (Window::Hooks::endAbruptly), then the log
// and, on the main thread, the settings file written.
namespace Core {

// From now on a request is recorded and watched, once per process. Called on the program's main
// thread.
void WatchForEndRequest();
// True once a request has come. The first such answer says why ("Asked to terminate (SIGTERM):
// ending.") and writes the console's log to the disk at once: the ordinary end may be cut short.
bool EndRequestNoticed();

}  // namespace Core
