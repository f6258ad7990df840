#pragma once
#include <string>

#include "engine/services/gui/GuiSet.h"

// The readable source of a GUI set: resources, then one block per page with one line per
// element. Lines:
//
//   buttonskin SLOT WIDTH HEIGHT normal="..." hover="..." pressed="..." disabled="..."
//   textboxskin SLOT BORDER HEIGHT image="..."
//   image SLOT "FILE"
//   page SLOT "NAME"
//     slide time=SECONDS offset=X,Y,Z
//     button "NAME" at=X,Y,Z [skin= style= caption="" captionstyle= tooltip="" enabled=
//            depth= hidden= opens=PAGESLOT layer= hidewhileopen= closespage= skin1= skin2=
//            check=]
//     textbox "NAME" from=X,Y,Z to=X,Y,Z [skin= text="" max= password= depth= hidden=]
//     picture "NAME" at=X,Y,Z image=SLOT [style= depth= hidden=]      (an image element)
//     label "NAME" at=X,Y,Z size=W,H [text="" centred= style= picture= pictureimage= depth=
//           hidden=]
//   end
//
// "#" starts a comment outside quotes; texts take the escapes \\ \" and \n. Fields left out
// keep the values a new element gets (enabled 1, depth 128, text-box capacity 1024, ...).
namespace GuiSource {

// Fills an empty set from the source; false with "line N: why" on the first error.
bool Build(const std::string& source, GUI::GuiSet* set, std::string* error);
// The set as source, every field that differs from a new element's.
std::string Dump(const GUI::GuiSet& set);

}  // namespace GuiSource
