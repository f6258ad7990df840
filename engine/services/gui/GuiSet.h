#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"

// Every screen layout of the game in one object: up to 1000 pages, each with up to 100
// buttons, text boxes, images and labels, and the set-level resources the elements name by
// slot (button skins, text-box skins and images, each described by file names) and 100
// drawing styles. One global set exists (theGuiSet); start-up loads it from
// "GUIs\VQDefault.gui". Screens select pages by name, read and change elements by name, and
// run the set once per frame. Names compare without regard to case. Main thread only.
// The .gui file's layout is tabled once, at the top of GuiFile.cpp.
namespace GUI {

struct PageButton {
  char name[32] = {};
  char tooltip[256] = {};
  uint32_t skin = 0;  // button-skin slot in check state 0
  uint8_t style = 0;
  Math::Vector3 position;  // centre
  uint8_t captionStyle = 0;
  char caption[64] = {};
  uint8_t clicked = 0;  // this frame
  uint8_t enabled = 1;
  uint8_t depth = 128;
  uint8_t hidden = 0;
  uint16_t targetPage = 0;  // page slot + 1 that a click opens or closes; 0 none
  uint8_t targetLayer = 0;  // the layer the target page is shown with
  uint8_t hideWhileOpen = 0;
  uint8_t closesOwnPage = 0;
  uint32_t skin1 = 0;  // skin slots in check states 1 and 2
  uint32_t skin2 = 0;
  uint8_t checkState = 0;
  uint8_t hovered = 0;  // this frame
};

struct PageTextBox {
  char name[32] = {};
  char text[1024] = {};
  uint32_t maxLength = 1024;  // capacity of text with its terminator; never above 1024
  uint8_t password = 0;
  uint32_t skin = 0;
  Math::Vector3 corner;    // top left
  Math::Vector3 opposite;  // bottom right
  uint8_t focused = 0;
  uint8_t focusedThroughFrame = 0;  // still focused at the end of the last frame pass
  uint8_t depth = 128;
  uint8_t hidden = 0;
  uint32_t caret = 0;
  uint8_t hovered = 0;
};

struct PageImage {
  char name[32] = {};
  Math::Vector3 position;  // centre
  uint32_t image = 0;      // image slot
  uint8_t style = 0;
  uint8_t clicked = 0;
  uint8_t depth = 128;
  uint8_t hidden = 0;
  uint8_t hovered = 0;
};

struct PageLabel {
  char name[32] = {};
  Math::Vector3 centre;
  float width = 0.0f;
  float height = 0.0f;
  uint8_t clicked = 0;
  uint8_t style = 0;
  char text[1024] = {};
  uint8_t centred = 0;  // text centred on the centre, else from the top-left corner
  uint32_t picture = 0;  // 0 none; a texture, or an image slot when pictureIsImage
  uint8_t depth = 128;
  uint8_t pictureIsImage = 0;
  uint8_t hidden = 0;
  uint8_t hovered = 0;
};

template <typename Record>
struct Pool {
  static constexpr int32_t kCapacity = 100;
  int32_t count = 0;
  Record records[kCapacity];
  bool Full() const { return count >= kCapacity; }
};

struct Page {
  char name[32] = {};
  float slideTime = 0.0f;
  float slideLeft = 0.0f;
  Math::Vector3 slideOffset;
  uint8_t closing = 0;
  // The button whose hidden byte is cleared when a slide out of this page ends (it hid
  // itself while the page was open): page slot and button index, -1 for none. Kept as
  // indices so that removing that button or page never leaves a pointer behind.
  int32_t clearOnClosedPage = -1;
  int32_t clearOnClosedButton = -1;
  int8_t shown = 0;  // the page's layer; shown while non-zero
  Pool<PageButton> buttons;
  Pool<PageTextBox> textBoxes;
  Pool<PageImage> images;
  Pool<PageLabel> labels;

  // Each returns the new record's index; -1 when its pool is full.
  int32_t AddButton(float x, float y, float z, uint32_t skin);
  int32_t AddTextBox(float x1, float y1, float z1, float x2, float y2, float z2, uint32_t skin);
  int32_t AddImage(float x, float y, float z, uint32_t image);
  int32_t AddLabel(float x1, float y1, float z1, float x2, float y2, float z2);
  // The last record takes the removed one's place; each returns the new count.
  int32_t RemoveButton(int32_t index);
  int32_t RemoveTextBox(int32_t index);
  int32_t RemoveImage(int32_t index);
  int32_t RemoveLabel(int32_t index);
};

struct ButtonSkinFile {
  char normal[260] = {};
  char disabled[260] = {};
  char hover[260] = {};
  char pressed[260] = {};
  uint32_t width = 0;
  uint32_t height = 0;
};

struct TextBoxSkinFile {
  char image[260] = {};
  uint32_t border = 0;
  uint32_t height = 0;
};

struct ImageFile {
  char name[260] = {};
};

class GuiSet {
 public:
  static constexpr int32_t kMaxPages = 1000;
  static constexpr int32_t kMaxResources = 100;
  static constexpr int32_t kStyles = 100;

