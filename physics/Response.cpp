// The impulse response to a contact. Contacts are detected and reported; their impulses,
// friction and restitution are still to come, so a registered contact changes nothing yet.
#include "physics/Simulator.h"

namespace Physics {

void Contact::PrepareResponse(bool, bool) {}
void Contact::ComputeCollisionMatrix(Body*, Body*, bool) {}
bool Contact::IsRestingPair() { return false; }
void Contact::ApplyRestingImpulse(Simulator*) {}
float Simulator::ApplyContactImpulse(Body*, Body*, Contact&, int32_t, float) { return 0.0f; }
Vector4 Simulator::ComputeCollisionImpulse(const Contact&, bool) const { return Vector4{}; }
bool RigidBody::AddStackContact(const SupportInput&) { return true; }

}  // namespace Physics
