// The program's own maths functions against libm's, value for value: the
// test binary links them whole, so the plain names call them, and libm's are
// looked up by hand.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

// Opened once, on the first call, and kept for the whole run. A failed open is kept as null as
// well, so each test asserts the handle before it looks up a name.
void* libm() {
  static void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

// Fn has to be the exact pointer type of the named function, since the cast checks nothing.
template <typename Fn>
Fn libmFunction(const char* name) {
  return reinterpret_cast<Fn>(dlsym(libm(), name));
}

// Bit for bit, so that -0.0 and 0.0 differ and NaN equals NaN.
bool same(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 0.49999999999999994 is the largest double below 0.5: adding 0.5 gives 1.0, so floor(x + 0.5)
// would round it to 1 instead of 0. 4503599627370495.5 is the largest double that still has a
// fraction.
const double kEdges[] = {0.0, -0.0, 0.5, -0.5, 0.49999999999999994, -0.49999999999999994, 1.5, -1.5, 2.5, -2.5,
                         1.0, -1.0, 0.1, -0.1, 1023.9999, -1e-300, 4503599627370495.5, -4503599627370495.5,
                         4503599627370496.0, 9007199254740993.0, 1e300, -1e300, kInf, -kInf, kNaN,
                         std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()};

// Values of every magnitude, each sign.
std::vector<double> samples() {
  std::vector<double> v(std::begin(kEdges), std::end(kEdges));
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-60, 70);
  // Magnitudes stay below 2^70, so some samples are too large for a long long.
  for (int i = 0; i < 20000; ++i) v.push_back(std::ldexp(mantissa(rng), exponent(rng)));
  return v;
}

TEST(LazyMath, FloorAndRoundingMatchLibm) {
  ASSERT_NE(libm(), nullptr);
  const auto realFloor = libmFunction<double (*)(double)>("floor");
  const auto realLlround = libmFunction<long long (*)(double)>("llround");
  for (double x : samples()) {
    // The volatile read keeps the compiler from working out the call at build time.
    volatile double in = x;
    EXPECT_TRUE(same(std::floor(in), realFloor(x))) << x;
    // llround has no defined result outside long long, whose limit is about 9.223e18.
    if (std::isfinite(x) && std::fabs(x) < 9.2e18) {
      EXPECT_EQ(std::llround(in), realLlround(x)) << x;
    }
  }
}

TEST(LazyMath, LookedUpFunctionsGiveLibmsResults) {
  ASSERT_NE(libm(), nullptr);
  const auto realLog2 = libmFunction<double (*)(double)>("log2");
  const auto realExp2 = libmFunction<double (*)(double)>("exp2");
  const auto realPow = libmFunction<double (*)(double, double)>("pow");
  const auto realFmod = libmFunction<double (*)(double, double)>("fmod");
  for (double x : samples()) {
    volatile double in = x;
    EXPECT_TRUE(same(std::log2(in), realLog2(x))) << x;
    EXPECT_TRUE(same(std::exp2(in / 16), realExp2(x / 16))) << x;
    EXPECT_TRUE(same(std::pow(1024.0, in / 1e3), realPow(1024.0, x / 1e3))) << x;
    EXPECT_TRUE(same(std::fmod(in, 3.25), realFmod(x, 3.25))) << x;
  }
}

}  // namespace
