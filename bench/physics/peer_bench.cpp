// The game's colliding scene stepped by this simulator and by two peer libraries, from the same
// initial states with the same step, in one run: microseconds per step for each and the ratio
// of ours to the faster peer. The peers get the same walls (velocities turned back at the edge
// of the slab) and the same materials, and keep their own defaults otherwise.
//
// After the runs it prints the goal lines against ODE, from repeats in which ours and ODE run
// alternately: the scene at 1,000 bodies, at 4,000 bodies of the same density (a square twice
// as wide), the growth from one to the other, and 4,000 bodies in the 1,000-body square; then
// the large worlds of the same density: the steady step at 16,000 and 64,000 bodies (blocks of
// steps well into the worlds' course), building a world of 16,000 and one of 64,000 with its
// first step, and tearing one down.
//
// A world is built in a process of its own each time, ours and ODE alternately, as a match
// starts: what its first touches of memory cost depends on the machine's memory at that moment,
// which a run within one process (its memory already taken and given back) would not show. The
// build lines give the median and the worst of the runs of each.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <ode/ode.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/Goal.h"
#include "tests/physics/BattleScene.h"

namespace {

using PhysicsTest::BattleScene;

constexpr int kSteps = 600;

// The scenes of the goal lines.
struct Scene {
  int bodies;
  float halfWidth;
  int columns;
};
constexpr Scene kThousand{1000, BattleScene::kHalfWidth, BattleScene::kColumns};
constexpr Scene kSameDensity{4000, 2.0f * BattleScene::kHalfWidth, 2 * BattleScene::kColumns};
constexpr Scene kSameSquare{4000, BattleScene::kHalfWidth, 2 * BattleScene::kColumns};
constexpr Scene kSixteen{16000, 4.0f * BattleScene::kHalfWidth, 4 * BattleScene::kColumns};
constexpr Scene kSixtyFour{64000, 8.0f * BattleScene::kHalfWidth, 8 * BattleScene::kColumns};

struct Start {
  bool sphere;
  float size[3];  // radius, or the box's full sizes
  float mass;
  float friction, restitution;
  float position[3], velocity[3], spin[3];
};

std::vector<Start> StartingStates(const Scene& at) {
  BattleScene scene(at.bodies, at.halfWidth, at.columns);
  std::vector<Start> states;
  for (Physics::RigidBody* b : scene.bodies) {
    const Physics::Geometry* g = b->model.firstGeometry;
    Start s{};
    s.sphere = g->kind == Physics::kSphere;
    for (int k = 0; k < 3; ++k) s.size[k] = s.sphere ? g->shape[0] : 2.0f * g->shape[k];
    s.mass = b->mass;
    float third;
    scene.sim->GetMaterial(g->material, &s.friction, &s.restitution, &third);
    for (int k = 0; k < 3; ++k) {
      s.position[k] = b->GetPosition()[k];
      s.velocity[k] = b->GetVelocity()[k];
      s.spin[k] = b->GetAngularVelocity()[k];
    }
    states.push_back(s);
  }
  return states;
}

// Turns back a velocity that leaves the slab, as the game does for our own world.
template <class V>
bool TurnBack(float halfWidth, const float p[3], V& v) {
  bool turned = false;
  for (int k = 0; k < 3; ++k) {
    const float limit = k == 2 ? BattleScene::kDepth : halfWidth;
    if ((p[k] > limit && v[k] > 0) || (p[k] < -limit && v[k] < 0)) {
      v[k] = -v[k];
      turned = true;
    }
  }
  return turned;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- Ours -------------------------------------------------------------------------------------

double StepOurs(const Scene& at, int steps) {
  BattleScene scene(at.bodies, at.halfWidth, at.columns);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) scene.Step();
  return Seconds(std::chrono::steady_clock::now() - t0);
}

// ---- ODE --------------------------------------------------------------------------------------

struct OdeWorld {
  dWorldID world;
  dSpaceID space;
  dJointGroupID contacts;
  std::vector<dBodyID> bodies;
  std::vector<Start> states;
  float halfWidth;

