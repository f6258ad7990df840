/*
 * Wraps OpenGL's fixed pipeline: state, matrices, lights, vertex arrays and small shapes. Creating
 * the engine also creates the task that owns it, and Init needs a current OpenGL context. Most
 * settings live in OpenGL itself and last until changed, so the order of calls matters. The shape
 * helpers funnel through DrawVertices, which points OpenGL at its own arrays and leaves them
 * disabled, while DrawIndexed draws from whatever arrays the caller has set. EndFrame shows the
 * picture and resets depth, stencil and the modelview matrix for the next one.
 */
#include "engine/services/gfx/GfxEngine.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/gfx/GFXThread.h"
#include "engine/services/gfx/Texture.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"

namespace Gfx {

GfxEngine* GfxEngine::engine = nullptr;
const uint32_t* GfxEngine::indexArray = nullptr;

namespace {

constexpr size_t kExtensionBytes = 16384;

// The position in each of these tables is the code callers pass, so reordering entries changes
// what existing calls mean.
constexpr GLenum kBlendFactors[10] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                      GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
constexpr GLenum kDepthFunctions[6] = {GL_NEVER, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER};
constexpr GLenum kStencilFunctions[7] = {GL_NEVER, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_ALWAYS};
constexpr GLenum kStencilOps[6] = {GL_KEEP, GL_INCR, GL_DECR, GL_ZERO, GL_REPLACE, GL_INVERT};

// Only lights 0 to 3 can be named; any other number, such as 7, falls back to light 0.
GLenum LightName(int32_t light) { return GL_LIGHT0 + GLenum(light >= 0 && light <= 3 ? light : 0); }

// A code outside the table keeps what OpenGL has now, read back from its state.
GLenum MapOr(const GLenum* table, int32_t size, int32_t code, GLenum query) {
  // With the 10 blend factors, code 6 gives GL_SRC_ALPHA, while 10 or -1 leaves the present factor
  // in force.
  if (code >= 0 && code < size) return table[code];
  GLint current = 0;
  glGetIntegerv(query, &current);
  return GLenum(current);
}

void SendLight(int index, const Math::Vector3& p) {
  // Positional lights: the stored points are places in the scene.
  const GLfloat position[4] = {p.x, p.y, p.z, 1.0f};
  // OpenGL transforms the position by the modelview matrix in force at this call, so lights stay
  // fixed in the scene only if they are sent again once the view is set.
  glLightfv(GL_LIGHT0 + GLenum(index), GL_POSITION, position);
}

void DrawVertices(GLenum mode, const float* xyz, const float* st, const GLuint* indices, GLsizei count) {
  glEnableClientState(GL_VERTEX_ARRAY);
  // OpenGL keeps only the pointer and reads the data at the draw call, which is why callers can
  // pass arrays on their stack. A pointer set earlier by SetVertexArray is replaced.
  glVertexPointer(3, GL_FLOAT, 0, xyz);
  if (st != nullptr) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, st);
  }
  glDrawElements(mode, count, GL_UNSIGNED_INT, indices);
  // Both arrays are left off, so a caller that mixes these helpers with DrawIndexed has to set its
  // own arrays again afterwards.
  if (st != nullptr) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

GfxEngine::GfxEngine() {
  engine = this;
  new GFXThread(this);  // joins the kernel's pending list; the kernel owns it
}

GfxEngine::~GfxEngine() {
  if (quadric_ != nullptr) gluDeleteQuadric(quadric_);
  // Cleared only by the engine it names, so another instance's pointer survives.
  if (engine == this) engine = nullptr;
}

bool GfxEngine::Init() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_ALPHA_TEST);
  // Fragments with an alpha of exactly 0 are dropped before they write depth, so fully clear
  // texels do not hide what is drawn behind them later.
  glAlphaFunc(GL_NOTEQUAL, 0.0f);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glEnable(GL_COLOR_MATERIAL);
  // The current colour drives the ambient and diffuse material, so the Colour calls still tint
  // surfaces while lighting is on.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  lights_[0] = Math::Vector3(100.0f, 100.0f, 0.0f);
  SendLight(0, lights_[0]);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);

  if (quadric_ == nullptr) quadric_ = gluNewQuadric();
  // Failure here is reported but not fatal: Init still succeeds, and DrawSphere then draws
  // nothing.
  if (quadric_ == nullptr) Platform::MessageBox("Error", "Unable to create TheQuadric!", Platform::kMessageBoxOk);
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  extensions_.assign(ext != nullptr ? ext : "");
  // At most 16383 characters are kept, one less than the constant.
  if (extensions_.size() > kExtensionBytes - 1) extensions_.resize(kExtensionBytes - 1);
  return true;
}

