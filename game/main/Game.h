#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace GUI {
class Font;
}
namespace Lobby {
class GameAccess;
}

// The game's main module: start-up, the hand-over to the launcher, and the textures the
// main module makes itself.
namespace Game {

// The one version number of the system.
constexpr float kVersion = 0.56f;

// Index of "Maps.arch" in the archive mount table; -1 while it is not mounted. The lobby's
// self-update closes and reopens that archive through it.
extern int32_t mapsArchiveIndex;

// Textures start-up loads for the screens, in the order it loads them (0 when missing).
constexpr int kStartupArtCount = 30;
constexpr int kTargetArt = 4;  // "Misc\Target.bmp"
extern uint32_t startupArt[kStartupArtCount];
extern uint32_t ringTexture;
extern uint32_t shadingTexture;

// The three text fonts start-up loads: small, big and very big text.
extern GUI::Font* normalFont;
extern GUI::Font* bigFont;
extern GUI::Font* hugeFont;

// The game's entry: start-up, main loop, clean-up. Returns the process's exit code.
int WinMain();

// With "VQUpdate.fin" on disk, replaces this process by "Launcher.exe" (empty window-handle
// argument, the version) and returns true only when that could not be started.
bool HandOverToLauncher();

// Callback of the archive walk at start-up: mounts the archive and remembers "Maps.arch".
int MountArchiveFile(const char* name);

// "Misc\Shading.bmp" as a black texture whose alpha is 255 minus the picture's red; 0 when
// the picture cannot be read.
uint32_t MakeShadingTexture();
// A 512 x 512 white ring, clear inside radius 64 and outside 256, opaque towards the rim.
uint32_t MakeRingTexture();

// Closes the turn debug log if it is open.
bool CloseTurnLog();

// Start-up steps after the window: the physics world, the engine objects, the screens,
// sounds and art, the network.
void ConfigureObjectManager();
void CreateEngineObjects();
void CreateScreens();
void LoadSoundsAndArt();
void InstallNetwork();
// The end of a run, before the window goes: the session, the network, the script objects, the
// GUI set, its skins and the fonts, leaving nothing for a later run in this process.
void DestroyEngineObjects();
// The lobby client's callbacks on the network peer, the shop's item model and its settings.
void InstallLobby();
// What the lobby client asks of the game.
Lobby::GameAccess& LobbyLink();
// The one installation of the links between the layers (world, match, screens, computer
// players, lobby), and the slots it left empty (none in a sound build).
void InstallLinks();
std::vector<std::string> EmptySlots();
// Loads "GameData.dat"; when it is missing or damaged and its backup loads, the backup takes
// its place; with neither, the player is told and no match starts until a file loads.
void LoadStartupGameData();
// Mounts "*.rev0", then "*.rev1", then "*.arch" archives.
void MountArchives();
// The start-up texture loaded from that file (its first row); 0 when none was.
uint32_t StartupTexture(const char* file);
// Hands the screens the art start-up loaded and their hooks into the match and the lobby.
void InstallScreenArt();

}  // namespace Game
