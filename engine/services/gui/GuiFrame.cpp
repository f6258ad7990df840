// The GUI set's frame pass and its queries by name.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/TextBox.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "platform/HostFiles.h"

namespace GUI {
namespace {


// The element that receives this frame's click: the highest key wins, the last of equal keys.
struct Candidate {
  bool chosen = false;
  uint32_t key = 0;
  // Points into the element's own record. Run writes clickReleased through it once all pages have
  // been walked, so only the winner can report a click.
  uint8_t* clicked = nullptr;
  // Null for images and labels. Run uses this to tell whether page actions can follow the click.
  PageButton* button = nullptr;
  int32_t page = -1;
  int32_t buttonIndex = -1;

  // The chosen test is needed because 0 is a valid key, so an empty candidate can't be told by its
  // key. After an offer with key 5, a later 4 is refused and a later 5 takes over. Each accepted
  // offer rewrites hotName, so the name left at the end belongs to the winner.
  void Offer(uint32_t k, const char* name, uint8_t* clickedByte, char* hotName, PageButton* b, int32_t p, int32_t i) {
    if (chosen && k < key) return;
    chosen = true;
    key = k;
    clicked = clickedByte;
    button = b;
    page = p;
    buttonIndex = i;
    // Writes at most 32 bytes with the terminator, so a longer name is cut to 31 characters and
    // LastClickIs compares against the cut form.
    std::snprintf(hotName, 32, "%s", name);
  }
};

// Puts the page layer above the element depth, so depth decides only within one layer. Depth 5 at
// offset 1.0 gives 5 + 256 = 261, which beats depth 255 at offset 0. The fraction of an offset in
// mid-slide is dropped by trunc.
uint32_t KeyOf(uint8_t depth, float offsetZ) {
  return uint32_t(int64_t(depth) + 256 * int64_t(std::trunc(offsetZ)));
}

// The edges count as inside. With half sizes of 0, only a mouse exactly on the centre hits.
bool Within(float mx, float my, float cx, float cy, float hw, float hh) {
  return mx >= cx - hw && mx <= cx + hw && my >= cy - hh && my <= cy + hh;
}

// The corners lie at z 4 in the caller's current matrix, so the element's Translate still applies
// to them.
void Outline(Gfx::GfxEngine& gfx, float x0, float y0, float x1, float y1) {
  const Math::Vector3 a(x0, y0, 4), b(x1, y0, 4), c(x1, y1, 4), d(x0, y1, 4);
  gfx.DrawLine(a, b);
  gfx.DrawLine(b, c);
  gfx.DrawLine(c, d);
  gfx.DrawLine(d, a);
}

}  // namespace

// One pass both draws and hit-tests. Ended slides are settled first, then each shown page offers
// its elements to one candidate while it is drawn, and only after all pages is the click given
// out. Page actions therefore never change which pages are shown during the walk. Without a
// graphics engine the drawing here is skipped but hit-testing goes on.
void GuiSet::Run(bool editMode) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  const float mx = in != nullptr ? in->MouseX() : -1.0f, my = in != nullptr ? in->MouseY() : -1.0f;
  Font* font = SecondFont();
  // 1.
  clickReleased = in != nullptr && in->MouseButtonDown(0) == 0 && in->MouseButtonWasDown(0) != 0 ? 1 : 0;
  // Cleared each frame, so a frame where nothing is offered leaves no name from the frame before.
  hotName[0] = '\0';
  // 2. Slides out that have ended hide their pages.
  for (auto& page : pages) {
    // A page that slid in has closing 0 and stays; only one marked as closing, with no slide time
    // left, is hidden.
    if (page == nullptr || page->shown == 0 || page->slideLeft > 0.0f || page->closing == 0) continue;
    page->shown = 0;
    page->closing = 0;
    // The button that opened this page and was hidden meanwhile comes back. With no such button
    // the slot is -1 and GetPage returns null. The owner and the index are tested again because
    // that page may have been deleted or have lost buttons since.
    if (Page* owner = GetPage(page->clearOnClosedPage)) {
      if (page->clearOnClosedButton >= 0 && page->clearOnClosedButton < owner->buttons.count) {
        owner->buttons.records[page->clearOnClosedButton].hidden = 0;
      }
    }
    // Forgets the opener, so a later close of this page can't unhide a button that did not open
    // it.
    page->clearOnClosedPage = page->clearOnClosedButton = -1;
  }
  // 3.
  Candidate candidate;
  // Pages are walked in slot order, so with equal keys the element on the higher slot gets the
  // click.
  for (int32_t slot = 0; slot < kMaxPages; ++slot) {
    Page* page = pages[slot].get();
    if (page == nullptr || page->shown == 0) continue;
    // 3.1
    Math::Vector3 offset(0.0f, 0.0f, float(page->shown - 1));
    // The offset starts with z = shown - 1, so shown 1 draws at layer 0 and shown 3 at layer 2. A
    // running slide adds part of slideOffset to it.
    if (page->slideLeft > 0.0f) {
      // The share of the slide still to run, from 1 down to 0. The test on slideTime avoids a
      // division by zero.
      const float t = page->slideTime > 0.0f ? page->slideLeft / page->slideTime : 0.0f;
      // Sliding in goes from the full offset to none, sliding out the other way. With slideTime
      // 0.5 and slideLeft 0.2, t is 0.4: a page coming in stands at 0.4 of slideOffset, one
      // leaving at 0.6.
      const float f = page->closing != 0 ? 1.0f - t : t;
      offset = Math::Vector3::Add(offset, Math::Vector3::Scale(page->slideOffset, f));
      // Counted down after use, so the first frame shows the start of the slide. The value may
      // drop below zero, which is why the tests ask for greater than 0. A page whose slide out
      // ends here is hidden at the start of the next Run, before it could be drawn back at its
      // resting place.
      page->slideLeft -= Window::frameSeconds;
    }
    // 3.2
    ApplyStyle(0);
    // 3.3 Images.
    for (int32_t i = 0; i < page->images.count; ++i) {
      PageImage& e = page->images.records[i];
      // Reset before the hidden test, so an element that has just been hidden doesn't keep last
      // frame's hit.
      e.clicked = e.hovered = 0;
      if (e.hidden != 0) continue;
      // Guards the arrays indexed by image slot. An image outside the range has no size and draws
      // no quad.
      const bool known = e.image < uint32_t(kMaxResources);
      const float hw = known ? float(imageWidth[e.image]) * 0.5f : 0.0f;
      const float hh = known ? float(imageHeight[e.image]) * 0.5f : 0.0f;
      const float cx = offset.x + e.position.x, cy = offset.y + e.position.y;
      if (gfx != nullptr) {
        gfx->PushMatrix();
        // A depth below 256 adds less than one whole unit, so elements stay between their own
        // layer and the next. Depth 128 on a page with shown 2 lies at 0.5 + 1 = 1.5. KeyOf ranks
        // clicks by the same two values.
        gfx->Translate(0.0f, 0.0f, float(e.depth) / 256.0f + offset.z);
        ApplyStyle(e.style);
        if (known) gfx->DrawTexturedQuad(cx, cy, hw, hh, imageTextures[e.image]);
        if (editMode) {
          gfx->Colour3(1.0f, 1.0f, 1.0f);
          Outline(*gfx, e.position.x - hw, e.position.y - hh, e.position.x + hw, e.position.y + hh);
          // The outline has set its own colour, so style 0 is put back for what follows.
          ApplyStyle(0);
        }
        gfx->PopMatrix();
      }
      if (Within(mx, my, cx, cy, hw, hh)) {
        e.hovered = 1;
        candidate.Offer(KeyOf(e.depth, offset.z), e.name, &e.clicked, hotName, nullptr, slot, -1);
      }
    }
    // 3.4 Labels.
    for (int32_t i = 0; i < page->labels.count; ++i) {
      PageLabel& e = page->labels.records[i];
      e.clicked = e.hovered = 0;
      if (e.hidden != 0) continue;
      const float cx = offset.x + e.centre.x, cy = offset.y + e.centre.y;
      const float hw = e.width * 0.5f, hh = e.height * 0.5f;
      // A label with neither text nor picture is drawn only in edit mode. The hit test below still
      // runs for it, so it can serve as an invisible click area.
      const bool empty = e.text[0] == '\0' && e.picture == 0;
      if (gfx != nullptr && (!empty || editMode)) {
        gfx->PushMatrix();
        gfx->Translate(0.0f, 0.0f, float(e.depth) / 256.0f + offset.z);
        ApplyStyle(e.style);
        if (editMode) {
          gfx->Colour3(1.0f, 0.0f, 1.0f);
          Outline(*gfx, cx - hw, cy - hh, cx + hw, cy + hh);
          // Colour3 replaced the label's colour; its style is applied again before the name,
          // picture and text are drawn.
          ApplyStyle(e.style);
          if (font != nullptr) font->DrawText(cx - hw, cy + hh, 1.0f, false, e.name);
        }
        if (e.picture != 0) {
          uint32_t texture = e.picture;
          // The picture is either a texture used as it is or, with pictureIsImage set, an image
          // slot to look up. A slot out of range gives texture 0.
          if (e.pictureIsImage != 0) texture = e.picture < uint32_t(kMaxResources) ? imageTextures[e.picture] : 0;
          gfx->DrawTexturedQuad(cx, cy, hw, hh, texture);
        }
        if (e.text[0] != '\0' && font != nullptr) {
          // Centred text is placed at the label's centre, other text at its corner with the lower
          // x and y.
          if (e.centred != 0) font->DrawText(cx, cy, 1.0f, true, e.text);
          else font->DrawText(cx - hw, cy - hh, 1.0f, false, e.text);
        }
        gfx->PopMatrix();
      }
      if (Within(mx, my, cx, cy, hw, hh)) {
        e.hovered = 1;
        candidate.Offer(KeyOf(e.depth, offset.z), e.name, &e.clicked, hotName, nullptr, slot, -1);
      }
    }
    // 3.5 Buttons.
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      PageButton& e = page->buttons.records[i];
      e.clicked = e.hovered = 0;
      if (e.hidden != 0) continue;
      // Check states 1 and 2 have skins of their own; any other state uses the plain one.
      const uint32_t slotOfSkin = e.checkState == 1 ? e.skin1 : e.checkState == 2 ? e.skin2 : e.skin;
      // GetButtonSkinFile rejects slots out of range and empty ones, so buttonSkins is read only
      // for a slot that holds a skin record.
      const ButtonSkinFile* file = GetButtonSkinFile(int32_t(slotOfSkin));
      const int32_t skin = file != nullptr ? buttonSkins[slotOfSkin] : -1;
      const float cx = offset.x + e.position.x, cy = offset.y + e.position.y;
      if (gfx != nullptr) {
        gfx->PushMatrix();
        gfx->Translate(0.0f, 0.0f, float(e.depth) / 256.0f + offset.z);
        ApplyStyle(e.style);
      }
      const Tooltip* tooltip = MakeTooltip(e.tooltip, nullptr, nullptr);
      // DoButton's result alone decides whether the button is offered for the click. The hovered
      // flag is worked out separately below and has no part in that.
      if (DoButton(cx, cy, e.position.z, skin, tooltip, e.enabled != 0, true)) {
        candidate.Offer(KeyOf(e.depth, offset.z), e.name, &e.clicked, hotName, &e, slot, i);
      }
      // A button without a skin record has no size: never hovered.
      if (file != nullptr && std::fabs(mx - cx) < float(file->width) * 0.5f &&
          std::fabs(my - cy) < float(file->height) * 0.5f) {
        e.hovered = 1;
      }
      if (gfx != nullptr) {
        // The caption is drawn after the button, in its own style and centred on the button's
        // position.
        ApplyStyle(e.captionStyle);
        if (font != nullptr) font->DrawText(cx, cy, 1.0f, true, e.caption);
        ApplyStyle(0);
        gfx->PopMatrix();
      }
    }
    // 3.6 Text boxes.
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      PageTextBox& e = page->textBoxes.records[i];
      e.hovered = e.focusedThroughFrame = 0;
      if (e.hidden != 0) continue;
      // Taken before EditTextBox, which gets a pointer to the focus flag and so can change it.
      const uint8_t wasFocused = e.focused;
      if (gfx != nullptr) {
        gfx->PushMatrix();
        gfx->Translate(0.0f, 0.0f, float(e.depth) / 256.0f + offset.z);
      }
      const int32_t skin = e.skin < uint32_t(kMaxResources) && textBoxSkinFiles[e.skin] != nullptr ? textBoxSkins[e.skin] : -1;
      // The z offset is left out because Translate has already applied it through the matrix.
      const Math::Vector3 shift(offset.x, offset.y, 0.0f);
      // Never more than the text array holds, whatever maxLength says.
      const uint32_t capacity = e.maxLength > sizeof e.text ? uint32_t(sizeof e.text) : e.maxLength;
      const bool lost = EditTextBox(font, Math::Vector3::Add(e.corner, shift), Math::Vector3::Add(e.opposite, shift), skin,
                                    &e.focused, nullptr, &e.caret, e.text, capacity, e.password != 0);
      // Set only if the box had focus before the call and EditTextBox did not report it lost. A
      // box that gains focus in this frame gets it from the next frame on.
      if (!lost && wasFocused != 0) e.focusedThroughFrame = 1;
      if (e.corner.x <= mx && mx <= e.opposite.x && e.corner.y <= my && my <= e.opposite.y) e.hovered = 1;
      if (gfx != nullptr) gfx->PopMatrix();
    }
  }
  // 5. The chosen candidate takes the click; a button's page actions follow.
  if (!candidate.chosen) return;
  *candidate.clicked = clickReleased;
  PageButton* b = candidate.button;
  // In edit mode the winner's clicked flag is still set, but its page actions don't run.
  if (b == nullptr || editMode || clickReleased == 0) return;
  // targetPage holds the slot plus one, so 0 means no target and 3 means slot 2.
  if (b->targetPage != 0) {
    if (Page* target = GetPage(int32_t(b->targetPage) - 1)) {
      if (target->shown == 0) {
        // shown is both the visible flag and the layer: a target layer of 2 shows the page at z
        // offset 1.
        target->shown = int8_t(b->targetLayer);
        // Starts the slide in at its full length. With a slideTime of 0 the page stands in place
        // at once.
        target->slideLeft = target->slideTime;
        target->closing = 0;
        // Remembers the opener only if it is hidden below, so the pass that ends this page's slide
        // out can show it again.
        target->clearOnClosedPage = b->hideWhileOpen != 0 ? candidate.page : -1;
        target->clearOnClosedButton = b->hideWhileOpen != 0 ? candidate.buttonIndex : -1;
      } else {
        // The target is already shown, so the same click closes it. The page stays shown until the
        // slide has run out.
        target->slideLeft = target->slideTime;
        target->closing = 1;
      }
    }
    b->hidden = b->hideWhileOpen;
  }
  if (b->closesOwnPage != 0) {
    // Not null: the candidate came from a page found in this slot during the same pass, and
    // nothing since has deleted it.
    Page* own = GetPage(candidate.page);
    own->slideLeft = own->slideTime;
    own->closing = 1;
  }
}

