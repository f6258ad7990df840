#pragma once
// The X display's connection of the window the media layer made, broken from this end as a
// dead server breaks it: whatever reaches the display next meets a closed connection. False
// when there is no such window on an X display. (Its own file: the X headers' names clash
// with the engine's.)
bool BreakDisplayConnection();