  OdeWorld(const std::vector<Start>& start, float half) : states(start), halfWidth(half) {
    world = dWorldCreate();
    dWorldSetGravity(world, 0, 0, 0);
    space = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XYZ);
    contacts = dJointGroupCreate(0);
    for (const Start& s : start) {
      dBodyID b = dBodyCreate(world);
      dMass m;
      dGeomID g;
      if (s.sphere) {
        dMassSetSphereTotal(&m, s.mass, s.size[0]);
        g = dCreateSphere(space, s.size[0]);
      } else {
        dMassSetBoxTotal(&m, s.mass, s.size[0], s.size[1], s.size[2]);
        g = dCreateBox(space, s.size[0], s.size[1], s.size[2]);
      }
      dBodySetMass(b, &m);
      dGeomSetBody(g, b);
      dGeomSetData(g, const_cast<Start*>(&states[bodies.size()]));
      dBodySetPosition(b, s.position[0], s.position[1], s.position[2]);
      dBodySetLinearVel(b, s.velocity[0], s.velocity[1], s.velocity[2]);
      dBodySetAngularVel(b, s.spin[0], s.spin[1], s.spin[2]);
      bodies.push_back(b);
    }
  }
  ~OdeWorld() {
    dJointGroupDestroy(contacts);
    dSpaceDestroy(space);
    dWorldDestroy(world);
  }

  static void Near(void* data, dGeomID a, dGeomID b) {
    OdeWorld* self = static_cast<OdeWorld*>(data);
    dContact contact[4];
    const int n = dCollide(a, b, 4, &contact[0].geom, sizeof(dContact));
    const Start* sa = static_cast<const Start*>(dGeomGetData(a));
    const Start* sb = static_cast<const Start*>(dGeomGetData(b));
    for (int i = 0; i < n; ++i) {
      contact[i].surface.mode = dContactBounce | dContactApprox1;
      contact[i].surface.mu = std::min(sa->friction, sb->friction);
      contact[i].surface.bounce = std::min(sa->restitution, sb->restitution);
      contact[i].surface.bounce_vel = 0.0;
      dJointID j = dJointCreateContact(self->world, self->contacts, &contact[i]);
      dJointAttach(j, dGeomGetBody(a), dGeomGetBody(b));
    }
  }

  void Step() {
    for (dBodyID b : bodies) {
      const dReal* p = dBodyGetPosition(b);
      const dReal* v = dBodyGetLinearVel(b);
      const float pf[3] = {float(p[0]), float(p[1]), float(p[2])};
      dReal w[3] = {v[0], v[1], v[2]};
      if (TurnBack(halfWidth, pf, w)) dBodySetLinearVel(b, w[0], w[1], w[2]);
    }
    dSpaceCollide(space, this, &Near);
    dWorldQuickStep(world, BattleScene::kStep);
    dJointGroupEmpty(contacts);
  }
};

double StepOde(const std::vector<Start>& start, float halfWidth, int steps) {
  OdeWorld w(start, halfWidth);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) w.Step();
  return Seconds(std::chrono::steady_clock::now() - t0);
}

// A world built from nothing and its first step, then (untimed) torn down; milliseconds.
double BuildOurs(const Scene& at) {
  std::unique_ptr<BattleScene> scene;
  const double ms = Bench::Milliseconds([&] {
    scene = std::make_unique<BattleScene>(at.bodies, at.halfWidth, at.columns);
    scene->Step();
  });
  return ms;
}

double BuildOde(const std::vector<Start>& start, float halfWidth) {
  std::unique_ptr<OdeWorld> w;
  return Bench::Milliseconds([&] {
    w = std::make_unique<OdeWorld>(start, halfWidth);
    w->Step();
  });
}

