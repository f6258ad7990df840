#include <cstdio>

int main() {
  std::puts("Vorquill");
  return 0;
}
