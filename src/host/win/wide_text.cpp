/*
 * Converts in two passes, one that measures and one that fills a buffer of that size; a differing
 * second count is a failure.
 */
#include "win/wide_text.h"

#include <windows.h>

namespace carvelo::host {
namespace {

constexpr size_t kMaxWideCharacters = 32767;

}  // namespace

std::optional<std::wstring> Utf8ToWide(std::string_view text) {
  // Handled apart because MultiByteToWideChar fails for a length of 0, which would look like
  // invalid text.
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) != length) {
    return std::nullopt;
  }
  return wide;
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // The scan stops at the limit, so longer text is cut there. A cut through a surrogate pair
  // leaves invalid UTF-16, and the result is empty.
  size_t count = 0;
  while (count < kMaxWideCharacters && text[count] != L'\0') ++count;
  if (count == 0) return {};
  const int size = static_cast<int>(count);
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, size, utf8.data(), length, nullptr, nullptr) != length) {
    return {};
  }
  return utf8;
}

}  // namespace carvelo::host