// A world torn down in the middle of its contacts, after `steps` steps; milliseconds.
double TeardownOurs(const Scene& at, int steps) {
  auto scene = std::make_unique<BattleScene>(at.bodies, at.halfWidth, at.columns);
  for (int i = 0; i < steps; ++i) scene->Step();
  return Bench::Milliseconds([&] { scene.reset(); });
}

double TeardownOde(const std::vector<Start>& start, float halfWidth, int steps) {
  auto w = std::make_unique<OdeWorld>(start, halfWidth);
  for (int i = 0; i < steps; ++i) w->Step();
  return Bench::Milliseconds([&] { w.reset(); });
}

// ---- Bullet -----------------------------------------------------------------------------------

double StepBullet(const std::vector<Start>& start, int steps) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, 0, 0));
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  for (const Start& s : start) {
    if (s.sphere) shapes.push_back(std::make_unique<btSphereShape>(s.size[0]));
    else shapes.push_back(std::make_unique<btBoxShape>(btVector3(s.size[0], s.size[1], s.size[2]) * 0.5f));
    btVector3 inertia;
    shapes.back()->calculateLocalInertia(s.mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(s.mass, nullptr, shapes.back().get(), inertia);
    info.m_startWorldTransform.setOrigin(btVector3(s.position[0], s.position[1], s.position[2]));
    info.m_friction = s.friction;
    info.m_restitution = s.restitution;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    btRigidBody* b = bodies.back().get();
    b->setLinearVelocity(btVector3(s.velocity[0], s.velocity[1], s.velocity[2]));
    b->setAngularVelocity(btVector3(s.spin[0], s.spin[1], s.spin[2]));
    world.addRigidBody(b);
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) {
    for (auto& b : bodies) {
      const btVector3& p = b->getCenterOfMassPosition();
      const float pf[3] = {p.x(), p.y(), p.z()};
      btVector3 v = b->getLinearVelocity();
      if (TurnBack(BattleScene::kHalfWidth, pf, v)) {
        b->setLinearVelocity(v);
        b->activate();
      }
    }
    world.stepSimulation(BattleScene::kStep, 0, BattleScene::kStep);
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - t0);
  for (auto& b : bodies) world.removeRigidBody(b.get());
  return seconds;
}

void BM_BattleAgainstPeers(benchmark::State& state) {
  const std::vector<Start> start = StartingStates(kThousand);
  double ours = 0.0, ode = 0.0, bullet = 0.0;
  int64_t steps = 0;
  for (auto _ : state) {
    ours += StepOurs(kThousand, kSteps);
    ode += StepOde(start, kThousand.halfWidth, kSteps);
    bullet += StepBullet(start, kSteps);
    steps += kSteps;
  }
  const double scale = 1e6 / double(steps);
  state.counters["ours_us"] = ours * scale;
  state.counters["ode_us"] = ode * scale;
  state.counters["bullet_us"] = bullet * scale;
  state.counters["ratio_to_faster_peer"] = ours / std::min(ode, bullet);
}
BENCHMARK(BM_BattleAgainstPeers)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string PerStep(const Bench::Interleaved& r) {
  char text[96];
  std::snprintf(text, sizeof text, "ours %.0f us, ODE %.0f us a step", 1e3 * r.OursMedian() / kSteps,
                1e3 * r.PeerMedian() / kSteps);
  return text;
}

