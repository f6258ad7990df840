#pragma once
#include <cstdint>

#include "engine/core/Vector3.h"
#include "engine/services/gui/Font.h"

// A scrolling, expandable list of text items in a rectangle, with callbacks for hover,
// click and double click. The lobby client changes trees from its network thread while
// screens draw them, so every operation but SetRect runs under "GUI_LOCKDOWN_TREES"
// (TreeMutex); callbacks run with it held and may call tree operations again.
namespace GUI {

struct Tree;
struct TreeItem;

// Values are pointer-sized: the editor passes object pointers.
using TreeCallback = void (*)(TreeItem* item, intptr_t userValue);

struct TreeItem {
  char text[32] = {};
  uint8_t hasHover = 0;
  TreeCallback onHover = nullptr;
  TreeItem* parent = nullptr;
  TreeItem* firstChild = nullptr;
  TreeItem* next = nullptr;
  Tree* tree = nullptr;
  TreeCallback onClick = nullptr;
  TreeCallback onDoubleClick = nullptr;
  intptr_t userValue = 0;
  uint8_t expanded = 0;

  static Tree* GetTree(const TreeItem* item) { return item != nullptr ? item->tree : nullptr; }
};

struct Tree {
  TreeItem* root = nullptr;
  TreeItem* top = nullptr;  // the first item shown; null means root
  float scrollTimer = -0.2f;
  Math::Vector3 corner;
  Math::Vector3 oppositeCorner;
  Font* font = nullptr;
  uint8_t drawing = 0;
  uint8_t atEnd = 0;
  uint8_t sorted = 0;

  static void SetRect(Tree* tree, float x1, float y1, float z1, float x2, float y2, float z2);
  // Null for a null tree. Texts are cut to 31 characters. A sorted tree keeps each sibling
  // list in alphabetical order (without regard to case, a new item before an equal one);
  // an unsorted one puts the newest first.
  static TreeItem* AddItem(Tree* tree, TreeItem* parent, const char* text, TreeCallback onHover,
                           TreeCallback onClick, TreeCallback onDoubleClick, intptr_t userValue);
  // Removes the item with its subtree; nothing for an item that is not in the tree.
  static void RemoveItem(Tree* tree, TreeItem* item);
  // Removes the first item of each sibling list whose text matches exactly (depth first).
  static void RemoveItemsByText(Tree* tree, const char* text);
  static void Clear(Tree* tree);
  static TreeItem* FindItem(Tree* tree, const TreeItem* item);
  // One frame of drawing and mouse handling.
  static void Draw(Tree* tree);
};

Tree* CreateTree(float x1, float y1, float z1, float x2, float y2, float z2, bool sorted);
// Frees the tree and its items.
void DestroyTree(Tree* tree);

}  // namespace GUI