// Queries: shown pages in slot order, kinds in the order each query gives.

PageButton* GuiSet::GetCheckBox(const char* name) {
  // Searches the buttons of shown pages only and returns the first match, even if that button is
  // hidden. The pointer leads into the page's pool, where a later removal can put another button
  // in its place.
  for (auto& page : pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      if (Platform::EqualNoCase(page->buttons.records[i].name, name)) return &page->buttons.records[i];
    }
  }
  return nullptr;
}

PageTextBox* GuiSet::GetTextBox(const char* name) {
  for (auto& page : pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      if (Platform::EqualNoCase(page->textBoxes.records[i].name, name)) return &page->textBoxes.records[i];
    }
  }
  return nullptr;
}

PageImage* GuiSet::GetImage(const char* name) {
  for (auto& page : pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->images.count; ++i) {
      if (Platform::EqualNoCase(page->images.records[i].name, name)) return &page->images.records[i];
    }
  }
  return nullptr;
}

PageLabel* GuiSet::GetLabel(const char* name) {
  for (auto& page : pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->labels.count; ++i) {
      if (Platform::EqualNoCase(page->labels.records[i].name, name)) return &page->labels.records[i];
    }
  }
  return nullptr;
}

namespace {

// The writable text of the first element of that name: buttons, images, labels, text boxes
// on each page; an image has none.
template <typename ButtonText>
char* FindText(GuiSet& set, const char* name, ButtonText buttonText) {
  // Names are shared across kinds: within a page a button is found before an image, label or text
  // box of the same name, and a lower slot comes before a higher one. The caller chooses which
  // text of a button is meant.
  for (auto& page : set.pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      if (Platform::EqualNoCase(page->buttons.records[i].name, name)) return buttonText(page->buttons.records[i]);
    }
    for (int32_t i = 0; i < page->images.count; ++i) {
      // A matching image ends the search, so a label or text box of that name further on is not
      // reached.
      if (Platform::EqualNoCase(page->images.records[i].name, name)) return nullptr;
    }
    for (int32_t i = 0; i < page->labels.count; ++i) {
      if (Platform::EqualNoCase(page->labels.records[i].name, name)) return page->labels.records[i].text;
    }
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      if (Platform::EqualNoCase(page->textBoxes.records[i].name, name)) return page->textBoxes.records[i].text;
    }
  }
  return nullptr;
}

}  // namespace