  GuiSet();
  ~GuiSet();
  GuiSet(const GuiSet&) = delete;
  GuiSet& operator=(const GuiSet&) = delete;

  // With textures off (build tools without a display), resources keep their file records
  // but load no images: every texture and skin index stays unset.
  static void SetTexturesEnabled(bool on);

  void Clear();
  // The .gui file through the file layer. Save: false with a message box "Unable to save"
  // when the file cannot be opened. Load: a file that cannot be opened or read is refused
  // with a message, and the set is left as it was.
  bool Save(const char* fileName) const;
  bool Load(const char* fileName);
  // The same in memory. Parse replaces the set only when the whole input is sound;
  // otherwise *error says why and the set is unchanged.
  std::vector<uint8_t> Serialize() const;
  bool Parse(const uint8_t* data, size_t size, std::string* error);

  // -1 when all 1000 slots are taken.
  int32_t AddPage(const char* name);
  void DeletePage(int32_t slot);
  void DeletePagesNamed(const char* name);
  int32_t FindPage(const char* name) const;
  Page* GetPageByName(const char* name);
  Page* GetPage(int32_t slot);
  const Page* GetPage(int32_t slot) const;
  void SelectPage(const char* name);
  void SetCurrentPage(int32_t slot);

  // Each returns the slot; -1 when no slot is free.
  int32_t AddButtonSkinFile(uint32_t width, uint32_t height, const char* normal, const char* hover,
                            const char* pressed, const char* disabled);
  void RemoveButtonSkinFile(int32_t slot);
  int32_t AddTextBoxSkinFile(uint32_t border, uint32_t height, const char* image);
  void RemoveTextBoxSkinFile(int32_t slot);
  int32_t AddImageFile(const char* name);
  void RemoveImageFile(int32_t slot);
  const ButtonSkinFile* GetButtonSkinFile(int32_t slot) const;
  const TextBoxSkinFile* GetTextBoxSkinFile(int32_t slot) const;
  const ImageFile* GetImageFile(int32_t slot) const;

  void SetColour(int32_t style, float r, float g, float b, float a, int32_t sourceBlend, int32_t destinationBlend);
  void ApplyStyle(int32_t style) const;

  // One frame of every shown page (drawing, hover, the click, page actions, text boxes).
  // Edit mode outlines elements and runs no page actions.
  void Run(bool editMode);

  // Queries over the shown pages, in slot order; names without regard to case.
  PageButton* GetCheckBox(const char* name);
  PageTextBox* GetTextBox(const char* name);
  PageImage* GetImage(const char* name);
  PageLabel* GetLabel(const char* name);
  char* GetText(const char* name);
  char* GetCaption(const char* name);
  bool IsFlagged(const char* name);
  void SetActive(const char* name, uint8_t value);
  void GetElementRect(const char* name, Math::Vector3* topLeft, Math::Vector3* bottomRight);
  // A click was released this frame on the element of that name.
  bool LastClickIs(const char* name) const;

  // Set-level tables.
  std::unique_ptr<Page> pages[kMaxPages];
  std::unique_ptr<ButtonSkinFile> buttonSkinFiles[kMaxResources];
  int32_t buttonSkins[kMaxResources] = {};
  std::unique_ptr<TextBoxSkinFile> textBoxSkinFiles[kMaxResources];
  int32_t textBoxSkins[kMaxResources] = {};
  int32_t imageWidth[kMaxResources] = {};
  int32_t imageHeight[kMaxResources] = {};
  uint32_t imageTextures[kMaxResources] = {};
  std::unique_ptr<ImageFile> imageFiles[kMaxResources];
  float styleColour[kStyles][4] = {};
  int32_t styleBlend[kStyles][2] = {};
  uint8_t clickReleased = 0;
  char hotName[32] = {};

 private:
  void RegisterButtonSkin(int32_t slot);
  void RegisterTextBoxSkin(int32_t slot);
  void RegisterImage(int32_t slot);
  void ReleaseResources();
  void TakeFrom(GuiSet& other);
};

// The one global set; made by start-up.
extern GuiSet* theGuiSet;

}  // namespace GUI
