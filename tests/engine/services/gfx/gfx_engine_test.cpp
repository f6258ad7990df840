#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/Kernel.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "support/GlContext.h"

namespace {

class GfxEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.ok());
    engine_ = new Gfx::GfxEngine();
    ASSERT_EQ(Gfx::GfxEngine::Get(), engine_);
    Kernel::RunFrame();  // the engine's task sets the GL state in its first pass
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }

  static GLint GetInt(GLenum what) {
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
  }

  void TearDown() override {
    // Removing the task deletes the engine.
    if (Kernel::Thread* task = Kernel::FindThread("GfxThread")) {
      task->SetProtected(false);
      Kernel::RemoveThread(task);
    }
    EXPECT_EQ(Gfx::GfxEngine::Get(), nullptr);
  }

  GlContext window_;
  Gfx::GfxEngine* engine_ = nullptr;
};

TEST_F(GfxEngineTest, InitSetsTheStartingState) {
  EXPECT_EQ(GetInt(GL_SHADE_MODEL), GL_SMOOTH);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_BACK);
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_EQ(GetInt(GL_ALPHA_TEST_FUNC), GL_NOTEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_EQ(GetInt(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(GetInt(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_EQ(GetInt(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  GLfloat light[4];
  glGetLightfv(GL_LIGHT0, GL_POSITION, light);
  EXPECT_FLOAT_EQ(light[0], 100.0f);
  EXPECT_FLOAT_EQ(light[1], 100.0f);
  EXPECT_FLOAT_EQ(light[2], 0.0f);
  EXPECT_NE(engine_->GetExtensions(), nullptr);
}

TEST_F(GfxEngineTest, BlendCodesMapOntoFactors) {
  struct Case {
    int src, dst;
    GLenum wantSrc, wantDst;
  } cases[] = {
      {6, 7, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {6, 1, GL_SRC_ALPHA, GL_ONE},
      {0, 1, GL_ZERO, GL_ONE},                      {2, 3, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
      {4, 5, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR}, {8, 9, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
  };
  for (const Case& c : cases) {
    engine_->SetBlendMode(c.src, c.dst);
    EXPECT_EQ(GetInt(GL_BLEND_SRC), GLint(c.wantSrc)) << c.src;
    EXPECT_EQ(GetInt(GL_BLEND_DST), GLint(c.wantDst)) << c.dst;
  }
  // A code outside 0-9 keeps that side's factor.
  engine_->SetBlendMode(6, 1);
  engine_->SetBlendMode(42, -1);
  EXPECT_EQ(GetInt(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_EQ(GetInt(GL_BLEND_DST), GL_ONE);
}

TEST_F(GfxEngineTest, DepthModeCodes) {
  struct Case {
    int mode;
    bool write;
    bool wantTest;
    GLenum wantFunc;  // the function left from the previous case when the code keeps it
  } cases[] = {
      {1, true, true, GL_LESS},     {2, true, true, GL_LEQUAL},    {3, false, true, GL_EQUAL},
      {4, true, true, GL_GEQUAL},   {5, true, true, GL_GREATER},   {7, false, true, GL_GREATER},
      {0, true, false, GL_GREATER}, {9, true, true, GL_GREATER},   {1, false, true, GL_LESS},
  };
  for (const Case& c : cases) {
    engine_->SetDepthMode(c.mode, c.write);
    EXPECT_EQ(bool(glIsEnabled(GL_DEPTH_TEST)), c.wantTest) << c.mode;
    EXPECT_EQ(GetInt(GL_DEPTH_FUNC), GLint(c.wantFunc)) << c.mode;
    EXPECT_EQ(GetInt(GL_DEPTH_WRITEMASK), c.write ? GL_TRUE : GL_FALSE) << c.mode;
  }
}

TEST_F(GfxEngineTest, StencilCodes) {
  struct FuncCase {
    int code;
    GLenum want;
  } funcs[] = {{0, GL_NEVER},  {1, GL_LESS},    {2, GL_LEQUAL}, {3, GL_EQUAL},
               {4, GL_GEQUAL}, {5, GL_GREATER}, {6, GL_ALWAYS}, {7, GL_NEVER}, {-3, GL_NEVER}};
  for (const FuncCase& f : funcs) {
    engine_->SetStencilTest(true, f.code, 1, 0xFF);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_EQ(GetInt(GL_STENCIL_FUNC), GLint(f.want)) << f.code;
    EXPECT_EQ(GetInt(GL_STENCIL_REF), 1);
  }
  engine_->SetStencilTest(false, 3, 0, 0);
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_EQ(GetInt(GL_STENCIL_FUNC), GL_NEVER);  // the rest is ignored when switching off

  const GLenum ops[6] = {GL_KEEP, GL_INCR, GL_DECR, GL_ZERO, GL_REPLACE, GL_INVERT};
  for (int code = 0; code < 6; ++code) {
    engine_->SetStencilOp(code, (code + 1) % 6, (code + 2) % 6);
    EXPECT_EQ(GetInt(GL_STENCIL_FAIL), GLint(ops[code]));
    EXPECT_EQ(GetInt(GL_STENCIL_PASS_DEPTH_FAIL), GLint(ops[(code + 1) % 6]));
    EXPECT_EQ(GetInt(GL_STENCIL_PASS_DEPTH_PASS), GLint(ops[(code + 2) % 6]));
  }
  engine_->SetStencilOp(3, 3, 3);
  engine_->SetStencilOp(6, 3, 99);  // out of range: that operation stays
  EXPECT_EQ(GetInt(GL_STENCIL_FAIL), GL_ZERO);
  EXPECT_EQ(GetInt(GL_STENCIL_PASS_DEPTH_PASS), GL_ZERO);
}

TEST_F(GfxEngineTest, LightCodesOutsideZeroToThreeMeanLightZero) {
  struct Case {
    int code;
    GLenum light;
  } cases[] = {{0, GL_LIGHT0}, {1, GL_LIGHT1}, {2, GL_LIGHT2}, {3, GL_LIGHT3}, {7, GL_LIGHT0}, {-1, GL_LIGHT0}};
  for (const Case& c : cases) {
    engine_->Disable(c.code);
    EXPECT_FALSE(glIsEnabled(c.light)) << c.code;
    engine_->Enable(c.code);
    EXPECT_TRUE(glIsEnabled(c.light)) << c.code;
  }
}

TEST_F(GfxEngineTest, ResizeSetsGluPerspective) {
  // The projection of a 45 degree vertical field of view, from its definition.
  auto expectPerspective = [](double aspect) {
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    const double f = 1.0 / std::tan(22.5 * M_PI / 180.0), n = 1.0, far = 5000.0;
    EXPECT_NEAR(m[0], f / aspect, 1e-5);
    EXPECT_NEAR(m[5], f, 1e-5);
    EXPECT_NEAR(m[10], (far + n) / (n - far), 1e-5);
    EXPECT_NEAR(m[11], -1.0, 1e-9);
    EXPECT_NEAR(m[14], 2 * far * n / (n - far), 1e-5);
    EXPECT_NEAR(m[15], 0.0, 1e-9);
  };
  GLint viewport[4];
  engine_->Resize(800, 600);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 800);
  EXPECT_EQ(viewport[3], 600);
  expectPerspective(800.0 / 600.0);
  EXPECT_EQ(GetInt(GL_MATRIX_MODE), GL_MODELVIEW);

  engine_->Resize(0, 0);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 320);
  EXPECT_EQ(viewport[3], 240);
  expectPerspective(4.0 / 3.0);

  engine_->Resize(640, 200);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 640);
  EXPECT_EQ(viewport[3], 200);
  expectPerspective(640.0 / 200.0);
}

TEST_F(GfxEngineTest, UnprojectGivesTheRayThroughAPixel) {
  // Through the centre the ray looks straight down -z; through the top-left corner it
  // leaves along the frustum's edge.
  const double tanHalf = std::tan(22.5 * M_PI / 180.0), aspect = 800.0 / 600.0;
  struct Case {
    int x, y;
    double dx, dy;  // direction before normalising, z = -1
  } cases[] = {{400, 300, 0, 0}, {0, 0, -aspect * tanHalf, tanHalf}, {800, 600, aspect * tanHalf, -tanHalf}};
  for (const Case& c : cases) {
    const Math::Vector3 d = engine_->UnprojectScreenPoint(c.x, c.y);
    const double len = std::sqrt(c.dx * c.dx + c.dy * c.dy + 1.0);
    EXPECT_NEAR(d.x, c.dx / len, 1e-4) << c.x;
    EXPECT_NEAR(d.y, c.dy / len, 1e-4) << c.y;
    EXPECT_NEAR(d.z, -1.0 / len, 1e-4);
  }
  // The same ray as GLU gives for the same matrices, after a turn of the camera.
  engine_->RotateY(30.0f);
  engine_->Translate(5.0f, -2.0f, 1.0f);
  GLdouble mv[16], pr[16], n[3], f[3];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  gluUnProject(120, 600 - 77, 0, mv, pr, vp, &n[0], &n[1], &n[2]);
  gluUnProject(120, 600 - 77, 1, mv, pr, vp, &f[0], &f[1], &f[2]);
  const double len = std::sqrt((f[0] - n[0]) * (f[0] - n[0]) + (f[1] - n[1]) * (f[1] - n[1]) + (f[2] - n[2]) * (f[2] - n[2]));
  const Math::Vector3 d = engine_->UnprojectScreenPoint(120, 77);
  EXPECT_NEAR(d.x, (f[0] - n[0]) / len, 1e-4);
  EXPECT_NEAR(d.y, (f[1] - n[1]) / len, 1e-4);
  EXPECT_NEAR(d.z, (f[2] - n[2]) / len, 1e-4);
}

TEST_F(GfxEngineTest, TwoDModeMapsUnitsToPixelsFromTheTopLeft) {
  GLdouble before[16];
  glGetDoublev(GL_PROJECTION_MATRIX, before);
  engine_->Begin2D(0, 0, 800, 600);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  engine_->Colour4(1, 0, 0, 1);
  engine_->DrawQuad(10, 10, 5, 5);  // covers pixels 5..14 from the top-left corner
  engine_->Colour4(0, 1, 0, 1);
  engine_->DrawQuad(795, 595, 5, 5);  // reaches the bottom-right pixel
  engine_->End2D();
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_EQ(GetInt(GL_MATRIX_MODE), GL_MODELVIEW);
  GLdouble after[16];
  glGetDoublev(GL_PROJECTION_MATRIX, after);
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(before[i], after[i]);

  struct Probe {
    int x, y;
    uint8_t r, g;
  } probes[] = {{10, 10, 255, 0}, {5, 5, 255, 0}, {14, 14, 255, 0}, {16, 10, 0, 0},
                {10, 16, 0, 0},   {790, 590, 0, 255}, {799, 599, 0, 255}, {789, 595, 0, 0}, {400, 300, 0, 0}};
  for (const Probe& p : probes) {
    const auto px = GlContext::PixelAt(p.x, p.y);
    EXPECT_EQ(px[0], p.r) << p.x << "," << p.y;
    EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
  }
}

TEST_F(GfxEngineTest, TexturedQuadShowsTheTextureUpright) {
  // Texture rows go bottom-up: row 0 (red, green) is the bottom of the picture, row 1
  // (blue, white) its top.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const uint32_t tex = Gfx::CreateTexture(texels, 2, 2, 1, 27, false);
  ASSERT_NE(tex, 0u);
  Gfx::SetMagFilter(0);
  Gfx::SetMinFilter(0);
  engine_->Begin2D(0, 0, 800, 600);
  engine_->Colour4(1, 1, 1, 1);
  engine_->DrawTexturedQuad(200, 200, 100, 100, tex);
  // The right half of the texture only, stretched over a second quad.
  engine_->DrawTexturedQuadUV(600, 200, 100, 100, tex, 0.5f, 0.0f, 1.0f, 1.0f);
  engine_->End2D();
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  struct Probe {
    int x, y;
    uint8_t r, g, b;
  } probes[] = {{150, 150, 0, 0, 255},   {250, 150, 255, 255, 255}, {150, 250, 255, 0, 0},
                {250, 250, 0, 255, 0},   {550, 150, 255, 255, 255}, {650, 250, 0, 255, 0},
                {50, 50, 0, 0, 0}};
  for (const Probe& p : probes) {
    const auto px = GlContext::PixelAt(p.x, p.y);
    EXPECT_EQ(px[0], p.r) << p.x << "," << p.y;
    EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
    EXPECT_EQ(px[2], p.b) << p.x << "," << p.y;
  }
  Gfx::DeleteTexture(tex);
}

TEST_F(GfxEngineTest, QuadsDrawnTogetherMatchQuadsDrawnOneByOne) {
  // A texture of distinct texels, cut into a grid of small cells with a few left out; each
  // cell shows its own part of the texture, upright, and the gaps show the background.
  std::vector<uint8_t> texels(16 * 16 * 4);
  for (size_t i = 0; i < 16 * 16; ++i) {
    texels[i * 4] = uint8_t(i * 16);
    texels[i * 4 + 1] = uint8_t(i);
    texels[i * 4 + 2] = uint8_t(255 - i);
    texels[i * 4 + 3] = 255;
  }
  const uint32_t tex = Gfx::CreateTexture(texels.data(), 16, 16, 1, 27, false);
  ASSERT_NE(tex, 0u);
  Gfx::SetMagFilter(0);
  Gfx::SetMinFilter(0);
  std::vector<float> cells;
  for (int c = 0; c < 12; ++c)
    for (int r = 0; r < 9; ++r) {
      if ((c * 7 + r) % 5 == 0) continue;
      const float x0 = 10.0f * float(c), y0 = 10.0f * float(r);
      cells.insert(cells.end(), {100 + x0 + 5, 100 + y0 + 5, 5, 5, x0 / 128.0f, 1.0f - (120.0f - y0) / 128.0f,
                                 (x0 + 10) / 128.0f, 1.0f - (110.0f - y0) / 128.0f});
    }
  auto draw = [&](bool together) {
    glClear(GL_COLOR_BUFFER_BIT);
    engine_->Begin2D(0, 0, 800, 600);
    engine_->Colour3(1, 1, 1);
    if (together) {
      engine_->DrawTexturedQuadsUV(tex, cells.data(), cells.size() / 8);
    } else {
      for (size_t i = 0; i < cells.size(); i += 8) {
        const float* q = &cells[i];
        engine_->DrawTexturedQuadUV(q[0], q[1], q[2], q[3], tex, q[4], q[5], q[6], q[7]);
      }
    }
    engine_->End2D();
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    std::vector<uint8_t> pixels(140 * 110 * 4);
    glReadPixels(90, 600 - 200, 140, 110, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  const std::vector<uint8_t> oneByOne = draw(false);
  const std::vector<uint8_t> together = draw(true);
  EXPECT_TRUE(oneByOne == together);
  size_t black = 0;
  for (size_t i = 0; i < oneByOne.size(); i += 4) black += oneByOne[i] == 0 && oneByOne[i + 1] == 0 && oneByOne[i + 2] == 0;
  EXPECT_GT(black, 1000u);  // the gaps and the border
  EXPECT_LT(black, oneByOne.size() / 4 - 5000);  // the cells
  engine_->DrawTexturedQuadsUV(tex, cells.data(), 0);  // nothing to draw
  Gfx::DeleteTexture(tex);
}

TEST_F(GfxEngineTest, ColourKeyedTexelsLeaveTheBackground) {
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Left texel keyed out (alpha 0), right texel an exact odd colour.
  const uint8_t texels[8] = {255, 0, 255, 0, 13, 200, 77, 255};
  const uint32_t tex = Gfx::CreateTexture(texels, 2, 1, 1, 27, false);
  Gfx::SetMagFilter(0);
  Gfx::SetMinFilter(0);
  engine_->Begin2D(0, 0, 800, 600);
  engine_->Colour4(1, 1, 1, 1);
  engine_->DrawTexturedQuad(400, 300, 100, 50, tex);
  engine_->End2D();
  const auto keyed = GlContext::PixelAt(350, 300);
  EXPECT_EQ(keyed[0], 0);
  EXPECT_EQ(keyed[1], 0);
  EXPECT_EQ(keyed[2], 255);
  const auto solid = GlContext::PixelAt(450, 300);
  EXPECT_EQ(solid[0], 13);
  EXPECT_EQ(solid[1], 200);
  EXPECT_EQ(solid[2], 77);
  Gfx::DeleteTexture(tex);
}

TEST_F(GfxEngineTest, IndexedLineLoopsStayPerTriangle) {
  // Two triangles side by side: as separate loops, nothing joins the last corner of the
  // first to the first corner of the second.
  // Half-pixel coordinates put each vertical edge on one pixel column.
  const float xyz[18] = {100.5f, 100, 0, 100.5f, 200, 0, 200.5f, 200, 0, 300.5f, 100, 0, 300.5f, 200, 0, 400.5f, 200, 0};
  const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
  engine_->Begin2D(0, 0, 800, 600);
  engine_->Colour4(1, 1, 1, 1);
  engine_->SetVertexArray(xyz);
  engine_->SetIndexArray(indices);
  engine_->DrawIndexed(2, 6);
  engine_->DisableVertexArray();
  engine_->End2D();
  // The triangles' own edges are drawn.
  EXPECT_EQ(GlContext::PixelAt(100, 150)[0], 255);
  EXPECT_EQ(GlContext::PixelAt(300, 150)[0], 255);
  // A single strip 2-3 would cross x = 250 at y = 150.
  EXPECT_EQ(GlContext::PixelAt(250, 150)[0], 0);

  glClear(GL_COLOR_BUFFER_BIT);
  engine_->Begin2D(0, 0, 800, 600);
  engine_->SetVertexArray(xyz);
  engine_->DrawIndexed(5, 6);   // not a mode: nothing
  engine_->DrawIndexed(2, 4);   // a short last group reads nothing past the count
  engine_->ClearIndexArray();
  engine_->DrawIndexed(1, 6);   // no index array: nothing
  engine_->DisableVertexArray();
  engine_->End2D();
  EXPECT_EQ(GlContext::PixelAt(100, 150)[0], 255);  // the first loop
  EXPECT_EQ(GlContext::PixelAt(350, 200)[0], 0);    // no second triangle
}

TEST_F(GfxEngineTest, BindTextureSkipsTheTextureBoundLast) {
  const uint8_t px[4] = {1, 2, 3, 4};
  const uint32_t a = Gfx::CreateTexture(px, 1, 1, 1, 27, false);
  const uint32_t b = Gfx::CreateTexture(px, 1, 1, 1, 27, false);
  Gfx::BindTexture(a);
  glBindTexture(GL_TEXTURE_2D, b);  // behind the cache's back
  Gfx::BindTexture(a);
  EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), GLint(b));  // no call was made
  Gfx::DeleteTexture(a);
  EXPECT_EQ(Gfx::BoundTexture(), 0u);
  const uint32_t c = Gfx::CreateTexture(px, 1, 1, 1, 27, false);  // may reuse a's name
  Gfx::BindTexture(c);
  EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), GLint(c));
  Gfx::DeleteTexture(b);
  Gfx::DeleteTexture(c);
}

}  // namespace

namespace {

// The engine's task: second in every pass, presents the last frame (keeping colour, clearing
// depth and stencil) and follows a resize of the window.
TEST(GfxThreadTask, PresentsAndFollowsResizes) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  Console::CreateConsole();
  new Gfx::GfxEngine();
  Kernel::RunFrame();
  Kernel::Thread* task = Kernel::FindThread("GfxThread");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->GetPriority(), 9900);
  EXPECT_TRUE(task->IsProtected());
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 800);

  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  Window::windowEvents = Window::kEventResized;
  Window::screenWidth = 640;
  Window::screenHeight = 480;
  Kernel::RunFrame();
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 640);
  EXPECT_EQ(viewport[3], 480);
  EXPECT_STREQ(Console::theConsole->GetLine(0), "Scene Resized");
  GLfloat depth = 0;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_FLOAT_EQ(depth, 1.0f);  // the frame's depth was cleared

  Window::windowEvents = 0;
  task->SetProtected(false);
  Kernel::RemoveThread(task);
  EXPECT_EQ(Gfx::GfxEngine::Get(), nullptr);
  Console::DestroyConsole();
}

}  // namespace

namespace {

// The immediate primitives, each drawn in the 2D frame and found at its pixels.
TEST_F(GfxEngineTest, PrimitivesDrawWhereAndInTheColourAsked) {
  const uint8_t texels[8] = {0, 0, 255, 255, 255, 255, 0, 255};  // row t = 0 blue, t = 1 yellow
  const uint32_t tex = Gfx::CreateTexture(texels, 1, 2, 1, 27, false);
  Gfx::SetMagFilter(0);
  engine_->Begin2D(0, 0, 800, 600);
  engine_->Colour4(1, 0, 0, 1);
  engine_->DrawTriangle(Math::Vector3(100, 100, 0), Math::Vector3(100, 200, 0), Math::Vector3(200, 100, 0));
  engine_->Colour4(1, 1, 1, 1);
  // t is flipped: the vertex given t = 0 gets the texture's top row (yellow).
  engine_->DrawTexturedTriangle(Math::Vector3(300, 100, 0), 0, 0, Math::Vector3(300, 200, 0), 0, 1,
                                Math::Vector3(400, 100, 0), 1, 0, tex);
  engine_->Colour4(0, 1, 0, 1);
  engine_->SetPointSize(5);
  engine_->DrawPoint(Math::Vector3(500.5f, 150.5f, 0));
  engine_->Colour4(0, 0, 1, 1);
  engine_->DrawLine2Colour(Math::Vector3(600.5f, 100, 0), Math::Vector3(600.5f, 200, 0), 1, 0, 0, 1);
  float after[4];
  glGetFloatv(GL_CURRENT_COLOR, after);
  engine_->End2D();
  EXPECT_FLOAT_EQ(after[2], 1.0f);  // the current colour came back
  EXPECT_FLOAT_EQ(after[0], 0.0f);

  struct Probe {
    int x, y;
    uint8_t r, g, b;
  } probes[] = {
      {120, 120, 255, 0, 0}, {180, 180, 0, 0, 0},      // inside and beyond the hypotenuse
      {310, 105, 255, 255, 0},                        // textured: near t = 0
      {500, 150, 0, 255, 0}, {503, 150, 0, 0, 0},      // a 5-pixel point and just outside it
      {600, 101, 0, 0, 255}, {600, 199, 255, 0, 0},    // the two-colour line's ends
  };
  for (const Probe& p : probes) {
    const auto px = GlContext::PixelAt(p.x, p.y);
    EXPECT_NEAR(px[0], p.r, 8) << p.x << "," << p.y;
    EXPECT_NEAR(px[1], p.g, 8) << p.x << "," << p.y;
    EXPECT_NEAR(px[2], p.b, 8) << p.x << "," << p.y;
  }
  Gfx::DeleteTexture(tex);
}

TEST_F(GfxEngineTest, SphereAndBoxInPerspective) {
  engine_->SetCulling(false);
  glDisable(GL_LIGHTING);
  engine_->LoadIdentity();
  engine_->Translate(0, 0, -10);
  engine_->Colour3(1, 1, 1);
  engine_->DrawSphere(1.0f, 16, 16);
  // The sphere covers the centre of the window and not the corner.
  EXPECT_EQ(GlContext::PixelAt(400, 300)[0], 255);
  EXPECT_EQ(GlContext::PixelAt(10, 10)[0], 0);
  engine_->Translate(3, 0, 0);
  engine_->Colour3(0, 1, 0);
  engine_->DrawBox(0.5f, 0.5f, 0.5f);
  // x = 3 at depth 10 lies 3 / (10 tan 22.5) of the half height right of the centre.
  const int x = int(400 + 300 * 3.0 / (10.0 * std::tan(22.5 * M_PI / 180.0)));
  EXPECT_EQ(GlContext::PixelAt(x, 300)[1], 255);
}

TEST_F(GfxEngineTest, CopyScreenToTextureTakesTheLowerLeftCorner) {
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const uint32_t tex = Gfx::CreateEmptyTexture(1024, 1024, 27);
  Gfx::CopyScreenToTexture(tex);
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(format, GL_RGB8);
  std::vector<uint8_t> texels(1024 * 1024 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(texels[1], 255);  // the window's bottom-left pixel is green
  EXPECT_EQ(texels[0], 0);
  Gfx::DeleteTexture(tex);
}

}  // namespace

namespace {

std::vector<uint8_t> ReadFrame() {
  std::vector<uint8_t> rgba(800 * 600 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

TEST_F(GfxEngineTest, QuadsDrawnInOneCallMatchThemDrawnOneByOne) {
  // A smoothly shaded texture, so that any change of the corners or coordinates shows; quads
  // that overlap and blend, some with odd sub-texel rectangles, more than one run's worth.
  std::vector<uint8_t> texels(16 * 16 * 4);
  for (int i = 0; i < 16 * 16; ++i) {
    texels[i * 4 + 0] = uint8_t(i * 7), texels[i * 4 + 1] = uint8_t(i), texels[i * 4 + 2] = uint8_t(255 - i);
    texels[i * 4 + 3] = uint8_t(80 + i % 170);
  }
  const uint32_t tex = Gfx::CreateTexture(texels.data(), 16, 16, 1, 27, false);
  ASSERT_NE(tex, 0u);
  constexpr int kQuads = 300;
  std::vector<float> xyz, st;
  struct Quad {
    float cx, cy, hw, hh, s0, t0, s1, t1;
  };
  std::vector<Quad> quads;
  for (int q = 0; q < kQuads; ++q) {
    const Quad d{float(q % 20) * 37.3f + 20.0f, float(q / 20) * 35.1f + 30.0f, 12.5f + float(q % 3), 9.25f,
                 float(q % 5) / 16.0f, float(q % 7) / 13.0f, 0.9f - float(q % 4) / 17.0f, 1.0f};
    quads.push_back(d);
    const float x0 = d.cx - d.hw, x1 = d.cx + d.hw, y0 = d.cy - d.hh, y1 = d.cy + d.hh;
    for (float v : {x0, y0, 0.0f, x0, y1, 0.0f, x1, y1, 0.0f, x1, y0, 0.0f}) xyz.push_back(v);
    for (float v : {d.s0, 1.0f - d.t0, d.s0, 1.0f - d.t1, d.s1, 1.0f - d.t1, d.s1, 1.0f - d.t0}) st.push_back(v);
  }
  auto draw = [&](bool batched) {
    engine_->ClearColour(0.1f, 0.2f, 0.3f);
    engine_->Begin2D(0, 0, 800, 600);
    engine_->SetDepthMode(0, false);
    engine_->SetBlendMode(6, 7);
    engine_->Colour4(1, 1, 1, 1);
    if (batched) {
      engine_->DrawTexturedQuads(xyz.data(), st.data(), kQuads, tex);
    } else {
      for (const Quad& d : quads) engine_->DrawTexturedQuadUV(d.cx, d.cy, d.hw, d.hh, tex, d.s0, d.t0, d.s1, d.t1);
    }
    engine_->End2D();
    return ReadFrame();
  };
  const std::vector<uint8_t> single = draw(false), batched = draw(true);
  EXPECT_EQ(single, batched);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  Gfx::DeleteTexture(tex);
}

TEST_F(GfxEngineTest, TheColourClearLeavesWhatAnOpaqueFullScreenQuadLeaves) {
  auto quad = [&] {
    engine_->Begin2D(0, 0, 800, 600);
    engine_->SetDepthMode(0, false);
    engine_->SetTexturing(false);
    engine_->SetBlendMode(6, 7);
    engine_->Colour3(0.25f, 0.5f, 0.75f);
    engine_->DrawQuad(400, 300, 400, 300);
    engine_->End2D();
    return ReadFrame();
  };
  glClearColor(0.9f, 0.1f, 0.4f, 0.3f);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<uint8_t> drawn = quad();
  glClear(GL_COLOR_BUFFER_BIT);
  engine_->ClearColour(0.25f, 0.5f, 0.75f);
  EXPECT_EQ(ReadFrame(), drawn);
}

}  // namespace