char* GuiSet::GetText(const char* name) {
  // For a button this is the tooltip; GetCaption differs only in giving the caption.
  return FindText(*this, name, [](PageButton& b) { return b.tooltip; });
}

char* GuiSet::GetCaption(const char* name) {
  return FindText(*this, name, [](PageButton& b) { return b.caption; });
}

// Tells whether an element of that name was hovered in the last Run. Unlike the other queries it
// goes on past a match that isn't hovered, so one hovered element among several of the same name
// is enough.
bool GuiSet::IsFlagged(const char* name) {
  for (auto& page : pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      if (Platform::EqualNoCase(page->buttons.records[i].name, name) && page->buttons.records[i].hovered != 0) return true;
    }
    for (int32_t i = 0; i < page->images.count; ++i) {
      if (Platform::EqualNoCase(page->images.records[i].name, name) && page->images.records[i].hovered != 0) return true;
    }
    for (int32_t i = 0; i < page->labels.count; ++i) {
      if (Platform::EqualNoCase(page->labels.records[i].name, name) && page->labels.records[i].hovered != 0) return true;
    }
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      if (Platform::EqualNoCase(page->textBoxes.records[i].name, name) && page->textBoxes.records[i].hovered != 0) return true;
    }
  }
  return false;
}

// Sets enabled on a button or focused on a text box, for the first match only. A matching image or
// label ends the search with nothing changed.
void GuiSet::SetActive(const char* name, uint8_t value) {
  for (auto& page : pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      if (Platform::EqualNoCase(page->buttons.records[i].name, name)) {
        page->buttons.records[i].enabled = value;
        return;
      }
    }
    for (int32_t i = 0; i < page->images.count; ++i) {
      if (Platform::EqualNoCase(page->images.records[i].name, name)) return;
    }
    for (int32_t i = 0; i < page->labels.count; ++i) {
      if (Platform::EqualNoCase(page->labels.records[i].name, name)) return;
    }
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      if (Platform::EqualNoCase(page->textBoxes.records[i].name, name)) {
        page->textBoxes.records[i].focused = value;
        return;
      }
    }
  }
}

