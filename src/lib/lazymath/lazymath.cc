// The few functions of the C maths library that zv calls, defined here so
// that the loader need not map libm at every start: log2, exp2, pow and fmod
// are the library's own, looked up when first called (their results stay
// exactly those of libm); floor and llround are exact in a few lines.
// Hidden, so that no shared library opened later binds to them.
// <cmath> stays out (and the compiler's built-in declarations, see the
// build): either would keep these definitions visible.
#include <dlfcn.h>

#include <cstdint>
#include <limits>

namespace {

using Unary = double (*)(double);
using Binary = double (*)(double, double);

void* libm() {
  static void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <typename Fn>
Fn resolve(const char* name) {
  void* h = libm();
  return h == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(h, name));
}

double unavailable() { return std::numeric_limits<double>::quiet_NaN(); }

// Whole numbers from 2^52 up, infinities and NaN are their own floor.
constexpr double kWhole = 4503599627370496.0;

}  // namespace

extern "C" {

__attribute__((visibility("hidden"))) double log2(double x) {
  static const Unary fn = resolve<Unary>("log2");
  return fn == nullptr ? unavailable() : fn(x);
}

__attribute__((visibility("hidden"))) double exp2(double x) {
  static const Unary fn = resolve<Unary>("exp2");
  return fn == nullptr ? unavailable() : fn(x);
}

__attribute__((visibility("hidden"))) double pow(double x, double y) {
  static const Binary fn = resolve<Binary>("pow");
  return fn == nullptr ? unavailable() : fn(x, y);
}

__attribute__((visibility("hidden"))) double fmod(double x, double y) {
  static const Binary fn = resolve<Binary>("fmod");
  return fn == nullptr ? unavailable() : fn(x, y);
}

__attribute__((visibility("hidden"))) double floor(double x) {
  if (!(x > -kWhole && x < kWhole)) return x;
  const auto whole = static_cast<double>(static_cast<std::int64_t>(x));  // toward zero, exact
  const double down = whole > x ? whole - 1 : whole;
  // -0.5 floors to -1, and -0.0 stays -0.0.
  return down == 0 ? __builtin_copysign(0.0, x) : down;
}

__attribute__((visibility("hidden"))) long long llround(double x) {
  if (!(x > -kWhole && x < kWhole)) {
    // Beyond 2^52 a double is whole; what does not fit is libm's business.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<long long>(x);
    return std::numeric_limits<long long>::min();
  }
  const auto whole = static_cast<std::int64_t>(x);
  const double rest = x - static_cast<double>(whole);  // exact below 2^52
  if (rest >= 0.5) return whole + 1;
  if (rest <= -0.5) return whole - 1;
  return whole;
}

}  // extern "C"
