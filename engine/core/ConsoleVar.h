#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Console {

class PrintTarget;

// Type codes given to Console::RegisterVariable. 1 and 5 have no class.
enum VarType : int32_t {
  kCharVar = 0,
  kShortVar = 2,
  kUShortVar = 3,
  kIntVar = 4,
  kFloatVar = 6,
  kDoubleVar = 7,
  kStringVar = 8,
};

// Binds a console name to a variable that lives elsewhere (not owned).
class VarRef {
 public:
  VarRef(void* target, const char* name);
  virtual ~VarRef() = default;
  VarRef(const VarRef&) = delete;
  VarRef& operator=(const VarRef&) = delete;

  // Reads a value from command text; text that is no number reads as 0.
  virtual void Set(const char* text) = 0;
  // The value as settings-file text, in one buffer shared by every variable: the next call
  // overwrites it.
  virtual const char* ToText() = 0;
  virtual void Print(PrintTarget* console) = 0;

  const std::string& Name() const { return name_; }
  void* Target() const { return target_; }

 protected:
  static char* SharedText();
  static constexpr int kSharedTextSize = 512;

  void* target_;
  std::string name_;
};

// A number variable of type T; a value read from text that does not fit wraps (integers) or
// saturates (floats).
template <typename T>
class NumberVar : public VarRef {
 public:
  using VarRef::VarRef;
  void Set(const char* text) override;
  const char* ToText() override;
  void Print(PrintTarget* console) override;
};

using CharVar = NumberVar<int8_t>;
using ShortVar = NumberVar<int16_t>;
using uShortVar = NumberVar<uint16_t>;
using IntVar = NumberVar<int32_t>;
using FloatVar = NumberVar<float>;
using DoubleVar = NumberVar<double>;

// A char[capacity] buffer; every value stored is terminated within the capacity.
class StringVar : public VarRef {
 public:
  StringVar(void* target, const char* name, int32_t capacity);
  void Set(const char* text) override;
  const char* ToText() override;
  void Print(PrintTarget* console) override;

 private:
  int32_t capacity_;
};

// The variable class for a type code; null for a code without one.
std::unique_ptr<VarRef> MakeVar(int32_t type, void* target, const char* name, int32_t capacity);

// Number conversions of command and INI text: like atoi/atol/atof, but a value out of range
// wraps (integers) or saturates (floats) instead of being undefined.
int32_t TextToInt(const char* text);
uint32_t TextToUInt(const char* text);
double TextToDouble(const char* text);
float TextToFloat(const char* text);

// An integer that reports every change on the console.
template <typename T>
class Watched {
 public:
  Watched(T value, const char* name);
  ~Watched();
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  Watched& operator=(T v);
  Watched& operator+=(T v);
  Watched& operator-=(T v);
  Watched& operator*=(T v);
  // Division by 0 leaves the value as it is; results that do not fit wrap.
  Watched& operator/=(T v);
  operator T() const { return value_; }

 private:
  void Change(int64_t wide);

  T value_;
  char name_[64];
};

using WatchedChar = Watched<int8_t>;
using WatchedInt = Watched<int32_t>;

}  // namespace Console
