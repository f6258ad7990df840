// Any bytes as "LoginData.dat", read as the connect screen reads it: a name and a password of
// at most 20 characters, always terminated; saved again, the login reads back the same (as
// far as the connect screen's fields hold it).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/screens/FrontEnd.h"
#include "support/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterFuzzFolder();
  FILE* f = std::fopen(LobbyLogin::kLoginFile, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  LobbyLogin::SavedLogin saved;
  if (!LobbyLogin::ReadSavedLogin(&saved)) return 0;
  if (std::strlen(saved.name) > LobbyLogin::kLoginField || std::strlen(saved.password) > LobbyLogin::kLoginField)
    std::abort();
  if (!LobbyLogin::SaveLogin(saved.name, saved.flag, saved.password)) std::abort();
  // The writer keeps 19 characters of each field and writes any set flag as 1.
  const size_t kept = LobbyLogin::kLoginField - 1;
  LobbyLogin::SavedLogin again;
  if (!LobbyLogin::ReadSavedLogin(&again) || std::strncmp(again.name, saved.name, kept) != 0 ||
      (again.flag != 0) != (saved.flag != 0) ||
      std::strncmp(again.password, saved.flag != 0 ? saved.password : "", kept) != 0)
    std::abort();
  return 0;
}
