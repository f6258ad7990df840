#pragma once
#include <cstdint>
#include <string>

#include "engine/core/Matrix4.h"
#include "engine/core/Vector3.h"

struct GLUquadric;

namespace Gfx {

// The one drawing interface of the game and the editor: the fixed-function OpenGL pipeline
// and GLU behind small engine codes. One engine exists; it is reached through Get().
// The operations are virtual so the editor can override how some of them draw.
//
// Engine codes:
//   blend factor 0-9: ZERO ONE SRC_COLOR ONE_MINUS_SRC_COLOR DST_COLOR ONE_MINUS_DST_COLOR
//                     SRC_ALPHA ONE_MINUS_SRC_ALPHA DST_ALPHA ONE_MINUS_DST_ALPHA
//   depth mode: 0 test off, 1-5 LESS LEQUAL EQUAL GEQUAL GREATER, other: test on, function kept
//   stencil function: 0 NEVER, 1-6 LESS LEQUAL EQUAL GEQUAL GREATER ALWAYS, other NEVER
//   stencil operation 0-5: KEEP INCR DECR ZERO REPLACE INVERT
//   draw mode: 0 triangle strip, 1 triangles, 2 each triangle as a line loop, 3 points,
//              4 lines, other: nothing
class GfxEngine {
 public:
  // Stores the engine pointer and creates the engine's task (GFXThread), which sets the
  // OpenGL state when the kernel first runs it.
  GfxEngine();
  virtual ~GfxEngine();

  GfxEngine(const GfxEngine&) = delete;
  GfxEngine& operator=(const GfxEngine&) = delete;

  static GfxEngine* Get() { return engine; }
  // Cleared by the task when it deletes the engine at shutdown.
  static void ClearEngine() { engine = nullptr; }

  virtual bool Init();
  // Unit direction of the ray through window pixel (x, y), y counted from the top.
  virtual Math::Vector3 UnprojectScreenPoint(int32_t x, int32_t y);
  virtual void TranslateBy(Math::Vector3 v);
  virtual void Translate(float x, float y, float z);
  virtual void RotateX(float degrees);
  virtual void RotateY(float degrees);
  virtual void RotateZ(float degrees);
  virtual void Scale(float x, float y, float z);
  virtual void MultMatrix(Math::Matrix4 m);
  virtual void PushMatrix();
  virtual void PopMatrix();
  virtual void PushColour();
  virtual void PopColour();
  virtual void LoadIdentity();
  // Presents the frame drawn in the last pass and starts the next one.
  virtual void EndFrame();
  virtual void Resize(int32_t width, int32_t height);
  virtual void Begin2D(float left, float top, float right, float bottom);
  virtual void End2D();
  virtual void Reserved19(int32_t, int32_t, int32_t, int32_t, int32_t);
  virtual void Enable(int32_t light);
  virtual void Disable(int32_t light);
  virtual void UpdateLights();
  virtual void Colour3v(const float* rgb);
  virtual void Colour3(float r, float g, float b);
  virtual void Colour4v(const float* rgba);
  virtual void Colour4(float r, float g, float b, float a);
  virtual void SetCulling(bool on);
  virtual void SetTexturing(bool on);
  virtual void SetBlendMode(int32_t source, int32_t destination);
  virtual void SetDepthMode(int32_t mode, bool write);
  virtual void SetColourMask(bool r, bool g, bool b, bool a);
  virtual void SetStencilTest(bool on, int32_t function, int32_t reference, uint32_t mask);
  virtual void SetStencilOp(int32_t fail, int32_t depthFail, int32_t pass);
  virtual void SetVertexArray(const float* xyz);
  virtual void SetNormalArray(const float* xyz);
  virtual void SetTexCoordArray(const float* st);
  virtual void SetColourArray(const float* colours, int32_t components);
  virtual void SetIndexArray(const uint32_t* indices);
  virtual void DrawIndexed(int32_t mode, int32_t count);
  virtual void DisableVertexArray();
  virtual void DisableNormalArray();
  virtual void DisableColourArray();
  virtual void DisableTexCoordArray();
  virtual void ClearIndexArray();
  virtual void SetPointSmooth(bool on);
  virtual void SetPointSize(float size);
  virtual void DrawPoint(Math::Vector3 p);
  virtual void SetLineSmooth(bool on);
  virtual void SetLineWidth(float width);
  virtual void DrawLine(Math::Vector3 a, Math::Vector3 b);
  virtual void DrawLine2Colour(Math::Vector3 a, Math::Vector3 b, float r, float g, float bl, float al);
  virtual void DrawTexturedLine(Math::Vector3 a, Math::Vector3 b, uint32_t texture, float s0, float t0, float s1,
                                float t1);
  virtual void DrawBox(float hx, float hy, float hz);
  virtual void DrawQuad(float cx, float cy, float hw, float hh);
  virtual void DrawTexturedQuad(float cx, float cy, float hw, float hh, uint32_t texture);
  virtual void DrawTexturedQuadUV(float cx, float cy, float hw, float hh, uint32_t texture, float s0, float t0,
                                  float s1, float t1);
  // Many rectangles of one texture in one draw, each as DrawTexturedQuadUV draws it: eight
  // floats a rectangle (cx, cy, hw, hh, s0, t0, s1, t1). A software renderer pays for every
  // draw and texture switch, so thousands of small tiles go through here.
  void DrawTexturedQuadsUV(uint32_t texture, const float* rects, size_t count);
  virtual void DrawTriangle(Math::Vector3 p0, Math::Vector3 p1, Math::Vector3 p2);
  virtual void DrawTexturedTriangle(Math::Vector3 p0, float s0, float t0, Math::Vector3 p1, float s1, float t1,
                                    Math::Vector3 p2, float s2, float t2, uint32_t texture);
  virtual void DrawSphere(float radius, int32_t slices, int32_t stacks);

  // Many textured quads of one texture in one call, each drawn exactly as DrawTexturedQuadUV
  // draws it: per quad four corners (12 floats of xyz) in the order (x0, y0), (x0, y1),
  // (x1, y1), (x1, y0), and their texture coordinates (8 floats of st, as sent to the card).
  void DrawTexturedQuads(const float* xyz, const float* st, int32_t quads, uint32_t texture);
  // The colour buffer filled with one opaque colour: the picture an unblended full-screen quad
  // leaves, without rasterising one.
  void ClearColour(float r, float g, float b);
  // The depth buffer emptied, whatever the depth mask: a layer drawn over another (the HUD
  // over the battlefield) is then hidden by nothing the one below left there.
  void ClearDepth();

  // Empty until the engine is initialised.
  const char* GetExtensions() const { return extensions_.c_str(); }
  Math::Vector3& Light(int i) { return lights_[i & 3]; }

 private:
  void DrawRect(float cx, float cy, float hw, float hh, const float* texCoords);

  static GfxEngine* engine;
  static const uint32_t* indexArray;

  std::string extensions_;
  GLUquadric* quadric_ = nullptr;
  Math::Vector3 lights_[4];
};

}  // namespace Gfx
