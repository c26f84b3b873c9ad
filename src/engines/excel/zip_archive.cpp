#include "engines/excel/zip_archive.h"

#include "common/regular_file.h"
#include "engines/excel/excel_error.h"

namespace velmora::excel {

size_t ZipEntryReader::Read(char* buf, size_t n) {
  zip_int64_t got = zip_fread(file_.get(), buf, n);
  if (got < 0) throw ExcelError("damaged workbook part " + name_ + ": " + zip_file_strerror(file_.get()));
  return static_cast<size_t>(got);
}

ZipArchive::ZipArchive(const std::string& path) {
  // libzip is handed the checked descriptor, not the path, so what it reads is a
  // regular file.
  RegularFile file = OpenRegularFile(path);
  if (file.fd.get() < 0) throw ExcelError("cannot open workbook " + path + ": " + file.why);
  int err = 0;
  zip_t* z = zip_fdopen(file.fd.get(), 0, &err);  // read-only, as an fd archive always is
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = "cannot open workbook " + path + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw ExcelError(msg);
  }
  file.fd.Release();  // libzip closes it with the archive
  zip_.reset(z);
}

zip_int64_t ZipArchive::Locate(std::string_view name) const {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return zip_name_locate(zip_.get(), std::string(name).c_str(), ZIP_FL_NOCASE);
}

bool ZipArchive::Has(std::string_view name) const { return Locate(name) >= 0; }

uint64_t ZipArchive::StatedSize(std::string_view name) const {
  zip_int64_t idx = Locate(name);
  zip_stat_t st;
  if (idx < 0 || zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(idx), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE))
    return 0;
  return st.size;
}

ZipEntryReader ZipArchive::Open(std::string_view name) const {
  zip_int64_t idx = Locate(name);
  zip_file_t* f = idx < 0 ? nullptr : zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(idx), 0);
  if (!f) throw ExcelError("workbook part missing or unreadable: " + std::string(name));
  return ZipEntryReader(f, std::string(name));
}

std::string ZipArchive::ReadAll(std::string_view name, size_t limit) const {
  ZipEntryReader r = Open(name);
  std::string out;
  char buf[65536];
  for (;;) {
    size_t got = r.Read(buf, sizeof buf);
    if (got == 0) break;
    if (out.size() + got > limit) throw ExcelError("workbook part too large: " + std::string(name));
    out.append(buf, got);
  }
  return out;
}

}  // namespace velmora::excel
