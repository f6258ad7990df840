#include "editor/Editor.h"

int main() { return Editor::WinMain(); }