// Gives the element's resting place, without the page's slide offset. Either pointer may be null,
// and if no shown page has the name, both outputs keep their old values.
void GuiSet::GetElementRect(const char* name, Math::Vector3* topLeft, Math::Vector3* bottomRight) {
  auto put = [&](float x0, float y0, float x1, float y1) {
    if (topLeft != nullptr) *topLeft = Math::Vector3(x0, y0, 0.0f);
    if (bottomRight != nullptr) *bottomRight = Math::Vector3(x1, y1, 0.0f);
  };
  for (auto& page : pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      const PageButton& b = page->buttons.records[i];
      if (!Platform::EqualNoCase(b.name, name)) continue;
      const ButtonSkinFile* f = GetButtonSkinFile(int32_t(b.skin));
      const float hw = f != nullptr ? float(f->width) * 0.5f : 0.0f, hh = f != nullptr ? float(f->height) * 0.5f : 0.0f;
      put(b.position.x - hw, b.position.y - hh, b.position.x + hw, b.position.y + hh);
      return;
    }
    for (int32_t i = 0; i < page->images.count; ++i) {
      const PageImage& e = page->images.records[i];
      if (!Platform::EqualNoCase(e.name, name)) continue;
      const bool known = e.image < uint32_t(kMaxResources);
      const float hw = known ? float(imageWidth[e.image]) * 0.5f : 0.0f, hh = known ? float(imageHeight[e.image]) * 0.5f : 0.0f;
      put(e.position.x - hw, e.position.y - hh, e.position.x + hw, e.position.y + hh);
      return;
    }
    for (int32_t i = 0; i < page->labels.count; ++i) {
      const PageLabel& l = page->labels.records[i];
      if (!Platform::EqualNoCase(l.name, name)) continue;
      put(l.centre.x - l.width * 0.5f, l.centre.y - l.height * 0.5f, l.centre.x + l.width * 0.5f, l.centre.y + l.height * 0.5f);
      return;
    }
    for (int32_t i = 0; i < page->textBoxes.count; ++i) {
      const PageTextBox& t = page->textBoxes.records[i];
      if (!Platform::EqualNoCase(t.name, name)) continue;
      put(t.corner.x, t.corner.y, t.opposite.x, t.opposite.y);
      return;
    }
  }
}

// True only in the frame of the release, since Run sets clickReleased and hotName anew each time.
bool GuiSet::LastClickIs(const char* name) const { return clickReleased != 0 && Platform::EqualNoCase(hotName, name); }

}  // namespace GUI
