// Frames between the host and velmora-update-helper over one stream socket. A frame is a
// 4-byte little-endian payload length and the payload; the payload is a list of fields,
// each a 4-byte little-endian length and its bytes. Fields are bytes, not text: what the
// update library writes into its buffers may be any byte but zero.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

using UpdateFields = std::vector<std::string>;

// Larger than anything the helper sends (two 100 KB library buffers), small enough that a
// corrupt length cannot make the reader hold much.
inline constexpr std::size_t kMaxUpdateFrameBytes = 1 << 20;

// The helper's end of the socket (the host maps its socket there when it starts it).
inline constexpr int kUpdateChannelFd = 3;

// The helper's greeting and the requests; each answer starts with its request's name.
//   (greeting)                                         ready, "1" or "0", why not loaded
//   init, funcParams                                   -> init, result, funcParams
//   check, nsrsbh, productLst, funcParams              -> check, result, updateInfoLst, funcParams
//   upgrade, nsrsbh, productLst, entryNames, funcParams -> upgrade, result, funcParams
// The host closing its end finalises the library (when initialised) and ends the helper.
inline constexpr char kUpdateReady[] = "ready";
inline constexpr char kUpdateInit[] = "init";
inline constexpr char kUpdateCheck[] = "check";
inline constexpr char kUpdateUpgrade[] = "upgrade";

std::string EncodeUpdateFrame(const UpdateFields& fields);

// Cuts a byte stream into frames as the bytes arrive. Once it reports a bad stream it
// stays bad: nothing after a broken frame can be trusted.
class UpdateFrameReader {
 public:
  enum class Status { kNeedMore, kFrame, kBad };

  void Append(const char* data, std::size_t size);
  // kFrame: the first complete frame is moved into fields and dropped from the buffer.
  Status Next(UpdateFields& fields);

 private:
  std::string buffer_;
  bool bad_ = false;
};

}  // namespace velmora