// Each repeat runs every scene, ours and ODE alternately, so that the figures of one repeat
// were taken close together; the growth is taken within each repeat too.
void PrintGoals(int repeats) {
  const Scene scenes[3] = {kThousand, kSameDensity, kSameSquare};
  std::vector<Start> starts[3];
  for (int s = 0; s < 3; ++s) starts[s] = StartingStates(scenes[s]);
  Bench::Interleaved runs[3];
  std::vector<double> growth;
  for (int r = 0; r < repeats; ++r) {
    for (int s = 0; s < 3; ++s) {
      auto ours = [&] { return 1e3 * StepOurs(scenes[s], kSteps); };
      auto ode = [&] { return 1e3 * StepOde(starts[s], scenes[s].halfWidth, kSteps); };
      double a, b;
      if ((r + s) % 2 == 0) {
        a = ours();
        b = ode();
      } else {
        b = ode();
        a = ours();
      }
      runs[s].ours.push_back(a);
      runs[s].peer.push_back(b);
      runs[s].ratios.push_back(a / b);
    }
    growth.push_back((runs[1].ours.back() / runs[0].ours.back()) / (runs[1].peer.back() / runs[0].peer.back()));
  }
  Bench::PrintRatio("physics, the peer scene at 4,000 bodies of the same density", runs[1].Ratio(), "ODE", 0.8, 1.0,
                    PerStep(runs[1]));
  char detail[96];
  std::snprintf(detail, sizeof detail, "ours %.2fx, ODE %.2fx from 1,000 to 4,000",
                runs[1].OursMedian() / runs[0].OursMedian(), runs[1].PeerMedian() / runs[0].PeerMedian());
  Bench::PrintRatio("physics growth from 1,000 to 4,000 bodies", Bench::Median(growth), "ODE's growth", 1.0, 1.2, detail);
  Bench::PrintRatio("physics, 4,000 bodies in the 1,000-body cube", runs[2].Ratio(), "ODE", 1.0, 1.3, PerStep(runs[2]));
  Bench::PrintRatio("physics, the peer scene at 1,000 bodies", runs[0].Ratio(), "ODE", 0.8, 1.0, PerStep(runs[0]));
}

// The large worlds' steady step: both worlds are built and run past their start (bodies knocked
// out of the plane keep crossing the others' ends there), then timed a block of steps each in
// turn, so that each pair of blocks was taken close together in time and in the worlds' course.
constexpr int kWarmSteps = 90, kBlockSteps = 20;
// Steps before a teardown: pairs, contacts and stacks are all in place.
constexpr int kStepsBeforeTeardown = 10;

Bench::Interleaved SteadyBlocks(const Scene& at, const std::vector<Start>& start, int blocks) {
  BattleScene ours(at.bodies, at.halfWidth, at.columns);
  OdeWorld ode(start, at.halfWidth);
  for (int i = 0; i < kWarmSteps; ++i) {
    ours.Step();
    ode.Step();
  }
  return Bench::RunInterleaved(
      blocks,
      [&] {
        return Bench::Milliseconds([&] {
          for (int i = 0; i < kBlockSteps; ++i) ours.Step();
        });
      },
      [&] {
        return Bench::Milliseconds([&] {
          for (int i = 0; i < kBlockSteps; ++i) ode.Step();
        });
      });
}

std::string PerStep(const Bench::Interleaved& r, int steps) {
  char text[96];
  std::snprintf(text, sizeof text, "ours %.1f ms, ODE %.1f ms a step", r.OursMedian() / steps, r.PeerMedian() / steps);
  return text;
}

std::string Times(const Bench::Interleaved& r) {
  char text[96];
  std::snprintf(text, sizeof text, "ours %.1f ms, ODE %.1f ms", r.OursMedian(), r.PeerMedian());
  return text;
}

// ---- Builds in processes of their own ------------------------------------------------------

const Scene* SceneOf(int bodies) {
  for (const Scene* at : {&kSixteen, &kSixtyFour})
    if (at->bodies == bodies) return at;
  return nullptr;
}

// The starting states for ODE's processes, in a file (hexadecimal floats, so exactly): its
// process then builds nothing of ours first.
bool WriteStarts(const std::vector<Start>& states, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (const Start& s : states) {
    std::fprintf(f, "%d", s.sphere ? 1 : 0);
    const float values[] = {s.size[0],     s.size[1],     s.size[2],     s.mass,        s.friction,
                            s.restitution, s.position[0], s.position[1], s.position[2], s.velocity[0],
                            s.velocity[1], s.velocity[2], s.spin[0],     s.spin[1],     s.spin[2]};
    for (float v : values) std::fprintf(f, " %a", double(v));
    std::fprintf(f, "\n");
  }
  return std::fclose(f) == 0;
}

