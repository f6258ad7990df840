/*
 * Defines InstallWorldStandIns with an empty body, so a call to it changes nothing and may come at
 * any point of the start-up order.
 */
#include "game/main/StandIns.h"

#include <cstring>

#include "engine/core/Console.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/Font.h"
#include "game/main/Game.h"
#include "game/screens/GameParticles.h"
#include "game/screens/ScreenArt.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/Services.h"


namespace Game {
}  // namespace Game





void InstallWorldStandIns() {}
