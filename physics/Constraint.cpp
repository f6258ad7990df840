#include "physics/Constraint.h"

#include "physics/Body.h"

namespace Physics {

void Constraint::RunControllers() {
  for (Controller* c = controllers; c; c = c->next) {
    if (c->countdown != 0) {
      --c->countdown;
    } else {
      if (c->constraintCallback) c->constraintCallback->Run(c);
      c->countdown = c->period;
    }
    if (RigidBody* a = bodyA ? bodyA->AsRigid() : nullptr) {
      a->extraForce += c->force;
      a->extraTorque += c->torque;
    }
    if (RigidBody* b = bodyB ? bodyB->AsRigid() : nullptr) {
      b->extraForce += c->forceB;
      b->extraTorque += c->torqueB;
    }
  }
}

}  // namespace Physics
