#include "batch/json.h"

#include <cstdio>

#include "batch/utf8.h"

namespace defmorph::batch {
namespace {

// The first of the lone surrogates that stand for the bytes 0x80 to 0xFF.
constexpr unsigned ByteSurrogates = 0xDC00;
constexpr int MostDepth = 64;

std::size_t utf8Length(std::string_view bytes, std::size_t at) {
  char32_t point;
  return utf8Sequence(bytes, at, point);
}

void appendCodePoint(std::string& out, unsigned point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A recursive descent over the grammar of RFC 8259; each rule gives false
// at the first byte it does not allow.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> whole() {
    JsonValue value;
    skipBlanks();
    if (!readValue(value, 0)) return std::nullopt;
    skipBlanks();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool atEnd() const { return at_ >= text_.size(); }
  bool take(char wanted) {
    if (atEnd() || text_[at_] != wanted) return false;
    ++at_;
    return true;
  }
  bool takeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  bool readValue(JsonValue& value, int depth) {
    if (depth > MostDepth || atEnd()) return false;
    switch (peek()) {
      case '{':
        value.kind = JsonValue::Kind::Object;
        return readObject(value, depth);
      case '[':
        value.kind = JsonValue::Kind::Array;
        return readArray(value, depth);
      case '"':
        value.kind = JsonValue::Kind::String;
        return readString(value.text);
      case 't':
        value.kind = JsonValue::Kind::True;
        return takeWord("true");
      case 'f':
        value.kind = JsonValue::Kind::False;
        return takeWord("false");
      case 'n':
        value.kind = JsonValue::Kind::Null;
        return takeWord("null");
      default:
        value.kind = JsonValue::Kind::Number;
        return readNumber(value.text);
    }
  }

  bool readObject(JsonValue& object, int depth) {
    ++at_;
    skipBlanks();
    if (take('}')) return true;
    do {
      skipBlanks();
      std::string name;
      if (!readString(name)) return false;
      if (object.member(name) != nullptr) return false;
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      JsonValue member;
      if (!readValue(member, depth + 1)) return false;
      object.names.push_back(std::move(name));
      object.items.push_back(std::move(member));
      skipBlanks();
    } while (take(','));
    return take('}');
  }

  bool readArray(JsonValue& array, int depth) {
    ++at_;
    skipBlanks();
    if (take(']')) return true;
    do {
      skipBlanks();
      JsonValue item;
      if (!readValue(item, depth + 1)) return false;
      array.items.push_back(std::move(item));
      skipBlanks();
    } while (take(','));
    return take(']');
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool readNumber(std::string& text) {
    const std::size_t start = at_;
    take('-');
    if (take('0')) {
    } else if (isDigit(peek())) {
      while (isDigit(peek())) ++at_;
    } else {
      return false;
    }
    if (take('.')) {
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (!take('+')) take('-');
      if (!isDigit(peek())) return false;
      while (isDigit(peek())) ++at_;
    }
    text = text_.substr(start, at_ - start);
    return true;
  }

  bool readHex4(unsigned& point) {
    if (at_ + 4 > text_.size()) return false;
    point = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(text_[at_++]);
      if (digit < 0) return false;
      point = point << 4 | static_cast<unsigned>(digit);
    }
    return true;
  }

  // After "\u": a code point, a pair of surrogates, or a lone low
  // surrogate that stands for a byte.
  bool readEscapedPoint(std::string& out) {
    unsigned point;
    if (!readHex4(point)) return false;
    if (point >= 0xD800 && point <= 0xDBFF) {
      unsigned low;
      if (!takeWord("\\u") || !readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      appendCodePoint(out, 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    if (point >= 0xDC00 && point <= 0xDFFF) {
      if (point < ByteSurrogates + 0x80 || point > ByteSurrogates + 0xFF) return false;
      out += static_cast<char>(point - ByteSurrogates);
      return true;
    }
    appendCodePoint(out, point);
    return true;
  }

  bool readString(std::string& out) {
    if (!take('"')) return false;
    while (!atEnd()) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte >= 0x80) {
        const std::size_t length = utf8Length(text_, at_);
        if (length == 0) return false;
        out.append(text_.substr(at_, length));
        at_ += length;
        continue;
      }
      ++at_;
      if (byte != '\\') {
        out += static_cast<char>(byte);
        continue;
      }
      if (atEnd()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!readEscapedPoint(out)) return false;
          break;
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return &items[i];
  return nullptr;
}

bool isUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8Length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void appendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = utf8Length(bytes, at);
    if (length > 1) {
      out.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    ++at;
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      const unsigned point = byte < 0x80 ? byte : ByteSurrogates + byte;
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", point);
      out += escape;
    }
  }
  out += '"';
}

std::string hexOf(std::string_view bytes) {
  constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += Digits[byte >> 4];
    hex += Digits[byte & 0xF];
  }
  return hex;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const int high = hexValue(hex[at]), low = hexValue(hex[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

std::optional<JsonValue> readJsonValue(std::string_view text) { return Reader(text).whole(); }

}  // namespace defmorph::batch
