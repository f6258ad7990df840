#pragma once
#include <string>

namespace Platform {

// The system's own words for why the last failed call of this thread failed ("No space left
// on device"), for a message that names the cause. Read it straight after the failure: any
// later call may replace it.
std::string LastSystemError();

}  // namespace Platform