std::vector<Start> ReadStarts(const std::string& path) {
  std::vector<Start> states;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return states;
  for (;;) {
    Start s{};
    int sphere = 0;
    float* fields[] = {&s.size[0],     &s.size[1],     &s.size[2],     &s.mass,        &s.friction,
                       &s.restitution, &s.position[0], &s.position[1], &s.position[2], &s.velocity[0],
                       &s.velocity[1], &s.velocity[2], &s.spin[0],     &s.spin[1],     &s.spin[2]};
    if (std::fscanf(f, "%d", &sphere) != 1) break;
    bool whole = true;
    for (float* field : fields) whole = whole && std::fscanf(f, "%a", field) == 1;
    if (!whole) break;
    s.sphere = sphere != 0;
    states.push_back(s);
  }
  std::fclose(f);
  return states;
}

// One build in this process (--build_one=ours|ode --bodies=N [--starts=FILE]): prints its
// milliseconds, or nothing when it could not be made.
int BuildOne(const std::string& which, int bodies, const std::string& startsPath) {
  const Scene* at = SceneOf(bodies);
  if (!at) return 2;
  if (which == "ours") {
    std::printf("%.3f\n", BuildOurs(*at));
    return 0;
  }
  const std::vector<Start> start = ReadStarts(startsPath);
  if (int(start.size()) != bodies) return 2;
  std::printf("%.3f\n", BuildOde(start, at->halfWidth));
  return 0;
}

// The milliseconds of a build in a new process of this program; negative when it failed.
double BuildInProcess(const std::string& which, int bodies, const std::string& startsPath) {
  std::string command = "/proc/" + std::to_string(getpid()) + "/exe --build_one=" + which +
                        " --bodies=" + std::to_string(bodies);
  if (which == "ode") command += " --starts='" + startsPath + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1.0;
  double ms = -1.0;
  if (std::fscanf(p, "%lf", &ms) != 1) ms = -1.0;
  if (pclose(p) != 0) ms = -1.0;
  return ms;
}

// `runs` builds of each, ours and ODE alternately, every one in a process of its own; then the
// medians and the worst runs against each other.
void PrintBuildGoals(const Scene& at, const std::vector<Start>& start, int runs, double medianGoal,
                     double medianShortAbove, double worstGoal, double worstShortAbove) {
  char path[] = "/tmp/vq_peer_startsXXXXXX";
  const int fd = mkstemp(path);
  bool failed = fd < 0;
  if (!failed) close(fd);
  failed = failed || !WriteStarts(start, path);
  Bench::Interleaved r;
  if (!failed)
    r = Bench::RunInterleaved(
        runs, [&] { return BuildInProcess("ours", at.bodies, path); },
        [&] { return BuildInProcess("ode", at.bodies, path); });
  if (fd >= 0) std::remove(path);
  for (double ms : r.ours) failed = failed || ms < 0.0;
  for (double ms : r.peer) failed = failed || ms < 0.0;
  char work[128];
  std::snprintf(work, sizeof work, "physics, building a world of %d,%03d bodies and its first step", at.bodies / 1000,
                at.bodies % 1000);
  if (failed || r.ours.empty()) {
    std::printf("goal: %s | failed (a build process gave no figure) | | | -\n", work);
    return;
  }
  const double oursWorst = *std::max_element(r.ours.begin(), r.ours.end());
  const double odeWorst = *std::max_element(r.peer.begin(), r.peer.end());
  char detail[128];
  std::snprintf(detail, sizeof detail, "ours %.1f ms, ODE %.1f ms; %d processes each", r.OursMedian(), r.PeerMedian(),
                runs);
  Bench::PrintRatio(std::string(work) + ", median", r.OursMedian() / r.PeerMedian(), "ODE", medianGoal,
                    medianShortAbove, detail);
  if (worstGoal > 0.0) {
    std::snprintf(detail, sizeof detail, "ours %.1f ms, ODE %.1f ms; %d processes each", oursWorst, odeWorst, runs);
    Bench::PrintRatio(std::string(work) + ", worst run", oursWorst / odeWorst, "ODE", worstGoal, worstShortAbove,
                      detail);
  }
}

