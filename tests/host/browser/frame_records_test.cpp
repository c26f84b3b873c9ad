#include "host/browser/frame_records.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FrameRecords, AtMostTheCapOfFrameIdsIsBelieved) {
  FrameRecords records;
  auto first = records.GetOrAdd(-7);
  ASSERT_TRUE(first);
  for (int64_t id = 1; records.Size() < FrameRecords::kMaxFrameRecords; ++id)
    ASSERT_TRUE(records.GetOrAdd(id));
  EXPECT_EQ(records.GetOrAdd(1'000'000), nullptr);  // an id past the cap: no record, no growth
  EXPECT_EQ(records.Size(), FrameRecords::kMaxFrameRecords);
  EXPECT_EQ(records.GetOrAdd(-7), first);  // known frames keep their records
  records.Clear();
  EXPECT_TRUE(records.GetOrAdd(1'000'000));
}

}  // namespace
}  // namespace velmora
