/*
 * Keeps the GUI's pages and the button skins, text box skins and images they use, each in a fixed
 * table of slots. An element refers to a resource by slot number, so slots are never compacted,
 * and removing a resource also removes the elements that name it. Each resource has a record of
 * file names and sizes, plus a handle or texture obtained from that record by a Register method.
 * The record must be in its slot before it is registered. Drawing settings are kept apart as
 * numbered styles, which ApplyStyle sends to the graphics engine.
 */
#include "engine/services/gui/GuiSet.h"

#include <cstdio>
#include <cstring>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/Skin.h"
#include "platform/HostFiles.h"

namespace GUI {

GuiSet* theGuiSet = nullptr;

namespace {

// Shared by all sets and read only when a resource is registered. Changing it neither loads nor
// frees what is already there. While it is off, skins get handle -1 and images texture 0.
bool texturesEnabled = true;

// Null is taken as empty text, and text too long for the buffer is cut and still terminated.
void Copy(char* out, size_t capacity, const char* text) { std::snprintf(out, capacity, "%s", text != nullptr ? text : ""); }


// Fills the gap with the last record, so the order is not kept and an index held for the last
// record no longer fits. Removing index 1 of five moves record 4 to place 1, resets place 4 and
// returns 4. The result is the count after the call, so a bad index returns it unchanged.
template <typename T>
int32_t RemoveFrom(Pool<T>& pool, int32_t index) {
  if (index < 0 || index >= pool.count) return pool.count;
  pool.records[index] = pool.records[pool.count - 1];
  pool.records[pool.count - 1] = T{};
  return --pool.count;
}

}  // namespace

// Page editing.

int32_t Page::AddButton(float x, float y, float z, uint32_t skin) {
  // Returns the new index, or -1 if the pool is full. The other Add methods do the same.
  if (buttons.Full()) return -1;
  PageButton& b = buttons.records[buttons.count];
  // Starts from a default record, so fields not given here hold their defaults.
  b = PageButton{};
  b.position = Math::Vector3(x, y, z);
  b.skin = skin;
  return buttons.count++;
}

int32_t Page::AddTextBox(float x1, float y1, float z1, float x2, float y2, float z2, uint32_t skin) {
  if (textBoxes.Full()) return -1;
  PageTextBox& t = textBoxes.records[textBoxes.count];
  t = PageTextBox{};
  t.corner = Math::Vector3(x1, y1, z1);
  t.opposite = Math::Vector3(x2, y2, z2);
  t.skin = skin;
  return textBoxes.count++;
}

int32_t Page::AddImage(float x, float y, float z, uint32_t image) {
  if (images.Full()) return -1;
  PageImage& i = images.records[images.count];
  i = PageImage{};
  i.position = Math::Vector3(x, y, z);
  i.image = image;
  return images.count++;
}

int32_t Page::AddLabel(float x1, float y1, float z1, float x2, float y2, float z2) {
  if (labels.Full()) return -1;
  PageLabel& l = labels.records[labels.count];
  l = PageLabel{};
  // The two corners may come in either order. From (10, 40) and (30, 20) the centre is (20, 30)
  // and both width and height are 20.
  l.centre = Math::Vector3((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, (z1 + z2) * 0.5f);
  l.width = x2 > x1 ? x2 - x1 : x1 - x2;
  l.height = y2 > y1 ? y2 - y1 : y1 - y2;
  return labels.count++;
}

int32_t Page::RemoveButton(int32_t index) { return RemoveFrom(buttons, index); }
int32_t Page::RemoveTextBox(int32_t index) { return RemoveFrom(textBoxes, index); }
int32_t Page::RemoveImage(int32_t index) { return RemoveFrom(images, index); }
int32_t Page::RemoveLabel(int32_t index) { return RemoveFrom(labels, index); }

// The set.

void GuiSet::SetTexturesEnabled(bool on) { texturesEnabled = on; }

GuiSet::GuiSet() { Clear(); }

// The records free themselves, but skins and textures are plain numbers and have to be given back
// through Clear.
GuiSet::~GuiSet() { Clear(); }

// Gives back the handles before the records are reset, because the skin tests need both a record
// and a handle of at least 0. Every slot ends as free: no record, handle -1, texture and size 0.
void GuiSet::ReleaseResources() {
  for (int32_t slot = 0; slot < kMaxResources; ++slot) {
    if (buttonSkinFiles[slot] != nullptr && buttonSkins[slot] >= 0) RemoveButtonSkin(buttonSkins[slot]);
    if (textBoxSkinFiles[slot] != nullptr && textBoxSkins[slot] >= 0) RemoveTextBoxSkin(textBoxSkins[slot]);
    if (imageTextures[slot] != 0) Gfx::DeleteTexture(imageTextures[slot]);
    buttonSkinFiles[slot].reset();
    textBoxSkinFiles[slot].reset();
    imageFiles[slot].reset();
    buttonSkins[slot] = textBoxSkins[slot] = -1;
    imageTextures[slot] = 0;
    imageWidth[slot] = imageHeight[slot] = 0;
  }
}

// Returns the set to its empty state: no pages or resources, every style at full colour with the
// same blend pair, and no click pending.
void GuiSet::Clear() {
  for (auto& page : pages) page.reset();
  ReleaseResources();
  for (int32_t s = 0; s < kStyles; ++s) {
    for (float& c : styleColour[s]) c = 1.0f;
    styleBlend[s][0] = 6;
    styleBlend[s][1] = 7;
  }
  clickReleased = 0;
  hotName[0] = '\0';
}

// Takes over pages and records from the other set and registers each resource here again, so this
// set gets its own handles. Slot numbers stay the same, which keeps the elements' references
// right. The other set must not be this one, since Clear would empty it first. Styles are not
// taken over and stay as Clear left them.
void GuiSet::TakeFrom(GuiSet& other) {
  Clear();
  for (int32_t slot = 0; slot < kMaxPages; ++slot) pages[slot] = std::move(other.pages[slot]);
  for (int32_t slot = 0; slot < kMaxResources; ++slot) {
    buttonSkinFiles[slot] = std::move(other.buttonSkinFiles[slot]);
    textBoxSkinFiles[slot] = std::move(other.textBoxSkinFiles[slot]);
    imageFiles[slot] = std::move(other.imageFiles[slot]);
    if (buttonSkinFiles[slot] != nullptr) RegisterButtonSkin(slot);
    if (textBoxSkinFiles[slot] != nullptr) RegisterTextBoxSkin(slot);
    if (imageFiles[slot] != nullptr) RegisterImage(slot);
  }
}

void GuiSet::RegisterButtonSkin(int32_t slot) {
  const ButtonSkinFile& f = *buttonSkinFiles[slot];
  // The disabled image goes before the pressed one here, while AddButtonSkinFile takes them the
  // other way round.
  buttonSkins[slot] = texturesEnabled ? AddButtonSkin(int32_t(f.width), int32_t(f.height), f.normal, f.hover,
                                                      f.disabled, f.pressed)
                                      : -1;
}

void GuiSet::RegisterTextBoxSkin(int32_t slot) {
  const TextBoxSkinFile& f = *textBoxSkinFiles[slot];
  textBoxSkins[slot] = texturesEnabled ? AddTextBoxSkin(int32_t(f.border), int32_t(f.height), f.image) : -1;
}

void GuiSet::RegisterImage(int32_t slot) {
  // The loader also fills in the image's size, which Run uses for both the quad and the hit area.
  imageTextures[slot] = texturesEnabled ? LoadImageTexture(imageFiles[slot]->name, &imageWidth[slot], &imageHeight[slot]) : 0;
}

// Takes the lowest free slot and returns it, or -1 if all are in use. The slot also sets the
// page's place in the drawing and search order. Names are not checked for duplicates.
int32_t GuiSet::AddPage(const char* name) {
  for (int32_t slot = 0; slot < kMaxPages; ++slot) {
    if (pages[slot] != nullptr) continue;
    pages[slot] = std::make_unique<Page>();
    Copy(pages[slot]->name, sizeof pages[slot]->name, name);
    return slot;
  }
  return -1;
}

// The other pages keep their slots, so a button's target page number stays right for them.
void GuiSet::DeletePage(int32_t slot) {
  if (slot >= 0 && slot < kMaxPages) pages[slot].reset();
}

void GuiSet::DeletePagesNamed(const char* name) {
  if (name == nullptr) return;
  for (auto& page : pages) {
    if (page != nullptr && Platform::EqualNoCase(page->name, name)) page.reset();
  }
}

// Returns the lowest slot with that name, or -1 for a null or unknown name.
int32_t GuiSet::FindPage(const char* name) const {
  if (name == nullptr) return -1;
  for (int32_t slot = 0; slot < kMaxPages; ++slot) {
    if (pages[slot] != nullptr && Platform::EqualNoCase(pages[slot]->name, name)) return slot;
  }
  return -1;
}

// An unknown name gives slot -1, which GetPage turns into null.
Page* GuiSet::GetPageByName(const char* name) { return GetPage(FindPage(name)); }
Page* GuiSet::GetPage(int32_t slot) { return slot >= 0 && slot < kMaxPages ? pages[slot].get() : nullptr; }
const Page* GuiSet::GetPage(int32_t slot) const { return slot >= 0 && slot < kMaxPages ? pages[slot].get() : nullptr; }

// An unknown name changes nothing, whereas SetCurrentPage with a bad slot leaves no page shown.
void GuiSet::SelectPage(const char* name) {
  const int32_t slot = FindPage(name);
  if (slot >= 0) SetCurrentPage(slot);
}

// Hides all pages first, then shows the chosen one on the lowest layer without a slide. All its
// elements become visible, including buttons hidden while another page was open.
void GuiSet::SetCurrentPage(int32_t slot) {
  for (auto& page : pages) {
    if (page != nullptr) page->shown = 0;
  }
  Page* page = GetPage(slot);
  if (page == nullptr) return;
  page->shown = 1;
  page->slideLeft = 0.0f;
  // A slide out that was running ends here: the page is shown now.
  page->closing = 0;
  for (int32_t i = 0; i < page->buttons.count; ++i) page->buttons.records[i].hidden = 0;
  for (int32_t i = 0; i < page->textBoxes.count; ++i) page->textBoxes.records[i].hidden = 0;
  for (int32_t i = 0; i < page->images.count; ++i) page->images.records[i].hidden = 0;
  for (int32_t i = 0; i < page->labels.count; ++i) page->labels.records[i].hidden = 0;
}

int32_t GuiSet::AddButtonSkinFile(uint32_t width, uint32_t height, const char* normal, const char* hover,
                                  const char* pressed, const char* disabled) {
  for (int32_t slot = 0; slot < kMaxResources; ++slot) {
    if (buttonSkinFiles[slot] != nullptr) continue;
    auto f = std::make_unique<ButtonSkinFile>();
    Copy(f->normal, sizeof f->normal, normal);
    Copy(f->hover, sizeof f->hover, hover);
    Copy(f->pressed, sizeof f->pressed, pressed);
    Copy(f->disabled, sizeof f->disabled, disabled);
    f->width = width;
    f->height = height;
    // Stored before registering, because RegisterButtonSkin reads the record from the slot.
    buttonSkinFiles[slot] = std::move(f);
    RegisterButtonSkin(slot);
    return slot;
  }
  return -1;
}

// Frees the slot and its skin, then removes the buttons on every page, shown or not, whose skin is
// this slot. Otherwise they would take on whatever skin is put in the slot next.
void GuiSet::RemoveButtonSkinFile(int32_t slot) {
  if (slot < 0 || slot >= kMaxResources || buttonSkinFiles[slot] == nullptr) return;
  buttonSkinFiles[slot].reset();
  if (buttonSkins[slot] >= 0) RemoveButtonSkin(buttonSkins[slot]);
  buttonSkins[slot] = -1;
  // Removal moves the last button into the freed place, which is looked at again.
  for (auto& page : pages) {
    if (page == nullptr) continue;
    for (int32_t i = 0; i < page->buttons.count;) {
      if (page->buttons.records[i].skin == uint32_t(slot)) page->RemoveButton(i);
      else ++i;
    }
  }
}

int32_t GuiSet::AddTextBoxSkinFile(uint32_t border, uint32_t height, const char* image) {
  for (int32_t slot = 0; slot < kMaxResources; ++slot) {
    if (textBoxSkinFiles[slot] != nullptr) continue;
    auto f = std::make_unique<TextBoxSkinFile>();
    Copy(f->image, sizeof f->image, image);
    f->border = border;
    f->height = height;
    textBoxSkinFiles[slot] = std::move(f);
    RegisterTextBoxSkin(slot);
    return slot;
  }
  return -1;
}

void GuiSet::RemoveTextBoxSkinFile(int32_t slot) {
  if (slot < 0 || slot >= kMaxResources || textBoxSkinFiles[slot] == nullptr) return;
  textBoxSkinFiles[slot].reset();
  if (textBoxSkins[slot] >= 0) RemoveTextBoxSkin(textBoxSkins[slot]);
  textBoxSkins[slot] = -1;
  for (auto& page : pages) {
    if (page == nullptr) continue;
    // The index moves on only past a box that stays. With A, B, C where A and C match, removing A
    // brings C to place 0; it is tested there and removed too, which leaves B.
    for (int32_t i = 0; i < page->textBoxes.count;) {
      if (page->textBoxes.records[i].skin == uint32_t(slot)) page->RemoveTextBox(i);
      else ++i;
    }
  }
}

int32_t GuiSet::AddImageFile(const char* name) {
  for (int32_t slot = 0; slot < kMaxResources; ++slot) {
    if (imageFiles[slot] != nullptr) continue;
    imageFiles[slot] = std::make_unique<ImageFile>();
    Copy(imageFiles[slot]->name, sizeof imageFiles[slot]->name, name);
    RegisterImage(slot);
    return slot;
  }
  return -1;
}

// Images on every page that use the slot go with it, so none can show a picture added to the slot
// later.
void GuiSet::RemoveImageFile(int32_t slot) {
  if (slot < 0 || slot >= kMaxResources || imageFiles[slot] == nullptr) return;
  Gfx::DeleteTexture(imageTextures[slot]);
  imageTextures[slot] = 0;
  imageWidth[slot] = imageHeight[slot] = 0;
  imageFiles[slot].reset();
  for (auto& page : pages) {
    if (page == nullptr) continue;
    for (int32_t i = 0; i < page->images.count;) {
      if (page->images.records[i].image == uint32_t(slot)) page->RemoveImage(i);
      else ++i;
    }
  }
}

// Null for a free slot or one out of range. Run and GetElementRect rely on this when they pass a
// button's skin number without testing it.
const ButtonSkinFile* GuiSet::GetButtonSkinFile(int32_t slot) const {
  return slot >= 0 && slot < kMaxResources ? buttonSkinFiles[slot].get() : nullptr;
}
const TextBoxSkinFile* GuiSet::GetTextBoxSkinFile(int32_t slot) const {
  return slot >= 0 && slot < kMaxResources ? textBoxSkinFiles[slot].get() : nullptr;
}
const ImageFile* GuiSet::GetImageFile(int32_t slot) const {
  return slot >= 0 && slot < kMaxResources ? imageFiles[slot].get() : nullptr;
}

// A style out of range is ignored here, while ApplyStyle falls back to style 0.
void GuiSet::SetColour(int32_t style, float r, float g, float b, float a, int32_t sourceBlend,
                       int32_t destinationBlend) {
  if (style < 0 || style >= kStyles) return;
  styleColour[style][0] = r;
  styleColour[style][1] = g;
  styleColour[style][2] = b;
  styleColour[style][3] = a;
  styleBlend[style][0] = sourceBlend;
  styleBlend[style][1] = destinationBlend;
}

// Does nothing without a graphics engine, so it can be called without testing for one. Colour and
// blend mode stay in force until the next style or colour call.
void GuiSet::ApplyStyle(int32_t style) const {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  if (style < 0 || style >= kStyles) style = 0;
  gfx->Colour4v(styleColour[style]);
  gfx->SetBlendMode(styleBlend[style][0], styleBlend[style][1]);
}

}  // namespace GUI
