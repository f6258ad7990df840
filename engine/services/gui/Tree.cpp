/*
 * Keeps trees of text items, linked by first child, next sibling and parent, and draws each as a
 * scrolling, expandable list. Draw walks the items from the root but shows them only from the
 * tree's top item on; afterwards it moves top for the next frame, depending on the mouse and on
 * how far the rows reached. Apart from SetRect, the tree functions work under one shared mutex and
 * call each other while holding it, so the same thread must be able to take it again. Item
 * callbacks run in the middle of drawing and may change the tree, so items are looked up again by
 * address before further use.
 */
#include "engine/services/gui/Tree.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Shape.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"
#include "platform/HostFiles.h"

namespace GUI {
namespace {

constexpr uint32_t kDoubleClickMilliseconds = 600;
constexpr float kIndent = 20.0f;
constexpr float kScrollZone = 20.0f;

// The time of the last click that started a double-click interval.
uint32_t lastClick = 0;

// Frees the item, everything below it and also its following siblings, so a caller that wants only
// one subtree must clear the item's next pointer first.
void DeleteSubtree(TreeItem* item) {
  while (item != nullptr) {
    TreeItem* next = item->next;
    DeleteSubtree(item->firstChild);
    delete item;
    item = next;
  }
}

// Climbs the parent links from the item; an item counts as part of its own subtree.
bool Contains(const TreeItem* subtree, const TreeItem* item) {
  for (const TreeItem* at = item; at != nullptr; at = at->parent) {
    if (at == subtree) return true;
  }
  return false;
}

// Compares addresses and never reads through the wanted pointer, so it can be asked about an item
// that may have been deleted.
TreeItem* FindIn(TreeItem* item, const TreeItem* wanted) {
  for (; item != nullptr; item = item->next) {
    if (item == wanted) return item;
    if (TreeItem* found = FindIn(item->firstChild, wanted)) return found;
  }
  return nullptr;
}

// Gives the address of the list's head pointer, so that callers can replace the first item without
// a special case.
TreeItem** ListOf(Tree* tree, TreeItem* parent) { return parent != nullptr ? &parent->firstChild : &tree->root; }

// The row just above the item's next sibling: the item itself when closed, otherwise the last
// child, followed down as long as that one is open too.
TreeItem* LastShownDescendant(TreeItem* item) {
  while (item->expanded != 0 && item->firstChild != nullptr) {
    item = item->firstChild;
    while (item->next != nullptr) item = item->next;
  }
  return item;
}

// Tries the first child of an open item, then the next sibling, then the parent's next sibling.
// With none of these the same item comes back and the view stays put.
TreeItem* NextShown(TreeItem* top) {
  if (top->expanded != 0 && top->firstChild != nullptr) return top->firstChild;
  if (top->next != nullptr) return top->next;
  if (top->parent != nullptr && top->parent->next != nullptr) return top->parent->next;
  return top;
}

// The row above a first child is its parent; the first root item has none and is returned itself.
// The top must still be linked in its list, or the search would run off the end.
TreeItem* PreviousShown(Tree* tree, TreeItem* top) {
  TreeItem* first = *ListOf(tree, top->parent);
  if (first == top) return top->parent != nullptr ? top->parent : top;
  TreeItem* before = first;
  while (before->next != top) before = before->next;
  return LastShownDescendant(before);
}

bool Released(const Input::InputSystem* in) {
  return in != nullptr && in->MouseButtonWasDown(0) != 0 && in->MouseButtonDown(0) == 0;
}

// Draws one sibling list from (x, y); the y reached.
float DrawItems(Tree* tree, TreeItem* item, float x, float y, float right, float bottom) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  const Font& font = *tree->font;
  const float textHeight = font.TextHeight(1.0f);
  for (; item != nullptr;) {
    // 1.
    if (item == tree->top) tree->drawing = 1;
    // Returning the bottom edge itself makes the calling levels stop at this same test, so the
    // whole walk ends with the first row that does not fit.
    if (y > bottom - textHeight) return bottom;
    // Remembered before the children are walked, since the top item may lie among them and switch
    // drawing on. An item above the top must not take up a row.
    const bool drawn = tree->drawing != 0;
    const bool hasChildren = item->firstChild != nullptr;
    // 2.
    if (drawn) {
      std::string line = hasChildren ? (item->expanded != 0 ? "-" : "+") : "";
      line += item->text;
      // The editor's menu shows whole labels, also past the tree's edge.
      if (Window::flavour != Window::Flavour::Editor) {
        line = font.CutToWidth(1.0f, line.c_str(), right - x);
      }
      if (gfx != nullptr) font.DrawText(x + 2.0f, y, 1.0f, false, line.c_str());
      const float mx = in != nullptr ? in->MouseX() : -1.0f, my = in != nullptr ? in->MouseY() : -1.0f;
      // The right and lower edges are excluded, so a mouse on the border between two rows hits
      // only one of them.
      if (x <= mx && mx < right && y <= my && my < y + textHeight) {
        if (gfx != nullptr) {
          if (!hasChildren) gfx->Colour4(1.0f, 1.0f, 1.0f, 0.5f);
          else if (item->expanded == 0) gfx->Colour4(0.0f, 1.0f, 0.0f, 0.5f);
          else gfx->Colour4(1.0f, 0.0f, 0.0f, 0.5f);
          const float w = right - x;
          gfx->DrawQuad(x + 2.0f + w * 0.5f, y + textHeight * 0.5f, w * 0.5f, textHeight * 0.5f);
          // Back to white, or the next row's text would take the highlight's colour.
          gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (item->hasHover != 0 && item->onHover != nullptr) item->onHover(item, item->userValue);
        // The hover callback may have removed the item, so it is looked up before it is touched
        // again.
        if (Released(in) && Tree::FindItem(tree, item) != nullptr) {
          item->expanded = item->expanded != 0 ? 0 : 1;
          // Opening an item can add rows below, so scrolling down is allowed again.
          if (item->expanded != 0) tree->atEnd = 0;
          if (item->onClick != nullptr) item->onClick(item, item->userValue);
          const uint32_t now = Window::clock();
          // The unsigned difference stays right when the clock wraps. After a click at 1000, one
          // at 1400 is a double click and leaves lastClick alone, while one at 1700 starts a new
          // interval. The time is shared by all items, so the two clicks need not hit the same
          // one.
          if (now - lastClick < kDoubleClickMilliseconds) {
            if (Tree::FindItem(tree, item) != nullptr && item->onDoubleClick != nullptr) {
              item->onDoubleClick(item, item->userValue);
            }
          } else {
            lastClick = now;
          }
        }
        // A callback that removed the item ends this frame's drawing: nothing may touch it.
        if (Tree::FindItem(tree, item) == nullptr) return bottom;
      }
    }
    // 3-4.
    if (item->expanded != 0 && hasChildren) {
      // Under an undrawn parent the children start at the same y, which puts the top item on the
      // first row however deep it lies.
      y = DrawItems(tree, item->firstChild, x + kIndent, drawn ? y + textHeight : y, right, bottom);
    } else if (drawn) {
      y += textHeight;
    }
    item = item->next;
  }
  return y;
}

}  // namespace

Tree* CreateTree(float x1, float y1, float z1, float x2, float y2, float z2, bool sorted) {
  Kernel::MutexLock lock(TreeMutex());
  auto* tree = new Tree;
  tree->corner = Math::Vector3(x1, y1, z1);
  tree->oppositeCorner = Math::Vector3(x2, y2, z2);
  tree->sorted = sorted ? 1 : 0;
  // The font is taken once, at creation; while it is null, Draw does nothing.
  tree->font = SecondFont();
  return tree;
}

void DestroyTree(Tree* tree) {
  if (tree == nullptr) return;
  Kernel::MutexLock lock(TreeMutex());
  DeleteSubtree(tree->root);
  delete tree;
}

void Tree::SetRect(Tree* tree, float x1, float y1, float z1, float x2, float y2, float z2) {
  if (tree == nullptr) return;
  tree->corner = Math::Vector3(x1, y1, z1);
  tree->oppositeCorner = Math::Vector3(x2, y2, z2);
}

TreeItem* Tree::AddItem(Tree* tree, TreeItem* parent, const char* text, TreeCallback onHover, TreeCallback onClick,
                        TreeCallback onDoubleClick, intptr_t userValue) {
  if (tree == nullptr) return nullptr;
  Kernel::MutexLock lock(TreeMutex());
  // A parent that is not in this tree is refused before anything is allocated.
  if (parent != nullptr && FindItem(tree, parent) == nullptr) return nullptr;
  auto* item = new TreeItem;
  std::snprintf(item->text, sizeof item->text, "%s", text != nullptr ? text : "");
  item->hasHover = onHover != nullptr ? 1 : 0;
  item->onHover = onHover;
  item->onClick = onClick;
  item->onDoubleClick = onDoubleClick;
  item->userValue = userValue;
  item->parent = parent;
  item->tree = tree;
  TreeItem** list = ListOf(tree, parent);
  // An unsorted list grows at the front, so the item added last is shown first. An empty sorted
  // list takes this way too.
  if (*list == nullptr || tree->sorted == 0) {
    // 1, 3.
    item->next = *list;
    *list = item;
  } else {
    // 2.
    TreeItem** link = list;
    while (*link != nullptr && Platform::CompareNoCase((*link)->text, item->text) < 0) link = &(*link)->next;
    // The search stops at the first text that is not smaller, so a new item goes in front of those
    // that compare equal.
    item->next = *link;
    *link = item;
  }
  // Adding an item scrolls the view back to the beginning.
  tree->top = tree->root;
  return item;
}

void Tree::RemoveItem(Tree* tree, TreeItem* item) {
  if (tree == nullptr || item == nullptr) return;
  Kernel::MutexLock lock(TreeMutex());
  if (FindItem(tree, item) == nullptr) return;
  // Must be found out before the subtree is freed, because the test follows the parent links up
  // from the top item.
  const bool topGoes = tree->top != nullptr && Contains(item, tree->top);
  for (TreeItem** link = ListOf(tree, item->parent); *link != nullptr; link = &(*link)->next) {
    if (*link == item) {
      *link = item->next;
      break;
    }
  }
  // The first shown item moves off the removed subtree, whether it was the item itself or
  // lay inside it.
  if (topGoes) tree->top = item->parent != nullptr ? item->parent : item->next != nullptr ? item->next : tree->root;
  // Without this, DeleteSubtree would free the following siblings as well, which are still in the
  // list.
  item->next = nullptr;
  DeleteSubtree(item);
}

void Tree::RemoveItemsByText(Tree* tree, const char* text) {
  if (tree == nullptr || text == nullptr) return;
  Kernel::MutexLock lock(TreeMutex());
  struct Walk {
    static void List(Tree* t, TreeItem* item, const char* wanted) {
      for (; item != nullptr; item = item->next) {
        if (std::strcmp(item->text, wanted) == 0) {
          RemoveItem(t, item);
          // The matching item is gone, and with it the link to its next sibling, so the walk of
          // this list ends here. Lists under earlier siblings have already been searched.
          return;
        }
        List(t, item->firstChild, wanted);
      }
    }
  };
  Walk::List(tree, tree->root, text);
}

void Tree::Clear(Tree* tree) {
  if (tree == nullptr) return;
  Kernel::MutexLock lock(TreeMutex());
  DeleteSubtree(tree->root);
  // Both would otherwise point to freed items; the next AddItem sets them again.
  tree->root = tree->top = nullptr;
}

TreeItem* Tree::FindItem(Tree* tree, const TreeItem* item) {
  if (tree == nullptr || item == nullptr) return nullptr;
  Kernel::MutexLock lock(TreeMutex());
  return FindIn(tree->root, item);
}

void Tree::Draw(Tree* tree) {
  if (tree == nullptr || tree->font == nullptr) return;
  // 1.
  Kernel::MutexLock lock(TreeMutex());
  if (tree->top == nullptr) tree->top = tree->root;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  const Math::Vector3 a = tree->corner, b = tree->oppositeCorner;
  // 2.
  if (gfx != nullptr) {
    gfx->Colour4(0.2f, 0.2f, 0.2f, 0.8f);
    gfx->DrawQuad((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f);
    gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->SetLineSmooth(false);
    gfx->SetLineWidth(1.0f);
    const Math::Vector3 c0(a.x, a.y, 0), c1(b.x, a.y, 0), c2(b.x, b.y, 0), c3(a.x, b.y, 0);
    gfx->DrawLine(c0, c1);
    gfx->DrawLine(c1, c2);
    gfx->DrawLine(c2, c3);
    gfx->DrawLine(c3, c0);
  }
  // 3.
  tree->drawing = 0;
  const float bottom = b.y;
  // The right edge passed down is 3 pixels inside the frame.
  const float reached = DrawItems(tree, tree->root, a.x, a.y, b.x - 3.0f, bottom);
  // A callback may have emptied the tree.
  if (tree->top == nullptr || FindItem(tree, tree->top) == nullptr) tree->top = tree->root;
  // 4.
  if (reached < bottom - 32.0f && tree->top != nullptr && tree->top != tree->root) {
    // More than 32 pixels are empty below the last row: with the bottom at 400, rows ending at 350
    // are below the limit of 368. The top moves back one row per frame until the space is filled,
    // and atEnd blocks scrolling down meanwhile.
    tree->atEnd = 1;
    tree->top = PreviousShown(tree, tree->top);
  }
  // 5.
  tree->scrollTimer -= Window::frameSeconds;
  // 6.
  const float mx = in != nullptr ? in->MouseX() : -1.0f, my = in != nullptr ? in->MouseY() : -1.0f;
  if (tree->top != nullptr && a.x < mx && mx < b.x) {
    // Resting the mouse in the lowest 20 pixels moves on one row about every 0.2 s.
    if (my > bottom - kScrollZone && my <= bottom && tree->atEnd == 0 && tree->scrollTimer < 0.0f) {
      tree->top = NextShown(tree->top);
      tree->scrollTimer = 0.2f;
    } else if (my >= a.y && my < a.y + kScrollZone) {
      // Cleared even while the timer still runs, so moving to the upper zone is enough to permit
      // scrolling down again.
      tree->atEnd = 0;
      if (tree->scrollTimer < 0.0f) {
        tree->top = PreviousShown(tree, tree->top);
        tree->scrollTimer = 0.2f;
      }
    }
  }
}

}  // namespace GUI
