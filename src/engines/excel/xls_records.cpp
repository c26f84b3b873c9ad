#include "engines/excel/xls_records.h"

#include <algorithm>

#include "engines/excel/excel_error.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel::biff {

double DecodeRk(uint32_t rk) {
  double v = 0;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

const char* ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#ERR!";
  }
}

void Damaged(const std::string& why) { throw ExcelError("damaged .xls file: " + why); }

std::optional<std::string_view> ByteString(const uint8_t* p, size_t avail, size_t length_bytes) {
  if (avail < length_bytes) return std::nullopt;
  const size_t n = length_bytes == 1 ? p[0] : U16(p);
  if (avail - length_bytes < n) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(p + length_bytes), n);
}

bool RecordCursor::Next(Record& r) {
  if (pos_ + 4 > s_.size()) return false;
  r.type = U16(s_.data() + pos_);
  r.len = U16(s_.data() + pos_ + 2);
  if (pos_ + 4 + r.len > s_.size()) Damaged("record runs past the end of the stream");
  r.data = s_.data() + pos_ + 4;
  pos_ += 4 + r.len;
  return true;
}

bool RecordCursor::Peek(Record& r) {
  size_t keep = pos_;
  bool ok = Next(r);
  pos_ = keep;
  return ok;
}

void SegmentReader::AddContinued(const Record& r, RecordCursor& cur) {
  Add(r.data, r.len);
  Record c;
  while (cur.Peek(c) && c.type == kContinue) {
    cur.Next(c);
    Add(c.data, c.len);
  }
}

bool SegmentReader::AtEnd() {
  while (si_ < segs_.size() && off_ >= segs_[si_].second) {
    ++si_;
    off_ = 0;
  }
  return si_ >= segs_.size();
}

uint8_t SegmentReader::U8() {
  if (AtEnd()) Damaged("string data cut short");
  return segs_[si_].first[off_++];
}

uint16_t SegmentReader::U16v() {
  uint16_t a = U8();
  return static_cast<uint16_t>(a | (U8() << 8));
}

uint32_t SegmentReader::U32v() {
  uint32_t a = U16v();
  return a | (static_cast<uint32_t>(U16v()) << 16);
}

void SegmentReader::Skip(size_t n) {
  while (n > 0) {
    if (AtEnd()) Damaged("string data cut short");
    size_t k = std::min(n, segs_[si_].second - off_);
    off_ += k;
    n -= k;
  }
}

void SegmentReader::Chars(size_t count, bool wide, std::string& out) {
  Utf16ToUtf8 conv(out);
  while (count > 0) {
    if (si_ >= segs_.size()) Damaged("string data cut short");
    if (off_ >= segs_[si_].second) {
      // The characters go on in the next record, after its flag byte.
      ++si_;
      off_ = 0;
      if (si_ >= segs_.size()) Damaged("string data cut short");
      if (segs_[si_].second == 0) continue;
      wide = (segs_[si_].first[off_++] & 1) != 0;
      continue;
    }
    const uint8_t* p = segs_[si_].first + off_;
    size_t avail = segs_[si_].second - off_;
    if (wide) {
      size_t k = std::min(count, avail / 2);
      if (k == 0) Damaged("character split across records");
      for (size_t i = 0; i < k; ++i) conv.Put(U16(p + 2 * i));
      off_ += 2 * k;
      count -= k;
    } else {
      size_t k = std::min(count, avail);
      for (size_t i = 0; i < k; ++i) conv.Put(p[i]);
      off_ += k;
      count -= k;
    }
  }
}

void SegmentReader::UnicodeString(std::string& out) {
  uint16_t cch = U16v();
  uint8_t flags = U8();
  Chars(cch, (flags & 1) != 0, out);
}

}  // namespace velmora::excel::biff