Math::Vector3 GfxEngine::UnprojectScreenPoint(int32_t x, int32_t y) {
  GLint viewport[4];
  GLdouble projection[16], modelview[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  // Screen y counts down from the top and OpenGL's counts up from the bottom: in a viewport 480
  // high, y = 100 becomes 380.
  const GLdouble wy = GLdouble(viewport[3] - y);
  GLdouble n[3] = {0, 0, 0}, f[3] = {0, 0, 0};
  // The same pixel is taken back into the scene at depth 0, the near plane, and depth 1, the far
  // plane. Their difference is the viewing direction through it, and only that direction is
  // returned, not a start point. The matrices are those in force now, so the camera's view must be
  // loaded.
  gluUnProject(GLdouble(x), wy, 0.0, modelview, projection, viewport, &n[0], &n[1], &n[2]);
  gluUnProject(GLdouble(x), wy, 1.0, modelview, projection, viewport, &f[0], &f[1], &f[2]);
  const Math::Vector3 ray(float(f[0] - n[0]), float(f[1] - n[1]), float(f[2] - n[2]));
  return Math::Vector3::Normalized(ray);
}

// These calls multiply the current matrix on the right, so the last one made is the first applied
// to a vertex: Translate then RotateY turns an object in place and then moves it.
void GfxEngine::TranslateBy(Math::Vector3 v) { glTranslatef(v.x, v.y, v.z); }
void GfxEngine::Translate(float x, float y, float z) { glTranslatef(x, y, z); }
void GfxEngine::RotateX(float degrees) { glRotatef(degrees, 1.0f, 0.0f, 0.0f); }
void GfxEngine::RotateY(float degrees) { glRotatef(degrees, 0.0f, 1.0f, 0.0f); }
void GfxEngine::RotateZ(float degrees) { glRotatef(degrees, 0.0f, 0.0f, 1.0f); }
void GfxEngine::Scale(float x, float y, float z) { glScalef(x, y, z); }
void GfxEngine::MultMatrix(Math::Matrix4 m) { glMultMatrixf(m.m); }
void GfxEngine::PushMatrix() { glPushMatrix(); }
void GfxEngine::PopMatrix() { glPopMatrix(); }
// This saves the current normal and texture coordinates along with the colour. It shares one
// attribute stack with Begin2D, so the pairs have to nest.
void GfxEngine::PushColour() { glPushAttrib(GL_CURRENT_BIT); }
void GfxEngine::PopColour() { glPopAttrib(); }
void GfxEngine::LoadIdentity() { glLoadIdentity(); }

void GfxEngine::EndFrame() {
  // Selected first so that the identity loaded at the end lands on the modelview matrix and not on
  // the projection.
  glMatrixMode(GL_MODELVIEW);
  // A window is always presented, but a full-screen game only while it is active.
  if (Window::fullScreen == 0 || Window::windowActive != 0) Platform::SwapGameWindow();
  // The colour buffer keeps the last frame until it is drawn over.
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glLoadIdentity();
}

void GfxEngine::Resize(int32_t width, int32_t height) {
  double aspect = 4.0 / 3.0;
  // A zero size, as a minimised window may report, would make the aspect a division by zero, so a
  // 320 by 240 view at 4:3 stands in.
  if (width == 0 || height == 0) {
    glViewport(0, 0, 320, 240);
  } else {
    glViewport(0, 0, width, height);
    aspect = double(width) / double(height);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The vertical angle is fixed at 45 degrees and the width follows the aspect: 800 by 600 gives
  // 1.333. Anything nearer than 1 or farther than 5000 units is clipped.
  gluPerspective(45.0, aspect, 1.0, 5000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void GfxEngine::Begin2D(float left, float top, float right, float bottom) {
  // The state is saved before SetDepthMode changes it. End2D undoes two attribute pushes and two
  // matrix pushes, so each Begin2D needs its End2D.
  glPushAttrib(GL_DEPTH_BUFFER_BIT);
  SetDepthMode(2, true);
  glPushAttrib(GL_LIGHTING_BIT);
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Passing top 0 and bottom 480 puts y = 0 at the upper edge and makes y grow downwards.
  glOrtho(left, right, bottom, top, -100.0, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void GfxEngine::End2D() {
  // The first pop restores lighting and the second depth, the reverse of the pushes. Any light or
  // depth setting made since Begin2D is lost here.
  glPopAttrib();
  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void GfxEngine::Reserved19(int32_t, int32_t, int32_t, int32_t, int32_t) {}

void GfxEngine::Enable(int32_t light) { glEnable(LightName(light)); }
void GfxEngine::Disable(int32_t light) { glDisable(LightName(light)); }

void GfxEngine::UpdateLights() {
  // All four positions are sent, whether or not the lights are enabled, under the modelview matrix
  // of the moment.
  for (int i = 0; i < 4; ++i) SendLight(i, lights_[i]);
}

void GfxEngine::Colour3v(const float* rgb) { glColor3fv(rgb); }
void GfxEngine::Colour3(float r, float g, float b) { glColor3f(r, g, b); }
void GfxEngine::Colour4v(const float* rgba) { glColor4fv(rgba); }
void GfxEngine::Colour4(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

void GfxEngine::SetCulling(bool on) { on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE); }
void GfxEngine::SetTexturing(bool on) { on ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D); }

void GfxEngine::SetBlendMode(int32_t source, int32_t destination) {
  glBlendFunc(MapOr(kBlendFactors, 10, source, GL_BLEND_SRC), MapOr(kBlendFactors, 10, destination, GL_BLEND_DST));
}

void GfxEngine::SetDepthMode(int32_t mode, bool write) {
  glEnable(GL_DEPTH_TEST);
  // With the test off OpenGL writes no depth either, whatever the write flag says.
  if (mode == 0) glDisable(GL_DEPTH_TEST);
  // Mode 2 gives GL_LEQUAL. A mode outside 0 to 5 turns the test on and keeps the comparison
  // already set.
  if (mode >= 1 && mode <= 5) glDepthFunc(kDepthFunctions[mode]);
  glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void GfxEngine::SetColourMask(bool r, bool g, bool b, bool a) { glColorMask(r, g, b, a); }

void GfxEngine::SetStencilTest(bool on, int32_t function, int32_t reference, uint32_t mask) {
  if (!on) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  // Unlike the blend and stencil operations, an unknown code does not keep the present setting: it
  // becomes GL_NEVER, which fails every fragment.
  const GLenum f = function >= 0 && function <= 6 ? kStencilFunctions[function] : GL_NEVER;
  glStencilFunc(f, reference, mask);
}

void GfxEngine::SetStencilOp(int32_t fail, int32_t depthFail, int32_t pass) {
  glStencilOp(MapOr(kStencilOps, 6, fail, GL_STENCIL_FAIL), MapOr(kStencilOps, 6, depthFail, GL_STENCIL_PASS_DEPTH_FAIL),
              MapOr(kStencilOps, 6, pass, GL_STENCIL_PASS_DEPTH_PASS));
}

void GfxEngine::SetVertexArray(const float* xyz) {
  // The caller's array must stay alive until the drawing is done, since only its address is
  // stored. The same holds for the normal, texture, colour and index arrays.
  glVertexPointer(3, GL_FLOAT, 0, xyz);
  glEnableClientState(GL_VERTEX_ARRAY);
}

void GfxEngine::SetNormalArray(const float* xyz) {
  glNormalPointer(GL_FLOAT, 0, xyz);
  glEnableClientState(GL_NORMAL_ARRAY);
}

void GfxEngine::SetTexCoordArray(const float* st) {
  glTexCoordPointer(2, GL_FLOAT, 0, st);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void GfxEngine::SetColourArray(const float* colours, int32_t components) {
  glColorPointer(components, GL_FLOAT, 0, colours);
  glEnableClientState(GL_COLOR_ARRAY);
}

void GfxEngine::SetIndexArray(const uint32_t* indices) { indexArray = indices; }

void GfxEngine::DrawIndexed(int32_t mode, int32_t count) {
  // The index pointer is static, so it is shared by every instance and stays set until replaced or
  // cleared.
  if (indexArray == nullptr || count <= 0) return;
  static constexpr GLenum kModes[5] = {GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_LINE_LOOP, GL_POINTS, GL_LINES};
  if (mode < 0 || mode > 4) return;
  if (mode != 2) {
    glDrawElements(kModes[mode], count, GL_UNSIGNED_INT, indexArray);
    return;
  }
  // One loop per triangle; a short last group loops over what is there and reads no further.
  for (int32_t first = 0; first < count; first += 3) {
    // With 7 indices the loops take 3, 3 and 1.
    const int32_t n = count - first < 3 ? count - first : 3;
    glDrawElements(GL_LINE_LOOP, n, GL_UNSIGNED_INT, indexArray + first);
  }
}

void GfxEngine::DisableVertexArray() { glDisableClientState(GL_VERTEX_ARRAY); }
void GfxEngine::DisableNormalArray() { glDisableClientState(GL_NORMAL_ARRAY); }
void GfxEngine::DisableColourArray() { glDisableClientState(GL_COLOR_ARRAY); }
void GfxEngine::DisableTexCoordArray() { glDisableClientState(GL_TEXTURE_COORD_ARRAY); }
void GfxEngine::ClearIndexArray() { indexArray = nullptr; }

void GfxEngine::SetPointSmooth(bool on) { on ? glEnable(GL_POINT_SMOOTH) : glDisable(GL_POINT_SMOOTH); }
void GfxEngine::SetPointSize(float size) { glPointSize(size); }

void GfxEngine::DrawPoint(Math::Vector3 p) {
  const float xyz[3] = {p.x, p.y, p.z};
  const GLuint index[1] = {0};
  DrawVertices(GL_POINTS, xyz, nullptr, index, 1);
}

void GfxEngine::SetLineSmooth(bool on) { on ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH); }
void GfxEngine::SetLineWidth(float width) { glLineWidth(width); }

void GfxEngine::DrawLine(Math::Vector3 a, Math::Vector3 b) {
  const float xyz[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
  const GLuint index[2] = {0, 1};
  DrawVertices(GL_LINES, xyz, nullptr, index, 2);
}

void GfxEngine::DrawLine2Colour(Math::Vector3 a, Math::Vector3 b, float r, float g, float bl, float al) {
  glPushAttrib(GL_CURRENT_BIT);
  glBegin(GL_LINES);
  // The first vertex takes the colour already current and the second the one given, so the line
  // blends from one to the other. The attribute push keeps the new colour from leaking into later
  // drawing.
  glVertex3f(a.x, a.y, a.z);
  glColor4f(r, g, bl, al);
  glVertex3f(b.x, b.y, b.z);
  glEnd();
  glPopAttrib();
}

void GfxEngine::DrawTexturedLine(Math::Vector3 a, Math::Vector3 b, uint32_t texture, float s0, float t0, float s1,
                                 float t1) {
  glEnable(GL_TEXTURE_2D);
  BindTexture(texture);
  glBegin(GL_LINES);
  // A vertex takes the texture coordinate current when it is issued, so each coordinate comes
  // before its point. Here t is used as given, while the quads and the textured triangle flip it.
  glTexCoord2f(s0, t0);
  glVertex3f(a.x, a.y, a.z);
  glTexCoord2f(s1, t1);
  glVertex3f(b.x, b.y, b.z);
  glEnd();
  // Texturing ends up off even if the caller had it on; the other textured shapes do the same.
  glDisable(GL_TEXTURE_2D);
}

void GfxEngine::DrawBox(float hx, float hy, float hz) {
  // The arguments are half sizes, so hx = 2 makes a box 4 wide. Corners 0 to 3 form the upper face
  // and 4 to 7 lie below them in the same order.
  const float xyz[24] = {hx, hy, hz,  hx,  hy,  -hz, -hx, hy,  -hz, -hx, hy,  hz,
                         hx, -hy, hz, hx,  -hy, -hz, -hx, -hy, -hz, -hx, -hy, hz};
  // Each face runs counter-clockwise seen from outside, so back-face culling keeps the outer
  // sides; a changed order would make faces vanish.
  static constexpr GLuint kQuads[24] = {0, 1, 2, 3, 7, 6, 5, 4, 1, 0, 4, 5, 3, 2, 6, 7, 0, 3, 7, 4, 5, 6, 2, 1};
  DrawVertices(GL_QUADS, xyz, nullptr, kQuads, 24);
}

void GfxEngine::DrawRect(float cx, float cy, float hw, float hh, const float* texCoords) {
  const float x0 = cx - hw, x1 = cx + hw, y0 = cy - hh, y1 = cy + hh;
  const float xyz[12] = {x0, y0, 0.0f, x0, y1, 0.0f, x1, y1, 0.0f, x1, y0, 0.0f};
  // The corners go round the rectangle but a strip zigzags, hence 3 before 2. With y growing
  // downwards this is counter-clockwise on screen and survives culling; with y upwards it shows
  // its back.
  static constexpr GLuint kStrip[4] = {0, 1, 3, 2};
  DrawVertices(GL_TRIANGLE_STRIP, xyz, texCoords, kStrip, 4);
}

void GfxEngine::DrawQuad(float cx, float cy, float hw, float hh) { DrawRect(cx, cy, hw, hh, nullptr); }

void GfxEngine::DrawTexturedQuad(float cx, float cy, float hw, float hh, uint32_t texture) {
  DrawTexturedQuadUV(cx, cy, hw, hh, texture, 0.0f, 0.0f, 1.0f, 1.0f);
}

void GfxEngine::DrawTexturedQuadUV(float cx, float cy, float hw, float hh, uint32_t texture, float s0, float t0,
                                   float s1, float t1) {
  // One pair per corner in DrawRect's order, with t turned over: t0 = 0 becomes 1 on the cy - hh
  // edge and t1 = 1 becomes 0 on the cy + hh edge.
  const float st[8] = {s0, 1.0f - t0, s0, 1.0f - t1, s1, 1.0f - t1, s1, 1.0f - t0};
  glEnable(GL_TEXTURE_2D);
  BindTexture(texture);
  DrawRect(cx, cy, hw, hh, st);
  glDisable(GL_TEXTURE_2D);
}

void GfxEngine::DrawTexturedQuads(const float* xyz, const float* st, int32_t quads, uint32_t texture) {
  if (xyz == nullptr || st == nullptr || quads <= 0) return;
  // The two triangles of each quad in the order the single quad's strip makes them.
  static constexpr int32_t kMost = 256;
  static GLuint indices[kMost * 6];
  static bool filled = false;
  if (!filled) {
    for (GLuint q = 0; q < GLuint(kMost); ++q) {
      // Quad 1 starts at vertex 4 and gets 4, 5, 7 and 7, 5, 6, both wound the same way. The table
      // never changes, so it is filled once and reused.
      const GLuint b = q * 4, strip[6] = {b + 0, b + 1, b + 3, b + 3, b + 1, b + 2};
      for (int k = 0; k < 6; ++k) indices[q * 6 + GLuint(k)] = strip[k];
    }
    filled = true;
  }
  glEnable(GL_TEXTURE_2D);
  BindTexture(texture);
  for (int32_t first = 0; first < quads; first += kMost) {
    const int32_t n = quads - first < kMost ? quads - first : kMost;
    // Each batch moves the pointers on by 12 position and 8 texture floats per quad, so the
    // indices can start from 0 again: 600 quads go out as 256, 256 and 88.
    DrawVertices(GL_TRIANGLES, xyz + first * 12, st + first * 8, indices, GLsizei(n * 6));
  }
  glDisable(GL_TEXTURE_2D);
}

void GfxEngine::ClearColour(float r, float g, float b) {
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GfxEngine::ClearDepth() {
  glPushAttrib(GL_DEPTH_BUFFER_BIT);
  // OpenGL's depth clear obeys the write mask, so writing is forced on for it and the pop brings
  // the caller's mask back.
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  glPopAttrib();
}

void GfxEngine::DrawTexturedQuadsUV(uint32_t texture, const float* rects, size_t count) {
  if (count == 0) return;
  std::vector<float> xyz, st;
  xyz.reserve(count * 12);
  st.reserve(count * 8);
  for (size_t i = 0; i < count; ++i) {
    // Eight floats per rectangle: centre x and y, half width and height, then s0, t0, s1, t1.
    const float* r = rects + i * 8;
    const float x0 = r[0] - r[2], x1 = r[0] + r[2], y0 = r[1] - r[3], y1 = r[1] + r[3];
    // The flip of t happens here because DrawTexturedQuads takes its coordinates as they are.
    const float s0 = r[4], t0 = 1.0f - r[5], s1 = r[6], t1 = 1.0f - r[7];
    xyz.insert(xyz.end(), {x0, y0, 0.0f, x0, y1, 0.0f, x1, y1, 0.0f, x1, y0, 0.0f});
    st.insert(st.end(), {s0, t0, s0, t1, s1, t1, s1, t0});
  }
  DrawTexturedQuads(xyz.data(), st.data(), int32_t(count), texture);
}

void GfxEngine::DrawTriangle(Math::Vector3 p0, Math::Vector3 p1, Math::Vector3 p2) {
  const float xyz[9] = {p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z};
  static constexpr GLuint kTriangle[3] = {0, 1, 2};
  DrawVertices(GL_TRIANGLES, xyz, nullptr, kTriangle, 3);
}

void GfxEngine::DrawTexturedTriangle(Math::Vector3 p0, float s0, float t0, Math::Vector3 p1, float s1, float t1,
                                     Math::Vector3 p2, float s2, float t2, uint32_t texture) {
  const float xyz[9] = {p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z};
  // The same flip as for quads, so t = 0.25 is sent as 0.75.
  const float st[6] = {s0, 1.0f - t0, s1, 1.0f - t1, s2, 1.0f - t2};
  static constexpr GLuint kTriangle[3] = {0, 1, 2};
  glEnable(GL_TEXTURE_2D);
  BindTexture(texture);
  DrawVertices(GL_TRIANGLES, xyz, st, kTriangle, 3);
  glDisable(GL_TEXTURE_2D);
}

void GfxEngine::DrawSphere(float radius, int32_t slices, int32_t stacks) {
  if (quadric_ != nullptr) gluSphere(quadric_, radius, slices, stacks);
}

}  // namespace Gfx
