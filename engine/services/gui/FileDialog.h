#pragma once

// The Open and Save dialogs, drawn with the engine's own GUI: a field for the path, the list
// of the working directory's files that match the filter's first pattern, "OK" and "Cancel".
// A click on a listed file puts its name in the field; Enter or "OK" confirms, Escape or
// "Cancel" leaves. The dialog runs its own frames until then (the tasks wait).
namespace GUI {

// filter: pairs of description and pattern, each zero-terminated, the list ending with an
// empty string; the first pattern is used ("*.*" when there is none). Returns the chosen
// file's full path in a buffer shared by both dialogs and emptied by every call, or null
// when the user cancelled. The Open dialog takes only a file that exists; the Save dialog
// only a name in a folder that exists.
const char* RunFileDialog(const char* title, const char* filter, bool save);

// For tests: called at the start of every dialog frame with the frame's number.
extern void (*fileDialogFrameHook)(int frame);

}  // namespace GUI
