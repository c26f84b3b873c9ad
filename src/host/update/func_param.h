// The parameter string exchanged with the update library: name=value pairs separated by
// ";", with "=" and ";" inside values written "&eq%" and "&lim%". Names ignore case.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::string EscapeFuncParamValue(std::string_view value);
std::string UnescapeFuncParamValue(std::string_view value);

// Sets name to value: appended when absent, otherwise replaced in place and the whole
// string rebuilt with a ";" after every pair.
void PutFuncParam(std::string& params, std::string_view name, std::string_view value);

// The unescaped value of the first pair of that name with a non-empty value; "" if none.
std::string ReadFuncParam(std::string_view params, std::string_view name);

}  // namespace velmora
