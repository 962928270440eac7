#include "platform/bytes.h"

#include <algorithm>

namespace qtoss {

bool ByteReader::take(std::size_t n) {
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    pos_ = data_.size();
    return false;
  }
  return true;
}

std::uint8_t ByteReader::u8() {
  if (!take(1)) return 0;
  return data_[pos_++];
}

std::uint16_t ByteReader::le16() {
  if (!take(2)) return 0;
  std::uint16_t v = getLe16(data_.subspan(pos_, 2));
  pos_ += 2;
  return v;
}

std::uint32_t ByteReader::le32() {
  if (!take(4)) return 0;
  std::uint32_t v = getLe32(data_.subspan(pos_, 4));
  pos_ += 4;
  return v;
}

std::span<const std::uint8_t> ByteReader::bytes(std::size_t n) {
  if (!take(n)) return {};
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::string ByteReader::fixedText(std::size_t n) {
  auto raw = bytes(n);
  auto end = std::find(raw.begin(), raw.end(), std::uint8_t{0});
  return {raw.begin(), end};
}

std::string ByteReader::pascalText(std::size_t capacity) {
  std::uint8_t len = u8();
  auto raw = bytes(capacity);
  if (!ok_) return {};
  std::size_t keep = std::min<std::size_t>(len, capacity);
  return asText(raw.first(keep));
}

void ByteReader::skip(std::size_t n) {
  if (take(n)) pos_ += n;
}

void ByteWriter::bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

void ByteWriter::text(std::string_view s) { bytes(asBytes(s)); }

void ByteWriter::fixedText(std::string_view s, std::size_t n) {
  if (n == 0) return;
  std::size_t keep = std::min(s.size(), n - 1);
  text(s.substr(0, keep));
  zeros(n - keep);
}

void ByteWriter::paddedText(std::string_view s, std::size_t n) {
  std::size_t keep = std::min(s.size(), n);
  text(s.substr(0, keep));
  zeros(n - keep);
}

void ByteWriter::pascalText(std::string_view s, std::size_t capacity) {
  std::size_t keep = std::min({s.size(), capacity, std::size_t{255}});
  u8(static_cast<std::uint8_t>(keep));
  text(s.substr(0, keep));
  zeros(capacity - keep);
}

void ByteWriter::zeros(std::size_t n) { out_.insert(out_.end(), n, std::uint8_t{0}); }

void putLe16(std::span<std::uint8_t> at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::span<std::uint8_t> at, std::uint32_t v) {
  putLe16(at, static_cast<std::uint16_t>(v & 0xFFFF));
  putLe16(at.subspan(2), static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t getLe16(std::span<const std::uint8_t> at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t getLe32(std::span<const std::uint8_t> at) {
  return static_cast<std::uint32_t>(getLe16(at)) |
         (static_cast<std::uint32_t>(getLe16(at.subspan(2))) << 16);
}

}  // namespace qtoss
