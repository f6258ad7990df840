#pragma once

// A message box that shows nothing, for tests that judge a compile or a load by what it
// returns rather than by the boxes it would put up (the script compiler's SetMessageBox takes it).
inline void Quiet(const char*, const char*) {}
