/*
 * Turns times into the fixed-width digit texts of UTCTime and GeneralizedTime and back. A Layout
 * describes which digits a text has; parseLayout reads by it and formatLayout writes by it, so the
 * two must stay in step. Both decoders write the parsed time again and refuse a text that does not
 * come back identical, which makes formatLayout the judge of what is canonical. The encoders check
 * year and offset before they format, because formatLayout checks neither. The functions at the
 * end pick between the two types by the descriptor's class.
 */
#include "runtime/model/time.hpp"

#include <cstdio>

#include "runtime/base/format.hpp"

namespace tessel {

namespace {

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// month must already be 1..12, as it indexes the table directly; parseLayout therefore tests the
// month before the day.
int daysIn(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// A fixed digit layout: year digits (2 or 4), month, day, hour, minute,
// optional seconds, then "Z" or a sign with hours and minutes of offset.
struct Layout {
  // Selects the year's width and, when 2, the century rule in parseLayout.
  int yearDigits;
  bool seconds;
  bool local;        // whether the zone may be left out (a local time)
  const char* name;  // for messages
};

constexpr Layout kUtcNoSeconds{2, false, false, "YYMMDDhhmm"};
constexpr Layout kUtcSeconds{2, true, false, "YYMMDDhhmmss"};
constexpr Layout kGeneralized{4, true, true, "YYYYMMDDhhmmss"};

// Parses `text` in `layout`, strictly: exact length, digits only where
// digits belong, every field in its range.
Result<Time> parseLayout(std::string_view text, const Layout& layout) {
  // pos stays at or below text.size(), so the subtraction in digits cannot wrap. problem keeps the
  // first failure.
  std::size_t pos = 0;
  const char* problem = nullptr;
  // Reads n digits at pos into out and moves on. After a failure further calls do nothing, so a
  // run of fields can be read first and problem tested once at the end.
  const auto digits = [&](int n, int& out) {
    if (problem) return;
    if (text.size() - pos < static_cast<std::size_t>(n)) {
      problem = "text too short";
      return;
    }
    int v = 0;
    for (int k = 0; k < n; ++k) {
      const char c = text[pos + static_cast<std::size_t>(k)];
      if (c < '0' || c > '9') {
        problem = "digit expected";
        return;
      }
      v = v * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(n);
    out = v;
  };
  const auto fail = [&](const char* why) {
    return Result<Time>{Time{}, errorf("tessel: cannot parse time %q as %s followed by %sZ or +hhmm/-hhmm: %s",
                                       text, layout.name, layout.local ? "nothing, " : "", why)};
  };

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  digits(layout.yearDigits, year);
  digits(2, month);
  digits(2, day);
  digits(2, hour);
  digits(2, minute);
  if (layout.seconds) digits(2, second);
  if (problem) return fail(problem);
  std::int64_t fullYear = year;
  // Two-digit years cover 1950..2049: 49 becomes 2049 and 50 becomes 1950, the same window
  // encodeUTCTime accepts.
  if (layout.yearDigits == 2) fullYear += year < 50 ? 2000 : 1900;

  if (month < 1 || month > 12) return fail("month out of range");
  // Needs the full year, since February 29 depends on it: 2000 is a leap year, 1900 is not.
  if (day < 1 || day > daysIn(fullYear, month)) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  // A leap second written as 60 is refused as well.
  if (second > 59) return fail("second out of range");

  // The text ends right after the digits, which only a layout with local set accepts.
  if (pos == text.size()) {
    if (!layout.local) return fail("missing time zone");
    return {Time::LocalCivil(fullYear, month, day, hour, minute, second), Error()};
  }
  std::int32_t offset = 0;
  const char zone = text[pos++];
  if (zone == '+' || zone == '-') {
    int oh = 0, om = 0;
    digits(2, oh);
    digits(2, om);
    if (problem) return fail(problem);
    if (oh > 23 || om > 59) return fail("time zone offset out of range");
    // The sign covers hours and minutes together: -0530 gives -(5 * 3600 + 30 * 60) = -19800
    // seconds.
    offset = (oh * 3600 + om * 60) * (zone == '-' ? -1 : 1);
  } else if (zone != 'Z') {
    return fail("Z or a signed offset expected");
  }
  if (pos != text.size()) return fail("extra text after the time zone");
  return {Time::FromCivil(fullYear, month, day, hour, minute, second, 0, offset), Error()};
}

// Whether the offset has the +hhmm form the parser reads back: whole
// minutes, hours 0..23.
Error checkOffset(const Time& t) {
  // Also right for negative offsets: the remainder then is negative or 0, and only 0 passes.
  if (t.OffsetSeconds % 60 != 0)
    return errorf("time zone offset of %d seconds is not a whole number of minutes", t.OffsetSeconds);
  if (t.OffsetSeconds <= -24 * 3600 || t.OffsetSeconds >= 24 * 3600)
    return errorf("time zone offset of %d seconds is 24 hours or more", t.OffsetSeconds);
  return {};
}

// Writes the civil time c (whose year the layout can hold) of t in t's own
// zone in `layout`, with `millis` as a fraction without trailing zeros when
// not 0, then the offset (which checkOffset accepted).
std::string formatLayout(const Time& t, const Time::Civil& c, const Layout& layout, int millis) {
  char buf[96];
  // Two-digit layouts keep just the last two digits (2049 gives 49, 1950 gives 50), so the caller
  // must have limited the year to one century window.
  int n = std::snprintf(buf, sizeof buf, layout.yearDigits == 2 ? "%02d" : "%04d",
                        static_cast<int>(layout.yearDigits == 2 ? c.year % 100 : c.year));
  std::string out(buf, static_cast<std::size_t>(n));
  n = std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d", c.month, c.day, c.hour, c.minute);
  out.append(buf, static_cast<std::size_t>(n));
  if (layout.seconds) {
    n = std::snprintf(buf, sizeof buf, "%02d", c.second);
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (millis != 0) {
    // Three padded digits first, then zeros cut from the end: 120 gives .120 and then .12, while 5
    // stays .005. The loop stops before the point because millis is not 0.
    n = std::snprintf(buf, sizeof buf, ".%03d", millis);
    while (buf[n - 1] == '0') --n;
    out.append(buf, static_cast<std::size_t>(n));
  }
  const std::int64_t minutes = t.OffsetSeconds / 60;
  if (t.Local) return out;  // a local time has no zone
  // A zero offset has one spelling, Z. A text ending in +0000 parses but is written back with Z,
  // so the decoders refuse it.
  if (minutes == 0) {
    out += 'Z';
  } else {
    // The sign is written on its own, so the division works on the magnitude: -330 minutes gives
    // -0530.
    const std::int64_t mag = minutes < 0 ? -minutes : minutes;
    n = std::snprintf(buf, sizeof buf, "%c%02lld%02lld", minutes < 0 ? '-' : '+',
                      static_cast<long long>(mag / 60), static_cast<long long>(mag % 60));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

Result<std::string> UTCTimeType::encodeUTCTime(const Time& t) {
  if (t.Local) return {std::string(), Error("UTCTime cannot hold a local time: it needs Z or an offset")};
  const Time::Civil c = t.ToCivil();
  // Must come before formatting, where the century is dropped and 1949 would read back as 2049.
  if (c.year < 1950 || c.year > 2049)
    return {std::string(), errorf("UTCTime cannot hold the year %d (only 1950..2049)", c.year)};
  if (Error err = checkOffset(t)) return {std::string(), err};
  return {formatLayout(t, c, kUtcSeconds, 0), Error()};
}

Result<Time> UTCTimeType::decodeUTCTime(std::string_view text) {
  // The form without seconds is tried first. Given 240102030405Z it reads ten digits, finds 0
  // where the zone belongs and fails, and the second layout takes over. When both fail, the caller
  // sees the error of the layout with seconds.
  const Layout* layout = &kUtcNoSeconds;
  Result<Time> r = parseLayout(text, *layout);
  if (r.error) {
    layout = &kUtcSeconds;
    r = parseLayout(text, *layout);
    if (r.error) return r;
  }
  const std::string back = formatLayout(r.value, r.value.ToCivil(), *layout, 0);
  if (back != text)
    return {Time{}, errorf("asn1: time did not serialize back to the original value and may be "
                           "invalid: given %q, but serialized as %q",
                           text, back)};
  return r;
}

Result<std::string> GeneralizedTimeType::encodeGeneralizedTime(const Time& t) {
  const Time::Civil c = t.ToCivil();
  if (c.year < 0 || c.year > 9999)
    return {std::string(), errorf("GeneralizedTime cannot hold the year %d (only 0..9999)", c.year)};
  if (Error err = checkOffset(t)) return {std::string(), err};
  // Keeps the milliseconds passed on in 0..999, three digits at most. Finer parts are cut, not
  // rounded: 123999999 gives 123.
  if (t.Nanos < 0 || t.Nanos > 999999999)
    return {std::string(), errorf("time with %d nanoseconds, outside 0..999999999", t.Nanos)};
  return {formatLayout(t, c, kGeneralized, t.Nanos / 1000000), Error()};
}

Result<Time> GeneralizedTimeType::decodeGeneralizedTime(std::string_view text) {
  // A fraction of a second directly after the seconds is taken out first.
  std::string rest(text);
  int millis = 0;
  constexpr std::size_t kFractionAt = 14;
  // Only a point right after the 14 digits starts a fraction. One elsewhere stays in rest, where
  // parseLayout rejects it.
  if (text.find('.') == kFractionAt) {
    std::size_t end = kFractionAt + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t count = end - kFractionAt - 1;
    if (count < 1 || count > 3)
      return {Time{}, errorf("tessel: GeneralizedTime fraction must be 1-3 digits, got %q", text)};
    // Missing digits count as zeros, so .5 becomes 500 and .05 becomes 50.
    for (std::size_t k = 0; k < 3; ++k)
      millis = millis * 10 + (k < count ? text[kFractionAt + 1 + k] - '0' : 0);
    rest.erase(kFractionAt, end - kFractionAt);
  }
  Result<Time> r = parseLayout(rest, kGeneralized);
  if (r.error) return r;
  r.value.Nanos = millis * 1000000;
  // The fraction must be in its shortest form too: .50 is written back as .5 and .000 as nothing,
  // so both are refused.
  const std::string back = formatLayout(r.value, r.value.ToCivil(), kGeneralized, millis);
  if (back != text)
    return {Time{}, errorf("tessel: time did not serialize back to the original value and may be "
                           "invalid: given %q, but serialized as %q",
                           text, back)};
  return r;
}

// Any class other than UTCTime is taken as GeneralizedTime, here and in the two functions below;
// the caller must pass a time type.
const char* timeTypeName(const Descriptor& type) {
  return type.Class() == TypeClass::UTCTime ? "UTCTime" : "GeneralizedTime";
}

Result<std::string> formatTime(const Time& t, const Descriptor& type) {
  return type.Class() == TypeClass::UTCTime ? UTCTimeType::encodeUTCTime(t)
                                            : GeneralizedTimeType::encodeGeneralizedTime(t);
}

Result<Time> parseTime(std::string_view text, const Descriptor& type) {
  return type.Class() == TypeClass::UTCTime ? UTCTimeType::decodeUTCTime(text)
                                            : GeneralizedTimeType::decodeGeneralizedTime(text);
}

Result<std::string> timeValueText(const Value& value, const Descriptor& type) {
  // The shape is tested before AsTime is called, so another value ends in an error that names its
  // shape.
  if (value.named() != Named::Time) return {{}, errorf("%s needs a time value, not %T", timeTypeName(type), value)};
  return formatTime(value.AsTime(), type);
}

}  // namespace tessel
