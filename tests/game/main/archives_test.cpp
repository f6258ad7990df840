/*
 * Checks how the game mounts its archives and builds its shading texture from a picture inside
 * one. The cases write small files to a temporary folder and share one process-wide mount list, so
 * each ends by unmounting everything. The two mounting cases also reset mapsArchiveIndex first,
 * because it keeps its value from one mount to the next. The texture case follows a bitmap into an
 * archive, through the mount list and back out of OpenGL as texels.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Archive.h"
#include "engine/core/FileSys.h"
#include "engine/services/gfx/Texture.h"
#include "game/main/Game.h"
#include "support/GlContext.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

namespace {

TEST(MountArchiveFile, RemembersOnlyTheMapsArchive) {
  TempDir dir(TempDir::kEnter);
  struct Case {
    const char* name;
    bool remembered;
  } cases[] = {{"OldMaps.arch", false}, {"Maps.arch", true}, {"Other.arch", false},
               {"MAPS.ARCH", true},     {"maps.arch", true}, {"Maps.arch.bak", false}};
  FileSys::UnmountAll();
  Game::mapsArchiveIndex = -1;
  int32_t expected = -1;
  for (const Case& c : cases) {
    WriteBytes(c.name, "damaged archives keep their entry");
    const int index = Game::MountArchiveFile(c.name);
    EXPECT_EQ(index, FileSys::MountedCount() - 1) << c.name;
    // The last match wins and other names leave the index alone: over the six cases expected runs
    // -1, 1, 1, 3, 4, 4.
    if (c.remembered) expected = index;
    EXPECT_EQ(Game::mapsArchiveIndex, expected) << c.name;
  }
  EXPECT_EQ(Game::MountArchiveFile("Absent.arch"), -1);
  FileSys::UnmountAll();
}

// Start-up order: "*.rev0", then "*.rev1", then "*.arch"; an archive packed inside an archive
// is reported by the walk but is not a disk file, so it is not mounted.
TEST(MountArchives, InStartUpOrderAndOnlyFromDisk) {
  TempDir dir(TempDir::kEnter);
  auto pack = [](const char* archive, const char* member, const std::string& path) {
    Archive::ArcReaderCompressLZ77 w;
    ASSERT_TRUE(w.Open(archive, false));
    ASSERT_TRUE(w.AddMember(path.c_str(), member));
    w.Close();
  };
  WriteBytes("x.txt", "x");
  // Packed out of mounting order, so the order checked below cannot come from the order of
  // creation.
  pack("b.rev1", "X", "x.txt");
  pack("a.rev0", "X", "x.txt");
  pack("Maps.arch", "M.map", "x.txt");
  // The upper-case extension has to match "*.arch" too, and the count of 4 below shows that
  // Inner.arch got no entry.
  pack("Art.ARCH", "Inner.arch", "x.txt");
  FileSys::UnmountAll();
  Game::mapsArchiveIndex = -1;
  Game::MountArchives();
  ASSERT_EQ(FileSys::MountedCount(), 4);
  const char* order[] = {"a.rev0", "b.rev1", "Art.ARCH", "Maps.arch"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(FileSys::MountedName(i), order[i]);
  EXPECT_EQ(Game::mapsArchiveIndex, 3);
  FileSys::UnmountAll();
}

// The shading picture, here an archive member: black everywhere, opaque where the picture
// is dark (alpha = 255 - red).
TEST(ShadingTexture, AlphaIsTheInverseOfThePicturesRed) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  TempDir dir;
  EXPECT_EQ(Game::MakeShadingTexture(), 0u);  // nothing to read yet
  // Top row first. Green and blue differ from red so that a wrong channel shows: (100, 200, 50)
  // must give alpha 255 - 100 = 155.
  const std::vector<uint8_t> rgb = {0, 9, 9, 255, 0, 0, 100, 200, 50, 30, 30, 30};
  ASSERT_TRUE(dir.Write("Shading.bmp", ImageFiles::Bmp24(2, 2, rgb)));
  {
    Archive::ArcReaderCompressLZ77 writer;
    ASSERT_TRUE(writer.Open(dir.File("Art.rev0").c_str(), false));
    // The member is stored under the Misc folder, while the bitmap on disk lies directly in the
    // temporary folder.
    ASSERT_TRUE(writer.AddMember(dir.File("Shading.bmp").c_str(), "Misc\\Shading.bmp"));
    writer.Close();
  }
  ASSERT_GE(FileSys::MountArchive(dir.File("Art.rev0").c_str()), 0);
  const uint32_t id = Game::MakeShadingTexture();
  ASSERT_NE(id, 0u);
  std::vector<uint8_t> texels(2 * 2 * 4);
  Gfx::BindTexture(id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // Bottom row first: (100, 200, 50) and (30, 30, 30), then (0, 9, 9) and (255, 0, 0).
  const std::vector<uint8_t> want = {0, 0, 0, 155, 0, 0, 0, 225, 0, 0, 0, 255, 0, 0, 0, 0};
  EXPECT_EQ(texels, want);
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
  Gfx::DeleteTexture(id);
  FileSys::UnmountAll();
}

}  // namespace
