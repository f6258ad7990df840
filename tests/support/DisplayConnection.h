#pragma once
// The X display's connection of the window the media layer made, and that window, reached from
// outside the engine. (Its own file: the X headers' names clash with the engine's.)

// The connection broken from this end as a dead server breaks it: whatever reaches the display
// next meets a closed connection. False when there is no such window on an X display.
bool BreakDisplayConnection();

// The window destroyed by another client, as a window manager or a "close window" tool
// destroys it: requests naming it fail from now on. False when there is no such window on an X
// display.
bool DestroyWindowFromOutside();

// A request on the window's connection that names a window that no longer exists, answered
// with a BadWindow error before this returns; the media layer's own window stays whole. False
// when there is no such window on an X display.
bool MakeStrayXError();
