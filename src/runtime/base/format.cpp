/*
 * Builds message text from a printf-like format with tagged arguments and renders runtime values
 * for it. formatArgs walks the format and gives each verb with its argument to appendArg, which
 * calls quote, valueText or typeClassText as verb and tag demand; a mismatch leaves a marker in
 * the text instead of failing. errorArgs formats first, then walks the format again to find the
 * error that becomes the cause, so both walks must pair verbs and arguments alike.
 */
#include "runtime/base/format.hpp"

#include <cstdio>

namespace tessel {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (lead octet >= 0x80),
// or 0 when it is not one: overlong forms, surrogates, code points above
// U+10FFFF and truncated sequences are all rejected.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second octet
  // The leads 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // A second octet below 0xA0 would encode a value under U+0800, which fits in two octets.
    if (c == 0xE0) lo = 0xA0;
    // From 0xA0 on, the sequence would be a surrogate, U+D800 to U+DFFF.
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // Below 0x90 the value would be under U+10000 and fit in three octets.
    if (c == 0xF0) lo = 0x90;
    // From 0x90 on, the value would be U+110000 or more.
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must precede the loop, which reads up to s[i + n - 1] without a check of its own.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    // Only the second octet has a lead-dependent range; later ones just need the form 10xxxxxx.
    if (k == 1 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) return 0;
  }
  return n;
}

void appendHexEscape(std::string& out, const char* form, unsigned value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, form, value);
  out += buf;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, since a negative char from 0x80 up would pass the test for control characters
    // below.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          appendHexEscape(out, "\\x%02x", c);
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (const std::size_t n = utf8SequenceLength(s, i)) {
          // Valid UTF-8 stays as it is, except the C1 control characters.
          const unsigned second = static_cast<unsigned char>(s[i + 1]);
          // After the lead 0xC2 the code point equals the second octet: C2 85 is U+0085, so second
          // can be printed directly.
          if (c == 0xC2 && second < 0xA0)
            appendHexEscape(out, "\\u%04x", second);
          else
            out.append(s.substr(i, n));
          // One less than n, because the loop's own increment steps over the remaining octet.
          i += n - 1;
        } else {
          appendHexEscape(out, "\\x%02x", c);  // a stray or invalid octet
        }
    }
  }
  out += '"';
  return out;
}

std::string typeClassText(const AsnType* t) {
  if (!t) return "<nil>";
  const char* name = t->ClassName();
  return std::string("*runtime.") + (name ? name : "");
}

std::string valueText(const Value& v) {
  if (!v.IsValid()) return "<invalid Value>";
  if (v.IsNil()) return "<nil>";
  // The named type is tried first and picks its own notation; a value with Named::None goes on to
  // the switch over kinds.
  switch (v.named()) {
    case Named::BigInt: return v.AsBigInt().get_str();
    case Named::Decimal: {
      const Decimal& d = v.AsDecimal();
      // Shows the stored pair as it is, unlike decimalToString: 12.5 held as 125 and -1 prints as
      // 125E-1.
      return d.Coefficient.get_str() + "E" + std::to_string(d.Exponent);
    }
    case Named::BitString: {
      const BitString& b = v.AsBitString();
      std::string s = "'";
      for (std::int64_t i = 0; i < b.Length(); ++i) s += b.Bit(i) ? '1' : '0';
      return s + "'B";
    }
    case Named::OctetString: {
      static const char hex[] = "0123456789ABCDEF";
      std::string s = "'";
      // High half first, so the octet 0x3F prints as 3F.
      for (std::uint8_t c : v.AsBytes()) { s += hex[c >> 4]; s += hex[c & 15]; }
      return s + "'H";
    }
    case Named::Null: return "{}";
    case Named::NamedNumber: return "{" + v.AsNamedNumber().Name + " " + std::to_string(v.AsNamedNumber().Number) + "}";
    case Named::Wrapper: return "{wrapper " + std::to_string(v.AsWrapper().Raw.size()) + " octets}";
    case Named::Time: {
      const Time::Civil c = v.AsTime().ToCivil();
      char buf[64];
      // The cast makes the argument match %lld whatever integer type year has.
      std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(c.year),
                    c.month, c.day, c.hour, c.minute, c.second);
      return buf;
    }
    case Named::Enumerated: return std::to_string(v.AsInt());
    case Named::Integer: return v.IsBig() ? v.AsBigInt().get_str() : std::to_string(v.AsInt());
    case Named::ObjectId: {
      std::string s;
      // Wide arcs are read through BigArcs, the others as 64-bit numbers; both loops give the same
      // dotted form, such as 1.2.840.
      if (v.HasWideArcs()) {
        for (const BigInt& a : v.BigArcs()) {
          if (!s.empty()) s += '.';
          s += a.get_str();
        }
        return s;
      }
      for (std::uint64_t a : v.Arcs()) {
        if (!s.empty()) s += '.';
        s += std::to_string(a);
      }
      return s;
    }
    case Named::Type: return v.TypeRef() ? typeClassText(v.TypeRef().get()) : "<nil>";
    case Named::Constraint: return "constraint";
    case Named::None: break;
  }
  switch (v.kind()) {
    case Kind::Bool: return v.AsBool() ? "true" : "false";
    case Kind::Int: return std::to_string(v.AsInt());
    case Kind::Uint: return std::to_string(v.AsUint());
    case Kind::Float: {
      char buf[64];
      // %g keeps six significant digits, so 0.1234567 prints as 0.123457; this text is not meant
      // for reading the value back.
      std::snprintf(buf, sizeof buf, "%g", v.AsFloat());
      return buf;
    }
    case Kind::String: return v.Str();
    case Kind::Struct: {
      std::string s = "{";
      for (std::size_t i = 0; i < v.NumFields(); ++i) {
        if (i) s += ' ';
        s += valueText(v.Field(i));
      }
      return s + "}";
    }
    case Kind::Pointer:
    case Kind::Interface: return v.Elem() ? valueText(*v.Elem()) : "<nil>";
    case Kind::Slice:
    case Kind::Array: {
      std::string s = "[";
      for (std::size_t i = 0; i < v.Len(); ++i) {
        if (i) s += ' ';
        s += valueText(v.At(i));
      }
      return s + "]";
    }
    // The entries are left out, so the text does not depend on the contents.
    case Kind::Map: return "map[]";
    case Kind::Invalid: break;
  }
  return "<invalid Value>";
}

