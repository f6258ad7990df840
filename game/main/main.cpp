#include "game/main/Game.h"

int main() { return Game::WinMain(); }
