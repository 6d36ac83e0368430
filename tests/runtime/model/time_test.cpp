/*
 * Writes and reads UTCTime and GeneralizedTime texts and checks exact strings, values and error
 * messages. The encoders must refuse a Time whose year, offset or missing zone the text cannot
 * express. The decoders must refuse text that parses but would be written differently, so a second
 * spelling of the same time is an error. Fixed tables cover the edges of both formats, and a
 * seeded random loop sends times through each format and back.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/model/time.hpp"

namespace tessel {
namespace {

// The civil fields are the clock reading at the given offset in seconds, not a UTC time to be
// shifted: 12:00 with 5400 is written as 120000+0130.
Time At(std::int64_t y, int mo, int d, int h, int mi, int s, std::int32_t nanos = 0, std::int32_t off = 0) {
  return Time::FromCivil(y, mo, d, h, mi, s, nanos, off);
}

// Used in both directions: encode tests expect text from t, decode tests expect t from text.
struct TextCase {
  Time t;
  const char* text;
};

TEST(UTCTimeText, Encode) {
  // Two year digits cover 1950 to 2049: 50 stands for 1950 and 49 for 2049. The 999999999
  // nanoseconds are cut off, not rounded up to the next second.
  const std::vector<TextCase> cases = {
      {At(1999, 12, 31, 23, 59, 59), "991231235959Z"},
      {At(2005, 1, 1, 12, 0, 0, 0, 5400), "050101120000+0130"},
      {At(2005, 1, 1, 12, 0, 0, 0, -5 * 3600), "050101120000-0500"},
      {At(1950, 1, 1, 0, 0, 0), "500101000000Z"},
      {At(2049, 12, 31, 23, 59, 59), "491231235959Z"},
      {At(2020, 6, 1, 0, 0, 0, 999999999), "200601000000Z"},  // fraction not written
      {At(2020, 6, 1, 0, 0, 0, 0, 23 * 3600 + 59 * 60), "200601000000+2359"},
  };
  for (const TextCase& c : cases) {
    const Result<std::string> r = UTCTimeType::encodeUTCTime(c.t);
    ASSERT_FALSE(r.error) << c.text << ": " << r.error.Message();
    EXPECT_EQ(r.value, c.text);
  }
}

// What the text cannot carry is refused rather than written as another time.
TEST(TimeText, EncodeRefusesWhatTheTextCannotHold) {
  struct Case {
    Time t;
    const char* utc;          // UTCTime's message, nullptr when it has a text
    const char* generalized;  // GeneralizedTime's message, likewise
  };
  // 5430 seconds are 90 minutes and 30 seconds, which hhmm cannot show. 86400 and -360000 are
  // whole minutes, so they meet the separate limit on the hours.
  const char* notMinutes = "time zone offset of 5430 seconds is not a whole number of minutes";
  const char* day = "time zone offset of 86400 seconds is 24 hours or more";
  const char* hundred = "time zone offset of -360000 seconds is 24 hours or more";
  // The year is judged at the time's own offset, as it would be written: 9999-12-31 23:00 UTC at
  // +0100 is already the year 10000. Nanoseconds out of range fail for GeneralizedTime alone,
  // since UTCTime writes no fraction.
  const std::vector<Case> cases = {
      {At(2050, 1, 1, 0, 0, 0), "UTCTime cannot hold the year 2050 (only 1950..2049)", nullptr},
      {At(1949, 12, 31, 23, 59, 59), "UTCTime cannot hold the year 1949 (only 1950..2049)", nullptr},
      // 22:00 UTC on the last day of 2049 is already 2050 at +0200.
      {At(2049, 12, 31, 22, 0, 0).In(7200), "UTCTime cannot hold the year 2050 (only 1950..2049)", nullptr},
      {At(10000, 1, 1, 0, 0, 0), "UTCTime cannot hold the year 10000 (only 1950..2049)",
       "GeneralizedTime cannot hold the year 10000 (only 0..9999)"},
      {At(-1, 12, 31, 0, 0, 0), "UTCTime cannot hold the year -1 (only 1950..2049)",
       "GeneralizedTime cannot hold the year -1 (only 0..9999)"},
      {At(9999, 12, 31, 23, 0, 0).In(3600), "UTCTime cannot hold the year 10000 (only 1950..2049)",
       "GeneralizedTime cannot hold the year 10000 (only 0..9999)"},
      {At(2020, 6, 1, 0, 0, 0, 0, 5430), notMinutes, notMinutes},
      {At(2020, 6, 1, 0, 0, 0, 0, -59), "time zone offset of -59 seconds is not a whole number of minutes",
       "time zone offset of -59 seconds is not a whole number of minutes"},
      {At(2020, 6, 1, 0, 0, 0, 0, 24 * 3600), day, day},
      {At(2020, 6, 1, 0, 0, 0, 0, -100 * 3600), hundred, hundred},
      {At(2020, 6, 1, 0, 0, 0, -1), nullptr, "time with -1 nanoseconds, outside 0..999999999"},
      {At(2020, 6, 1, 0, 0, 0, 1000000000), nullptr, "time with 1000000000 nanoseconds, outside 0..999999999"},
  };
  for (const Case& c : cases) {
    const Result<std::string> u = UTCTimeType::encodeUTCTime(c.t);
    // A null message stands for success; the text written is not compared here.
    if (c.utc)
      EXPECT_EQ(u.error.Message(), c.utc);
    else
      EXPECT_FALSE(u.error) << u.error.Message();
    const Result<std::string> g = GeneralizedTimeType::encodeGeneralizedTime(c.t);
    if (c.generalized)
      EXPECT_EQ(g.error.Message(), c.generalized);
    else
      EXPECT_FALSE(g.error) << g.error.Message();
  }
}

TEST(UTCTimeText, Decode) {
  // Seconds may be absent and then count as 0: "4912312359Z" is 23:59:00. February 29 is valid in
  // 2000, a multiple of 400, while 2001 is no leap year and "010229000000Z" must fail.
  const std::vector<TextCase> cases = {
      {At(2049, 12, 31, 23, 59, 0), "4912312359Z"},
      {At(2049, 12, 31, 23, 59, 59), "491231235959Z"},
      {At(1950, 1, 1, 0, 0, 0), "500101000000Z"},
      {At(2005, 1, 1, 12, 0, 0, 0, 5400), "050101120000+0130"},
      {At(2005, 1, 1, 12, 0, 0, 0, -5 * 3600), "0501011200-0500"},
      {At(2000, 2, 29, 0, 0, 0), "000229000000Z"},
  };
  for (const TextCase& c : cases) {
    const Result<Time> r = UTCTimeType::decodeUTCTime(c.text);
    ASSERT_FALSE(r.error) << c.text << ": " << r.error.Message();
    EXPECT_EQ(r.value, c.t) << c.text;
  }
}

TEST(UTCTimeText, DecodeRejects) {
  // The zero offset parses, but the time is written back with Z, and the mismatch is the error.
  // The text written back keeps the form without seconds, so the zone is the sole difference.
  EXPECT_EQ(UTCTimeType::decodeUTCTime("4912312359+0000").error.Message(),
            "asn1: time did not serialize back to the original value and may be invalid: "
            "given \"4912312359+0000\", but serialized as \"4912312359Z\"");
  EXPECT_EQ(UTCTimeType::decodeUTCTime("491231235959-0000").error.Message(),
            "asn1: time did not serialize back to the original value and may be invalid: "
            "given \"491231235959-0000\", but serialized as \"491231235959Z\"");
  // Layout failures report the attempt with seconds.
  const std::vector<const char*> bad = {
      "4912312359",      "491331235959Z",  "490230000000Z",  "010229000000Z",   "491231245959Z",
      "491231236059Z",   "491231235960Z",  "4912312359+2400", "4912312359+0060", "4912312359Z ",
      "49123123595Z",    "",               "4912312359z",    "4912312359+01",   "49-231235959Z",
      "491200235959Z",   "491231235959.5Z",
  };
  for (const char* text : bad) {
    const Result<Time> r = UTCTimeType::decodeUTCTime(text);
    ASSERT_TRUE(r.error) << text;
    // Holds for ten-digit texts such as "4912312359z" as well: the message must name the layout
    // with seconds.
    EXPECT_NE(r.error.Message().find("YYMMDDhhmmss "), std::string::npos) << r.error.Message();
  }
}

TEST(GeneralizedTimeText, Encode) {
  // The fraction is cut to milliseconds and loses its trailing zeros: 250000000 gives .25, 1999999
  // gives .001, and 999999 leaves nothing, so the full stop goes too. Years are padded to four
  // digits, as in 0812.
  const std::vector<TextCase> cases = {
      {At(2024, 2, 29, 10, 30, 0, 250000000, 3600), "20240229103000.25+0100"},
      {At(2024, 1, 1, 0, 0, 0, 500000000), "20240101000000.5Z"},
      {At(2024, 1, 1, 0, 0, 0, 120000000), "20240101000000.12Z"},
      {At(2024, 1, 1, 0, 0, 0, 5000000), "20240101000000.005Z"},
      {At(2024, 1, 1, 0, 0, 0, 999999), "20240101000000Z"},  // below a millisecond
      {At(2024, 1, 1, 0, 0, 0, 1999999), "20240101000000.001Z"},
      {At(812, 7, 4, 1, 2, 3, 0, -(9 * 3600 + 30 * 60)), "08120704010203-0930"},
      {At(0, 1, 1, 0, 0, 0), "00000101000000Z"},
      {At(9999, 12, 31, 23, 59, 59, 999000000), "99991231235959.999Z"},
  };
  for (const TextCase& c : cases) {
    const Result<std::string> r = GeneralizedTimeType::encodeGeneralizedTime(c.t);
    ASSERT_FALSE(r.error) << c.text << ": " << r.error.Message();
    EXPECT_EQ(r.value, c.text);
    if (c.t.Nanos % 1000000 != 0) continue;  // below a millisecond: not written
    const Result<Time> back = GeneralizedTimeType::decodeGeneralizedTime(r.value);
    ASSERT_FALSE(back.error) << back.error.Message();
    EXPECT_EQ(back.value, c.t);
  }
}

TEST(GeneralizedTimeText, Decode) {
  // "-0001" has zero hours, so the sign must reach the minutes: -60 seconds, not +60.
  const std::vector<TextCase> cases = {
      {At(2024, 1, 1, 0, 0, 0, 500000000), "20240101000000.5Z"},
      {At(2024, 2, 29, 10, 30, 0, 250000000, 3600), "20240229103000.25+0100"},
      {At(2024, 1, 1, 0, 0, 0, 5000000), "20240101000000.005Z"},
      {At(1800, 12, 31, 23, 59, 59, 0, -60), "18001231235959-0001"},
      // Neither Z nor an offset: a local time.
      {Time::LocalCivil(2024, 1, 1, 12, 0, 0), "20240101120000"},
      {Time::LocalCivil(2024, 1, 1, 12, 0, 0, 500000000), "20240101120000.5"},
  };
  for (const TextCase& c : cases) {
    const Result<Time> r = GeneralizedTimeType::decodeGeneralizedTime(c.text);
    ASSERT_FALSE(r.error) << c.text << ": " << r.error.Message();
    EXPECT_EQ(r.value, c.t) << c.text;
  }
}

TEST(GeneralizedTimeText, DecodeRejects) {
  struct Case {
    const char* text;
    const char* message;  // nullptr: the layout parser's own error
  };
  // A text can be refused in three ways. A full stop after the 14 digits needs 1 to 3 digits
  // behind it; the layout must match; and the time written again must equal the input, which rules
  // out trailing zeros (.120), a zero fraction (.0) and +0000 in place of Z.
  const std::vector<Case> cases = {
      {"20240101000000.120Z",
       "tessel: time did not serialize back to the original value and may be invalid: given "
       "\"20240101000000.120Z\", but serialized as \"20240101000000.12Z\""},
      {"20240101000000.0Z",
       "tessel: time did not serialize back to the original value and may be invalid: given "
       "\"20240101000000.0Z\", but serialized as \"20240101000000Z\""},
      {"20240101000000+0000",
       "tessel: time did not serialize back to the original value and may be invalid: given "
       "\"20240101000000+0000\", but serialized as \"20240101000000Z\""},
      {"20240101000000.1234Z",
       "tessel: GeneralizedTime fraction must be 1-3 digits, got \"20240101000000.1234Z\""},
      {"20240101000000.Z", "tessel: GeneralizedTime fraction must be 1-3 digits, got \"20240101000000.Z\""},
      {"202401010000Z", nullptr},
      {"2024010100000.5Z", nullptr},  // a full stop elsewhere stays in the text
      {"20241301000000Z", nullptr},
      {"20230229000000Z", nullptr},
      {"20240101000000.5+01:00", nullptr},
      {"20240101000000.50",
       "tessel: time did not serialize back to the original value and may be invalid: given "
       "\"20240101000000.50\", but serialized as \"20240101000000.5\""},
  };
  for (const Case& c : cases) {
    const Result<Time> r = GeneralizedTimeType::decodeGeneralizedTime(c.text);
    ASSERT_TRUE(r.error) << c.text;
    // rfind with position 0 can match at the start alone, so the second branch tests for a prefix.
    if (c.message)
      EXPECT_EQ(r.error.Message(), c.message);
    else
      EXPECT_EQ(r.error.Message().rfind("tessel: cannot parse time ", 0), 0u) << r.error.Message();
  }
}

// A local time is written without a zone, and only GeneralizedTime has such
// a form.
TEST(TimeText, LocalTimes) {
  const Time noon = Time::LocalCivil(2024, 1, 1, 12, 0, 0, 120000000);
  EXPECT_EQ(GeneralizedTimeType::encodeGeneralizedTime(noon).value, "20240101120000.12");
  EXPECT_EQ(noon.ToCivil().hour, 12);
  EXPECT_EQ(noon.In(3600), noon);  // it names no instant to see elsewhere
  // Equal clock fields do not make a local time equal to a UTC one; the missing zone is part of
  // the value.
  EXPECT_NE(noon, At(2024, 1, 1, 12, 0, 0, 120000000));
  EXPECT_EQ(UTCTimeType::encodeUTCTime(noon).error.Message(),
            "UTCTime cannot hold a local time: it needs Z or an offset");
  // Both lengths must fail as parse errors, not as a mismatch with the text written back.
  for (const char* text : {"9912312359", "991231235959"}) {
    const Result<Time> r = UTCTimeType::decodeUTCTime(text);
    ASSERT_TRUE(r.error) << text;
    EXPECT_EQ(r.error.Message().rfind("tessel: cannot parse time ", 0), 0u) << r.error.Message();
  }
}

TEST(TimeText, RandomRoundTrips) {
  std::mt19937_64 rng(42);
  // A day is kept free at each end, because an offset of up to 23:59 moves the written date. The
  // earliest time, 1950-01-02 00:00 UTC at -2359, is written as 1950-01-01 00:01, still inside
  // UTCTime's range.
  const std::int64_t from = At(1950, 1, 1, 0, 0, 0).UnixSeconds + 86400;
  const std::int64_t to = At(2049, 12, 31, 0, 0, 0).UnixSeconds;
  for (int i = 0; i < 20000; ++i) {
    Time t;
    t.UnixSeconds = from + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(to - from));
    // The remainder is 0 to 2878 minutes; taking away 1439 gives -23:59 to +23:59, in whole
    // minutes as both encoders require.
    t.OffsetSeconds = static_cast<std::int32_t>(rng() % (2 * 24 * 60 - 1)) * 60 - (24 * 60 - 1) * 60;
    const std::string u = UTCTimeType::encodeUTCTime(t).value;
    const Result<Time> ru = UTCTimeType::decodeUTCTime(u);
    ASSERT_FALSE(ru.error) << u << ": " << ru.error.Message();
    ASSERT_EQ(ru.value, t) << u;

    // Set after the UTCTime comparison, because that text drops the fraction and the result would
    // no longer equal t. Whole milliseconds are what GeneralizedTime carries without loss.
    t.Nanos = static_cast<std::int32_t>(rng() % 1000) * 1000000;
    const std::string g = GeneralizedTimeType::encodeGeneralizedTime(t).value;
    const Result<Time> rg = GeneralizedTimeType::decodeGeneralizedTime(g);
    ASSERT_FALSE(rg.error) << g << ": " << rg.error.Message();
    ASSERT_EQ(rg.value, t) << g;
  }
}

}  // namespace
}  // namespace tessel
