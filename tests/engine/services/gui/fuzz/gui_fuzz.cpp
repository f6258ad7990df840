// Any bytes as a .gui file: refused with a reason and the set left as it was, or read whole;
// a set that was read writes bytes that read back to the same set.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/services/gui/GuiSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GUI::GuiSet::SetTexturesEnabled(false);
  GUI::GuiSet set;
  set.AddPage("kept");
  const std::vector<uint8_t> before = set.Serialize();
  std::string error;
  if (!set.Parse(data, size, &error)) {
    if (error.empty() || set.Serialize() != before) std::abort();
    return 0;
  }
  const std::vector<uint8_t> written = set.Serialize();
  GUI::GuiSet again;
  if (!again.Parse(written.data(), written.size(), &error) || again.Serialize() != written) std::abort();
  return 0;
}