namespace {

void appendArg(std::string& out, char verb, const FmtArg& a) {
  using T = FmtArg::Tag;
  // A verb that does not suit the tag breaks out to the marker at the end: d with a Text argument
  // gives %!d(BADARG).
  switch (verb) {
    case 'd':
      if (a.tag() == T::Int) { out += std::to_string(a.i()); return; }
      if (a.tag() == T::Uint) { out += std::to_string(a.u()); return; }
      break;
    case 's':
    case 'v':
    case 'w':
      switch (a.tag()) {
        case T::Int: out += std::to_string(a.i()); return;
        case T::Uint: out += std::to_string(a.u()); return;
        case T::Float: {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%g", a.f());
          out += buf;
          return;
        }
        case T::Text: out += a.s(); return;
        // The test is on the Error, not on the pointer to it; an empty one prints as <nil>.
        case T::Err: out += *a.e() ? a.e()->Message() : "<nil>"; return;
        case T::Val: out += valueText(*a.v()); return;
        // A type whose String() is empty falls back to its class text.
        case T::Type: out += a.t() ? (a.t()->String().empty() ? typeClassText(a.t()) : a.t()->String()) : "<nil>"; return;
      }
      break;
    case 'q':
      if (a.tag() == T::Text) { out += quote(a.s()); return; }
      if (a.tag() == T::Err) { out += quote(a.e()->Message()); return; }
      // Of the values, only those of kind String can be quoted; others get the marker.
      if (a.tag() == T::Val && a.v()->kind() == Kind::String) { out += quote(a.v()->Str()); return; }
      break;
    case 'T':
      if (a.tag() == T::Val) { out += a.v()->TypeName(); return; }
      if (a.tag() == T::Type) { out += typeClassText(a.t()); return; }
      // Plain arguments carry no type object, so their tags map to fixed names.
      if (a.tag() == T::Int) { out += "int"; return; }
      if (a.tag() == T::Uint) { out += "uint"; return; }
      if (a.tag() == T::Text) { out += "string"; return; }
      if (a.tag() == T::Err) { out += "*errors.errorString"; return; }
      break;
    default:
      break;
  }
  out += "%!";
  out += verb;
  out += "(BADARG)";
}

}  // namespace

std::string formatArgs(std::string_view fmt, std::initializer_list<FmtArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  auto it = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    // A lone % at the very end has no verb and is copied as it stands.
    if (fmt[i] != '%' || i + 1 == fmt.size()) {
      out += fmt[i];
      continue;
    }
    const char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // A missing argument leaves a marker and the walk goes on; surplus arguments leave no trace in
    // the text.
    if (it == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    appendArg(out, verb, *it++);
  }
  return out;
}

Error errorArgs(std::string_view fmt, std::initializer_list<FmtArg> args, ErrorKind kind) {
  std::string msg = formatArgs(fmt, args);
  // The argument of the first %w becomes the cause.
  auto it = args.begin();
  for (std::size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    const char verb = fmt[++i];
    // %% takes no argument; stepping it here would shift the pairing for the verbs that follow.
    if (verb == '%') continue;
    if (it == args.end()) break;
    // An empty Error is passed over, so a later %w can still supply the cause.
    if (verb == 'w' && it->tag() == FmtArg::Tag::Err && *it->e()) {
      const Error& cause = *it->e();
      // Generic gives way to the kind of the cause, so a wrapped underflow stays an Underflow; a
      // more specific kind from the caller wins.
      return Error::Wrap(std::move(msg), cause, kind == ErrorKind::Generic ? cause.Kind() : kind);
    }
    ++it;
  }
  return Error(std::move(msg), kind);
}

}  // namespace tessel
