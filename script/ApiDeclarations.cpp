/*
 * Keeps the script API's native signatures in one constant table, which DeclareApiForChecking
 * walks in order to turn each row into a compiler symbol with no handler.
 */
#include "script/ApiDeclarations.h"

#include "script/Compiler.h"

namespace Script {

// The bound comes from the header, so an extra row fails to compile, but a missing one leaves a
// zeroed row whose null name would reach RegisterNative. Change kApiNativeCount together with the
// rows.
const NativeDeclaration kApiNatives[kApiNativeCount] = {
    // Groups, teams, events and wormholes.
    {"foreachteam", 1, false},
    {"IsAlso", 2, true},
    {"SetActive", 1, false},
    {"Destroy", 0, false},
    {"Exists", 0, true},
    {"NumMembers", 1, true},
    {"RandomMembers", 1, false},
    {"DisableSD", 0, false},
    {"Event_Text", 2, false},
    {"Event_Graphic", 1, false},
    {"Event_Do", 0, false},
    {"OpenWormhole", 4, false},
    {"WarpinShips", 8, false},
    {"IsShip", 0, true},
    // Ships.
    {"S_SetName", 1, false},
    {"S_SetGraphic", 1, false},
    {"S_SetBaseMass", 1, false},
    {"S_SetSize", 1, false},
    {"S_GetSize", 0, true},
    {"S_SetBaseScan", 1, false},
    {"S_GetBaseScan", 1, true},
    {"S_SetCollClass", 1, false},
    {"S_GiveCloak", 1, false},
    {"S_SetCloak", 1, false},
    {"S_GiveFade", 1, false},
    {"S_SetFade", 1, false},
    {"S_GiveInvincibility", 1, false},
    {"S_SetInvincibility", 1, false},
    {"S_Injure", 1, false},
    {"S_Replenish", 0, false},
    {"S_WarpTo", 2, false},
    {"S_GiveComp", 7, false},
    {"S_GiveMiss", 6, false},
    {"S_SetMiss", 7, false},
    {"S_GiveUpgr", 6, false},
    {"S_SetUpgr", 7, false},
    {"S_StripComp", 0, false},
    {"S_StripCompType", 1, false},
    {"S_StripArmory", 0, false},
    {"S_StripUpgr", 0, false},
    {"S_GiveDrop", 1, false},
    {"S_Bump", 0, false},
    {"S_Limit", 1, false},
    {"S_GetTeamID", 0, true},
    {"S_GetGraphic", 0, true},
    // Barriers and triggers.
    {"B_SetSpinning", 1, false},
    {"T_Attach", 1, false},
    {"T_Activate", 0, false},
    {"T_Deactivate", 0, false},
    {"T_IsActive", 0, true},
};

// A name already registered is replaced, so this would drop the handlers of a compiler that has
// them. Emitting a call to one of these natives throws, because NativeEntry returns 0 for a null
// handler.
void DeclareApiForChecking(Compiler& compiler) {
  for (const NativeDeclaration& native : kApiNatives)
    compiler.RegisterNative(native.name, nullptr, native.argumentCount, native.returnsValue);
}

}  // namespace Script
