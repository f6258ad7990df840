/*
 * Turns command text into values of variables owned elsewhere, and those values back into text.
 * MakeVar picks the class for a type code; the object keeps an untyped pointer, which Set, ToText
 * and Print cast back to the type that class stands for. ToText results share one static buffer,
 * so a caller must use or copy one before asking for the next. Watched stands apart: it holds its
 * own value, and its operators send each new value through Change, which reports and stores it.
 */
#include "engine/core/ConsoleVar.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/core/PrintTarget.h"

namespace Console {

int32_t TextToInt(const char* text) {
  if (!text) return 0;
  // Keeps the low 32 bits: "4294967297" gives 1. Text beyond 64 bits is first clamped by strtoll,
  // so a huge positive number gives -1.
  return int32_t(uint32_t(std::strtoll(text, nullptr, 10)));
}

// The detour through a signed value loses no bits: "3000000000" turns negative there and comes
// back as 3000000000.
uint32_t TextToUInt(const char* text) { return uint32_t(TextToInt(text)); }

double TextToDouble(const char* text) { return text ? std::strtod(text, nullptr) : 0.0; }

float TextToFloat(const char* text) {
  const double d = TextToDouble(text);
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  // A double outside the float range has no defined conversion, so both ends are caught before the
  // cast.
  if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return float(d);
}

VarRef::VarRef(void* target, const char* name) : target_(target), name_(name ? name : "") {}

char* VarRef::SharedText() {
  static char text[kSharedTextSize];
  return text;
}

template <typename T>
void NumberVar<T>::Set(const char* text) {
  T* value = static_cast<T*>(target_);
  // Narrow integers wrap a second time in the cast to T: "300" stored in an int8_t becomes 44.
  if constexpr (std::is_same_v<T, float>) {
    *value = TextToFloat(text);
  } else if constexpr (std::is_same_v<T, double>) {
    *value = TextToDouble(text);
  } else {
    *value = T(TextToInt(text));
  }
}

// Settings-file text keeps floats to six places and doubles to eighteen; the console shows
// both to six.
template <typename T>
const char* NumberVar<T>::ToText() {
  const T value = *static_cast<const T*>(target_);
  if constexpr (std::is_floating_point_v<T>) {
    // The longest finite double takes 329 characters here (sign, 309 digits, point, 18 places),
    // which fits the buffer.
    std::snprintf(SharedText(), kSharedTextSize, std::is_same_v<T, float> ? "%0.6f" : "%0.18f", double(value));
  } else {
    std::snprintf(SharedText(), kSharedTextSize, "%i", int(value));
  }
  return SharedText();
}

template <typename T>
void NumberVar<T>::Print(PrintTarget* c) {
  if (!c) return;
  const T value = *static_cast<const T*>(target_);
  if constexpr (std::is_floating_point_v<T>) {
    c->Printf("%s: %1.6f", name_.c_str(), double(value));
  } else {
    c->Printf("%s: %i", name_.c_str(), int(value));
  }
}

template class NumberVar<int8_t>;
template class NumberVar<int16_t>;
template class NumberVar<uint16_t>;
template class NumberVar<int32_t>;
template class NumberVar<float>;
template class NumberVar<double>;

StringVar::StringVar(void* target, const char* name, int32_t capacity) : VarRef(target, name), capacity_(capacity) {}

void StringVar::Set(const char* text) {
  if (!text || capacity_ < 1) return;
  char* out = static_cast<char*>(target_);
  const size_t room = size_t(capacity_) - 1;
  const char* begin = text;
  size_t length;
  // Quotes are looked for before a semicolon, so "a;b" in quotes is stored whole, while a;b
  // without them stores a.
  if (const char* open = std::strchr(text, '"')) {
    const char* close = std::strchr(open + 1, '"');
    if (!close) return;  // one quote alone changes nothing
    begin = open + 1;
    length = size_t(close - begin);
  } else if (const char* semi = std::strchr(text, ';')) {
    length = size_t(semi - text);
  } else {
    length = std::strlen(text);
  }
  length = std::min(length, room);
  std::memmove(out, begin, length);
  out[length] = 0;
}

const char* StringVar::ToText() {
  const char* value = static_cast<const char*>(target_);
  // The capacity bounds the scan in case the program filled the buffer without a terminator; a
  // negative capacity would become a huge size_t, hence the max.
  const int shown = int(strnlen(value, size_t(std::max(capacity_, 0))));
  std::snprintf(SharedText(), kSharedTextSize, "\"%.*s\"", shown, value);
  return SharedText();
}

void StringVar::Print(PrintTarget* c) {
  const char* value = static_cast<const char*>(target_);
  if (c) c->Printf("%s: %.*s", name_.c_str(), int(strnlen(value, size_t(std::max(capacity_, 0)))), value);
}

// The target must really be of the type the code names, as nothing checks it; capacity matters to
// kStringVar alone.
std::unique_ptr<VarRef> MakeVar(int32_t type, void* target, const char* name, int32_t capacity) {
  switch (type) {
    case kCharVar: return std::make_unique<CharVar>(target, name);
    case kShortVar: return std::make_unique<ShortVar>(target, name);
    case kUShortVar: return std::make_unique<uShortVar>(target, name);
    case kIntVar: return std::make_unique<IntVar>(target, name);
    case kFloatVar: return std::make_unique<FloatVar>(target, name);
    case kDoubleVar: return std::make_unique<DoubleVar>(target, name);
    case kStringVar: return std::make_unique<StringVar>(target, name, capacity);
    default: return nullptr;
  }
}

template <typename T>
Watched<T>::Watched(T value, const char* name) : value_(value) {
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
  Printf("%s initialized as %i", name_, int(value_));
}

template <typename T>
Watched<T>::~Watched() {
  Printf("%s destroyed", name_);
}

// Takes the result in 64 bits so that it is exact before narrowing: a WatchedChar at 127 plus 1
// arrives as 128 and is stored as -128. A report is printed even when the value stays the same.
template <typename T>
void Watched<T>::Change(int64_t wide) {
  const T next = T(wide);  // wraps like the hardware would
  Printf("%s change from %i to %i", name_, int(value_), int(next));
  value_ = next;
}

template <typename T>
Watched<T>& Watched<T>::operator=(T v) {
  Change(v);
  return *this;
}
template <typename T>
Watched<T>& Watched<T>::operator+=(T v) {
  Change(int64_t(value_) + v);
  return *this;
}
template <typename T>
Watched<T>& Watched<T>::operator-=(T v) {
  Change(int64_t(value_) - v);
  return *this;
}
template <typename T>
Watched<T>& Watched<T>::operator*=(T v) {
  Change(int64_t(value_) * v);
  return *this;
}
template <typename T>
Watched<T>& Watched<T>::operator/=(T v) {
  if (v == 0) {
    Printf("%s not divided by %i", name_, int(v));
    return *this;
  }
  // In 64 bits the lowest int32_t divided by -1 is a valid 2147483648, which Change wraps back to
  // the lowest value; in 32 bits it would overflow.
  Change(int64_t(value_) / v);
  return *this;
}

// The member bodies are visible only here, so another T needs its own line to link.
template class Watched<int8_t>;
template class Watched<int32_t>;

}  // namespace Console
