#include "host/update/update_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

std::string Le32(std::uint32_t n) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  return s;
}

TEST(UpdateWire, FramesComeBackWhateverTheirBytesAndHoweverTheyArrive) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  const UpdateFields first{"check", "", every_byte, std::string(102399, '\xff')};
  const UpdateFields second{};
  const UpdateFields third{"ready", "1", ""};
  const std::string stream = EncodeUpdateFrame(first) + EncodeUpdateFrame(second) + EncodeUpdateFrame(third);

  for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
    UpdateFrameReader reader;
    std::vector<UpdateFields> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      reader.Append(stream.data() + at, std::min(chunk, stream.size() - at));
      UpdateFields fields;
      while (reader.Next(fields) == UpdateFrameReader::Status::kFrame) got.push_back(fields);
    }
    ASSERT_EQ(got.size(), 3u) << chunk;
    EXPECT_EQ(got[0], first);
    EXPECT_EQ(got[1], second);
    EXPECT_EQ(got[2], third);
  }
}

TEST(UpdateWire, BytesThatAreNoFrameAreRefusedForGood) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"payload longer than any answer", Le32(kMaxUpdateFrameBytes + 1) + "x"},
      {"text where the length belongs", "garbage on the line, no frame at all"},
      {"field longer than its payload", Le32(8) + Le32(5) + "abcd"},
      {"field length cut short", Le32(6) + Le32(1) + "a" + "\x01"},
  };
  for (const auto& c : cases) {
    UpdateFrameReader reader;
    reader.Append(c.bytes.data(), c.bytes.size());
    UpdateFields fields{"unchanged"};
    EXPECT_EQ(reader.Next(fields), UpdateFrameReader::Status::kBad) << c.what;
    const std::string good = EncodeUpdateFrame({"ready", "1", ""});
    reader.Append(good.data(), good.size());
    EXPECT_EQ(reader.Next(fields), UpdateFrameReader::Status::kBad) << c.what;
    EXPECT_EQ(fields, UpdateFields{"unchanged"}) << c.what;
  }
}

}  // namespace
}  // namespace velmora
