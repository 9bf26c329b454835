#include "copy/address.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vivedezov {
namespace {

struct ReadCase {
  const char* text;
  double decimal;
  double hex;
};

// Every text is the whole content of an address box.
constexpr ReadCase kReadCases[] = {
    {"", 0, 0},
    {"  12", 12, 18},
    {"1 0", 10, 16},
    {"12abc", 12, 76476},
    {"A0", 0, 160},
    {"10.5", 10.5, 16},
    {"-5", -5, 0},
    {"1E3", 1000, 483},
    {"8000", 8000, 32768},
    {"0008000", 8000, 32768},
    {"FFFF", 0, 65535},
    {"&H10", 16, 0},
    {"1,024", 1, 1},
    {"FFFFFFFF", 0, 4294967295.0},
    {"100", 100, 256},
    {"-", 0, 0},
    {".", 0, 0},
    {",5", 0, 0},
    {"word", 0, 0},
    {"\t1\n2", 12, 18},
    {"1D2", 100, 0x1D2},
    {"1e+2", 100, 0x1E},
    {"1E", 1, 0x1E},
    {"1E-", 1, 0x1E},
    {".5", 0.5, 0},
    {"-.5", -0.5, 0},
    {"&O17", 15, 0},
    {"&h1f", 31, 0},
    {"+7", 7, 0},
};

TEST(ReadAddressTest, ReadsEveryExampleUnderBothOptions) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(ReadAddress(c.text, false), c.decimal);
    EXPECT_EQ(ReadAddress(c.text, true), c.hex);
  }
}

TEST(ReadAddressTest, HugeValuesAreBeyondEveryFileInsteadOfFailing) {
  EXPECT_EQ(ReadAddress("1E999", false), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadAddress("-1E999", false), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadAddress("1E-999", false), 0);
  EXPECT_EQ(ReadAddress("0E999", false), 0);
  EXPECT_GT(ReadAddress("123456789ABCDEF0123", true), 4294967295.0);
  EXPECT_GT(ReadAddress(std::string(400, '9'), false), 1e300);
}

TEST(WriteAddressTest, WritesHexUppercaseWithoutPrefixAndDecimalPlain) {
  struct Case {
    std::int32_t value;
    const char* hex;
    const char* decimal;
  };
  constexpr Case kCases[] = {
      {0, "0", "0"},          {255, "FF", "255"},   {4096, "1000", "4096"},
      {133139, "20813", "133139"}, {-1, "FFFFFFFF", "-1"},
      {2147483647, "7FFFFFFF", "2147483647"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(WriteAddress(c.value, true), c.hex);
    EXPECT_EQ(WriteAddress(c.value, false), c.decimal);
  }
}

TEST(LastAddressTest, IsSizeLessOneWhenCountingFromZero) {
  EXPECT_EQ(LastAddress(256, true), 255);
  EXPECT_EQ(LastAddress(256, false), 256);
  EXPECT_EQ(LastAddress(0, true), -1);
  EXPECT_EQ(LastAddress(0, false), 0);
}

TEST(GuardAddressTextTest, TurnsOnlyNegativeDecimalReadingsIntoZero) {
  struct Case {
    const char* text;
    const char* guarded;
  };
  constexpr Case kCases[] = {
      {"-5", "0"}, {"-", "-"}, {"-0", "-0"}, {"FF", "FF"}, {" - 1", "0"},
      {"-1E999", "0"}, {"12", "12"}, {"", ""}, {"-.1", "0"}, {"-x", "-x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GuardAddressText(c.text), c.guarded);
  }
}

}  // namespace
}  // namespace vivedezov
