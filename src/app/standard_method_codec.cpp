/*
 * Turns EncodableValue trees into bytes and back, and wraps them as method calls and reply
 * envelopes. Writer appends to one growing buffer and Reader walks a message with one position
 * that moves only forward; both recurse through value() for list items and map entries. Padding is
 * counted from the start of the buffer, so a whole message must go through a single Writer or
 * Reader. Reader checks the remaining length before it takes bytes, and malformed input ends in a
 * FormatError.
 */
#include "app/standard_method_codec.h"

#include "core/support/errors.h"
#include "core/support/strict_utf8.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace carvelo {

namespace {

// These numbers go on the wire, so changing one breaks the exchange with the other side. A byte
// outside the list is refused by Reader::value.
enum Type : quint8 {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

// Guards against a hostile size claiming more nesting than any real reply.
constexpr int kMaxDepth = 64;

class Writer {
 public:
  QByteArray bytes;

  void byte(quint8 value) { bytes.append(static_cast<char>(value)); }

  template <typename T>
  void little(T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    bytes.append(raw, sizeof(T));
  }

  // A count of 253 is the single byte FD, 254 becomes FE FE 00, and 65536 becomes FF 00 00 01 00.
  void size(qsizetype count) {
    if (count < 254) {
      byte(static_cast<quint8>(count));
    } else if (count <= 0xFFFF) {
      byte(254);
      little<quint16>(static_cast<quint16>(count));
    } else {
      byte(255);
      little<quint32>(static_cast<quint32>(count));
    }
  }

  // For a lone double the type byte makes the size 1, so seven zeros follow and the number starts
  // at offset 8.
  void align(int to) {
    while (bytes.size() % to != 0) byte(0);
  }

  void value(const EncodableValue& value) {
    std::visit([this](const auto& v) { write(v); }, static_cast<const EncodableValue::Variant&>(value));
  }

 private:
  void write(std::monostate) { byte(kNull); }
  void write(bool v) { byte(v ? kTrue : kFalse); }
  void write(std::int32_t v) {
    byte(kInt32);
    little<qint32>(v);
  }
  void write(std::int64_t v) {
    byte(kInt64);
    little<qint64>(v);
  }
  void write(double v) {
    byte(kFloat64);
    align(8);
    quint64 raw;
    // Copies the bits unchanged into an integer, so that the byte order can be set on them.
    std::memcpy(&raw, &v, sizeof raw);
    little<quint64>(raw);
  }
  void write(const QString& v) {
    const QByteArray utf8 = v.toUtf8();
    byte(kString);
    // The length counts UTF-8 bytes, not QString's UTF-16 units: "é" is written with length 2.
    size(utf8.size());
    bytes.append(utf8);
  }
  void write(const EncodableList& v) {
    byte(kList);
    size(static_cast<qsizetype>(v.size()));
    for (const auto& item : v) value(item);
  }
  void write(const EncodableMap& v) {
    byte(kMap);
    size(static_cast<qsizetype>(v.size()));
    for (const auto& [key, item] : v) {
      value(key);
      value(item);
    }
  }
};

class Reader {
 public:
  explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}

  bool atEnd() const { return pos_ == bytes_.size(); }

  quint8 byte() {
    need(1);
    return static_cast<quint8>(bytes_[pos_++]);
  }

  template <typename T>
  T little() {
    need(sizeof(T));
    T value = qFromLittleEndian<T>(bytes_.constData() + pos_);
    pos_ += sizeof(T);
    return value;
  }

  qsizetype size() {
    const quint8 first = byte();
    if (first < 254) return first;
    if (first == 254) return little<quint16>();
    return static_cast<qsizetype>(little<quint32>());
  }