// The large worlds of the same density, each repeat running ours and ODE alternately (no repeats:
// only the build lines), and `buildRuns` build processes of each (none: no build lines).
void PrintLargeGoals(int repeats, int buildRuns) {
  const std::vector<Start> sixteen = StartingStates(kSixteen), sixtyFour = StartingStates(kSixtyFour);
  if (buildRuns > 0) {
    PrintBuildGoals(kSixteen, sixteen, buildRuns, 1.2, 1.5, 1.5, 2.0);
    PrintBuildGoals(kSixtyFour, sixtyFour, buildRuns, 1.5, 2.0, 0.0, 0.0);
  }
  if (repeats <= 0) return;
  const Bench::Interleaved teardown = Bench::RunInterleaved(
      repeats, [&] { return TeardownOurs(kSixteen, kStepsBeforeTeardown); },
      [&] { return TeardownOde(sixteen, kSixteen.halfWidth, kStepsBeforeTeardown); });
  const Bench::Interleaved steady16 = SteadyBlocks(kSixteen, sixteen, repeats);
  const Bench::Interleaved steady64 = SteadyBlocks(kSixtyFour, sixtyFour, repeats);
  Bench::PrintRatio("physics, steady step at 16,000 bodies of the same density", steady16.Ratio(), "ODE", 0.7, 0.8,
                    PerStep(steady16, kBlockSteps));
  Bench::PrintRatio("physics, steady step at 64,000 bodies of the same density", steady64.Ratio(), "ODE", 0.9, 1.0,
                    PerStep(steady64, kBlockSteps));
  Bench::PrintRatio("physics, tearing down a world of 16,000 bodies", teardown.Ratio(), "ODE", 1.5, 2.0,
                    Times(teardown));
}

void InitOde() { dInitODE2(0); }
const int kOdeReady = (InitOde(), 0);

}  // namespace

// --goal_repeats=N: repeats of each scene for the goal lines (0: none); --large_repeats=N:
// repeats of the large worlds' goal lines (0, the default: none); --build_runs=N: processes of
// each for the large worlds' build lines (at least 10, the default when the large lines run;
// 0: none; given alone, only the build lines run). --build_one, --bodies and --starts make one build
// process of those.
int main(int argc, char** argv) {
  int repeats = 5, largeRepeats = 0, buildRuns = -1, bodies = 0;
  std::string buildOne, startsPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string value = a.substr(a.find('=') + 1);
    auto is = [&a](const char* name) { return a.rfind(name, 0) == 0; };
    if (is("--goal_repeats=")) repeats = std::atoi(value.c_str());
    else if (is("--large_repeats=")) largeRepeats = std::atoi(value.c_str());
    else if (is("--build_runs=")) buildRuns = std::atoi(value.c_str()) > 0 ? std::max(10, std::atoi(value.c_str())) : 0;
    else if (is("--build_one=")) buildOne = value;
    else if (is("--bodies=")) bodies = std::atoi(value.c_str());
    else if (is("--starts=")) startsPath = value;
    else continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  if (!buildOne.empty()) return BuildOne(buildOne, bodies, startsPath);
  if (buildRuns < 0) buildRuns = largeRepeats > 0 ? 10 : 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (repeats > 0) PrintGoals(repeats);
  if (largeRepeats > 0 || buildRuns > 0) PrintLargeGoals(largeRepeats, buildRuns);
  return 0;
}
