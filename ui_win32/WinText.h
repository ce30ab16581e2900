// UTF-8 (the engine's texts) to UTF-16 (every Windows call) and back.
#pragma once

#include <string>
#include <string_view>

namespace vestrel {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace vestrel
