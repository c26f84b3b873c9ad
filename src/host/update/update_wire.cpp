#include "host/update/update_wire.h"

#include <cstdint>

namespace velmora {
namespace {

void PutLength(std::string& out, std::size_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

std::uint32_t GetLength(const std::string& in, std::size_t at) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return n;
}

}  // namespace

std::string EncodeUpdateFrame(const UpdateFields& fields) {
  std::string payload;
  for (const std::string& field : fields) {
    PutLength(payload, field.size());
    payload += field;
  }
  std::string frame;
  PutLength(frame, payload.size());
  return frame + payload;
}

void UpdateFrameReader::Append(const char* data, std::size_t size) {
  if (!bad_) buffer_.append(data, size);
}

UpdateFrameReader::Status UpdateFrameReader::Next(UpdateFields& fields) {
  if (bad_) return Status::kBad;
  if (buffer_.size() < 4) return Status::kNeedMore;
  const std::size_t payload_size = GetLength(buffer_, 0);
  if (payload_size > kMaxUpdateFrameBytes) {
    bad_ = true;
    buffer_.clear();
    return Status::kBad;
  }
  if (buffer_.size() < 4 + payload_size) return Status::kNeedMore;
  UpdateFields parsed;
  std::size_t at = 4;
  const std::size_t end = 4 + payload_size;
  while (at < end) {
    if (end - at < 4 || GetLength(buffer_, at) > end - at - 4) {
      bad_ = true;
      buffer_.clear();
      return Status::kBad;
    }
    const std::size_t size = GetLength(buffer_, at);
    parsed.emplace_back(buffer_, at + 4, size);
    at += 4 + size;
  }
  buffer_.erase(0, end);
  fields = std::move(parsed);
  return Status::kFrame;
}

}  // namespace velmora