  EncodableValue value(int depth = 0) {
    // The outermost value has depth 0 and each item is one deeper, so depth 64 is still read and
    // 65 is refused before the recursion can exhaust the stack.
    if (depth > kMaxDepth) fail();
    switch (byte()) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return static_cast<std::int32_t>(little<qint32>());
      case kInt64:
        return static_cast<std::int64_t>(little<qint64>());
      // Skips the padding that Writer::align wrote, without comparing it with zero; a message that
      // ends inside it fails in byte().
      case kFloat64: {
        while (pos_ % 8 != 0) byte();
        const quint64 raw = little<quint64>();
        double v;
        std::memcpy(&v, &raw, sizeof v);
        return v;
      }
      case kString: {
        const qsizetype length = size();
        // Checked before the view is built, so the view cannot reach past the message.
        need(length);
        std::optional<QString> text = decodeUtf8Strictly(QByteArrayView(bytes_.constData() + pos_, length));
        if (!text) fail();
        pos_ += length;
        return *std::move(text);
      }
      case kList: {
        const qsizetype count = size();
        // Every element takes at least one byte: a larger count is a lie.
        need(count);
        EncodableList list;
        list.reserve(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i) list.push_back(value(depth + 1));
        return list;
      }
      case kMap: {
        const qsizetype count = size();
        // An entry takes at least two bytes, one each for key and value. With 5 bytes left a count
        // of 3 needs 6 and fails here, before reserve allocates for it.
        need(count * 2);
        EncodableMap map;
        map.reserve(static_cast<size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
          // The key is read in its own statement because both reads move pos_ and C++ does not fix
          // the order in which arguments are evaluated.
          EncodableValue key = value(depth + 1);
          map.emplace_back(std::move(key), value(depth + 1));
        }
        return map;
      }
      default:
        throw FormatError(QStringLiteral("Unsupported value in channel message"));
    }
  }

 private:
  [[noreturn]] static void fail() {
    throw FormatError(QStringLiteral("Corrupt channel message"));
  }
  void need(qsizetype count) {
    // Comparing with what is left avoids the overflow that pos_ + count could bring with a huge
    // count.
    if (count < 0 || count > bytes_.size() - pos_) fail();
  }

  // A reference, not a copy: the message must outlive the Reader.
  const QByteArray& bytes_;
  qsizetype pos_ = 0;
};

}  // namespace

namespace standard_codec {

QByteArray encode(const EncodableValue& value) {
  Writer writer;
  writer.value(value);
  return writer.bytes;
}

EncodableValue decode(const QByteArray& message) {
  Reader reader(message);
  EncodableValue value = reader.value();
  if (!reader.atEnd()) throw FormatError(QStringLiteral("Corrupt channel message"));
  return value;
}

}  // namespace standard_codec

namespace standard_method_codec {

QByteArray encodeMethodCall(const MethodCall& call) {
  Writer writer;
  writer.value(call.method);
  // The same Writer goes on, so padding inside the arguments counts from the start of the method
  // name.
  writer.value(call.arguments);
  return writer.bytes;
}

MethodCall decodeMethodCall(const QByteArray& message) {
  Reader reader(message);
  EncodableValue method = reader.value();
  EncodableValue arguments = reader.value();
  const auto* name = method.as<QString>();
  // name points into method, which lives until the return has copied the text.
  if (!name || !reader.atEnd()) throw FormatError(QStringLiteral("Invalid method call"));
  return {*name, std::move(arguments)};
}

QByteArray encodeSuccessEnvelope(const EncodableValue& result) {
  Writer writer;
  // The kind byte shifts what follows: a double result has its type at offset 1, then six zeros,
  // and its number at offset 8.
  writer.byte(0);
  writer.value(result);
  return writer.bytes;
}

QByteArray encodeErrorEnvelope(const QString& code, const QString& message,
                               const EncodableValue& details) {
  Writer writer;
  writer.byte(1);
  writer.value(code);
  // A null QString goes out as the null value, which decodeEnvelope reads back as an unset
  // message; an empty but non-null one goes out as a text.
  writer.value(message.isNull() ? EncodableValue() : EncodableValue(message));
  writer.value(details);
  return writer.bytes;
}

Envelope decodeEnvelope(const QByteArray& reply) {
  Reader reader(reply);
  const quint8 kind = reader.byte();
  Envelope envelope;
  if (kind == 0) {
    envelope.result = reader.value();
  } else if (kind == 1) {
    envelope.success = false;
    const EncodableValue code = reader.value();
    const EncodableValue message = reader.value();
    envelope.details = reader.value();
    // Newer engines append a stack trace; it carries nothing for us.
    if (!reader.atEnd()) reader.value();
    const auto* codeText = code.as<QString>();
    if (!codeText || !(message.isNull() || message.as<QString>())) {
      throw FormatError(QStringLiteral("Invalid reply envelope"));
    }
    envelope.code = *codeText;
    if (const auto* text = message.as<QString>()) envelope.message = *text;
  } else {
    throw FormatError(QStringLiteral("Invalid reply envelope"));
  }
  // Allows nothing after a success result, and at most the one extra value read above after an
  // error.
  if (!reader.atEnd()) throw FormatError(QStringLiteral("Invalid reply envelope"));
  return envelope;
}

}  // namespace standard_method_codec

}  // namespace carvelo
