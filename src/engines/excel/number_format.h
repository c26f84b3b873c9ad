// Which number formats show dates or times: the built-in format ids (including those of
// the Chinese locale) and custom format codes.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace velmora::excel {

// Built-in ids 14-22 and 45-47, and 27-36 and 50-58 of the Chinese (East Asian) locales.
bool IsBuiltinDateFormat(uint32_t id);

// A format code shows a date or time when its first section holds a date/time letter
// (y m d h s, e/g era codes, AM/PM, 年 月 日 时 分 秒, 上午/下午) outside quoted text,
// escaped characters and brackets; [h] [mm] [ss] elapsed times count, other brackets
// ([Red], [DBNum1], [$-804]) do not.
bool IsDateFormatCode(std::string_view code);

// The number formats of one workbook: custom codes by id, built-ins otherwise.
class NumberFormats {
 public:
  void Add(uint32_t id, std::string_view code) { custom_[id] = IsDateFormatCode(code); }
  bool IsDate(uint32_t id) const {
    auto it = custom_.find(id);
    return it != custom_.end() ? it->second : IsBuiltinDateFormat(id);
  }

 private:
  std::unordered_map<uint32_t, bool> custom_;
};

}  // namespace velmora::excel
