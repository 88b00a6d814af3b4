#include "runtime/values/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "runtime/core/settings.h"
#include "runtime/core/settings_testing.h"

namespace zemlak {
namespace {

struct FormatCase {
  double x;
  int width;
  int decimals;
  std::string_view expected;
};

// The documented examples of the formatter, each as stated.
TEST(NumFormat, DocumentedExamples) {
  const FormatCase cases[] = {
      {3.14159, 10, 2, "      3.14"},
      {3.145, 10, 2, "      3.15"},
      {2.5, 5, 0, "    3"},
      {-2.5, 5, 0, "   -3"},
      {0.0, 10, 2, "      0.00"},
      {-0.0, 10, 2, "     -0.00"},
      {0.0, 3, 2, "0.0"},
      {1234.5678, 10, 2, "   1234.57"},
      {123.456, 6, 5, "123.46"},
      {123.456, 4, 5, " 123"},
      {99.996, 5, 2, "100.0"},
      {9.96, 3, 1, " 10"},
      {0.9996, 5, 3, "1.000"},
      {0.005, 10, 2, "      0.01"},
      {0.0049, 10, 2, "      0.00"},
      {0.5, 1, 0, "1"},
      {0.7, 2, 1, " 1"},
      {1e20, 25, 0, "    100000000000000000000"},
      {1.0 / 3.0, 20, 18, "0.333333333333333000"},
      {123456789, 8, 0, "1.23e+08"},
      {1.5e10, 10, 0, "1.5000e+10"},
      {1e100, 12, 2, "1.00000e+100"},
      {9.99999e99, 10, 0, "1.000e+100"},
      {9999999.6, 7, 0, "1.0e+07"},
      {1234567, 6, 0, "******"},
      {-1234567, 7, 0, "*******"},
      {12, 1, 0, "*"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " in " << c.width << "," << c.decimals);
    EXPECT_EQ(c.expected, NumFormat(c.x, c.width, c.decimals));
  }
}

}  // namespace
}  // namespace zemlak
