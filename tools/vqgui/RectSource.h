#pragma once
#include <string>

#include "engine/services/gui/RectList.h"

// The readable source of a screen layout: one line per rectangle, in list order.
//
//   rect "NAME" from=X,Y,Z to=X,Y,Z
//
// "#" starts a comment outside quotes. Names are at most 31 characters; at most 100 lines.
namespace RectSource {

// Fills the list from the source; false with "line N: why" on the first error.
bool Build(const std::string& source, GUI::RectList* list, std::string* error);
std::string Dump(const GUI::RectList& list);

}  // namespace RectSource
