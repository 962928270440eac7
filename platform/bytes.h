// Little-endian codecs over byte buffers. Every on-disk record is encoded and
// decoded field by field through these; nothing casts file bytes to structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qtoss {

using Bytes = std::vector<std::uint8_t>;

// Reads fields in order. A read past the end makes ok() false for good and
// yields zeros, so a decoder checks ok() once at the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t u8();
  std::uint16_t le16();
  std::uint32_t le32();
  std::int16_t sle16() { return static_cast<std::int16_t>(le16()); }
  std::int32_t sle32() { return static_cast<std::int32_t>(le32()); }
  // n raw bytes (empty and !ok() when fewer remain).
  std::span<const std::uint8_t> bytes(std::size_t n);
  // n bytes as text, cut before the first NUL.
  std::string fixedText(std::size_t n);
  // A length-prefixed (Pascal) string field of 1 + capacity bytes.
  std::string pascalText(std::size_t capacity);
  void skip(std::size_t n);

  bool ok() const { return ok_; }
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  bool take(std::size_t n);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Appends fields in order.
class ByteWriter {
 public:
  explicit ByteWriter(Bytes& out) : out_(out) {}

  // Inline: records of many small fields are encoded per message.
  void u8(std::uint8_t v) { out_.push_back(v); }
  void le16(std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    out_.insert(out_.end(), b, b + 2);
  }
  void le32(std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
                               static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>(v >> 24)};
    out_.insert(out_.end(), b, b + 4);
  }
  void bytes(std::span<const std::uint8_t> b);
  void text(std::string_view s);
  // s as a NUL-terminated field of exactly n bytes: shorter text gets a NUL
  // and zero fill, longer text keeps its first n - 1 characters and a NUL.
  void fixedText(std::string_view s, std::size_t n);
  // Like fixedText but without the forced NUL: up to n characters, zero fill.
  void paddedText(std::string_view s, std::size_t n);
  // Pascal string: a length byte, at most capacity characters, zero fill.
  void pascalText(std::string_view s, std::size_t capacity);
  void zeros(std::size_t n);

  std::size_t size() const { return out_.size(); }

 private:
  Bytes& out_;
};

// Helpers for patching fields in place.
void putLe16(std::span<std::uint8_t> at, std::uint16_t v);
void putLe32(std::span<std::uint8_t> at, std::uint32_t v);
std::uint16_t getLe16(std::span<const std::uint8_t> at);
std::uint32_t getLe32(std::span<const std::uint8_t> at);

inline std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string asText(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace qtoss
